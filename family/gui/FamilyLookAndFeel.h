#pragma once

#include "family/gui/FamilyPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The maker's look for the framework's standard controls: pill buttons, thin
    toggles, flat tracks with round shadowed thumbs. Carries the palette that the
    maker's own widgets paint with. Message thread only. */
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();
    ~FamilyLookAndFeel() override;

    /** Switches to the dark or light palette and sets the framework colour IDs that
        text boxes, labels and text editors use. The owner then repaints or calls
        sendLookAndFeelChange() on the components that use this look. */
    void setDark (bool dark);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    FamilyPalette palette = FamilyPalette::light();
    bool dark = false;

protected:
    /** A round thumb in the thumb colour over a soft black shadow, with a dot of
        dotColour in its middle. */
    void drawThumb (juce::Graphics&, juce::Point<float> centre, float diameter, float shadowOpacity, int shadowRadius,
                    juce::Point<int> shadowOffset, float dotDiameter, juce::Colour dotColour) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FamilyLookAndFeel)
};

/** Every font the maker's plug-ins draw with: "Helvetica Neue", Light or Regular;
    where the typeface is missing the framework's fallback applies. */
juce::Font familyFont (float height, bool light);

namespace family
{
/** The palette a self-painting widget uses: that of its FamilyLookAndFeel, or the
    light palette when its look is another one. */
const FamilyPalette& paletteOf (juce::Component& component);

/** Whether the slider's range runs from below 0 to above 0, so that its fill starts at 0. */
bool isBipolar (const juce::Slider& slider);

/** Black with a shadow opacity turned into an alpha byte (0 at or below 0, 255 at
    or above 1, otherwise rounded). */
juce::Colour shadowColour (float opacity);

/** The body of the pill-shaped buttons: (1, 1) inset, never negative. */
juce::Rectangle<float> pillBody (int width, int height);

/** The "off" state of a pill switch: its body outlined (brighter under the mouse),
    and the colour for its word left set on g. */
void drawIdlePill (juce::Graphics& g, const FamilyPalette& palette, juce::Rectangle<float> body, bool over);

/** A small upper-case caption in textDim, centred in a 14-pixel band at the top of area. */
void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& look, const juce::String& text,
                  juce::Rectangle<int> area);
} // namespace family
