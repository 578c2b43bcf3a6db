#pragma once

#include "family/gui/PolledAttachments.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** A word in a pill, bound to a switch parameter: a press flips the switch at once
    as one complete gesture; the pill follows the parameter, host automation
    included. The pill keeps its own width whatever the component's width. */
class PillToggle : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    ~PillToggle() override;

    bool isOn() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::RangedAudioParameter* param;
    PolledAttachment attachment;

protected:
    PillToggle (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, int width,
                juce::String word, const juce::String& tooltip);

private:
    const int pillWidth;
    const juce::String word;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggle)
};

/** "DELTA": hear the aligned input minus the processed sound (parameter "delta"). */
class DeltaControl : public PillToggle
{
public:
    explicit DeltaControl (juce::AudioProcessorValueTreeState& state);
    ~DeltaControl() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeltaControl)
};

/** "LIVE": the zero-latency mode (parameter "live"). The product adds a sentence
    of its own to the help text. */
class LiveControl : public PillToggle
{
public:
    LiveControl (juce::AudioProcessorValueTreeState& state, const juce::String& tooltipTail);
    ~LiveControl() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveControl)
};
} // namespace family
