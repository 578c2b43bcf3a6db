/*
 * Shows a switch parameter as a pill and flips it on a press. The pill stores no state of its own:
 * paint and mouseDown both ask isOn, which reads the parameter, and the attachment's callback only
 * asks for a repaint. A press therefore goes to the parameter first and the picture follows from
 * there. The subclasses supply only the parameter ID, width, word and help text.
 */
#include "family/gui/PillToggles.h"

#include "family/gui/FamilyLookAndFeel.h"
#include "family/gui/ParameterLookup.h"

namespace family
{
PillToggle::PillToggle (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, int width,
                        juce::String pillWord, const juce::String& tooltip)
    : param (&parameterOf (state, parameterId)),
      attachment (*param, [this] (float) { repaint(); }, nullptr),
      pillWidth (width),
      word (std::move (pillWord))
{
    // Marks the present value as reported, so later polls repaint only after a real change.
    attachment.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (tooltip);
}

PillToggle::~PillToggle() = default;

bool PillToggle::isOn() const
{
    return param->getValue() > 0.5f;
}

void PillToggle::mouseDown (const juce::MouseEvent&)
{
    // The attachment expects the parameter's own units, so 0 and 1 presume a switch with a range
    // from 0 to 1.
    attachment.setValueAsCompleteGesture (isOn() ? 0.0f : 1.0f);
}

void PillToggle::paint (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    // Leaves 3 pixels above and below: a height of 26 gives a pill of 20. Heights under 6 give 0.
    const float pill = (float) juce::jmax (0, getHeight() - 6);
    const float width = (float) pillWidth;

    if (isOn())
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle ({ 0.0f, 3.0f, width, pill }, pill * 0.5f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (palette.textDim);
        // The inset of 0.75 exceeds half the 1.2 line width, so the outline stays within the
        // filled pill's area.
        g.drawRoundedRectangle ({ 0.75f, 3.75f, width - 1.5f, juce::jmax (0.0f, pill - 1.5f) }, pill * 0.5f, 1.2f);
        g.setColour (palette.text);
    }

    g.setFont (familyFont (11.5f, false));
    g.drawText (word, juce::Rectangle<int> (0, 3, pillWidth, juce::roundToInt (pill)), juce::Justification::centred,
                true);
}

//==============================================================================
DeltaControl::DeltaControl (juce::AudioProcessorValueTreeState& state)
    : PillToggle (state, "delta", 62, "DELTA",
                  "Delta: hear only what the compressor is taking off (the sound that comes in minus the sound that "
                  "goes out), to check that it is working on the right thing.")
{
}

DeltaControl::~DeltaControl() = default;

LiveControl::LiveControl (juce::AudioProcessorValueTreeState& state, const juce::String& tooltipTail)
    : PillToggle (state, "live", 54, "LIVE",
                  "Live: no delay at all, for playing through the plug-in. " + tooltipTail)
{
}

LiveControl::~LiveControl() = default;
} // namespace family
