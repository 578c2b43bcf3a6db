#include "family/gui/HoldTracker.h"

namespace family
{
HoldTracker::HoldTracker() = default;
HoldTracker::~HoldTracker() = default;

void HoldTracker::mouseDown (const juce::MouseEvent& e)
{
    held = e.eventComponent;
}

void HoldTracker::mouseUp (const juce::MouseEvent&)
{
    held = nullptr;
}
} // namespace family
