/*
 * Draws a row of labelled segments and turns pointer positions into picks. A release goes through
 * segmentAt() to the virtual userPicked(). The plain switch stores the selection there, while the
 * bound control only writes its parameter and lets the attachment's callback move the selection.
 * paint() reads labels, selected and hovered, so the code here that changes either index also asks
 * for a repaint.
 */
#include "family/gui/SegmentedSwitch.h"

#include "family/gui/FamilyLookAndFeel.h"
#include "family/gui/ParameterLookup.h"

SegmentedSwitch::SegmentedSwitch (juce::StringArray segmentLabels)
    : labels (std::move (segmentLabels))
{
}

SegmentedSwitch::~SegmentedSwitch() = default;

int SegmentedSwitch::limitToSegments (int index) const
{
    // With no labels the upper bound would be -1, so it is raised to 0 and the result is 0.
    return juce::jlimit (0, juce::jmax (0, labels.size() - 1), index);
}

int SegmentedSwitch::segmentAt (int x) const
{
    // Multiplies before dividing to stay in whole numbers: with 3 labels and a width of 90, x = 59
    // gives 177 / 90 = 1 and x = 60 gives 2. The divisor is at least 1 for a switch that has no
    // width yet.
    return limitToSegments (labels.size() * x / juce::jmax (1, getWidth()));
}

juce::Rectangle<float> SegmentedSwitch::segmentBounds (int index) const
{
    const float innerHeight = (float) juce::jmax (0, getHeight() - 2);
    const float step = (float) juce::jmax (0, getWidth() - 2) / (float) juce::jmax (1, labels.size());
    // Width 92, height 24 and 3 labels give a step of 30, so segment 1 is 26 x 18 at (33, 3).
    return { (float) index * step + 3.0f, 3.0f, juce::jmax (0.0f, step - 4.0f), juce::jmax (0.0f, innerHeight - 4.0f) };
}

void SegmentedSwitch::userPicked (int index)
{
    selected = limitToSegments (index);
    repaint();
    if (onChange)
        onChange (index);
}

void SegmentedSwitch::paint (juce::Graphics& g)
{
    const auto& palette = family::paletteOf (*this);
    const auto trough = family::pillBody (getWidth(), getHeight());

    g.setColour (palette.well.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (trough, trough.getHeight() * 0.5f);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x59));
    g.drawRoundedRectangle (trough, trough.getHeight() * 0.5f, 1.0f);

    g.setFont (familyFont (12.0f, false));
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto segment = segmentBounds (i);
        const float corner = segment.getHeight() * 0.5f;

        // Selection wins over hover, so the raised segment gets no hover fill.
        if (i == selected)
        {
            juce::Path pill;
            pill.addRoundedRectangle (segment, corner);
            juce::DropShadow (family::shadowColour (juce::jmin (0.5f, palette.shadowDepth * 0.12f)), 5, { 0, 1 })
                .drawForPath (g, pill);
            g.setColour (palette.raised);
            g.fillPath (pill);
            g.setColour (palette.text);
        }
        else
        {
            if (i == hovered)
            {
                g.setColour (palette.raised.withAlpha ((juce::uint8) 0x8c));
                g.fillRoundedRectangle (segment, corner);
            }
            g.setColour (palette.text.withAlpha ((juce::uint8) 0xb2));
        }
        g.drawText (labels[i], segment, juce::Justification::centred, true);
    }
}

void SegmentedSwitch::mouseMove (const juce::MouseEvent& e)
{
    const int i = segmentAt (e.x);
    if (i != hovered)
    {
        hovered = i;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SegmentedSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void SegmentedSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (labels.isEmpty())
        return;
    // JUCE sends the release to the component that was pressed, even when the pointer has left it.
    // segmentAt() would limit such an x to an end segment, so dragging out has to be caught here
    // to cancel the pick.
    if (e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < getHeight())
        userPicked (segmentAt (e.x));
}

//==============================================================================
SegmentedControl::SegmentedControl (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                    juce::StringArray segmentLabels)
    : SegmentedSwitch (std::move (segmentLabels)),
      attachment (family::parameterOf (state, parameterId),
                  [this] (float value)
                  {
                      // Sets the field directly: going through userPicked() would write the
                      // parameter again.
                      selected = limitToSegments (juce::roundToInt (value));
                      repaint();
                  },
                  nullptr)
{
    attachment.sendInitialUpdate();
}

SegmentedControl::~SegmentedControl() = default;

void SegmentedControl::userPicked (int index)
{
    // Neither selected nor onChange is touched here, as the base method is not called.
    attachment.setValueAsCompleteGesture ((float) index);
}
