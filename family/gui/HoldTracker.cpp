/*
 * Tracks the pressed component through a mouse listener.
 */
#include "family/gui/HoldTracker.h"

namespace family
{
HoldTracker::HoldTracker (juce::Component& component) : watched (component)
{
    watched.addMouseListener (this, true);
}

HoldTracker::~HoldTracker()
{
    watched.removeMouseListener (this);
}

void HoldTracker::mouseDown (const juce::MouseEvent& e)
{
    // This may be a nested child; held becomes null if it is deleted mid-drag.
    held = e.eventComponent;
}

void HoldTracker::mouseUp (const juce::MouseEvent&)
{
    held = nullptr;
}
} // namespace family
