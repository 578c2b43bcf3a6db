/*
 * Builds the editor on a new processor for each test and compares it with fixed expectations:
 * bounds, child order, texts, help, theme and painted pixels. Values go in through the parameters
 * or the state and reach the knobs and the look when timerCallback() is called by hand; user input
 * is imitated by calling a control's own handlers. Stored settings, the help cache and the VA_TIPS
 * variable can outlive a test, so the fixture clears them. The last test opens the outer window
 * that the processor creates and checks what surrounds the content.
 */
#include "family/SharedSettings.h"
#include "family/gui/GuiTestSupport.h"
#include "family/gui/IoStrip.h"
#include "family/gui/ScalingEditor.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"
#include "support/TypedNumberTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <typeinfo>

using gui_test::colourNear;
using gui_test::mouseAt;
using gui_test::over;

namespace
{
class EditorTest : public ::testing::Test
{
protected:
    // The theme button writes to the stored settings and a new processor starts from them, so a
    // leftover dark theme would upset the tests that expect a light editor.
    void SetUp() override
    {
        testing_support::clearSettings();
        family::forgetHelpCache();
    }
    // The audit timer starts when VA_TIPS is merely set, even to an empty value. It has to be
    // removed, or later editors in the same process would start the audit too.
    void TearDown() override
    {
        ::unsetenv ("VA_TIPS");
        testing_support::clearSettings();
        family::forgetHelpCache();
    }

    void setRaw (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // Takes the value in the parameter's own units, as the host call wants 0 to 1. The tests
        // call timerCallback() afterwards before they look at a knob.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float raw (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    ArdoAudioProcessor processor;
};

/** The text box under a knob. */
juce::String boxText (juce::Slider& knob)
{
    // juce::Slider keeps its text box as a child Label. If there is none, the fallback text makes
    // the comparison fail with a readable message instead of following a null pointer.
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();
    return "(no text box)";
}

juce::MouseEvent altClickAt (juce::Component& c, float x, float y)
{
    // juce::Slider takes a press with Alt as its only keyboard modifier as a return to the
    // double-click value.
    return mouseAt (c, x, y, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
}

juce::String captureStdout (const std::function<void()>& run)
{
    ::testing::internal::CaptureStdout();
    run();
    // Text still waiting in stdio's buffer is written out while stdout is captured, so it ends up
    // in the returned string.
    std::fflush (stdout);
    return juce::String::fromUTF8 (::testing::internal::GetCapturedStdout().c_str());
}

/** The window's gradient at height y, from background at the top to backgroundLow at the bottom. */
juce::Colour gradientAt (const FamilyPalette& p, int y)
{
    // The half stands for the pixel's centre: row 3 is 3.5 / 520, about 0.7 % of the way down, and
    // row 512 about 98.6 %.
    return p.background.interpolatedWith (p.backgroundLow, ((float) y + 0.5f) / 520.0f);
}

const char* const liveHelp =
    "Live: no delay at all, for playing through the plug-in. The sound is not oversampled (the curve runs at the "
    "normal sample rate, with the anti-aliasing kept), so it can be a little brighter on very bright sounds.";
} // namespace

TEST_F (EditorTest, LaysOutEveryControlAt700By520)
{
    ArdoAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 700);
    EXPECT_EQ (editor.getHeight(), 520);

    using R = juce::Rectangle<int>;
    // The edges line up: the theme button ends at 648 + 28 = 676, the right edge of the graph area
    // (24 + 652), and each knob sits 24 px inside its column, as in 34 + 24 = 58.
    const std::pair<juce::Component*, R> placed[] = {
        { &editor.themeButton, R (648, 20, 28, 28) },  { &editor.helpButton, R (614, 20, 28, 28) },
        { &editor.deltaControl, R (206, 17, 62, 28) }, { &editor.liveControl, R (274, 17, 54, 28) },
        { &editor.shapeSwitch, R (340, 17, 176, 28) }, { &editor.curveView, R (46, 76, 608, 262) },
        { &editor.driveKnob, R (58, 392, 162, 92) },   { &editor.toneKnob, R (268, 392, 162, 92) },
        { &editor.mixKnob, R (478, 392, 162, 92) },
    };
    for (const auto& [component, bounds] : placed)
    {
        SCOPED_TRACE (component->getName() + " " + typeid (*component).name());
        EXPECT_EQ (component->getBounds(), bounds);
        EXPECT_TRUE (component->isVisible());
        // Bounds are relative to the parent, so the numbers above are editor coordinates only for
        // direct children.
        EXPECT_EQ (component->getParentComponent(), &editor);
    }

    // The curve view lies inside this area, 22 px in at the sides and 18 px at the top and bottom:
    // 24 + 22 = 46 and 652 - 44 = 608.
    EXPECT_EQ (editor.graphArea, R (24, 58, 652, 298));
    EXPECT_EQ (editor.knobRow, R (34, 360, 632, 126));
    // 632 / 3 is 210 in whole pixels, so the columns end at 664, 2 px short of the row's right
    // edge at 666.
    EXPECT_EQ (editor.knobColumns[0], R (34, 360, 210, 126));
    EXPECT_EQ (editor.knobColumns[1], R (244, 360, 210, 126));
    EXPECT_EQ (editor.knobColumns[2], R (454, 360, 210, 126));
}

TEST_F (EditorTest, BuildsItsChildrenInOrderUnderItsOwnLook)
{
    ArdoAudioProcessorEditor editor (processor);

    // JUCE keeps children from back to front, so their order is also the painting order. Taking
    // just the visible ones leaves out the hidden help window.
    juce::Array<juce::Component*> shown;
    for (auto* child : editor.getChildren())
        if (child->isVisible())
            shown.add (child);
    const juce::Array<juce::Component*> expected { &editor.driveKnob,   &editor.toneKnob,   &editor.mixKnob,
                                                   &editor.shapeSwitch, &editor.curveView,  &editor.themeButton,
                                                   &editor.helpButton,  &editor.deltaControl, &editor.liveControl };
    EXPECT_EQ (shown, expected);

    // The pop-up help window lives inside the editor, hidden until a tip shows.
    EXPECT_EQ (editor.tooltips.getParentComponent(), &editor);

    EXPECT_EQ (&editor.getLookAndFeel(), &editor.look);
    // getLookAndFeel() falls back on the parent's look, so this holds whether the knob was given
    // the look or inherits it.
    EXPECT_EQ (&editor.driveKnob.getLookAndFeel(), &editor.look);
    EXPECT_EQ (editor.curveView.look, &editor.look);
    EXPECT_EQ (editor.curveView.processor, &processor);
    EXPECT_EQ (editor.themeButton.getName(), "theme");
    EXPECT_EQ (editor.helpButton.getName(), "help");
    EXPECT_EQ (editor.shapeSwitch.labels, juce::StringArray ({ "Soft", "Warm", "Hard" }));

    for (auto* knob : { &editor.driveKnob, &editor.toneKnob, &editor.mixKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextBoxWidth(), 90);
        EXPECT_EQ (knob->getTextBoxHeight(), 18);
        EXPECT_TRUE (knob->isTextBoxEditable());
    }
    EXPECT_EQ (editor.lastBlockCount, 0);
    EXPECT_EQ (editor.staleTicks, 0);
    EXPECT_EQ (editor.heldPeak, 0.0f);
}

TEST_F (EditorTest, KnobTexts)
{
    ArdoAudioProcessorEditor editor (processor);

    // A fresh editor shows the parameter defaults.
    EXPECT_EQ (boxText (editor.driveKnob), "30 %");
    EXPECT_EQ (boxText (editor.toneKnob), "0");
    EXPECT_EQ (boxText (editor.mixKnob), "100 %");

    // The text is chosen after rounding: 0.5 and -0.5 both become a plain "0" without sign or
    // unit, while 0.6 becomes "+1 %". Drive differs at zero and keeps its unit, "0 %".
    const std::tuple<juce::Slider*, double, const char*> cases[] = {
        { &editor.driveKnob, 30.0, "30 %" },  { &editor.driveKnob, 100.0, "100 %" }, { &editor.driveKnob, 0.0, "0 %" },
        { &editor.mixKnob, 100.0, "100 %" },  { &editor.mixKnob, 29.6, "30 %" },     { &editor.toneKnob, 1.0, "+1 %" },
        { &editor.toneKnob, -1.0, "-1 %" },   { &editor.toneKnob, 0.0, "0" },        { &editor.toneKnob, 12.0, "+12 %" },
        { &editor.toneKnob, -30.0, "-30 %" }, { &editor.toneKnob, 0.5, "0" },        { &editor.toneKnob, -0.5, "0" },
        { &editor.toneKnob, 0.6, "+1 %" },    { &editor.toneKnob, -0.6, "-1 %" },    { &editor.toneKnob, 100.0, "+100 %" },
    };
    for (const auto& [knob, value, text] : cases)
        EXPECT_EQ (knob->getTextFromValue (value), juce::String (text)) << value;

    // The boxes follow the parameters.
    setRaw ("tone", 1.0f);
    editor.timerCallback(); // the refresh brings the knobs to their parameters
    EXPECT_EQ (boxText (editor.toneKnob), "+1 %");
    setRaw ("tone", -1.0f);
    editor.timerCallback();
    EXPECT_EQ (boxText (editor.toneKnob), "-1 %");

    // Typed text is read by the parameter itself.
    EXPECT_DOUBLE_EQ (editor.driveKnob.getValueFromText ("45 %"), 45.0);
    EXPECT_DOUBLE_EQ (editor.toneKnob.getValueFromText ("+12 %"), 12.0);
    EXPECT_DOUBLE_EQ (editor.toneKnob.getValueFromText ("-30"), -30.0);
}

TEST_F (EditorTest, TypedTextThatIsNoNumberLeavesEveryKnobAsItWas)
{
    ArdoAudioProcessorEditor editor (processor);
    // The inGain and trim knobs belong to the strip, so it is opened on the same processor as the
    // editor.
    family::IoStrip strip (processor);
    // Keyed by parameter id; the at() below throws if fiveKnobs names an id that is not in this
    // map.
    const std::map<juce::String, juce::Slider*> knobs { { "drive", &editor.driveKnob }, { "tone", &editor.toneKnob },
                                                        { "mix", &editor.mixKnob }, { "inGain", &strip.inKnob },
                                                        { "trim", &strip.outKnob } };

    // Typed into the box under the knob as a user types it: the box's editor opens,
    // takes the text and closes with it.
    auto type = [] (juce::Slider& knob, const char* text)
    {
        juce::Label* box = nullptr;
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        // A failed ASSERT leaves only this lambda, so the parameter checks after the call still
        // run.
        ASSERT_NE (box, nullptr);
        box->showEditor();
        ASSERT_NE (box->getCurrentTextEditor(), nullptr);
        box->getCurrentTextEditor()->setText (text, false);
        // False keeps the typed text, so it is handed to the knob as the box closes; true would
        // discard it.
        box->hideEditor (false);
    };

    for (const auto& knob : testing_support::fiveKnobs)
        for (const auto& typed : testing_support::typedTexts)
        {
            SCOPED_TRACE (juce::String (knob.id) + " <- \"" + typed.text + "\"");
            // For a range of 0 to 100 this gives 30, for -100 to 100 it gives -40. It is set again
            // for each text, so one that is accepted does not affect the next.
            const float before = knob.start + 0.3f * (knob.end - knob.start); // on the step of every knob
            setRaw (knob.id, before);
            editor.timerCallback(); // the refreshes bring the knobs to their parameters
            strip.timerCallback();
            type (*knobs.at (knob.id), typed.text);
            EXPECT_TRUE (std::isfinite (raw (knob.id)));
            // The tolerance allows for the float conversion to 0 to 1 and back.
            EXPECT_NEAR (raw (knob.id), testing_support::valueAfterTyping (knob, typed, before), 1e-4);
        }

    // Nothing that is not a number reached the saved state either.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // A child without a value attribute reads as 0.0 and passes, so only stored numbers are
    // judged.
    for (const auto* param : xml->getChildIterator())
        EXPECT_TRUE (std::isfinite (param->getDoubleAttribute ("value", 0.0))) << param->toString();
}

TEST_F (EditorTest, DoubleClickAndAltClickReturnToTheDefaults)
{
    ArdoAudioProcessorEditor editor (processor);
    // Each moved value differs from its home value, so a reset that does nothing cannot pass.
    const std::tuple<juce::Slider*, const char*, float, double> knobs[] = {
        { &editor.driveKnob, "drive", 80.0f, 30.0 },
        { &editor.toneKnob, "tone", -40.0f, 0.0 },
        { &editor.mixKnob, "mix", 20.0f, 100.0 },
    };
    for (const auto& [knob, id, moved, home] : knobs)
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (knob->getDoubleClickReturnValue(), home);

        setRaw (id, moved);
        editor.timerCallback();
        // Proves that the knob has left its default; otherwise the reset below would show nothing.
        ASSERT_DOUBLE_EQ (knob->getValue(), moved);
        // The point lies on the dial: the knob is 92 px high and the text box takes the lowest 18,
        // from 74 down.
        knob->mouseDoubleClick (mouseAt (*knob, 80.0f, 40.0f));
        EXPECT_DOUBLE_EQ (knob->getValue(), home);
        EXPECT_FLOAT_EQ (raw (id), (float) home);

        setRaw (id, moved);
        editor.timerCallback();
        knob->mouseDown (altClickAt (*knob, 80.0f, 40.0f));
        // The release ends the press, so the knob is not left in the middle of a gesture.
        knob->mouseUp (altClickAt (*knob, 80.0f, 40.0f));
        EXPECT_FLOAT_EQ (raw (id), (float) home);
    }
}

TEST_F (EditorTest, EveryControlCarriesItsHelpText)
{
    ArdoAudioProcessorEditor editor (processor);
    // Held through the tooltip interface because juce::Component has no getTooltip() of its own.
    // The texts are compared word for word, so a change of wording has to be made here too.
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &editor.driveKnob,
          "How hard the sound is pushed into the curve. Low is a light warmth; high is thick and crunchy. The "
          "loudness stays about the same as you turn it, so you hear the tone change and not just the level." },
        { &editor.toneKnob,
          "Tilts the sound after the saturation. Down: darker, with more low end and less top. Up: brighter. In the "
          "middle it does nothing." },
        { &editor.mixKnob,
          "How much of the saturated sound is blended with the original. At 100 % it is all saturated; lower for "
          "parallel saturation that keeps the original's punch." },
        { &editor.shapeSwitch,
          "The shape of the curve. Soft rounds the peaks more and more as they get louder: smooth and even. Warm "
          "bends the top and bottom of the wave differently, which adds a thicker, rounder sound. Hard keeps the "
          "sound clean until it reaches a ceiling, then cuts the peaks off flat: edgier and louder-sounding." },
        { &editor.curveView,
          "What the saturator is doing. Left: the curve the sound is bent by (the straight line is the sound left "
          "alone); the bright part is the part your music is using. Right: the harmonics it adds, in dB below the "
          "main tone. Soft adds the odd ones (3rd, 5th), Warm adds the even ones too (2nd, 4th). Drag a bar to set "
          "that harmonic's level yourself (the small mark shows what the curve makes); double-click a bar to give it "
          "back to the curve." },
        { &editor.liveControl, liveHelp },
        { &editor.deltaControl,
          "Delta: hear only what the compressor is taking off (the sound that comes in minus the sound that goes "
          "out), to check that it is working on the right thing." },
        { &editor.themeButton, "Switch light / dark" },
        { &editor.helpButton, "Pop-up help: on or off" },
    };
    for (const auto& [control, text] : tips)
        EXPECT_EQ (control->getTooltip(), juce::String (text));
}

TEST_F (EditorTest, HelpAuditListsTheNineControlsOnlyWhenAskedFor)
{
    {
        ArdoAudioProcessorEditor editor (processor);
        EXPECT_FALSE (editor.tooltips.auditor.isTimerRunning());
    }

    ::setenv ("VA_TIPS", "", 1);
    // Built after the variable is set, unlike the editor above, which is already gone. The empty
    // value shows that its presence is what counts.
    ArdoAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.tooltips.auditor.isTimerRunning());
    EXPECT_EQ (editor.tooltips.auditor.getTimerInterval(), 120);

    // Runs the audit at once instead of waiting for the 120 ms timer. The callback must also stop
    // that timer, so the list is printed once.
    const auto audit = captureStdout ([&editor] { editor.tooltips.auditor.timerCallback(); });
    EXPECT_FALSE (editor.tooltips.auditor.isTimerRunning());
    EXPECT_TRUE (audit.startsWith (juce::String ("--- help text audit of ") + typeid (editor).name()
                                   + " (700x520)\n"))
        << audit;
    EXPECT_FALSE (audit.contains ("NO HELP TEXT")) << audit;

    // One top-level line per control: the class, the position, the size, the button text and the help.
    juce::StringArray topLevel;
    // Indented lines and the heading are dropped, which must leave exactly one line for each of
    // the nine controls.
    for (const auto& line : juce::StringArray::fromLines (audit))
        if (line.isNotEmpty() && ! line.startsWith (" ") && ! line.startsWith ("---"))
            topLevel.add (line);
    ASSERT_EQ (topLevel.size(), 9) << audit;

    // The rows follow the order of the editor's children. Each coordinate is padded to four
    // characters, so 58 stands as two spaces and 58.
    const std::tuple<const std::type_info&, const char*, juce::SettableTooltipClient*> rows[] = {
        { typeid (juce::Slider), "  58, 392  162x92  []  ", &editor.driveKnob },
        { typeid (juce::Slider), " 268, 392  162x92  []  ", &editor.toneKnob },
        { typeid (juce::Slider), " 478, 392  162x92  []  ", &editor.mixKnob },
        { typeid (SegmentedControl), " 340,  17  176x28  []  ", &editor.shapeSwitch },
        { typeid (ArdoAudioProcessorEditor::CurveView), "  46,  76  608x262  []  ", &editor.curveView },
        { typeid (ThemeButton), " 648,  20  28x28  [theme]  ", &editor.themeButton },
        { typeid (HelpButton), " 614,  20  28x28  [help]  ", &editor.helpButton },
        { typeid (family::DeltaControl), " 206,  17  62x28  []  ", &editor.deltaControl },
        { typeid (family::LiveControl), " 274,  17  54x28  []  ", &editor.liveControl },
    };
    for (int i = 0; i < 9; ++i)
    {
        const auto& [type, placement, control] = rows[i];
        // paddedRight adds nothing to a name of 28 characters or more, so long type names are
        // followed by just the single space.
        EXPECT_EQ (topLevel[i], juce::String (type.name()).paddedRight (' ', 28) + " " + placement + control->getTooltip());
    }
}

TEST_F (EditorTest, ThemeButtonSwitchesTheThemeWithinOneRefresh)
{
    ArdoAudioProcessorEditor editor (processor);
    ASSERT_FALSE (editor.look.dark);

    // The handler is called as a click would call it. The state, the processor's theme and the
    // stored settings must change at once, while the look waits for the refresh.
    editor.themeButton.onClick();
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty ("darkMode"));
    EXPECT_TRUE (processor.theme.isDark());
    // The fallback is the opposite of the expected value, here and in the last check, so a missing
    // entry fails as well.
    EXPECT_TRUE (family::openSettings (family::helpSettingsOptions()).getBoolValue ("darkMode", false));
    EXPECT_FALSE (editor.look.dark); // restyled by the refresh, not by the click

    editor.timerCallback();
    EXPECT_TRUE (editor.look.dark);
    EXPECT_EQ (editor.driveKnob.findColour (juce::Slider::textBoxTextColourId), FamilyPalette::dark().textDim);

    // A new instance starts in the new theme; this one switches back on the next click.
    ArdoAudioProcessor next;
    EXPECT_TRUE (next.theme.isDark());

    editor.themeButton.onClick();
    editor.timerCallback();
    EXPECT_FALSE (editor.look.dark);
    EXPECT_FALSE (family::openSettings (family::helpSettingsOptions()).getBoolValue ("darkMode", true));
}

TEST_F (EditorTest, StartsInTheProcessorsTheme)
{
    // No timerCallback() follows in this test, so the constructor alone has to apply the theme.
    processor.apvts.state.setProperty ("darkMode", true, nullptr);
    ArdoAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.look.dark);
    EXPECT_EQ (editor.mixKnob.findColour (juce::Slider::textBoxTextColourId), FamilyPalette::dark().textDim);
}

TEST_F (EditorTest, NoButtonTakesKeyboardFocus)
{
    ArdoAudioProcessorEditor editor (processor);
    // The casts give the list a single element type, as the two buttons are of different classes.
    for (auto* button : { (juce::Button*) &editor.themeButton, (juce::Button*) &editor.helpButton })
    {
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());
    }
}

TEST_F (EditorTest, PaintsTheWindowInBothThemes)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        processor.apvts.state.setProperty ("darkMode", dark, nullptr);
        ArdoAudioProcessorEditor editor (processor);
        const auto& p = editor.look.palette;
        const auto image = gui_test::render (editor, juce::Colours::black);

        // Background gradient, top to bottom.
        EXPECT_TRUE (colourNear (image.getPixelAt (350, 3), gradientAt (p, 3)));
        EXPECT_TRUE (colourNear (image.getPixelAt (350, 512), gradientAt (p, 512)));

        // The panel behind the curve view and the knobs.
        const auto panel = over (gradientAt (p, 200), p.panel.withAlpha ((juce::uint8) 0x8c));
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 200), panel));
        // Rows 492 and 500 lie on either side of the panel's lower edge; the knob row itself ends
        // at 486.
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 492), over (gradientAt (p, 492), p.panel.withAlpha ((juce::uint8) 0x8c))));
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 500), gradientAt (p, 500))); // below it

        // The knob row: shadowed, then filled; between two knobs.
        const auto shadow = juce::Colours::black.withAlpha (juce::jmin (0.6f, p.shadowDepth * 0.05f));
        // Blended in painting order, since another order gives another colour. Column 244 is where
        // the first two knob columns meet, in the gap between the drive knob's end at 220 and the
        // tone knob's start at 268.
        const auto row = over (over (over (gradientAt (p, 440), p.panel.withAlpha ((juce::uint8) 0x8c)), shadow),
                               p.panel.withAlpha ((juce::uint8) 0x99));
        EXPECT_TRUE (colourNear (image.getPixelAt (244, 440), row));

        // The mark: an accent fruit and a leaf of the theme's own green.
        EXPECT_TRUE (colourNear (image.getPixelAt (37, 36), p.accent));
        // The two greens are written out here, not read from the palette, so they must be changed
        // together with the drawing.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 22), juce::Colour (dark ? 0xff8fbd73 : 0xff6e9f57), 12));
    }
}

TEST_F (EditorTest, CreateEditorWrapsTheContentWithMetersAndStrip)
{
    // createEditorIfNeeded() makes the new editor the processor's active one and leaves its
    // deletion to the caller, hence the unique_ptr.
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    auto* scaling = dynamic_cast<family::ScalingEditor*> (window.get());
    ASSERT_NE (scaling, nullptr);
    EXPECT_NE (dynamic_cast<ArdoAudioProcessorEditor*> (scaling->content.get()), nullptr);
    EXPECT_NE (scaling->strip, nullptr);
    EXPECT_NE (scaling->inMeter, nullptr);
    EXPECT_NE (scaling->outMeter, nullptr);
    // The same height as the top of the graph area inside the content.
    EXPECT_EQ (scaling->inMeter->headerTop, 58);
    EXPECT_EQ (scaling->outMeter->bottomMargin, 14);
    // The frame adds 828 - 700 = 128 px of width and 598 - 520 = 78 px of height to the content.
    EXPECT_EQ (window->getWidth(), 828);
    EXPECT_EQ (window->getHeight(), 598);
    EXPECT_EQ (processor.getActiveEditor(), window.get());
    // An editor reports its own deletion to the processor, so the processor has to outlive the
    // window.
    window.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
