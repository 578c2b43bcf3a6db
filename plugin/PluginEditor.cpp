/*
 * Builds, lays out and paints the plug-in's main window, and keeps it in step with the processor
 * by polling. The constructor ties the knobs and the switch to their parameters and starts the
 * timer last. On every tick the controls catch up first, then the theme, the audio activity and
 * the input peak are read, and the results are written into the curve view's public fields before
 * it repaints. Layout works the same way: resized() stores rectangles that paint() draws around,
 * so the two must agree on the same offsets.
 */
#include "plugin/PluginEditor.h"

#include "family/gui/NoKeysOnButtons.h"

namespace
{
constexpr int designWidth = 700;
constexpr int designHeight = 520;
// The two constants below count refreshes, not time, so changing this period also changes how soon
// audio counts as stopped and how fast the peak falls.
constexpr int refreshMs = 33;

/** Refreshes without a new block after which audio counts as stopped (about 200 ms). */
constexpr int staleAfterTicks = 6;

/** How fast the held input peak falls, per refresh (about 0.9 per second). */
constexpr float peakFallPerTick = 0.03f;

const char* const driveHelp =
    "How hard the sound is pushed into the curve. Low is a light warmth; high is thick and crunchy. The loudness "
    "stays about the same as you turn it, so you hear the tone change and not just the level.";
const char* const toneHelp =
    "Tilts the sound after the saturation. Down: darker, with more low end and less top. Up: brighter. In the "
    "middle it does nothing.";
const char* const mixHelp =
    "How much of the saturated sound is blended with the original. At 100 % it is all saturated; lower for parallel "
    "saturation that keeps the original's punch.";
const char* const shapeHelp =
    "The shape of the curve. Soft rounds the peaks more and more as they get louder: smooth and even. Warm bends the "
    "top and bottom of the wave differently, which adds a thicker, rounder sound. Hard keeps the sound clean until it "
    "reaches a ceiling, then cuts the peaks off flat: edgier and louder-sounding.";
const char* const curveHelp =
    "What the saturator is doing. Left: the curve the sound is bent by (the straight line is the sound left alone); "
    "the bright part is the part your music is using. Right: the harmonics it adds, in dB below the main tone. Soft "
    "adds the odd ones (3rd, 5th), Warm adds the even ones too (2nd, 4th). Drag a bar to set that harmonic's level "
    "yourself (the small mark shows what the curve makes); double-click a bar to give it back to the curve.";
const char* const liveHelpTail =
    "The sound is not oversampled (the curve runs at the normal sample rate, with the anti-aliasing kept), so it can "
    "be a little brighter on very bright sounds.";

// Reads a parameter in its own units (a choice as its index, a switch as 0 or 1), not as a 0 to 1
// proportion. An unknown ID reads as 0, which callers take as "off" or the first choice.
float rawValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    const auto* value = state.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}
} // namespace

//==============================================================================
ArdoAudioProcessorEditor::ArdoAudioProcessorEditor (ArdoAudioProcessor& p)
    : processor (p),
      deltaControl (p.apvts),
      liveControl (p.apvts, liveHelpTail),
      tooltips (this),
      driveKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      toneKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      mixKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      shapeSwitch (p.apvts, "shape", { "Soft", "Warm", "Hard" }),
      driveAttachment (p.apvts, "drive", driveKnob),
      toneAttachment (p.apvts, "tone", toneKnob),
      mixAttachment (p.apvts, "mix", mixKnob)
{
    setLookAndFeel (&look);

    struct KnobSetup
    {
        juce::Slider& knob;
        // These repeat the defaults given in ArdoAudioProcessor::createLayout() (30, 0 and 100),
        // so a change there must be made here too.
        double doubleClickValue;
        juce::String (*text) (double);
        const char* help;
    };
    const KnobSetup knobs[] = { { driveKnob, 30.0, percentText, driveHelp },
                                { toneKnob, 0.0, signedPercentText, toneHelp },
                                { mixKnob, 100.0, percentText, mixHelp } };
    for (const auto& k : knobs)
    {
        k.knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
        k.knob.setDoubleClickReturnValue (true, k.doubleClickValue);
        k.knob.textFromValueFunction = k.text;
        // Setting the function does not rewrite text already in the box; this runs the current
        // value through it.
        k.knob.updateText();
        k.knob.setTooltip (k.help);
        addAndMakeVisible (k.knob);
    }

    shapeSwitch.setTooltip (shapeHelp);
    addAndMakeVisible (shapeSwitch);

    // The view only borrows these two pointers. Both objects outlive it: look is declared before
    // curveView, so it is destroyed after it, and the processor is held by reference.
    curveView.look = &look;
    curveView.processor = &processor;
    curveView.setTooltip (curveHelp);
    addAndMakeVisible (curveView);

    // The next refresh finds the look out of step with the theme and restyles.
    themeButton.onClick = [this] { processor.theme.toggle(); };
    addAndMakeVisible (themeButton);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (deltaControl);
    addAndMakeVisible (liveControl);

    // Set before the change is sent, so that the children restyle with the right colours, and
    // after they are added, since the message travels down the child tree. It also leaves
    // look.dark equal to the theme, so the first refresh need not restyle.
    look.setDark (processor.theme.isDark());
    sendLookAndFeelChange();
    family::noKeysOnButtons (*this);
    // This calls resized() at once, so every child must exist by now; it also fills the rectangles
    // that paint() needs.
    setSize (designWidth, designHeight);
    startTimer (refreshMs);
}

ArdoAudioProcessorEditor::~ArdoAudioProcessorEditor()
{
    // look is a member and is destroyed before the Component base, so the base has to let go of it
    // here, while it still exists.
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String ArdoAudioProcessorEditor::percentText (double value)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String ArdoAudioProcessorEditor::signedPercentText (double value)
{
    // The sign is chosen from the unrounded value, so "+0 %" cannot appear: 0.4 gives "0", 0.6
    // gives "+1 %". Negative numbers bring their own minus sign.
    const int n = juce::roundToInt (value);
    if (value > 0.5)
        return "+" + juce::String (n) + " %";
    if (value < -0.5)
        return juce::String (n) + " %";
    return "0";
}

juce::String ArdoAudioProcessorEditor::readoutText (juce::Slider& knob, const juce::String& name)
{
    // Asking the knob for its text keeps the readout the same as its text box, signs included.
    return name.toUpperCase() + "  " + knob.getTextFromValue (knob.getValue());
}

//==============================================================================
void ArdoAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    themeButton.setBounds (w - 52, 20, 28, 28);
    helpButton.setBounds (w - 86, 20, 28, 28);
    deltaControl.setBounds (206, 17, 62, 28);
    liveControl.setBounds (274, 17, 54, 28);
    shapeSwitch.setBounds (340, 17, 176, 28);

    // The view sits inside this area, 22 pixels in at the sides and 18 at top and bottom. At 700 x
    // 520 the area is 652 x 298 and the view 608 x 262; jmax keeps the view's size from going
    // negative in a tiny window.
    graphArea = { 24, 58, w - 48, h - 222 };
    curveView.setBounds (46, 76, juce::jmax (0, w - 92), juce::jmax (0, h - 258));

    knobRow = { 34, graphArea.getBottom() + 4, w - 68, 126 };
    // Whole-pixel division: 632 / 3 gives 210, so the columns start at 34, 244 and 454 and two
    // pixels stay free at the right.
    const int column = (w - 68) / 3;
    juce::Slider* const knobs[] = { &driveKnob, &toneKnob, &mixKnob };
    for (int i = 0; i < 3; ++i)
    {
        knobColumns[(size_t) i] = { 34 + i * column, knobRow.getY(), column, 126 };
        // Starting 32 pixels down leaves room for the caption, which paint() draws from 12 to 26
        // pixels below the row's top.
        knobs[i]->setBounds (knobColumns[(size_t) i].getX() + 24, knobRow.getY() + 32, juce::jmax (0, column - 48),
                             92);
    }
}

//==============================================================================
void ArdoAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& palette = look.palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (palette.background, 0.0f, 0.0f, palette.backgroundLow, 0.0f, h, false));
    g.fillAll();

    // The mark: an orange fruit with a leaf on its stem.
    g.setColour (palette.accent);
    g.fillEllipse (30.0f, 23.927275f, 15.709091f, 20.072727f);

    // Shared by the leaf, which starts and ends here, and by the stem line, so the two stay
    // joined.
    const juce::Point<float> stemBase (37.854546f, 24.145454f);
    juce::Path leaf;
    leaf.startNewSubPath (stemBase);
    leaf.cubicTo ({ 37.854546f, 21.309092f }, { 40.47273f, 20.0f }, { 43.30909f, 20.436363f });
    leaf.cubicTo ({ 42.872726f, 23.272728f }, { 40.47273f, 24.8f }, stemBase);
    leaf.closeSubPath();
    g.setColour (juce::Colour (look.dark ? 0xff8fbd73 : 0xff6e9f57));
    g.fillPath (leaf);

    g.setColour (juce::Colour (look.dark ? 0xff6a9a52 : 0xff4f7a3c));
    g.drawLine ({ stemBase, { 37.418182f, 21.745455f } }, 1.0f);

    g.setColour (palette.text);
    g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("va saturator", juce::Rectangle<float> (58.0f, 18.0f, 200.0f, 28.0f), juce::Justification::centredLeft,
                true);

    g.setColour (palette.textDim);
    g.setFont (familyFont (11.0f, true));
    g.drawText ("veltro audio", juce::Rectangle<float> (w - 298.0f, 22.0f, 200.0f, 20.0f),
                juce::Justification::centredRight, true);

    // One panel behind the curve view and the knob row.
    const juce::Rectangle<float> panel ((float) graphArea.getX(), (float) graphArea.getY(), (float) graphArea.getWidth(),
                                        (float) (knobRow.getY() - graphArea.getY() + knobRow.getHeight() + 10));
    // At the design size the panel runs from y = 58 to 496, ten pixels past the knob row's bottom
    // edge at 486.
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (panel, 10.0f);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) (look.dark ? 0x38 : 0x33)));
    // Moving in by half a pixel centres the one-pixel line on whole pixels, which keeps it sharp.
    g.drawRoundedRectangle ({ panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, panel.getWidth() - 1.0f),
                              juce::jmax (0.0f, panel.getHeight() - 1.0f) },
                            10.0f, 1.0f);

    // The knob row, raised on a soft shadow.
    juce::Path row;
    row.addRoundedRectangle (knobRow.toFloat(), 12.0f);
    // The shadow's opacity grows with the palette's depth and stops at 0.6, reached at a depth of
    // 12. It is drawn before the fill so that the row lies on top of it.
    juce::DropShadow (family::shadowColour (juce::jmin (0.6f, palette.shadowDepth * 0.05f)), 10, { 0, 2 })
        .drawForPath (g, row);
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x99));
    g.fillPath (row);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (row, juce::PathStrokeType (1.0f));

    const char* const captions[] = { "Drive", "Tone", "Mix" };
    for (size_t i = 0; i < knobColumns.size(); ++i)
        family::drawCaption (g, look, captions[i],
                             { knobColumns[i].getX(), knobRow.getY() + 12, knobColumns[i].getWidth(), 14 });

}

//==============================================================================
void ArdoAudioProcessorEditor::timerCallback()
{
    // The controls look at their parameters on timers of their own; looking now as well
    // puts the knobs, the switches and the curve drawn from them in the same refresh.
    for (auto* control : { &driveAttachment.attachment, &toneAttachment.attachment, &mixAttachment.attachment,
                           &shapeSwitch.attachment, &deltaControl.attachment, &liveControl.attachment })
        control->poll();

    const bool dark = processor.theme.isDark();
    if (look.dark != dark)
    {
        look.setDark (dark);
        sendLookAndFeelChange();
    }

    // processMain() raises this count for each block it handles. A fully bypassed block returns
    // before that, so full bypass also counts as stopped. One unchanged reading proves little, as
    // a block of 2048 samples at 44.1 kHz lasts 46 ms, longer than a refresh; hence the run of
    // stale ticks.
    const int count = processor.blocksProcessed.load();
    if (count == lastBlockCount)
        ++staleTicks;
    else
        staleTicks = 0;
    lastBlockCount = count;

    // Reading and clearing in one step starts a new peak for the next refresh, while the audio
    // side only ever raises it.
    const float peak = processor.engine.inputPeak.exchange (0.0f);
    // A louder peak is taken at once; a quieter one lets the held value sink, but not below the
    // new peak. With 0.80 held and 0.50 arriving, 0.77 is kept.
    heldPeak = heldPeak > peak ? juce::jmax (heldPeak - peakFallPerTick, peak) : peak;

    // This must come before followPointer(): it resets the highlight, readout and mix proportion,
    // and followPointer() then fills them in for the active control alone.
    copySettingsToCurveView();
    followPointer();
    curveView.repaint();
}

void ArdoAudioProcessorEditor::copySettingsToCurveView()
{
    auto& state = processor.apvts;
    curveView.shape = juce::roundToInt (rawValue (state, "shape"));

    const auto drive = (float) driveKnob.getValue();
    // Maps 0 to 100 % onto 0 to 30 dB, so the default of 30 % gives 9 dB. Values outside the range
    // are held at its ends.
    curveView.driveDb = drive < 0.0f ? 0.0f : juce::jmin (drive, 100.0f) * 0.3f;

    for (int n = 2; n <= 6; ++n)
    {
        const auto id = "h" + juce::String (n);
        // The arrays start at the second harmonic, so "h2" and "h2on" go to index 0 and "h6" to
        // index 4.
        curveView.handSet[(size_t) n - 2] = rawValue (state, id + "on") > 0.5f;
        curveView.handLevel[(size_t) n - 2] = rawValue (state, id);
    }

    curveView.inputLevel = staleTicks >= staleAfterTicks ? 0.0f : heldPeak;
    curveView.highlight = 0;
    curveView.mixProportion = 1.0f;
    // Full travel gives 6 dB either way: 100 becomes 6 and -50 becomes -3.
    curveView.tiltDb = (float) toneKnob.getValue() * 0.01f * 12.0f * 0.5f;
    curveView.readout = {};
}

void ArdoAudioProcessorEditor::followPointer()
{
    // While a button is held, the control it went down on (or one of its children)
    // keeps the focus, even when the pointer has left it.
    auto* held = holdTracker.held.getComponent();
    // A held control shuts out hovering entirely, so dragging one knob across another does not
    // move the focus. The parent test covers a press on a child, such as a knob's text box.
    const auto active = [held] (juce::Component& candidate)
    {
        if (held != nullptr)
            return &candidate == held || candidate.isParentOf (held);
        return candidate.isMouseOverOrDragging (true);
    };

    // The first match wins and at most one control has the focus. When none matches, the reset
    // values from copySettingsToCurveView() stand.
    if (active (driveKnob))
    {
        curveView.highlight = 1;
        curveView.readout = readoutText (driveKnob, "Drive");
    }
    else if (active (toneKnob))
    {
        curveView.highlight = 2;
        curveView.readout = readoutText (toneKnob, "Tone");
    }
    else if (active (mixKnob))
    {
        curveView.highlight = 3;
        // The mix proportion is passed on only while this knob has the focus, 0.6 for a mix of 60
        // %; otherwise it stays at 1.
        curveView.mixProportion = (float) mixKnob.valueToProportionOfLength (mixKnob.getValue());
        curveView.readout = readoutText (mixKnob, "Mix");
    }
    else if (active (shapeSwitch))
    {
        // The switch shares the drive knob's highlight number, as both settings define the plotted
        // curve.
        curveView.highlight = 1;
        if (auto* shape = processor.apvts.getParameter ("shape"))
            curveView.readout = "SHAPE  " + shape->getCurrentValueAsText();
    }
}
