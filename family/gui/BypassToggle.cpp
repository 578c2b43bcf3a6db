/*
 * Draws a pill-shaped switch that paints itself, so its colours come from paletteOf() rather than
 * from a look's toggle drawing.
 */
#include "family/gui/BypassToggle.h"

#include "family/gui/FamilyLookAndFeel.h"

namespace family
{
BypassToggle::BypassToggle()
    : juce::ToggleButton ("Bypass")
{
}

BypassToggle::~BypassToggle() = default;

void BypassToggle::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto& palette = paletteOf (*this);
    const auto body = pillBody (getWidth(), getHeight());

    if (getToggleState())
    {
        g.setColour (palette.alert);
        g.fillRoundedRectangle (body, body.getHeight() * 0.5f);
        g.setColour (palette.onAccent);
    }
    else
    {
        drawIdlePill (g, palette, body, over);
    }

    // Both branches have already set the word's colour on g; drawIdlePill() does so as its last
    // step.
    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", body, juce::Justification::centred, true);
}
} // namespace family
