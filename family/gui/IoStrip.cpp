/*
 * Lays out and paints a strip of gain knobs and switches, and keeps it in step with its host by
 * polling. Attachments tie the controls to host parameters; eight times a second the timer polls
 * them, compares the theme and refreshes the read-out. The match parts depend on ioHasMatch(),
 * which is asked at construction, layout, paint and each tick, so its answer must not change
 * during the strip's life.
 */
#include "family/gui/IoStrip.h"

#include "family/IoStage.h"

#include <cmath>

namespace family
{
namespace
{
void setUpKnob (juce::Slider& knob, const juce::String& tooltip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 16);
    knob.setTextValueSuffix (" dB");
    knob.setNumDecimalPlacesToDisplay (1);
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setWantsKeyboardFocus (false);
    knob.setTooltip (tooltip);
}

void setUpSwitch (juce::Button& button, const juce::String& tooltip)
{
    button.setClickingTogglesState (true);
    button.setWantsKeyboardFocus (false);
    // Without this a click could still move the keyboard focus, to a parent that accepts it.
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setTooltip (tooltip);
}
} // namespace

IoStrip::MatchButton::MatchButton()
    : juce::ToggleButton ("Match")
{
}

IoStrip::MatchButton::~MatchButton() = default;

//==============================================================================
IoStrip::IoStrip (IoHost& ioHost)
    : host (ioHost),
      inAttachment (host.ioState(), "inGain", inKnob),
      outAttachment (host.ioState(), host.ioOutputId(), outKnob)
{
    bypassButton.setWantsKeyboardFocus (false);
    bypassButton.setMouseClickGrabsKeyboardFocus (false);

    // The child controls inherit this look from the strip, so none of them needs it set
    // separately.
    setLookAndFeel (&look);
    look.setDark (host.ioDark());

    setUpKnob (inKnob, "Input gain: turns the sound up or down before this plug-in hears it. Double-click to go back "
                       "to where it starts.");
    setUpKnob (outKnob, "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");
    // Must follow setUpKnob(), which sets the return value to 0 dB. Parameter defaults are
    // normalised from 0 to 1, so the default is converted to the knob's own units first.
    if (auto* inGain = host.ioState().getParameter ("inGain"))
        inKnob.setDoubleClickReturnValue (true, inGain->convertFrom0to1 (inGain->getDefaultValue()));
    addAndMakeVisible (inKnob);
    addAndMakeVisible (outKnob);

    if (host.ioHasMatch())
    {
        setUpSwitch (matchButton, "Gain match: keeps the output as loud as the sound that came in, so that when you "
                                  "change settings you hear what they do to the sound and not just a change in "
                                  "loudness. It makes up for In and for whatever the plug-in does. Out is yours to "
                                  "trim on top.");
        addAndMakeVisible (matchButton);
        matchAttachment = std::make_unique<PolledButtonAttachment> (
            host.ioState(), "gainMatch", matchButton);
    }
    else
    {
        // Added but left invisible; matchAttachment then stays null.
        addChildComponent (matchButton);
    }

    setUpSwitch (bypassButton, "Bypass: plays the sound as it came in, without this plug-in (it stays in time with "
                               "the other tracks). Your music software's own bypass button for this plug-in does the "
                               "same.");
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<PolledButtonAttachment> (host.ioState(), "bypass", bypassButton);

    sendLookAndFeelChange();
    startTimer (125);
}

IoStrip::~IoStrip()
{
    // Detaches the look before the members, look among them, are destroyed; the component base
    // outlives them and would be left pointing at a dead object.
    setLookAndFeel (nullptr);
}

//==============================================================================
void IoStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    inKnob.setBounds (4, 6, 56, h - 18);
    outKnob.setBounds (w - 60, 6, 56, h - 18);

    const int y0 = (h - 28) / 2;
    if (host.ioHasMatch())
    {
        // The group is 258 wide: switch 80, gap 8, read-out 66, gap 20, bypass 84. In a strip 600
        // wide it runs from 171 to 429, leaving 171 on either side.
        const int x0 = (w - 258) / 2;
        matchButton.setBounds (x0, y0, 80, 28);
        readoutArea = { x0 + 88, y0, 66, 28 };
        bypassButton.setBounds (x0 + 174, y0, 84, 28);
    }
    else
    {
        bypassButton.setBounds ((w - 84) / 2, y0, 84, 28);
    }
}

juce::String IoStrip::readoutText (float matchDb)
{
    // The sign is added by hand and the number made absolute, so a minus never appears twice: 0
    // reads "+0.0 dB".
    const auto sign = matchDb >= 0.0f ? juce::String ("+") : juce::String::fromUTF8 ("\xe2\x88\x92");
    return sign + juce::String (std::abs (matchDb), 1) + " dB";
}

void IoStrip::paint (juce::Graphics& g)
{
    const auto& palette = look.palette;

    g.fillAll (palette.backgroundLow);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x29));
    g.fillRect (0, 0, getWidth(), 1);

    if (host.ioHasMatch() && matchButton.getToggleState())
    {
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xcc));
        g.setFont (familyFont (12.0f, true));
        g.drawText (readoutText (host.ioStage().matchShownDb.load()), readoutArea, juce::Justification::centredLeft,
                    true);
    }
}

void IoStrip::timerCallback()
{
    for (auto* control : { &inAttachment.attachment, &outAttachment.attachment })
        control->poll();
    // matchAttachment is null when the host has no gain match.
    for (auto* control : { matchAttachment.get(), bypassAttachment.get() })
        if (control != nullptr)
            control->attachment.poll();

    if (look.dark != host.ioDark())
    {
        // The palette changes before the notification because sliders rebuild their text boxes
        // during it, copying the look's colours; in the reverse order they would keep the old
        // ones.
        look.setDark (host.ioDark());
        repaint();
        sendLookAndFeelChange();
    }

    // Also makes the read-out appear or vanish after a click on the match switch, since paint()
    // checks the toggle state. Only this area is redrawn, not the whole strip.
    if (host.ioHasMatch())
        repaint (readoutArea.getIntersection (getLocalBounds()));
}
} // namespace family
