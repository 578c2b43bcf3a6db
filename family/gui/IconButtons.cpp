/*
 * Paints two icon buttons, one of which also flips the shared help setting. Each centres an icon
 * of fixed size and takes its colours from paletteOf(). The help button stores no state: a click
 * calls toggleHelp(), and painting asks helpOn().
 */
#include "family/gui/IconButtons.h"

#include "family/SharedSettings.h"
#include "family/gui/FamilyLookAndFeel.h"

namespace
{
/** Top-left corner of an icon of this size centred in the component. */
juce::Point<float> iconOrigin (const juce::Component& c, float size)
{
    return { ((float) c.getWidth() - size) * 0.5f, ((float) c.getHeight() - size) * 0.5f };
}
} // namespace

ThemeButton::ThemeButton()
    : juce::Button ("theme")
{
    setTooltip ("Switch light / dark");
}

ThemeButton::~ThemeButton() = default;

void ThemeButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& palette = family::paletteOf (*this);
    const auto origin = iconOrigin (*this, 16.0f);

    g.setColour (over || down ? palette.text : palette.textDim);
    // The stroke is centred on its path, so the 0.75 inset keeps it within the icon: 0.75 + 14.5 +
    // 0.75 = 16.
    g.drawEllipse (origin.x + 0.75f, origin.y + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    // Angles start at the top and run clockwise, so 0 to pi is the right half.
    half.addPieSegment (origin.x + 2.5f, origin.y + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}

//==============================================================================
HelpButton::HelpButton()
    : juce::Button ("help")
{
    setTooltip ("Pop-up help: on or off");
    // Assigning another onClick from outside would replace this toggle.
    onClick = [this]
    {
        family::toggleHelp();
        repaint();
    };
}

HelpButton::~HelpButton() = default;

void HelpButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& palette = family::paletteOf (*this);
    const auto origin = iconOrigin (*this, 18.0f);

    if (family::helpOn())
    {
        g.setColour (palette.accent);
        g.fillEllipse (origin.x, origin.y, 18.0f, 18.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (over || down ? palette.text : palette.textDim);
        g.drawEllipse (origin.x + 0.75f, origin.y + 0.75f, 16.5f, 16.5f, 1.5f);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("?", juce::Rectangle<int> (juce::roundToInt (origin.x), juce::roundToInt (origin.y), 18, 18),
                juce::Justification::centred, false);
}
