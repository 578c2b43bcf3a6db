/*
 * Gives GUI tests their pixels and clicks: a component is painted into memory with no window,
 * mouse events are built for direct calls to its handlers, and colours are compared with a
 * tolerance. A test usually renders, reads single pixels and compares them with a blend worked out
 * here.
 */
#include "family/gui/GuiTestSupport.h"

namespace gui_test
{
juce::Image render (juce::Component& component, juce::Colour background)
{
    // A component without a size would ask for a 0 x 0 image, which cannot be drawn into, so each
    // side is at least one pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    g.fillAll (background);
    // The true makes painting ignore the component's own alpha level.
    component.paintEntireComponent (g, true);
    return image;
}

juce::MouseEvent mouseAt (juce::Component& component, float x, float y, juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             { x, y },
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             { x, y },
             now,
             1,
             false };
}

::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The difference is taken in int, so 2 against 5 gives -3 and a distance of 3.
    const auto near = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not near "
                                         << expected.toDisplayString (true);
}

juce::Colour over (juce::Colour background, juce::Colour fill)
{
    return background.overlaidWith (fill);
}
} // namespace gui_test
