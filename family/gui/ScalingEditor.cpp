/*
 * Wraps a product's editor in a resizable window by laying everything out once in design pixels
 * inside holder and scaling holder as a whole. The constructor fixes the design size first, then
 * the resize limits, then the window size, because resized divides by designWidth. Children never
 * see the window's real size. The scale is read when the editor opens and written when it closes.
 */
#include "family/gui/ScalingEditor.h"

#include "family/SharedSettings.h"

#include <cmath>

namespace family
{
namespace
{
constexpr int meterWidth = 64;
constexpr int stripHeight = 78;
constexpr int meterHeaderTop = 58;
constexpr int meterBottomMargin = 14;
} // namespace

ScalingEditor::ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> editorContent)
    : juce::AudioProcessorEditor (owner),
      content (std::move (editorContent))
{
    jassert (content != nullptr);
    // At least 1, so the aspect ratio and scale never divide by zero.
    const int contentWidth = juce::jmax (1, content->getWidth());
    contentHeight = juce::jmax (1, content->getHeight());

    addAndMakeVisible (holder);
    holder.addAndMakeVisible (*content);

    if (auto* host = dynamic_cast<IoHost*> (&owner))
    {
        strip = std::make_unique<IoStrip> (*host);
        inMeter = std::make_unique<LevelMeter> (*host, false, meterHeaderTop, meterBottomMargin);
        outMeter = std::make_unique<LevelMeter> (*host, true, meterHeaderTop, meterBottomMargin);
        holder.addAndMakeVisible (*strip);
        holder.addAndMakeVisible (*inMeter);
        holder.addAndMakeVisible (*outMeter);
    }

    // Content of 600 x 400 with meters and strip gives a design of 728 x 478.
    designWidth = inMeter != nullptr ? contentWidth + 2 * meterWidth : contentWidth;
    designHeight = strip != nullptr ? contentHeight + stripHeight : contentHeight;

    holder.setSize (designWidth, designHeight);
    if (inMeter != nullptr)
    {
        content->setBounds (meterWidth, 0, contentWidth, contentHeight);
        inMeter->setBounds (0, 0, meterWidth, contentHeight);
        outMeter->setBounds (contentWidth + meterWidth, 0, meterWidth, contentHeight);
    }
    else
    {
        content->setBounds (0, 0, contentWidth, contentHeight);
    }
    if (strip != nullptr)
        strip->setBounds (0, contentHeight, designWidth, stripHeight);

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    // Multiplying before dividing matters in whole numbers, as 7 / 10 alone would be 0. A design
    // width of 728 allows 509 to 1820 pixels.
    setResizeLimits (designWidth * 7 / 10, designHeight * 7 / 10, designWidth * 5 / 2, designHeight * 5 / 2);

    const double scale = rememberedScale();
    setSize (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));
}

ScalingEditor::~ScalingEditor()
{
    // Width alone is enough because the aspect ratio is fixed.
    writeSharedSetting ("scale", (double) getWidth() / (double) designWidth);
}

juce::PropertiesFile ScalingEditor::sharedOptions() const
{
    return openSettings (helpSettingsOptions());
}

double ScalingEditor::rememberedScale()
{
    return clampScale (readSharedSettings()->getDoubleValue ("scale", 1.0));
}

double ScalingEditor::clampScale (double stored)
{
    // NaN compares false with everything, so it needs its own test; without it NaN would pass the
    // lower limit.
    if (std::isnan (stored) || stored < minimumScale)
        return minimumScale;
    return juce::jmin (maximumScale, stored);
}

void ScalingEditor::resized()
{
    // A transform must stay invertible, so a window squeezed to nothing keeps a tiny scale.
    const float scale = (float) juce::jmax (1, getWidth()) / (float) designWidth;
    // The bounds stay in design pixels and only the transform changes: a window 1092 wide over a
    // design of 728 draws at 1.5.
    holder.setTransform (juce::AffineTransform::scale (scale));
    holder.setBounds (0, 0, designWidth, designHeight);
}
} // namespace family
