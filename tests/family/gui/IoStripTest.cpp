/*
 * Runs the strip of gain knobs, match and bypass switches and match readout on a real processor,
 * and checks layout, texts, parameter links and painted pixels. A change made on a control reaches
 * its parameter at once; a change made on a parameter or on the theme is shown after
 * timerCallback, which the tests call themselves instead of waiting for the timer. The usual order
 * is therefore set, timerCallback, render, read pixels. The processor is declared before the strip
 * so that it outlives it. The last test draws a fader through the look alone.
 */
#include "family/IoStage.h"
#include "family/gui/GuiTestSupport.h"
#include "family/gui/IoStrip.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

using gui_test::colourNear;
using gui_test::mouseAt;
using gui_test::over;

namespace
{
/** The same processor as a product without gain match. */
struct ProcessorWithoutMatch : ArdoAudioProcessor
{
    bool ioHasMatch() const override { return false; }
};

// Parameters store 0 to 1, so the value is converted to the parameter's own unit, such as dB. The
// id must be one the processor registers: an unknown one gives a null pointer here.
float valueOf (ArdoAudioProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

// Takes the value in the parameter's own unit and stores it as 0 to 1, telling listeners as a
// change from the host would.
void setValue (ArdoAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// True at the first pixel that differs from the background by more than 8 in some channel, which
// is wide enough to pass over rounding. An empty area has no pixels and gives false, so a false
// result means something only for an area with a size.
bool hasInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! colourNear (image.getPixelAt (x, y), background, 8))
                return true;
    return false;
}
} // namespace

TEST (IoStrip, LayoutWithGainMatch)
{
    ArdoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setSize (828, 78);
    // The middle group is 80 + 8 + 66 + 20 + 84 = 258 wide and centred: (828 - 258) / 2 = 285. The
    // Out knob mirrors the In knob: 828 - 4 - 56 = 768.
    EXPECT_EQ (strip.inKnob.getBounds(), juce::Rectangle<int> (4, 6, 56, 60));
    EXPECT_EQ (strip.outKnob.getBounds(), juce::Rectangle<int> (768, 6, 56, 60));
    EXPECT_EQ (strip.matchButton.getBounds(), juce::Rectangle<int> (285, 25, 80, 28));
    EXPECT_EQ (strip.readoutArea, juce::Rectangle<int> (373, 25, 66, 28));
    EXPECT_EQ (strip.bypassButton.getBounds(), juce::Rectangle<int> (459, 25, 84, 28));
    EXPECT_TRUE (strip.matchButton.isVisible());
    EXPECT_NE (strip.matchAttachment, nullptr);
}

TEST (IoStrip, LayoutWithoutGainMatch)
{
    ProcessorWithoutMatch processor;
    family::IoStrip strip (processor);
    strip.setSize (828, 78);
    // With Match and the readout gone, Bypass is centred alone: (828 - 84) / 2 = 372.
    EXPECT_EQ (strip.bypassButton.getBounds(), juce::Rectangle<int> (372, 25, 84, 28));
    EXPECT_FALSE (strip.matchButton.isVisible());
    EXPECT_EQ (strip.matchAttachment, nullptr);
    EXPECT_TRUE (strip.readoutArea.isEmpty());

    // Switching the match on elsewhere shows nothing here.
    setValue (processor, "gainMatch", 1.0f);
    strip.timerCallback();
    processor.io.matchShownDb = -3.0f;
    const auto image = gui_test::render (strip, juce::Colours::black);
    // The rectangle is the place Match has in the other layout, written out because readoutArea is
    // empty here and would pass without looking at a pixel.
    EXPECT_FALSE (hasInk (image, { 285, 25, 80, 28 }, FamilyPalette::light().backgroundLow));
}

TEST (IoStrip, KnobsAndSwitchesAreSetUp)
{
    ArdoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setSize (828, 78);

    for (auto* knob : { &strip.inKnob, &strip.outKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextBoxWidth(), 56);
        EXPECT_EQ (knob->getTextBoxHeight(), 16);
        EXPECT_TRUE (knob->isTextBoxEditable());
        // -3.25 lies halfway between two texts with one decimal, and -3.2 is the one expected. The
        // knob writes a plain hyphen, unlike the readout.
        EXPECT_EQ (knob->getTextFromValue (-3.25), "-3.2 dB");
        EXPECT_FALSE (knob->getWantsKeyboardFocus());
    }
    EXPECT_EQ (strip.inKnob.getTooltip(), "Input gain: turns the sound up or down before this plug-in hears it. "
                                          "Double-click to go back to where it starts.");
    EXPECT_EQ (strip.outKnob.getTooltip(),
               "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");
    EXPECT_EQ (strip.matchButton.getButtonText(), "Match");
    EXPECT_EQ (strip.matchButton.getName(), "Match");
    EXPECT_EQ (strip.matchButton.getTooltip(),
               "Gain match: keeps the output as loud as the sound that came in, so that when you change settings you "
               "hear what they do to the sound and not just a change in loudness. It makes up for In and for whatever "
               "the plug-in does. Out is yours to trim on top.");
    EXPECT_EQ (strip.bypassButton.getName(), "Bypass");
    EXPECT_EQ (strip.bypassButton.getTooltip(),
               "Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other tracks). "
               "Your music software's own bypass button for this plug-in does the same.");
    // The casts give the list a single element type, so the two buttons need not be of the same
    // class.
    for (juce::Button* b : { (juce::Button*) &strip.matchButton, (juce::Button*) &strip.bypassButton })
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus());
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus());
        EXPECT_TRUE (b->getClickingTogglesState());
    }
    EXPECT_EQ (strip.getLookAndFeel().getSliderThumbRadius (strip.inKnob), 8);
}

TEST (IoStrip, DoubleClickReturnsTheGainsToZero)
{
    ArdoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setSize (828, 78);

    setValue (processor, "inGain", 6.0f);
    setValue (processor, "trim", -4.0f);
    strip.timerCallback(); // the strip's refresh brings the knobs to their parameters
    // A knob still at 0 would make the double-click change nothing, since a slider reports only a
    // value that differs. Hence the check before going on.
    ASSERT_NEAR (strip.inKnob.getValue(), 6.0, 1.0e-4);
    // The point is half way across the 56 pixel knob and above its text box, which takes the
    // lowest 16 of 60 pixels.
    strip.inKnob.mouseDoubleClick (mouseAt (strip.inKnob, 28, 20));
    strip.outKnob.mouseDoubleClick (mouseAt (strip.outKnob, 28, 20));
    EXPECT_NEAR (valueOf (processor, "inGain"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (valueOf (processor, "trim"), 0.0f, 1.0e-4f);
}

TEST (IoStrip, SwitchesDriveTheirParametersAndFollowTheHost)
{
    ArdoAudioProcessor processor;
    family::IoStrip strip (processor);

    // The synchronous form calls the listeners before it returns, so the parameter can be read on
    // the next line without a message loop.
    strip.matchButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (valueOf (processor, "gainMatch"), 1.0f);

    // The host's own bypass switch drives the same parameter.
    processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    strip.timerCallback();
    EXPECT_TRUE (strip.bypassButton.getToggleState());
    strip.bypassButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (valueOf (processor, "bypass"), 0.0f);
}

TEST (IoStrip, ReadoutUsesTheMinusSign)
{
    // The three bytes are U+2212 in UTF-8. The literal is split after them because a hex escape
    // takes every hex digit that follows, and the 3 would become part of it.
    EXPECT_EQ (family::IoStrip::readoutText (-3.24f), juce::String::fromUTF8 ("\xe2\x88\x92" "3.2 dB"));
    EXPECT_EQ (family::IoStrip::readoutText (0.0f), "+0.0 dB");
    EXPECT_EQ (family::IoStrip::readoutText (2.06f), "+2.1 dB");
    EXPECT_EQ (family::IoStrip::readoutText (-24.0f), juce::String::fromUTF8 ("\xe2\x88\x92" "24.0 dB"));
}

TEST (IoStrip, ReadoutShowsOnlyWhileTheMatchIsOn)
{
    ArdoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setSize (828, 78);
    // Set directly in place of running audio. The value is there from the start, so a blank
    // readout below comes from the switch and not from a missing number.
    processor.io.matchShownDb = -3.24f;
    const auto background = strip.look.palette.backgroundLow;

    EXPECT_FALSE (hasInk (gui_test::render (strip, juce::Colours::black), strip.readoutArea, background));
    setValue (processor, "gainMatch", 1.0f);
    strip.timerCallback();
    EXPECT_TRUE (hasInk (gui_test::render (strip, juce::Colours::black), strip.readoutArea, background));
    setValue (processor, "gainMatch", 0.0f);
    strip.timerCallback();
    // Checked after the text has been shown once, so this also covers its removal.
    EXPECT_FALSE (hasInk (gui_test::render (strip, juce::Colours::black), strip.readoutArea, background));
}

TEST (IoStrip, BypassPillAndThemeFollowing)
{
    ArdoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setSize (828, 78);
    EXPECT_TRUE (strip.isTimerRunning());
    EXPECT_EQ (strip.getTimerInterval(), 125);

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        processor.apvts.state.setProperty ("darkMode", dark, nullptr);
        strip.timerCallback();
        ASSERT_EQ (strip.look.dark, dark);
        const auto& p = strip.look.palette;
        juce::Label* box = nullptr;
        // Finds the first label among the knob's children, which is its text box. It is looked up
        // again in each pass because a slider may rebuild the box when its look changes, and an
        // older pointer would then dangle.
        for (auto* child : strip.inKnob.getChildren())
            box = box != nullptr ? box : dynamic_cast<juce::Label*> (child);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->findColour (juce::Label::textColourId), p.textDim) << "the knob's text box follows";

        setValue (processor, "bypass", 0.0f);

        strip.timerCallback();
        auto image = gui_test::render (strip, juce::Colours::black);
        // x = 100 lies between the In knob, which ends at 60, and Match, which starts at 285, so
        // nothing but background is there.
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 40), p.backgroundLow));
        // The top row is a faint line. The cast picks the byte overload of withAlpha, where 0x29
        // is 41 of 255, about 16 %; the float overload expects 0 to 1.
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 0), over (p.backgroundLow, p.textDim.withAlpha ((juce::uint8) 0x29))));
        // Bypass at (459, 25, 84, 28): (466, 29) is inside the pill, clear of the word.
        EXPECT_TRUE (colourNear (image.getPixelAt (466, 29), p.backgroundLow)) << "off: outline only";

        setValue (processor, "bypass", 1.0f);

        strip.timerCallback();
        image = gui_test::render (strip, juce::Colours::black);
        EXPECT_TRUE (colourNear (image.getPixelAt (466, 29), p.alert));

        // The match toggle in its "on" state carries the accent tint (drawn by the look).
        setValue (processor, "gainMatch", 1.0f);
        strip.timerCallback();
        image = gui_test::render (strip, juce::Colours::black);
        // Match at (285, 25, 80, 28): (325, 30) is inside its body, above the word.
        EXPECT_TRUE (colourNear (image.getPixelAt (325, 30), over (p.backgroundLow, p.accent.withAlpha ((juce::uint8) 0x2b))));
        // The processor is shared by both passes. Bypass is set at the start of each pass, but the
        // match is not, so it is switched off here.
        setValue (processor, "gainMatch", 0.0f);
        strip.timerCallback();
    }
}

TEST (StripLook, SlimFaderFillsFromTheZeroOfItsRange)
{
    family::StripLook look;
    const auto& p = look.palette;
    juce::Slider fader (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    fader.setRange (-24.0, 12.0); // zero two thirds along
    EXPECT_EQ (look.getSliderThumbRadius (fader), 8);

    // left 8, right 158: zero at 108; a value at x = 50 fills 50 .. 108.
    juce::Image image (juce::Image::ARGB, 166, 30, true);
    {
        // The inner scope ends the graphics context, so drawing is finished before the pixels are
        // read.
        juce::Graphics g (image);
        g.fillAll (p.background);
        // The thumb position, 50, is passed in and does not come from the fader's value; the fader
        // supplies the range that puts zero at 108.
        look.drawLinearSlider (g, 0, 0, 166, 30, 50.0f, 0.0f, 0.0f, fader.getSliderStyle(), fader);
    }
    const auto track = over (p.background, p.track);
    // Blended in paint order: track over background, then accent over that. x = 80 is inside the
    // fill and clear of the thumb, which ends near 58; x = 130 is past zero and shows bare track.
    EXPECT_TRUE (colourNear (image.getPixelAt (80, 15), over (track, p.accent.withAlpha ((juce::uint8) 0xb2))));
    EXPECT_TRUE (colourNear (image.getPixelAt (130, 15), track));
    // The one-pixel tick is centred on x = 108, so it covers half of pixels 107 and 108.
    for (const int x : { 107, 108 })
        EXPECT_TRUE (colourNear (image.getPixelAt (x, 10), over (p.background, p.textDim.withAlpha ((juce::uint8) 0x40))))
            << "zero tick above the track";
    EXPECT_TRUE (colourNear (image.getPixelAt (50, 15), p.accent)) << "thumb dot";
}
