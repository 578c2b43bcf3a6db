#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace gui_test
{
/** Paints the component and its children over an opaque background into a new image. */
juce::Image render (juce::Component& component, juce::Colour background);

/** A mouse event at (x, y) in the component's own coordinates, as the framework
    would deliver it for a single click. */
juce::MouseEvent mouseAt (juce::Component& component, float x, float y, juce::ModifierKeys modifiers = {});

/** Each channel within tolerance: the drawing code blends with alpha, and the
    rasteriser rounds, so a couple of steps per channel are expected. */
::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3);

/** What a fill of colour over the background gives. */
juce::Colour over (juce::Colour background, juce::Colour fill);
} // namespace gui_test
