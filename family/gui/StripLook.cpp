/*
 * Draws the linear fader as a thin track, a fill from the zero point to the value, a tick at zero
 * and the thumb on top. The 8 px inset at each end, the 16 px thumb and the reported radius of 8
 * belong together and have to change together.
 */
#include "family/gui/StripLook.h"

namespace family
{
StripLook::StripLook() = default;
StripLook::~StripLook() = default;

void StripLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                  float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float left = (float) x + 8.0f;
    const float right = (float) (x + width) - 8.0f;
    const float cy = (float) y + (float) height * 0.5f;
    // A bipolar slider fills from the position of value 0, others from the left end.
    const float zeroX = isBipolar (slider) ? left + (float) slider.valueToProportionOfLength (0.0) * (right - left) : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle ({ left - 4.0f, cy - 2.0f, right - left + 8.0f, 4.0f }, 2.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xcc : 0xb2)));
    // Minimum and absolute difference let the fill run to either side of zero.
    g.fillRoundedRectangle ({ juce::jmin (sliderPos, zeroX), cy - 2.0f, std::abs (sliderPos - zeroX), 4.0f }, 2.0f);

    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.fillRect (juce::Rectangle<float> (zeroX - 0.5f, cy - 6.0f, 1.0f, 12.0f));

    drawThumb (g, { sliderPos, cy }, 16.0f, palette.shadowDepth * 0.18f, 5, { 0, 1 }, 6.0f, palette.accent);
}

int StripLook::getSliderThumbRadius (juce::Slider&)
{
    return 8;
}
} // namespace family
