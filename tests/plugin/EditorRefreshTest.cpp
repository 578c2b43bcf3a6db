/*
 * Plays host blocks through a processor and calls the editor's timer callback by hand, so that
 * what one refresh does can be checked tick by tick. The fixture owns both objects: feed() moves
 * the processor on, setRaw() changes its parameters, and the tests look at the editor after
 * tick(). They follow the input peak into the curve view, the theme into the look, and the held or
 * hovered control into the highlight and the readout. The last test sends mouse events through a
 * native window and is skipped where there is no display.
 */
#include "family/SharedSettings.h"
#include "family/gui/GuiTestSupport.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using gui_test::colourNear;
using gui_test::mouseAt;

namespace
{
/** A prepared processor with the editor content open on it; the refresh is driven by hand. */
class EditorRefreshTest : public ::testing::Test
{
protected:
    EditorRefreshTest()
    {
        testing_support::clearSettings();
        // The processor needs its rate and block size before feed() calls processBlock, and the
        // editor is built on it, so the editor comes last.
        processor.prepareToPlay (48000.0, blockSize);
        editor = std::make_unique<ArdoAudioProcessorEditor> (processor);
    }
    ~EditorRefreshTest() override
    {
        // The editor goes while the processor it was built on is still alive, and before the
        // settings are wiped for the next test.
        editor.reset();
        testing_support::clearSettings();
    }

    /** One host block of a square wave at this peak (0: silence). */
    void feed (float peak)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        // The sign flips every 24 samples, so a period is 48 samples (1 kHz at 48 kHz) and the
        // block reaches +peak and -peak exactly.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, (i / 24) % 2 == 0 ? peak : -peak);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    // Calling the callback directly lets a test decide how many refreshes lie between two blocks.
    void tick() { editor->timerCallback(); }

    void setRaw (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // setValueNotifyingHost takes 0 to 1, so the value is given in the parameter's own units
        // and converted. The id must exist: getParameter gives null for an unknown one.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    ArdoAudioProcessorEditor::CurveView& view() { return editor->curveView; }

    static constexpr int blockSize = 512;
    ArdoAudioProcessor processor;
    std::unique_ptr<ArdoAudioProcessorEditor> editor;
};

bool haveDisplay()
{
    // An unset variable falls back to the empty string, so unset and empty both count as no
    // display.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace

TEST_F (EditorRefreshTest, BrightStretchGoesSixTicksAfterTheLastBlock)
{
    tick();
    EXPECT_FLOAT_EQ (view().inputLevel, 0.0f); // nothing processed since the editor opened

    feed (0.5f);
    tick();
    EXPECT_EQ (editor->staleTicks, 0);
    EXPECT_EQ (editor->lastBlockCount, processor.blocksProcessed.load());
    EXPECT_FLOAT_EQ (view().inputLevel, 0.5f);
    EXPECT_FALSE (view().trace().bright.isEmpty());

    // The level may fall during these ticks but must stay above 0. On the sixth it has to be
    // exactly 0, although the fall alone would still leave 0.5 - 6 x 0.03 = 0.32.
    for (int k = 1; k <= 5; ++k)
    {
        tick();
        EXPECT_EQ (editor->staleTicks, k);
        EXPECT_GT (view().inputLevel, 0.0f) << k;
    }
    tick();
    EXPECT_EQ (editor->staleTicks, 6);
    EXPECT_FLOAT_EQ (view().inputLevel, 0.0f);
    EXPECT_TRUE (view().trace().bright.isEmpty());

    for (int k = 0; k < 10; ++k)
        tick();
    EXPECT_EQ (editor->staleTicks, 16); // it keeps counting while the host is stopped

    // The next block brings it back.
    feed (0.5f);
    tick();
    EXPECT_EQ (editor->staleTicks, 0);
    EXPECT_FLOAT_EQ (view().inputLevel, 0.5f);
}

TEST_F (EditorRefreshTest, HeldPeakFallsByThreeHundredthsPerTick)
{
    feed (1.0f);
    tick();
    EXPECT_FLOAT_EQ (editor->heldPeak, 1.0f);

    // After 33 ticks 1 - 33 x 0.03 = 0.01 is left; one more step would give -0.02, so the 34th
    // must stop at exactly 0. The silent block before each tick keeps the stale count from
    // blanking the level early.
    for (int k = 1; k <= 33; ++k)
    {
        feed (0.0f);
        tick();
        EXPECT_NEAR (editor->heldPeak, 1.0f - 0.03f * (float) k, 1e-5f) << k;
        EXPECT_GT (editor->heldPeak, 0.0f) << k;
        EXPECT_FLOAT_EQ (view().inputLevel, editor->heldPeak);
    }
    feed (0.0f);
    tick();
    EXPECT_EQ (editor->heldPeak, 0.0f); // the 34th tick after the peak

    // A lower peak does not stop the fall; a higher one is taken at once.
    feed (0.8f);
    tick();
    feed (0.7f);
    tick();
    // 0.8 - 0.03 = 0.77 is above the new 0.7, so the falling value wins.
    EXPECT_NEAR (editor->heldPeak, 0.77f, 1e-5f);
    feed (0.9f);
    tick();
    EXPECT_FLOAT_EQ (editor->heldPeak, 0.9f);

    // Every block's peak is taken once.
    EXPECT_EQ (processor.engine.inputPeak.load(), 0.0f);
}

TEST_F (EditorRefreshTest, ALoadedStateWithTheOtherThemeRestylesWithinOneTick)
{
    ArdoAudioProcessor other;
    // The theme is a property of the state tree, so a state saved by one processor carries it to
    // another.
    other.apvts.state.setProperty ("darkMode", true, nullptr);
    juce::MemoryBlock state;
    other.getStateInformation (state);

    ASSERT_FALSE (editor->look.dark);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();
    EXPECT_TRUE (editor->look.dark);
    // The look is restyled in place, so the curve view still points at the same object.
    EXPECT_EQ (editor->curveView.look, &editor->look);
    EXPECT_EQ (editor->toneKnob.findColour (juce::Slider::textBoxTextColourId), FamilyPalette::dark().textDim);
    const auto dark = gui_test::render (*editor, juce::Colours::black);
    EXPECT_TRUE (colourNear (dark.getPixelAt (350, 1), FamilyPalette::dark().background));

    // This time the property changes without a state being loaded, and one tick must again be
    // enough.
    processor.apvts.state.setProperty ("darkMode", false, nullptr);
    tick();
    EXPECT_FALSE (editor->look.dark);
    const auto light = gui_test::render (*editor, juce::Colours::black);
    EXPECT_TRUE (colourNear (light.getPixelAt (350, 1), FamilyPalette::light().background));
}

TEST_F (EditorRefreshTest, CopiesTheSettingsIntoTheCurveView)
{
    setRaw ("shape", 2.0f);
    setRaw ("drive", 50.0f);
    setRaw ("tone", -50.0f);
    setRaw ("h4", -20.0f);
    setRaw ("h4on", 1.0f);
    setRaw ("h2", -45.0f);
    tick();

    EXPECT_EQ (view().shape, 2);
    // Drive counts 0.3 dB per percent (50 gives 15) and tone 0.06 dB per percent (-50 gives -3).
    EXPECT_FLOAT_EQ (view().driveDb, 15.0f);
    EXPECT_FLOAT_EQ (view().tiltDb, -3.0f);
    // Slot i belongs to harmonic i + 2: h4 lands in slot 2 and h2 in slot 0.
    EXPECT_EQ (view().handSet, (std::array<bool, 5> { false, false, true, false, false }));
    EXPECT_FLOAT_EQ (view().handLevel[2], -20.0f);
    EXPECT_FLOAT_EQ (view().handLevel[0], -45.0f); // the level is copied even while the curve has the say
    EXPECT_FLOAT_EQ (view().handLevel[1], -30.0f);

    const std::pair<float, float> drives[] = { { 0.0f, 0.0f }, { 30.0f, 9.0f }, { 100.0f, 30.0f } };
    for (const auto& [drive, db] : drives)
    {
        setRaw ("drive", drive);
        tick();
        EXPECT_FLOAT_EQ (view().driveDb, db);
    }
    setRaw ("tone", 100.0f);
    tick();
    EXPECT_FLOAT_EQ (view().tiltDb, 6.0f);

    // Without a control under the pointer: no highlight, no readout, full mix.
    EXPECT_EQ (view().highlight, 0);
    EXPECT_TRUE (view().readout.isEmpty());
    EXPECT_FLOAT_EQ (view().mixProportion, 1.0f);
}

TEST_F (EditorRefreshTest, TheHeldControlGivesTheHighlightAndTheReadout)
{
    setRaw ("tone", 12.0f);
    setRaw ("mix", 40.0f);
    setRaw ("shape", 1.0f);

    struct Case
    {
        juce::Component* pressed;
        int highlight;
        const char* readout;
        // Leaves 1 only while Mix is held: the parameter stays at 40 % in every case, but one row
        // expects 0.4.
        float mix;
    };
    auto* toneBox = editor->toneKnob.getChildComponent (0); // the knob's text box counts as the knob
    ASSERT_NE (toneBox, nullptr);
    const Case cases[] = {
        { &editor->driveKnob, 1, "DRIVE  30 %", 1.0f },  { toneBox, 2, "TONE  +12 %", 1.0f },
        { &editor->mixKnob, 3, "MIX  40 %", 0.4f },      { &editor->shapeSwitch, 1, "SHAPE  Warm", 1.0f },
        { &editor->curveView, 0, "", 1.0f },             { &editor->themeButton, 0, "", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.readout);
        editor->holdTracker.mouseDown (mouseAt (*c.pressed, 5.0f, 5.0f));
        tick();
        EXPECT_EQ (view().highlight, c.highlight);
        EXPECT_EQ (view().readout, juce::String (c.readout));
        EXPECT_FLOAT_EQ (view().mixProportion, c.mix);
        editor->holdTracker.mouseUp (mouseAt (*c.pressed, 5.0f, 5.0f));
        // The release shows after another tick, so the next case starts without a highlight.
        tick();
        EXPECT_EQ (view().highlight, 0);
    }
}

TEST_F (EditorRefreshTest, HoverAndHoldWithRealMouseEvents)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (the test suite runs under xvfb-run)";

    setRaw ("shape", 1.0f);
    editor->setVisible (true);
    editor->addToDesktop (0);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    const auto send = [peer] (juce::Point<float> at, bool down)
    {
        // The peer is told just the button state: down after up is a press, a further down is a
        // drag, and up is a release or a plain move.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                     : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    // The editor is itself the window, so a control's centre is converted to editor coordinates
    // before it is sent.
    const auto centreOf = [this] (juce::Component& c)
    { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(); };
    const juce::Point<float> empty (12.0f, 300.0f); // the window's margin: no control

    struct Hover
    {
        juce::Component* over;
        int highlight;
        const char* readout;
    };
    const Hover hovers[] = {
        { &editor->driveKnob, 1, "DRIVE  30 %" }, { &editor->toneKnob, 2, "TONE  0" },
        { &editor->mixKnob, 3, "MIX  100 %" },    { &editor->shapeSwitch, 1, "SHAPE  Warm" },
    };
    for (const auto& h : hovers)
    {
        SCOPED_TRACE (h.readout);
        send (centreOf (*h.over), false);
        tick();
        EXPECT_EQ (view().highlight, h.highlight);
        EXPECT_EQ (view().readout, juce::String (h.readout));
    }
    send (empty, false);
    tick();
    EXPECT_EQ (view().highlight, 0);
    EXPECT_TRUE (view().readout.isEmpty());

    // Pressed on the drive knob and dragged off it: the readout stays on Drive until the release.
    send (centreOf (editor->driveKnob), true);
    // JUCE keeps sending a drag to the component that was pressed, wherever the pointer is.
    send (empty, true);
    tick();
    EXPECT_EQ (view().highlight, 1);
    EXPECT_TRUE (view().readout.startsWith ("DRIVE  ")) << view().readout;
    send (empty, false);
    tick();
    EXPECT_EQ (view().highlight, 0);

    // Pressed on a harmonic bar and dragged over the drive knob: no highlight for the whole drag.
    const auto bar = editor->getLocalPoint (&editor->curveView, juce::Point<float> (450.0f, 54.0f));
    // With the curve view placed at (46, 76), its point (450, 54) is (496, 130) in the editor.
    send (bar, true);
    send (centreOf (editor->driveKnob), true);
    tick();
    EXPECT_EQ (view().highlight, 0);
    EXPECT_TRUE (view().readout.isEmpty());
    send (centreOf (editor->driveKnob), false);
    tick();
    EXPECT_EQ (view().highlight, 1); // released over the knob: now it is hovered

    // This destroys the peer, so nothing may be sent through it afterwards.
    editor->removeFromDesktop();
}
