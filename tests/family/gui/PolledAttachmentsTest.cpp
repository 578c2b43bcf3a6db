// The window's bound controls as a host sees them: what the user does arrives as gestures
// around the value changes (so hosts record automation), and what the host does reaches the
// control at its next look at the parameter, on the message thread.
#include "family/gui/GuiTestSupport.h"
#include "family/gui/PolledAttachments.h"
#include "plugin/PluginProcessor.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

using gui_test::mouseAt;

namespace
{
/** What a host hears of a parameter: gestures and value changes (repeated changes in a row
    count once, as a host's automation lane keeps one stretch of writing). */
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (events.isEmpty() || events[events.size() - 1] != "set")
            events.add ("set");
    }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    juce::StringArray events;
};

class PolledAttachments : public testing_support::FreshSettings
{
protected:
    float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    ArdoAudioProcessor processor;
};
} // namespace

TEST_F (PolledAttachments, EachWayOfMovingAKnobIsOneGestureAndTheKnobShowsWhatTheParameterTook)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setSize (80, 100);
    family::PolledSliderAttachment attachment (processor.apvts, "drive", knob);
    auto& drive = *processor.apvts.getParameter ("drive");
    EXPECT_EQ (knob.getValue(), 30.0) << "starts at the parameter's value";

    {
        SCOPED_TRACE ("drag");
        HostView host (drive);
        knob.mouseDown (mouseAt (knob, 40.0f, 50.0f));
        knob.mouseDrag (mouseAt (knob, 40.0f, 20.0f));
        knob.mouseDrag (mouseAt (knob, 40.0f, 5.0f));
        knob.mouseUp (mouseAt (knob, 40.0f, 5.0f));
        EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end" }));
        EXPECT_GT (value ("drive"), 30.0f);
        EXPECT_EQ (knob.getValue(), (double) value ("drive"));
    }
    {
        SCOPED_TRACE ("double-click");
        HostView host (drive);
        knob.mouseDoubleClick (mouseAt (knob, 40.0f, 50.0f));
        EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end" }));
        EXPECT_EQ (value ("drive"), 30.0f) << "the default";
    }
    {
        SCOPED_TRACE ("typed");
        juce::Label* box = nullptr;
        for (auto* child : knob.getChildren())
            box = box != nullptr ? box : dynamic_cast<juce::Label*> (child);
        ASSERT_NE (box, nullptr);
        HostView host (drive);
        box->showEditor();
        ASSERT_NE (box->getCurrentTextEditor(), nullptr);
        box->getCurrentTextEditor()->setText ("45.4", false);
        box->hideEditor (false);
        EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end" }));
        EXPECT_EQ (value ("drive"), 45.0f) << "on the parameter's step of 1";
        EXPECT_EQ (knob.getValue(), 45.0) << "the knob snaps to what the parameter took";
    }
}

TEST_F (PolledAttachments, AButtonClickIsOneGestureAndTheHostsChangeShowsAtTheNextLook)
{
    juce::ToggleButton button;
    button.setClickingTogglesState (true);
    family::PolledButtonAttachment attachment (processor.apvts, "gainMatch", button);
    auto& match = *processor.apvts.getParameter ("gainMatch");
    ASSERT_FALSE (button.getToggleState());

    HostView host (match);
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the click is delivered as a message
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end" }));
    EXPECT_EQ (value ("gainMatch"), 1.0f);

    // The host switches it off: nothing reaches the button until it looks.
    match.setValueNotifyingHost (0.0f);
    EXPECT_TRUE (button.getToggleState());
    attachment.attachment.poll();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set", "end", "set" })) << "showing it sets nothing back";
}
