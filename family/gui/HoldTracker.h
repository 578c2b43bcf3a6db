#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Remembers the component on which the mouse button went down until it comes
    up again, so that a knob being dragged counts as the active control even when
    the pointer has left it.

    It listens to the mouse events of the component it is given and of all that
    component's nested children for exactly as long as it exists: it adds itself
    as a mouse listener when built and removes itself when destroyed, so the
    component never keeps a pointer to a tracker that has gone. The component must
    outlive the tracker (a member of the component itself qualifies: members go
    before the component's base). */
class HoldTracker : public juce::MouseListener
{
public:
    explicit HoldTracker (juce::Component& watched);
    ~HoldTracker() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::Component::SafePointer<juce::Component> held;

private:
    juce::Component& watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldTracker)
};
} // namespace family
