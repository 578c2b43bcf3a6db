#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Remembers the component on which the mouse button went down until it comes
    up again, so that a knob being dragged counts as the active control even when
    the pointer has left it. Add it with addMouseListener (&tracker, true). */
class HoldTracker : public juce::MouseListener
{
public:
    HoldTracker();
    ~HoldTracker() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::Component::SafePointer<juce::Component> held;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldTracker)
};
} // namespace family
