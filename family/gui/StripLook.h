#pragma once

#include "family/gui/FamilyLookAndFeel.h"

namespace family
{
/** The I/O strip's look: the family look with a slimmer linear fader and a smaller
    thumb. Rotary knobs are drawn as in the family look. */
class StripLook : public FamilyLookAndFeel
{
public:
    StripLook();
    ~StripLook() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripLook)
};
} // namespace family
