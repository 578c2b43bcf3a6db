/*
 * Drives the level meter by hand: feed puts peaks and flags into a tap as the audio side would,
 * refresh takes them and empties the tap, and the tests then read the meter's fields or its
 * pixels. Time is counted in refreshes of nominally 33 ms, so 60 ticks are about two seconds and
 * 90 about three. The fixture clears the stored settings around each test, because the meter reads
 * its peak mode from them and a click writes it back.
 */
#include "family/IoStage.h"
#include "family/SharedSettings.h"
#include "family/gui/GuiTestSupport.h"
#include "family/gui/LevelMeter.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using gui_test::colourNear;
using gui_test::mouseAt;
using gui_test::over;

namespace
{
// Passed to each meter as its upper offset; the rows that take clicks and the start of the bars
// are measured from it.
constexpr int top = 58;
constexpr float minus6Db = 0.50118723f; // 10^(-6/20)

class LevelMeterTest : public ::testing::Test
{
protected:
    void SetUp() override { testing_support::clearSettings(); }
    void TearDown() override { testing_support::clearSettings(); }

    /** What the audio thread leaves in a tap after some blocks. */
    static void feed (family::IoStage::MeterTap& tap, float peak0, float peak1, int samples = 512,
                      bool clipped = false, int channels = 2)
    {
        // Peaks are linear: 1.0 is 0 dB and 0.5 about -6 dB. These stores replace what the tap
        // held, they do not keep the larger value.
        tap.peak[0] = peak0;
        tap.peak[1] = peak1;
        tap.samples = samples;
        tap.clipped = clipped;
        tap.channels = channels;
    }

    /** Refreshes with nothing new in the tap. */
    static void silence (family::LevelMeter& meter, int ticks)
    {
        // The tap is not cleared here, so peaks fed just before and not yet refreshed would be
        // taken by the first round.
        for (int i = 0; i < ticks; ++i)
            meter.refresh (false);
    }

    ArdoAudioProcessor processor;
    // Refers into processor, which must therefore stay declared above it.
    family::IoStage& io = processor.io;
};

// The meter's background is a vertical gradient, so the expected colour depends on the row: at y =
// 400 of 520 it is 77 % of the way to backgroundLow. height must not be 0.
juce::Colour backgroundAt (const FamilyPalette& p, int y, int height)
{
    return p.background.interpolatedWith (p.backgroundLow, (float) y / (float) height);
}
} // namespace

TEST_F (LevelMeterTest, StartsEmptyWithItsHelpText)
{
    family::LevelMeter in (processor, false, top, 14);
    family::LevelMeter out (processor, true, top, 14);
    EXPECT_EQ (in.shownChannels, 2);
    EXPECT_EQ (in.tickCount, 0);
    EXPECT_EQ (in.maximumText(), "-inf");
    // -120 dB stands for an empty bar and is the lowest value a bar falls to; the number then
    // reads -inf.
    EXPECT_EQ (in.peakDb[0], -120.0f);
    EXPECT_EQ (in.holdDb[1], -120.0f);
    EXPECT_TRUE (in.isTimerRunning());
    EXPECT_EQ (in.getTimerInterval(), 33);
    EXPECT_EQ (in.firstBarX(), 17);
    EXPECT_EQ (out.firstBarX(), 26);

    const juce::String common =
        " The bar is the peak level, the line the loudest peak of the last two seconds. The number is the loudest peak "
        "so far: click it to start again. The red mark above the bars lights for three seconds when a sample goes over "
        "0 dB or sits flat at full scale. The small word under the title says whether it shows the highest sample "
        "(peak) or the true peak (true pk) (what the sound reaches between the samples once it is played, as "
        "streaming services measure it): click it to change.";
    EXPECT_EQ (in.getTooltip(), "Input level: the sound this plug-in hears (after the In slider)." + common);
    EXPECT_EQ (out.getTooltip(), "Output level: the sound this plug-in sends out (after Out and Gain Match)." + common);
}

TEST_F (LevelMeterTest, NoAudioKeepsTheBarsEmptyAndTheNumberInfinite)
{
    family::LevelMeter meter (processor, false, top, 14);
    // Many more ticks than needed to show that the fall does not carry an empty bar below its
    // floor.
    silence (meter, 100);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (meter.peakDb[c], -120.0f);
        EXPECT_EQ (meter.holdDb[c], -120.0f);
    }
    EXPECT_EQ (meter.maximumText(), "-inf");
}

TEST_F (LevelMeterTest, TransientFallsAtOnePointTwoDbAndItsHoldLineWaitsSixtyTicks)
{
    family::LevelMeter meter (processor, true, top, 14);
    feed (io.outTap, minus6Db, minus6Db * 0.5f);
    meter.refresh (false);
    EXPECT_NEAR (meter.peakDb[0], -6.0f, 1.0e-4f);
    // Half the amplitude is 6.02 dB less.
    EXPECT_NEAR (meter.peakDb[1], -12.02f, 1.0e-2f);
    EXPECT_NEAR (meter.holdDb[0], -6.0f, 1.0e-4f);
    EXPECT_EQ (io.outTap.samples.load(), 0) << "the tap is emptied";
    EXPECT_EQ (io.outTap.peak[0].load(), 0.0f);

    silence (meter, 10);
    // Ten ticks at 1.2 dB each.
    EXPECT_NEAR (meter.peakDb[0], -6.0f - 12.0f, 1.0e-3f);

    silence (meter, 50); // 60 silent refreshes in all
    EXPECT_NEAR (meter.holdDb[0], -6.0f, 1.0e-4f);
    // The 61st silent refresh is the first to move the line, by 0.6 dB, half the speed of the bar.
    silence (meter, 1);
    EXPECT_NEAR (meter.holdDb[0], -6.6f, 1.0e-4f);
    silence (meter, 10);
    EXPECT_NEAR (meter.holdDb[0], -12.6f, 1.0e-3f);

    // It keeps falling until it leaves the scale at -60 dB; the bar is long gone.
    silence (meter, 80);
    // 80 more steps of 0.6 dB from -12.6 make -60.6, just past the end of the scale.
    EXPECT_LT (meter.holdDb[0], -60.0f);
    // 151 silent ticks at 1.2 dB would lead to about -187 dB, so the floor has stopped the bar.
    // The number below is not affected by the fall.
    EXPECT_EQ (meter.peakDb[0], -120.0f);
    EXPECT_EQ (meter.maximumText(), "-6.0");
}

TEST_F (LevelMeterTest, BarFallsOnlyToTheCurrentLevelAndHoldRisesAtOnce)
{
    family::LevelMeter meter (processor, false, top, 14);
    feed (io.inTap, minus6Db, minus6Db);
    meter.refresh (false);
    const float minus10Db = std::pow (10.0f, -0.5f);
    // The bar goes -7.2, -8.4, -9.6 and would then reach -10.8, but stops at the level still
    // coming in. The hold line stays and its tick count grows by one per refresh.
    for (int i = 0; i < 5; ++i)
    {
        feed (io.inTap, minus10Db, minus10Db);
        meter.refresh (false);
    }
    EXPECT_NEAR (meter.peakDb[0], -10.0f, 1.0e-4f) << "-6 - 4 x 1.2 would be below -10";
    EXPECT_NEAR (meter.holdDb[0], -6.0f, 1.0e-4f);
    EXPECT_EQ (meter.holdTicks[0], 5);

    // A louder peak lifts bar and line in the same refresh and starts the hold time again from 0.
    feed (io.inTap, 1.0f, 1.0f);
    meter.refresh (false);
    EXPECT_NEAR (meter.peakDb[0], 0.0f, 1.0e-5f);
    EXPECT_NEAR (meter.holdDb[0], 0.0f, 1.0e-5f);
    EXPECT_EQ (meter.holdTicks[0], 0);
    EXPECT_EQ (meter.maximumText(), "0.0");
}

TEST_F (LevelMeterTest, ClipMarkStaysNinetyTicksAndRestarts)
{
    family::LevelMeter meter (processor, false, top, 14);
    feed (io.inTap, 1.2f, 0.5f, 512, true);
    meter.refresh (false);
    EXPECT_EQ (meter.clipTicks, 90);
    // The meter clears the flag as it reads it; left set, one clip would light the mark again at
    // each refresh.
    EXPECT_FALSE (io.inTap.clipped.load());

    silence (meter, 40);
    EXPECT_EQ (meter.clipTicks, 50);
    feed (io.inTap, 1.2f, 0.5f, 512, true);
    meter.refresh (false);
    // A new clip sets the count back to 90 instead of adding to the 50 that were left.
    EXPECT_EQ (meter.clipTicks, 90);

    silence (meter, 89);
    // The refresh that sees the clip leaves the count at 90 and is itself the first of the 90.
    EXPECT_EQ (meter.clipTicks, 1) << "lit for 90 refreshes in all";
    silence (meter, 1);
    EXPECT_EQ (meter.clipTicks, 0);
    // One more tick shows that the count stops at 0 and does not turn negative.
    silence (meter, 1);
    EXPECT_EQ (meter.clipTicks, 0);
}

TEST_F (LevelMeterTest, HalfADayWithoutAnEditorStillShowsTheNextBlock)
{
    // No meter emptied the output tap for half a day at 48 kHz: its sample count is
    // at the end of the int range when the editor opens and a block arrives.
    io.outTap.samples = std::numeric_limits<int>::max() - 256;
    juce::AudioBuffer<float> block (2, 512);
    // A new AudioBuffer holds undefined samples, so it must be cleared before the single peaks are
    // placed.
    block.clear();
    block.setSample (0, 10, minus6Db);
    block.setSample (1, 20, minus6Db);
    // The count has room for 256 more and the block brings 512, so a plain addition would run past
    // the int range. At 48 kHz that range lasts about 12.4 hours.
    io.feedMeter (io.outTap, block);

    family::LevelMeter meter (processor, true, top, 14);
    meter.refresh (false);
    EXPECT_NEAR (meter.peakDb[0], -6.0f, 1e-3f);
    EXPECT_NEAR (meter.peakDb[1], -6.0f, 1e-3f);
    EXPECT_EQ (meter.maximumText(), "-6.0");
}

TEST_F (LevelMeterTest, MonoShowsOneBar)
{
    family::LevelMeter meter (processor, false, top, 14);
    meter.setSize (64, 520);
    feed (io.inTap, minus6Db, 0.0f, 512, false, 1);
    meter.refresh (false);
    EXPECT_EQ (meter.shownChannels, 1);

    const auto p = FamilyPalette::light();
    const auto image = gui_test::render (meter, juce::Colours::black);
    // Bars start at x = 17 and 28, and 4 more is inside each. The -6 dB bar begins near y = 146,
    // so row 400 is well within it.
    EXPECT_TRUE (colourNear (image.getPixelAt (17 + 4, 400), p.accent));
    EXPECT_TRUE (colourNear (image.getPixelAt (28 + 4, 400), backgroundAt (p, 400, 520))) << "no second track";

    feed (io.inTap, minus6Db, minus6Db, 512, false, 2);
    meter.refresh (false);
    EXPECT_EQ (meter.shownChannels, 2);
}

TEST_F (LevelMeterTest, PictureModeSqueezesLoudLevelsAndNeverLightsTheClipMark)
{
    family::LevelMeter meter (processor, false, top, 14);
    feed (io.inTap, 1.0f, minus6Db * 0.1f, 512, true); // 0 dB and -26 dB
    meter.refresh (true);

    // Above -14 dB a level L becomes -14 + 10 (1 - exp (-(L + 14) / 10)). For 0 dB the exponent is
    // -1.4.
    const float squeezed = -14.0f + 10.0f * (1.0f - std::exp (-1.4f)); // about -6.47 dB
    EXPECT_NEAR (meter.peakDb[0], squeezed, 1.0e-4f);
    EXPECT_NEAR (meter.peakDb[1], -26.0f, 1.0e-3f) << "below -14 dB nothing changes";
    EXPECT_EQ (meter.clipTicks, 0);
    EXPECT_EQ (meter.maximumText(), "-6.5");

    // The curve approaches -4 dB without reaching it: +40 dB gives about -4.05. The clip flag is
    // set in the tap and must still be ignored.
    feed (io.inTap, 100.0f, 0.0f, 512, true); // +40 dB still stays under -4 dB
    meter.refresh (true);
    EXPECT_LT (meter.peakDb[0], -4.0f);
    EXPECT_EQ (meter.clipTicks, 0);
}

TEST_F (LevelMeterTest, EveryTwentiethTickTakesTheModeFromTheSettings)
{
    // Built before the setting is written, so the change can arrive only through the periodic look
    // at the settings.
    family::LevelMeter meter (processor, false, top, 14);
    juce::StringPairArray values;
    values.set ("truePeak", "1");
    testing_support::writeSettings ("Quillon", "Plugins", values);

    silence (meter, 19);
    EXPECT_FALSE (io.truePeak.load());
    silence (meter, 1);
    EXPECT_TRUE (io.truePeak.load());

    testing_support::clearSettings();
    // With the key gone the mode goes back to sample peak, again on the 20th tick and not before.
    silence (meter, 19);
    EXPECT_TRUE (io.truePeak.load());
    silence (meter, 1);
    EXPECT_FALSE (io.truePeak.load());
}

TEST_F (LevelMeterTest, ClicksOnTheModeWordAndTheNumber)
{
    family::LevelMeter meter (processor, false, top, 14);
    meter.setSize (64, 520);
    // The fallback "absent" tells a key that was never written from a stored "0".
    const auto readStored = [] { return family::openSettings (family::meterSettingsOptions()).getValue ("truePeak", "absent"); };
    // Run before each group of clicks, since resetting a meter that is already reset would prove
    // nothing. A failed ASSERT leaves just this lambda, and the test goes on.
    const auto loudThenClipped = [&]
    {
        feed (io.inTap, minus6Db, minus6Db, 512, true);
        meter.refresh (false);
        ASSERT_GT (meter.maxPeak, 0.0f);
        ASSERT_EQ (meter.clipTicks, 90);
    };
    // After a reset the hold lines stand at -70 dB, below the -60 dB end of the scale and not at
    // the -120 dB of a new meter.
    const auto expectReset = [&] (const char* where)
    {
        EXPECT_EQ (meter.maxPeak, 0.0f) << where;
        EXPECT_EQ (meter.clipTicks, 0) << where;
        EXPECT_EQ (meter.holdDb[0], -70.0f) << where;
        EXPECT_EQ (meter.holdDb[1], -70.0f) << where;
        EXPECT_NEAR (meter.peakDb[0], -6.0f, 1.0e-4f) << where << ": the bars are not touched";
    };

    loudThenClipped();
    meter.mouseDown (mouseAt (meter, 30, top + 13));
    EXPECT_TRUE (io.truePeak.load());
    EXPECT_EQ (readStored(), "1");
    expectReset ("mode word");

    loudThenClipped();
    // The mode word takes rows top + 13 to top + 26, here 71 to 84. Each click flips the mode, so
    // this second one turns true peak off and stores "0".
    meter.mouseDown (mouseAt (meter, 30, top + 26));
    EXPECT_FALSE (io.truePeak.load());
    EXPECT_EQ (readStored(), "0");
    expectReset ("bottom of the mode word");

    loudThenClipped();
    meter.mouseDown (mouseAt (meter, 30, top + 27));
    EXPECT_FALSE (io.truePeak.load()) << "the number only resets";
    expectReset ("number");

    loudThenClipped();
    // Rows 70, 104 and 300 lie above the mode word, below the number and on the bars. None of them
    // resets, so one loud refresh serves the whole loop.
    for (const int y : { top + 12, top + 46, 300 })
    {
        meter.mouseDown (mouseAt (meter, 30, (float) y));
        EXPECT_GT (meter.maxPeak, 0.0f) << y;
        EXPECT_EQ (meter.clipTicks, 90) << y;
    }
    EXPECT_FALSE (io.truePeak.load());
    EXPECT_EQ (readStored(), "0");
}

TEST_F (LevelMeterTest, PaintsBarsHoldLinesAndClipMarksInEitherTheme)
{
    // 520 high: bars from y = 106 (T + 48) to 506 (H - 14), 400 pixels for 60 dB.
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        processor.apvts.state.setProperty ("darkMode", dark, nullptr);
        for (const bool output : { false, true })
        {
            family::LevelMeter meter (processor, output, top, 14);
            meter.setSize (64, 520);
            // A point 4 pixels into the first bar; the second bar is 11 further right.
            const int x = (output ? 26 : 17) + 4;
            // A reference and not a copy, so colours that refresh changes in the look are seen
            // below.
            const auto& p = meter.look.palette;
            SCOPED_TRACE (output ? "output" : "input");

            // At 400 / 60 pixels per dB, -30 dB lies at y = 306: row 303 is above the bar, 305 on
            // the hold line and 400 inside the bar.
            feed (output ? io.outTap : io.inTap, 0.031622777f, 1.0f, 512, true); // -30 dB and 0 dB
            meter.refresh (false);
            ASSERT_EQ (meter.look.dark, dark);

            auto image = gui_test::render (meter, juce::Colours::black);
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 0), p.background));
            // Row 519 is one short of the gradient's end, hence the slightly wider tolerance.
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 519), p.backgroundLow, 4));
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 400), p.accent)) << "inside the -30 dB bar";
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 303), p.track)) << "above the -30 dB bar";
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 305), over (p.track, p.text.withAlpha ((juce::uint8) 0xe6))))
                << "hold line at -30 dB";
            EXPECT_TRUE (colourNear (image.getPixelAt (x + 11, 107), p.accent)) << "the 0 dB bar reaches the top";
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 101), p.alert)) << "clip mark lit";

            // top + 30 is on the number, so the click puts out the clip mark and leaves the peak
            // mode as it was.
            meter.mouseDown (mouseAt (meter, 30, top + 30));
            image = gui_test::render (meter, juce::Colours::black);
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 101),
                                     over (backgroundAt (p, 101, 520), p.textDim.withAlpha ((juce::uint8) 0x40))))
                << "clip mark unlit";
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 400), p.accent)) << "a reset leaves the bar";
        }
    }
}
