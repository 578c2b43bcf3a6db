/*
 * Checks when help tips may appear and what the help text audit prints. The on/off choice lives in
 * stored settings behind a cache, so the fixture clears both before and after each test, and a
 * test that changes the setting also drops the cache. The audit tests build a small tree of
 * controls, capture standard output and compare it with lines put together here.
 */
#include "family/SharedSettings.h"
#include "family/gui/HelpTooltipWindow.h"
#include "family/gui/IconButtons.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace
{
class HelpTooltipWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { resetHelp(); }
    void TearDown() override
    {
        ::unsetenv ("VA_TIPS");
        resetHelp();
    }

    static void resetHelp()
    {
        // Both steps are needed: with the settings cleared alone, an answer cached by an earlier
        // test could still be used.
        testing_support::clearSettings();
        family::forgetHelpCache();
    }

    static void setHelp (bool on)
    {
        testing_support::writeSettings ("Quillon", "Plugins", [on] {
            juce::StringPairArray values;
            values.set ("help", on ? "1" : "0");
            return values;
        }());
        family::forgetHelpCache();
    }
};

/** A small editor: a knob with its own text box, a button without help, a hidden
    and a tiny control, and a plain panel holding a switch. */
struct SmallTree
{
    SmallTree()
    {
        editor.setSize (300, 200);
        knob.setTooltip ("Turns it");
        knob.setBounds (10, 20, 80, 90);
        hidden.setVisible (false);
        hidden.setBounds (0, 0, 40, 40);
        tiny.setBounds (0, 0, 3, 40);
        panel.setBounds (150, 100, 120, 80);
        toggle.setTooltip ("Switches it");
        toggle.setBounds (5, 6, 70, 28);
        go.setBounds (100, 20, 60, 30);

        editor.addAndMakeVisible (knob);
        editor.addAndMakeVisible (hidden);
        // addAndMakeVisible has just made the button visible again, so it must be hidden a second
        // time, after it was added.
        hidden.setVisible (false);
        editor.addAndMakeVisible (tiny);
        editor.addAndMakeVisible (panel);
        panel.addAndMakeVisible (toggle);
        editor.addAndMakeVisible (go);
        // The child is visible in itself and sits in a hidden parent, which shows that the audit
        // leaves out the whole branch.
        hidden.addAndMakeVisible (hiddenChild);
        hiddenChild.setBounds (0, 0, 30, 30);
    }

    // Members are destroyed in reverse order, so the controls go first, while the components that
    // hold them still exist.
    juce::Component editor, panel;
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::TextButton hidden { "Hidden" }, tiny { "Tiny" }, go { "Go" };
    juce::TextButton hiddenChild { "Inside" };
    juce::ToggleButton toggle { "On" };
};

// Type names differ between compilers, so the expected text takes them from typeid too. With GCC
// or Clang juce::Slider is N4juce6SliderE, 14 characters, and gets 14 spaces; a name longer than
// 28 is not cut.
juce::String line (const char* indent, const std::type_info& type, const char* rest)
{
    return juce::String (indent) + juce::String (type.name()).paddedRight (' ', 28) + " " + rest + "\n";
}

juce::String captureAudit (const std::function<void()>& audit)
{
    ::testing::internal::CaptureStdout();
    audit();
    std::fflush (stdout);
    return juce::String::fromUTF8 (::testing::internal::GetCapturedStdout().c_str());
}
} // namespace

TEST_F (HelpTooltipWindowTest, TipsShowOnlyWhileHelpIsOnExceptTheHelpButtons)
{
    juce::Component editor;
    family::HelpTooltipWindow tips (&editor);
    juce::TextButton delta ("DELTA");
    delta.setTooltip ("Delta: hear it");
    HelpButton help;

    // With the settings cleared, help counts as on.
    ASSERT_TRUE (family::helpOn());
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (delta));
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (help));

    setHelp (false);
    EXPECT_FALSE (family::HelpTooltipWindow::mayShowTipFor (delta));
    EXPECT_EQ (tips.getTipFor (delta), juce::String());
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (help));

    setHelp (true);
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (delta));
    EXPECT_EQ (tips.getParentComponent(), &editor);
}

TEST_F (HelpTooltipWindowTest, AuditListsVisibleControlsDepthFirst)
{
    SmallTree tree;
    const auto output = captureAudit ([&tree] { family::auditTooltips (tree.editor, 0); });

    // Positions are relative to the parent: the switch is at 5, 6 and not at 155, 106. It comes
    // before the Go button because the panel's children are finished first, and the panel itself
    // gets no line.
    const auto expected = line ("", typeid (juce::Slider), "  10,  20  80x90  []  Turns it")
                        + line ("  ", typeid (juce::ToggleButton), "   5,   6  70x28  [On]  Switches it")
                        + line ("", typeid (juce::TextButton), " 100,  20  60x30  [Go]  NO HELP TEXT");
    EXPECT_EQ (output, expected);
}

TEST_F (HelpTooltipWindowTest, AuditorRunsOnceWithAHeaderAndNotAfterTheEditorIsGone)
{
    // Held by pointer so that the tree can be destroyed while the auditor lives on.
    auto tree = std::make_unique<SmallTree>();
    family::HelpTooltipWindow::Auditor auditor;
    auditor.target = &tree->editor;
    auditor.startTimer (120);

    const auto output = captureAudit ([&auditor] { auditor.timerCallback(); });
    EXPECT_FALSE (auditor.isTimerRunning());
    EXPECT_TRUE (output.startsWith (juce::String ("--- help text audit of ") + typeid (juce::Component).name()
                                    + " (300x200)\n"))
        << output;
    // The header and three controls. Without trimEnd the last newline could add an empty fifth
    // line.
    EXPECT_EQ (juce::StringArray::fromLines (output.trimEnd()).size(), 4);

    auditor.target = &tree->editor;
    auditor.startTimer (120);
    tree.reset();
    EXPECT_EQ (captureAudit ([&auditor] { auditor.timerCallback(); }), juce::String());
    EXPECT_FALSE (auditor.isTimerRunning());
}

TEST_F (HelpTooltipWindowTest, AuditIsScheduledOnlyWhenVaTipsIsSet)
{
    juce::Component editor;
    {
        family::HelpTooltipWindow tips (&editor);
        EXPECT_FALSE (tips.auditor.isTimerRunning());
        EXPECT_EQ (tips.auditor.target.getComponent(), &editor);
    }

    ::setenv ("VA_TIPS", "", 1); // any value, even an empty one
    // Built after the variable is set. The variable belongs to the whole process, so TearDown
    // removes it before the next test.
    family::HelpTooltipWindow tips (&editor);
    EXPECT_TRUE (tips.auditor.isTimerRunning());
    EXPECT_EQ (tips.auditor.getTimerInterval(), 120);
}
