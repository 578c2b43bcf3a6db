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
    const float corner = body.getHeight() * 0.5f;

    if (getToggleState())
    {
        g.setColour (palette.alert);
        g.fillRoundedRectangle (body, corner);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (over ? palette.textDim : palette.track);
        g.drawRoundedRectangle (body, corner, 1.3f);
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xbf));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", body, juce::Justification::centred, true);
}
} // namespace family
