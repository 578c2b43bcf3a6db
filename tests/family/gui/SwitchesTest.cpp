#include "family/SharedSettings.h"
#include "family/gui/FamilyLookAndFeel.h"
#include "family/gui/GuiTestSupport.h"
#include "family/gui/HoldTracker.h"
#include "family/gui/IconButtons.h"
#include "family/gui/NoKeysOnButtons.h"
#include "family/gui/PillToggles.h"
#include "family/gui/SegmentedSwitch.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <optional>

using gui_test::colourNear;
using gui_test::mouseAt;
using gui_test::over;

namespace
{
/** Counts what a host would see of a parameter: gestures and value changes. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { events.add ("set"); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    juce::StringArray events;
};

/** A widget under a family look of the given theme. */
struct Themed
{
    Themed (juce::Component& c, bool dark) : component (c)
    {
        look.setDark (dark);
        component.setLookAndFeel (&look);
    }
    ~Themed() { component.setLookAndFeel (nullptr); }

    juce::Image render() { return gui_test::render (component, look.palette.background); }

    juce::Component& component;
    FamilyLookAndFeel look;
};

juce::String readHelpSetting()
{
    return family::openSettings (family::helpSettingsOptions()).getValue ("help", "absent");
}

class SwitchesTest : public testing_support::FreshSettings
{
};
} // namespace

TEST (SegmentedSwitch, SegmentsAndTheSegmentUnderTheMouse)
{
    SegmentedSwitch shape ({ "Soft", "Warm", "Hard" });
    shape.setSize (176, 28);
    juce::Array<int> picks;
    shape.onChange = [&picks] (int i) { picks.add (i); };

    const float xs[] = { 3.0f, 61.0f, 119.0f };
    for (int i = 0; i < 3; ++i)
    {
        const auto r = shape.segmentBounds (i);
        EXPECT_FLOAT_EQ (r.getX(), xs[i]);
        EXPECT_FLOAT_EQ (r.getY(), 3.0f);
        EXPECT_FLOAT_EQ (r.getWidth(), 54.0f);
        EXPECT_FLOAT_EQ (r.getHeight(), 22.0f);
    }

    shape.mouseUp (mouseAt (shape, 117, 10));
    EXPECT_EQ (shape.selected, 1);
    shape.mouseUp (mouseAt (shape, 118, 10));
    EXPECT_EQ (shape.selected, 2);
    shape.mouseUp (mouseAt (shape, 0, 27));
    EXPECT_EQ (shape.selected, 0);
    EXPECT_EQ (picks, juce::Array<int> ({ 1, 2, 0 }));

    // Dragged out and released outside: nothing is picked.
    for (const auto& p : { juce::Point<float> (176, 10), juce::Point<float> (-1, 10), juce::Point<float> (50, 28),
                           juce::Point<float> (50, -1) })
        shape.mouseUp (mouseAt (shape, p.x, p.y));
    EXPECT_EQ (shape.selected, 0);
    EXPECT_EQ (picks.size(), 3);

    shape.mouseMove (mouseAt (shape, 130, 10));
    EXPECT_EQ (shape.hovered, 2);
    shape.mouseExit (mouseAt (shape, 200, 10));
    EXPECT_EQ (shape.hovered, -1);
}

TEST (SegmentedSwitch, WithoutLabelsPicksNothingAndPaintsOnlyItsTrough)
{
    SegmentedSwitch empty ({});
    empty.setSize (100, 28);
    bool picked = false;
    empty.onChange = [&picked] (int) { picked = true; };
    empty.mouseUp (mouseAt (empty, 50, 10));
    EXPECT_FALSE (picked);

    const auto p = FamilyPalette::light();
    const auto image = gui_test::render (empty, p.background);
    EXPECT_TRUE (colourNear (image.getPixelAt (50, 14), over (p.background, p.well.withAlpha ((juce::uint8) 0x73))));
}

TEST (SegmentedSwitch, PaintsTheSelectionRaisedAndTheHoverHalfRaised)
{
    for (const bool dark : { false, true })
    {
        SegmentedSwitch shape ({ "Soft", "Warm", "Hard" });
        shape.setSize (176, 28);
        Themed themed (shape, dark);
        const auto& p = themed.look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");

        shape.selected = 1;
        shape.hovered = 2;
        const auto image = themed.render();
        // y = 5 lies inside the segments (3 .. 25) and above the labels.
        const auto trough = over (p.background, p.well.withAlpha ((juce::uint8) 0x73));
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 5), trough));
        EXPECT_TRUE (colourNear (image.getPixelAt (88, 5), p.raised));
        EXPECT_TRUE (colourNear (image.getPixelAt (146, 5), over (trough, p.raised.withAlpha ((juce::uint8) 0x8c))));
    }
}

TEST (SegmentedControl, FollowsTheParameterAndPicksAsOneGesture)
{
    ArdoAudioProcessor processor;
    auto& shapeParameter = *processor.apvts.getParameter ("shape");
    shapeParameter.setValueNotifyingHost (shapeParameter.convertTo0to1 (1.0f));

    SegmentedControl shape (processor.apvts, "shape", { "Soft", "Warm", "Hard" });
    shape.setSize (176, 28);
    EXPECT_EQ (shape.selected, 1) << "starts at the parameter's current index";

    // Host automation moves the selection without the user's touch, at the switch's next
    // look at its parameter (its timer's, called here instead of waiting).
    shapeParameter.setValueNotifyingHost (shapeParameter.convertTo0to1 (2.0f));
    shape.attachment.poll();
    EXPECT_EQ (shape.selected, 2);

    bool changed = false;
    shape.onChange = [&changed] (int) { changed = true; };
    HostView host (shapeParameter);
    shape.mouseUp (mouseAt (shape, 10, 10));
    EXPECT_EQ (shapeParameter.convertFrom0to1 (shapeParameter.getValue()), 0.0f);
    EXPECT_EQ (shape.selected, 0);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end" }));
    EXPECT_FALSE (changed) << "a bound switch reports through its parameter only";
}

TEST (PillToggles, APressFlipsTheSwitchAtOnceAsOneGesture)
{
    ArdoAudioProcessor processor;
    family::DeltaControl delta (processor.apvts);
    delta.setSize (62, 28);
    auto& parameter = *processor.apvts.getParameter ("delta");
    HostView host (parameter);

    delta.mouseDown (mouseAt (delta, 30, 14));
    EXPECT_GT (parameter.getValue(), 0.5f);
    EXPECT_TRUE (delta.isOn());
    delta.mouseUp (mouseAt (delta, 30, 14));
    EXPECT_GT (parameter.getValue(), 0.5f) << "the release does nothing";

    delta.mouseDown (mouseAt (delta, 30, 14));
    EXPECT_LT (parameter.getValue(), 0.5f);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end", "begin", "set", "end" }));
}

TEST (PillToggles, HelpTextsAndCursor)
{
    ArdoAudioProcessor processor;
    family::DeltaControl delta (processor.apvts);
    family::LiveControl live (processor.apvts, "Tail.");
    EXPECT_EQ (delta.getTooltip(),
               "Delta: hear only what the compressor is taking off (the sound that comes in minus the sound that goes "
               "out), to check that it is working on the right thing.");
    EXPECT_EQ (live.getTooltip(), "Live: no delay at all, for playing through the plug-in. Tail.");
    EXPECT_EQ (live.param, processor.apvts.getParameter ("live"));
    EXPECT_EQ (delta.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (PillToggles, OnIsAnAccentPillOfItsOwnWidth)
{
    for (const bool dark : { false, true })
    {
        ArdoAudioProcessor processor;
        family::LiveControl live (processor.apvts, {});
        live.setSize (120, 28); // wider than its 54-pixel pill
        Themed themed (live, dark);
        const auto& p = themed.look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");

        // y = 5 lies inside the pill (3 .. 25) and above the word.
        auto image = themed.render();
        EXPECT_TRUE (colourNear (image.getPixelAt (27, 5), p.background)) << "off: outline only";
        EXPECT_FALSE (colourNear (image.getPixelAt (27, 3), p.background)) << "off: the outline";

        processor.apvts.getParameter ("live")->setValueNotifyingHost (1.0f);
        image = themed.render();
        EXPECT_TRUE (colourNear (image.getPixelAt (27, 5), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt (52, 14), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt (56, 14), p.background)) << "the pill ends at 54";
    }
}

TEST_F (SwitchesTest, HelpButtonShowsTheStateAndEachClickFlipsIt)
{
    HelpButton help;
    help.setSize (28, 28);
    EXPECT_EQ (help.getName(), "help");
    EXPECT_EQ (help.getTooltip(), "Pop-up help: on or off");

    for (const bool dark : { false, true })
    {
        Themed themed (help, dark);
        const auto& p = themed.look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");
        testing_support::clearSettings();
        family::forgetHelpCache();

        // The disc is 18 wide round (14, 14); (8, 14) is inside it, left of the "?".
        ASSERT_TRUE (family::helpOn());
        EXPECT_TRUE (colourNear (themed.render().getPixelAt (8, 14), p.accent));

        help.onClick();
        EXPECT_EQ (readHelpSetting(), "0");
        const auto image = themed.render();
        EXPECT_TRUE (colourNear (image.getPixelAt (8, 14), p.background)) << "help off: outline only";
        EXPECT_FALSE (colourNear (image.getPixelAt (14, 6), p.background)) << "help off: the ring";

        // A second click within half a second reads what the first one wrote.
        help.onClick();
        EXPECT_EQ (readHelpSetting(), "1");
        EXPECT_TRUE (family::helpOn());
        EXPECT_TRUE (colourNear (themed.render().getPixelAt (8, 14), p.accent));
    }
}

TEST (ThemeButton, HalfFilledCircleDimUnlessPointedAt)
{
    ThemeButton theme;
    theme.setSize (28, 28);
    EXPECT_EQ (theme.getName(), "theme");
    EXPECT_EQ (theme.getTooltip(), "Switch light / dark");

    for (const bool dark : { false, true })
    {
        Themed themed (theme, dark);
        const auto& p = themed.look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");

        // Icon 16 wide at (6, 6): the right half of the inner disc is filled, the left is not.
        auto image = themed.render();
        EXPECT_TRUE (colourNear (image.getPixelAt (17, 14), p.textDim));
        EXPECT_TRUE (colourNear (image.getPixelAt (10, 14), p.background));

        juce::Graphics g (image);
        theme.paintButton (g, true, false);
        EXPECT_TRUE (colourNear (image.getPixelAt (17, 14), p.text));
    }
}

TEST (NoKeysOnButtons, ReachesNestedButtonsAndLeavesOtherControlsAlone)
{
    juce::TextButton root;
    juce::Component panel, inner;
    juce::TextButton nested, direct;
    juce::Slider slider;
    slider.setWantsKeyboardFocus (true);
    root.addChildComponent (panel);
    root.addChildComponent (direct);
    panel.addChildComponent (inner);
    inner.addChildComponent (nested);
    inner.addChildComponent (slider);
    ASSERT_TRUE (nested.getWantsKeyboardFocus());

    family::noKeysOnButtons (root);
    for (auto* button : { &nested, &direct })
    {
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());
    }
    EXPECT_TRUE (slider.getWantsKeyboardFocus());
    EXPECT_TRUE (root.getWantsKeyboardFocus()) << "the root itself is left alone";
}

TEST (HoldTracker, RemembersThePressedComponentWeakly)
{
    juce::Component editor;
    family::HoldTracker tracker (editor);
    auto knob = std::make_unique<juce::Slider>();
    editor.addAndMakeVisible (*knob);

    tracker.mouseDown (mouseAt (*knob, 5, 5));
    EXPECT_EQ (tracker.held.getComponent(), knob.get());
    tracker.mouseUp (mouseAt (*knob, 5, 5));
    EXPECT_EQ (tracker.held.getComponent(), nullptr);

    tracker.mouseDown (mouseAt (*knob, 5, 5));
    knob.reset();
    EXPECT_EQ (tracker.held.getComponent(), nullptr) << "a deleted component is not held";
}

TEST (HoldTracker, HearsRealPressesOnlyWhileItExists)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test suite runs under xvfb-run)";

    juce::Component window, elsewhere;
    juce::Slider knob;
    window.setBounds (0, 0, 200, 100);
    knob.setBounds (50, 20, 60, 60);
    window.addAndMakeVisible (knob);
    window.setVisible (true);
    window.addToDesktop (0);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto press = [peer] (bool down)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 80.0f, 50.0f },
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                     : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    // The same storage holds first a tracker of the window, then one of another
    // component: once the first has gone, the window's presses must reach nobody
    // through it, its successor at the same address included.
    std::optional<family::HoldTracker> tracker;
    tracker.emplace (window);
    press (true);
    EXPECT_EQ (tracker->held.getComponent(), &knob);
    press (false);
    EXPECT_EQ (tracker->held.getComponent(), nullptr);

    tracker.reset();
    tracker.emplace (elsewhere);
    press (true);
    EXPECT_EQ (tracker->held.getComponent(), nullptr) << "the window still calls a tracker that has gone";
    press (false);
    tracker.reset();
    window.removeFromDesktop();
}
