/*
 * Builds the two fixed colour sets between which the look switches.
 */
#include "family/gui/FamilyPalette.h"

FamilyPalette FamilyPalette::light()
{
    // Values are matched to fields by position, so both lists must follow the struct's declaration
    // order. Colours are 0xAARRGGBB.
    return { juce::Colour (0xfff8f4ec), juce::Colour (0xffeee9df), juce::Colour (0xfffdfbf6),
             juce::Colour (0x00000000), juce::Colour (0xff26231e), juce::Colour (0xff8f897e),
             juce::Colour (0xffe6e0d4), juce::Colour (0xffef7d2d), juce::Colour (0xffd8444f),
             juce::Colour (0xffffffff), juce::Colour (0xffffffff), juce::Colour (0xffede8de),
             juce::Colour (0xffffffff), juce::Colour (0xff5f9a48), 1.0f };
}

FamilyPalette FamilyPalette::dark()
{
    // The overlay, fourth in the list, is white at 15 of 255, about 6%; in the light set it is
    // fully transparent.
    return { juce::Colour (0xff1f1d1a), juce::Colour (0xff151412), juce::Colour (0xff2a2724),
             juce::Colour (0x0fffffff), juce::Colour (0xffefece6), juce::Colour (0xff958e83),
             juce::Colour (0xff3b3833), juce::Colour (0xffff9447), juce::Colour (0xffff6b7a),
             juce::Colour (0xff1f1005), juce::Colour (0xfff2f3f5), juce::Colour (0xff1b1a17),
             juce::Colour (0xff403c36), juce::Colour (0xff86c065), 3.2f };
}
