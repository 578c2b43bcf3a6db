#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colour roles of the maker's look, in a light and a dark variant. */
struct FamilyPalette
{
    juce::Colour background;    // top of the window and meter gradients
    juce::Colour backgroundLow; // bottom of those gradients
    juce::Colour panel;         // panels and boxes on the background
    juce::Colour overlay;       // faint veil of the dark variant
    juce::Colour text;          // main text and icons
    juce::Colour textDim;       // secondary text, captions, thin outlines
    juce::Colour track;         // slider tracks, grid lines, disabled fills
    juce::Colour accent;        // value arcs and fills, active states
    juce::Colour alert;         // clip marks, the engaged bypass
    juce::Colour onAccent;      // text and icons on an accent fill
    juce::Colour thumb;         // slider thumbs
    juce::Colour well;          // recessed troughs
    juce::Colour raised;        // raised pills on a trough
    juce::Colour leaf;          // a green
    float shadowDepth = 1.0f;   // scales the opacity of drop shadows

    static FamilyPalette light();
    static FamilyPalette dark();
};
