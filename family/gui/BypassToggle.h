#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The strip's "Bypass" switch: an outlined pill, filled with the alert colour
    while engaged. */
class BypassToggle : public juce::ToggleButton
{
public:
    BypassToggle();
    ~BypassToggle() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassToggle)
};
} // namespace family
