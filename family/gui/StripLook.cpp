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
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const float zeroX = bipolar ? left + (float) slider.valueToProportionOfLength (0.0) * (right - left) : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle ({ left - 4.0f, cy - 2.0f, right - left + 8.0f, 4.0f }, 2.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xcc : 0xb2)));
    g.fillRoundedRectangle ({ juce::jmin (sliderPos, zeroX), cy - 2.0f, std::abs (sliderPos - zeroX), 4.0f }, 2.0f);

    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.fillRect (juce::Rectangle<float> (zeroX - 0.5f, cy - 6.0f, 1.0f, 12.0f));

    juce::Path thumb;
    thumb.addEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre ({ sliderPos, cy }));
    juce::DropShadow (shadowColour (juce::jmin (0.6f, palette.shadowDepth * 0.18f)), 5, { 0, 1 }).drawForPath (g, thumb);
    g.setColour (palette.thumb);
    g.fillPath (thumb);
    g.setColour (palette.accent);
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ sliderPos, cy }));
}

int StripLook::getSliderThumbRadius (juce::Slider&)
{
    return 8;
}
} // namespace family
