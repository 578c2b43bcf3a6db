/*
 * Paints buttons, toggles and sliders from one palette and supplies the helpers with which
 * self-painting widgets match them. The draw methods read the palette member at paint time, while
 * the framework's text components look up colour IDs, which hold copies of palette colours.
 * setDark() is where both are renewed together. The fill of a pill and the thumb of a slider each
 * have one shared routine, so linear and rotary sliders differ only in geometry.
 */
#include "family/gui/FamilyLookAndFeel.h"

//==============================================================================
FamilyLookAndFeel::FamilyLookAndFeel()
{
    // The member initialisers already hold the light palette, but the colour IDs are not set until
    // this call.
    setDark (false);
}

FamilyLookAndFeel::~FamilyLookAndFeel() = default;

void FamilyLookAndFeel::setDark (bool shouldBeDark)
{
    dark = shouldBeDark;
    // The palette must be replaced before the setColour() calls, which copy from it. Assigning
    // palette directly elsewhere would leave labels and text editors in the old colours.
    palette = dark ? FamilyPalette::dark() : FamilyPalette::light();

    setColour (juce::Slider::textBoxTextColourId, palette.textDim);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    // The cast selects the byte overload of withAlpha(), where 0x40 is 64 of 255, about a quarter
    // opaque; the float overload takes 0 to 1.
    setColour (juce::Slider::textBoxHighlightColourId, palette.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::Label::textColourId, palette.textDim);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.track);
    setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha ((juce::uint8) 0x4c));
    setColour (juce::CaretComponent::caretColourId, palette.accent);
}

//==============================================================================
void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool over, bool down)
{
    const auto body = family::pillBody (button.getWidth(), button.getHeight());
    // Half the height makes both ends semicircles: a button 28 high has a body of 26 and a corner
    // radius of 13.
    const float corner = body.getHeight() * 0.5f;

    // The disabled case is tested first, so neither hover nor press changes a disabled button.
    if (! button.isEnabled())
    {
        g.setColour (palette.track);
    }
    else
    {
        auto fill = palette.accent;
        // Press is tested before hover, because a pressed button normally has the mouse over it as
        // well.
        if (down)
            fill = fill.darker (0.2f);
        else if (over)
            fill = fill.brighter (0.1f);
        g.setColour (fill);
    }
    g.fillRoundedRectangle (body, corner);
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // These pairs follow drawButtonBackground(): onAccent on the accent fill, textDim on the track
    // fill of a disabled button.
    g.setColour (button.isEnabled() ? palette.onAccent : palette.textDim);
    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool over, bool)
{
    const auto body = family::pillBody (button.getWidth(), button.getHeight());
    const float corner = body.getHeight() * 0.5f;

    if (button.getToggleState())
    {
        // Hovering raises the tint from 43 to 61 of 255, about 17% to 24% opaque.
        g.setColour (palette.accent.withAlpha ((juce::uint8) (over ? 0x3d : 0x2b)));
        g.fillRoundedRectangle (body, corner);

        // The outline lies half a pixel inside the body. For an 80 x 28 button the body is 78 x 26
        // and the outline 77 x 25, with radius 12.5. The clamps keep its size from going negative
        // when the body is empty.
        const juce::Rectangle<float> outline (1.5f, 1.5f, juce::jmax (0.0f, body.getWidth() - 1.0f),
                                              juce::jmax (0.0f, body.getHeight() - 1.0f));
        g.setColour (palette.accent);
        g.drawRoundedRectangle (outline, juce::jmax (0.0f, (body.getHeight() - 1.0f) * 0.5f), 1.3f);
        g.setColour (palette.text);
    }
    else
    {
        family::drawIdlePill (g, palette, body, over);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), body, juce::Justification::centred, true);
}

juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&)
{
    return familyFont (12.0f, true);
}

// Here sliderPos is a pixel position along x, whereas drawRotarySlider() receives a proportion
// from 0 to 1.
void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float left = (float) x + 14.0f;
    const float right = (float) (x + width) - 14.0f;
    const float cy = (float) y + (float) height * 0.5f;
    const bool bipolar = family::isBipolar (slider);
    const float zeroX = bipolar ? (left + right) * 0.5f : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle ({ left - 6.0f, cy - 3.0f, right - left + 12.0f, 6.0f }, 3.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xb2 : 0x8c)));
    // The minimum and the absolute difference let the fill run either way from zeroX: sliderPos 40
    // and zeroX 100 give a start of 40 and a width of 60.
    g.fillRoundedRectangle ({ juce::jmin (sliderPos, zeroX), cy - 3.0f, std::abs (sliderPos - zeroX), 6.0f }, 3.0f);

    if (bipolar)
    {
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle ({ zeroX - 0.75f, cy - 9.0f, 1.5f, 18.0f }, 0.75f);
    }

    drawThumb (g, { sliderPos, cy }, 26.0f, palette.shadowDepth * 0.18f, 8, { 0, 2 }, 9.0f, palette.accent);
}

void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const auto fill = palette.accent;
    const juce::Rectangle<float> area ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (0, width - 12),
                                       (float) juce::jmax (0, height - 12));
    const auto centre = area.getCentre();
    // The thumb is centred on the arc and reaches 6 pixels beyond it. In a 56 x 56 area the inset
    // leaves 44, so the radius is 20 and the thumb ends at 26 of the 28 available, with 2 pixels
    // to spare for its shadow.
    const float radius = juce::jmax (0.0f, juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 2.0f);
    // A proportion of the travel, like sliderPos, and it takes the slider's skew into account. A
    // linear range of -24 to 24 gives 0.5; a slider that is not bipolar fills from the start of
    // its track.
    const float zero = family::isBipolar (slider) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (palette.track);
    g.strokePath (track, stroke);

    const float span = endAngle - startAngle;
    // Ordering the two ends handles values below zero: with zero at 0.5 and sliderPos at 0.25, the
    // arc covers the second quarter of the track.
    const float a0 = startAngle + juce::jmin (sliderPos, zero) * span;
    const float a1 = startAngle + juce::jmax (sliderPos, zero) * span;
    // With the value at zero there is no arc to show, so none is stroked with its rounded caps.
    if (a1 - a0 > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, a0, a1, true);
        g.setColour (fill);
        g.strokePath (value, stroke);
    }

    const float t = startAngle + sliderPos * span;
    // Arc angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y: t = 0
    // is the top, t = pi / 2 the right.
    const juce::Point<float> thumb (centre.x + radius * std::sin (t), centre.y - radius * std::cos (t));
    drawThumb (g, thumb, 12.0f, palette.shadowDepth * 0.16f, 5, { 0, 1 }, 5.0f, fill);
}

void FamilyLookAndFeel::drawThumb (juce::Graphics& g, juce::Point<float> centre, float diameter, float shadowOpacity,
                                   int shadowRadius, juce::Point<int> shadowOffset, float dotDiameter,
                                   juce::Colour dotColour) const
{
    juce::Path circle;
    circle.addEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    // The shadow goes down first so that the disc covers its middle. The linear thumb asks for
    // 0.18 with the light palette and 3.2 * 0.18 = 0.576 with the dark one, just under the cap of
    // 0.6.
    juce::DropShadow (family::shadowColour (juce::jmin (0.6f, shadowOpacity)), shadowRadius, shadowOffset)
        .drawForPath (g, circle);
    g.setColour (palette.thumb);
    g.fillPath (circle);
    g.setColour (dotColour);
    g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (centre));
}

int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    if (slider.isHorizontal())
        return 14;
    // Never more than half the width, so a slider 20 pixels wide gets 10.
    return juce::jmin (12, (int) ((float) slider.getWidth() * 0.5f));
}

//==============================================================================
juce::Font familyFont (float height, bool light)
{
    // The style passed to withStyle() replaces the "Regular" given to the constructor.
    return juce::Font (juce::FontOptions ("Helvetica Neue", "Regular", height).withStyle (light ? "Light" : "Regular"));
}

namespace family
{
bool isBipolar (const juce::Slider& slider)
{
    // Both comparisons are strict, so a range that merely touches 0, such as -60 to 0, is not
    // bipolar.
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}

const FamilyPalette& paletteOf (juce::Component& component)
{
    // The reference points into the look itself: it follows later setDark() calls and must not be
    // kept after the look is destroyed. The fallback is a static, built on first use.
    if (const auto* look = dynamic_cast<const FamilyLookAndFeel*> (&component.getLookAndFeel()))
        return look->palette;

    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}

juce::Colour shadowColour (float opacity)
{
    // Limits are applied before the byte cast, which would wrap: 1.2 would become 306 and end up
    // as 50. Within the range, 0.18 gives 46.
    const int alpha = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f);
    return juce::Colours::black.withAlpha ((juce::uint8) alpha);
}

juce::Rectangle<float> pillBody (int width, int height)
{
    // The one-pixel margin holds the outer half of a 1.3-pixel outline, which reaches 0.65 beyond
    // the body.
    return { 1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2) };
}

void drawIdlePill (juce::Graphics& g, const FamilyPalette& palette, juce::Rectangle<float> body, bool over)
{
    g.setColour (over ? palette.textDim : palette.track);
    g.drawRoundedRectangle (body, body.getHeight() * 0.5f, 1.3f);
    // Has to stay the last colour set, because callers draw their word straight afterwards without
    // choosing one.
    g.setColour (palette.text.withAlpha ((juce::uint8) 0xbf));
}

void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& look, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (look.palette.textDim);
    // The kerning factor is a share of the font height: 0.12 * 10.5 adds about 1.3 pixels between
    // letters.
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.12f));
    g.drawText (text.toUpperCase(), juce::Rectangle<float> ((float) area.getX(), (float) area.getY(),
                                                            (float) area.getWidth(), 14.0f),
                juce::Justification::centred, true);
}
} // namespace family
