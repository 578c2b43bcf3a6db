#pragma once

#include "family/IoHost.h"
#include "family/gui/BypassToggle.h"
#include "family/gui/PolledAttachments.h"
#include "family/gui/StripLook.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace family
{
/** The band of input/output controls along the bottom of the window: input gain
    knob at the left, output gain knob at the right and, centred between them, the
    "Match" switch with the gain-match read-out and the "Bypass" switch. Reaches
    the processor only through IoHost; message thread only. */
class IoStrip : public juce::Component,
                public juce::Timer
{
public:
    explicit IoStrip (IoHost& host);
    ~IoStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The read-out of a gain-match correction: sign, one decimal, " dB", with the
        true minus sign (U+2212) for negative values. */
    static juce::String readoutText (float matchDb);

    /** The gain-match switch; drawn by the strip's look. */
    class MatchButton : public juce::ToggleButton
    {
    public:
        MatchButton();
        ~MatchButton() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchButton)
    };

    IoHost& host;
    StripLook look;
    juce::Slider inKnob, outKnob;
    MatchButton matchButton;
    BypassToggle bypassButton;
    juce::Rectangle<int> readoutArea;
    PolledSliderAttachment inAttachment, outAttachment;
    std::unique_ptr<PolledButtonAttachment> matchAttachment, bypassAttachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStrip)
};
} // namespace family
