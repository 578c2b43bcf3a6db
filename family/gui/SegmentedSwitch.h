#pragma once

#include "family/gui/PolledAttachments.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A row of labelled segments in a trough, one of them raised as the selection.
    A release inside the switch picks the segment under it. */
class SegmentedSwitch : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    explicit SegmentedSwitch (juce::StringArray labels);
    ~SegmentedSwitch() override;

    /** The segment under x for a switch of this width, limited to the segments
        (0 when there are none). */
    int segmentAt (int x) const;

    /** The rectangle segment i is drawn in. */
    juce::Rectangle<float> segmentBounds (int index) const;

    /** Selects the segment (limited to the labels), repaints and reports the
        unchanged index to onChange. */
    virtual void userPicked (int index);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (int)> onChange;
    juce::StringArray labels;
    int selected = 0;
    int hovered = -1;

protected:
    int limitToSegments (int index) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedSwitch)
};

/** A segmented switch bound to a choice parameter: a pick sets the parameter as
    one complete gesture, and the selection follows the parameter, host automation
    included. */
class SegmentedControl : public SegmentedSwitch
{
public:
    SegmentedControl (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                      juce::StringArray labels);
    ~SegmentedControl() override;

    void userPicked (int index) override;

    family::PolledAttachment attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
