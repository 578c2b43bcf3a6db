#include "engine/Engine.h"
#include "engine/EngineTestSupport.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine_test;
using testing_support::toDb;
using testing_support::toneAmplitude;

namespace
{
constexpr double rate = 48000.0;
constexpr double f0 = 1000.0;
constexpr double pi = 3.14159265358979323846;

/** Levels of the fundamental and harmonics 2..6 (index 1..6; 0 unused) of channel
    0 over the last 0.4 s, after a second of a steady 1 kHz sine at -6 dBFS through
    Soft at drive 30 with the given harmonics set by hand. In dB re the fundamental. */
std::array<double, 7> harmonicLevels (const Settings& s, int shape = 0)
{
    ardo::Engine engine;
    engine.prepare (rate, 512);
    Settings settings = s;
    settings.shape = shape;
    settings.drive = 30.0f;
    const auto out = run (engine, sine (2, 67200, f0, 0.5), settings);
    constexpr int length = 19200; // 400 whole periods
    const float* tail = out[0].data() + out[0].size() - length;
    std::array<double, 7> levels {};
    const double fundamental = toneAmplitude (tail, length, f0, rate);
    for (int n = 2; n <= 6; ++n)
        levels[static_cast<size_t> (n)] = toDb (toneAmplitude (tail, length, n * f0, rate) / fundamental);
    return levels;
}
} // namespace

TEST (HandSetHarmonics, SecondHarmonicAtMinus20)
{
    // Soft is odd and makes no 2nd harmonic; set by hand at -20 dB it appears at
    // -20 dB re the fundamental, and the curve's own odd harmonics stay where they
    // were (the envelope's ripple between peaks leaks a little into them: 0.5 dB).
    Settings plain;
    const auto curveOnly = harmonicLevels (plain);
    EXPECT_LT (curveOnly[2], -90.0);

    Settings s;
    s.byHand[0] = true;
    s.levelsDb[0] = -20.0f;
    const auto rewritten = harmonicLevels (s);
    EXPECT_NEAR (rewritten[2], -20.0, 1.0);
    EXPECT_NEAR (rewritten[3], curveOnly[3], 0.5);
    EXPECT_NEAR (rewritten[5], curveOnly[5], 0.5);
}

TEST (HandSetHarmonics, ThirdHarmonicRemovedAtTheBottomOfTheRange)
{
    // -60 dB (at or below -59.5) asks for no 3rd harmonic at all: it drops far below
    // the curve's own level (about -19 dB here). What remains (about -42 dB) is what
    // the rewrite cannot see: the anti-aliased curve runs half an oversampled sample
    // behind the driven input the rewrite works from, so the curve's 3rd (3 kHz) is
    // taken out 2.8 degrees off (about -45 dB left on its own), and the envelope's
    // release between the peaks (1.7 % at 1 kHz) reads the table at a slightly
    // smaller amplitude (about -52 dB on its own). The rewrite itself takes the
    // component out exactly (HarmonicRewrite.LevelZeroTakesTheCurvesOwnComponentOut).
    // The 5th, left to the curve, stays.
    Settings plain;
    const auto curveOnly = harmonicLevels (plain);
    EXPECT_GT (curveOnly[3], -30.0); // the curve's own 3rd is strong at drive 30

    Settings s;
    s.byHand[1] = true;
    s.levelsDb[1] = -60.0f;
    const auto rewritten = harmonicLevels (s);
    EXPECT_LT (rewritten[3], curveOnly[3] - 20.0);
    EXPECT_LT (rewritten[3], -40.0);
    EXPECT_NEAR (rewritten[5], curveOnly[5], 1.0);
}

TEST (HandSetHarmonics, LevelsFromMinus59Point5DownAskForNothing)
{
    // At or below -59.5 dB the level's target is exactly 0, not -60 dB: the output is
    // the same, bit for bit, whatever level below that is set; just above, it is not.
    const auto input = sine (2, 9600, f0, 0.7);
    auto output = [&input] (float levelDb)
    {
        ardo::Engine engine;
        engine.prepare (rate, 512);
        Settings s;
        s.drive = 30.0f;
        s.byHand[1] = true;
        s.levelsDb[1] = levelDb;
        return run (engine, input, s);
    };
    const auto zero = output (-59.5f);
    EXPECT_TRUE (output (-60.0f) == zero);
    EXPECT_TRUE (output (-100.0f) == zero);
    EXPECT_FALSE (output (-59.4f) == zero);
}

TEST (HandSetHarmonics, EvenHarmonicOfWarmSetByHand)
{
    // Warm makes a 2nd harmonic of its own; by hand at -30 dB it is moved there.
    Settings plain;
    const auto curveOnly = harmonicLevels (plain, 1);
    Settings s;
    s.byHand[0] = true;
    s.levelsDb[0] = -30.0f;
    const auto rewritten = harmonicLevels (s, 1);
    EXPECT_GT (std::abs (curveOnly[2] + 30.0), 3.0);
    EXPECT_NEAR (rewritten[2], -30.0, 1.0);
}

TEST (HandSetHarmonics, FadeInTakes40Milliseconds)
{
    // The level is set at -20 dB while the switch is off; turning it on fades the
    // 2nd harmonic in linearly over 40 ms (1920 samples), seen at the output after the
    // oversampler's latency L. Measured in 240-sample windows (5 periods); the window
    // centred at c sees about (c - L) / 1920 of the full amplitude (0 before, 1
    // after), within 5 % of it.
    ardo::Engine engine;
    engine.prepare (rate, 512);
    Settings s;
    s.drive = 30.0f;
    s.levelsDb[0] = -20.0f;
    run (engine, sine (2, 48000, f0, 0.5), s); // settled, harmonic left to the curve

    s.byHand[0] = true;
    const auto input = sine (2, 4800, f0, 0.5);
    const auto out = run (engine, input, s);
    constexpr int window = 240;
    const double full = toneAmplitude (out[0].data() + 4800 - window, window, 2.0 * f0, rate);
    EXPECT_NEAR (toDb (full / toneAmplitude (out[0].data() + 4800 - window, window, f0, rate)), -20.0, 1.0);
    for (int start = 0; start + window <= 3600; start += window)
    {
        const double centre = start + window / 2.0;
        const double expected = juce::jlimit (0.0, 1.0, (centre - engine.latency) / 1920.0);
        const double measured = toneAmplitude (out[0].data() + start, window, 2.0 * f0, rate) / full;
        EXPECT_NEAR (measured, expected, 0.05) << "window at " << start;
    }
}

TEST (HandSetHarmonics, LevelChangeGlidesLinearlyOver40Milliseconds)
{
    // Soft's 2nd set by hand at -40 dB, then moved to -20 dB: the level glides in a
    // straight line (in amplitude) from 0.01 to 0.1 over 1920 samples. Soft makes no
    // 2nd of its own, so the harmonic's amplitude is the level times the fundamental.
    // It is read in windows of 240 samples (5 periods), each of which sees the
    // window-weighted mean of the level over its samples. The change acts at the
    // curve, after the upsampling filter: it reaches the output after the
    // downsampling part of the latency only, found here as the delay that fits.
    // Within 1 % of the final level, once the steady level's own small offset (0.05
    // dB) is divided out.
    ardo::Engine engine;
    engine.prepare (rate, 512);
    Settings s;
    s.drive = 30.0f;
    s.byHand[0] = true;
    s.levelsDb[0] = -40.0f;
    constexpr int window = 240, ramp = 1920, length = 4800;
    auto measured = [] (const float* samples)
    {
        return toneAmplitude (samples, window, 2.0 * f0, rate) / toneAmplitude (samples, window, f0, rate);
    };
    const auto settled = run (engine, sine (2, 48000, f0, 0.5), s);
    EXPECT_NEAR (toDb (measured (settled[0].data() + 48000 - window)), -40.0, 0.2);

    s.levelsDb[0] = -20.0f;
    const auto out = run (engine, sine (2, length, f0, 0.5), s);
    const double last = measured (out[0].data() + length - window);
    EXPECT_NEAR (toDb (last), -20.0, 0.2);

    auto meanLevel = [] (int start, double delay)
    {
        double weighted = 0.0, weights = 0.0;
        for (int i = 0; i < window; ++i)
        {
            const double w = 0.35875 - 0.48829 * std::cos (2.0 * pi * i / window)
                             + 0.14128 * std::cos (4.0 * pi * i / window) - 0.01168 * std::cos (6.0 * pi * i / window);
            weighted += w * (0.01 + 0.09 * juce::jlimit (0.0, 1.0, (start + i + 1 - delay) / ramp));
            weights += w;
        }
        return weighted / weights;
    };
    std::vector<double> got;
    for (int start = 0; start + window <= length; start += window / 2)
        got.push_back (measured (out[0].data() + start) / (last / 0.1));

    double bestDelay = 0.0, bestError = 1.0e9;
    for (double delay = 0.0; delay <= engine.latency; delay += 0.5)
    {
        double worst = 0.0;
        for (size_t w = 0; w < got.size(); ++w)
            worst = std::max (worst, std::abs (got[w] - meanLevel (static_cast<int> (w) * window / 2, delay)));
        if (worst < bestError)
        {
            bestError = worst;
            bestDelay = delay;
        }
    }
    EXPECT_LT (bestError, 0.001) << "delay " << bestDelay;
    EXPECT_GT (bestDelay, 0.0);
    EXPECT_LT (bestDelay, engine.latency);
}

TEST (HandSetHarmonics, RewriteRunsUntilTheFadeOutEnds)
{
    // Given back to the curve, a harmonic fades out over 1920 samples: the rewrite
    // stays on for the blocks of the fade and is off from the next block on.
    ardo::Engine engine;
    engine.prepare (rate, 512);
    Settings s;
    s.byHand[0] = true;
    run (engine, sine (2, 9600, f0, 0.5), s);
    EXPECT_TRUE (engine.isHarmonicsActive());

    s.byHand[0] = false;
    const auto block = sine (2, 512, f0, 0.5);
    for (int b = 0; b < 4; ++b) // blocks 0..3 cover samples 0..2047, the fade ends at 1920
    {
        run (engine, block, s);
        EXPECT_TRUE (engine.isHarmonicsActive()) << b;
    }
    run (engine, block, s);
    EXPECT_FALSE (engine.isHarmonicsActive());
}

TEST (HandSetHarmonics, NothingByHandIsThePlainPath)
{
    // With every switch off the harmonic levels change nothing, bit for bit, and the
    // envelopes never move.
    ardo::Engine plain, withLevels;
    plain.prepare (rate, 512);
    withLevels.prepare (rate, 512);
    const auto input = sine (2, 24000, 440.0, 0.7);
    Settings s;
    s.drive = 70.0f;
    s.shape = 1;
    const auto expected = run (plain, input, s);
    s.levelsDb = { 0.0f, -10.0f, -59.0f, -60.0f, -3.0f };
    const auto got = run (withLevels, input, s);
    EXPECT_EQ (got, expected);
    EXPECT_FALSE (withLevels.isHarmonicsActive());
    EXPECT_EQ (withLevels.getEnvelope (0), 0.0f);
    EXPECT_EQ (withLevels.getEnvelope (1), 0.0f);
}

TEST (HandSetHarmonics, EnvelopeReleasesIn30MillisecondsAtBothRates)
{
    // After a full-scale burst the envelope falls by 1/e every 30 ms, whether it runs
    // at 4x (per oversampled sample) or at 1x in live mode.
    for (const bool liveMode : { false, true })
    {
        ardo::Engine engine;
        engine.prepare (rate, 512);
        engine.live = liveMode;
        Settings s;
        s.byHand[0] = true;
        auto input = sine (2, 512, 1000.0, 1.0);
        run (engine, input, s);
        const float peak = engine.getEnvelope (0);
        run (engine, Signal (2, std::vector<float> (1440, 0.0f)), s); // 30 ms of silence
        EXPECT_NEAR (engine.getEnvelope (0) / peak, std::exp (-1.0), 0.01) << liveMode;
    }
}

TEST (HandSetHarmonics, RequestedLevelOnEveryCurveAtEveryAmplitude)
{
    // Every harmonic set by hand at -20 dB, on each curve, for a low, a middle and a
    // high note, at amplitudes across the table (the odd curves make no even orders;
    // Hard makes nothing below 0.65; 20 is near the top): it comes out at -20 dB,
    // and the harmonics left to the curve stay where the curve puts them. 1.5 is where
    // Hard's own 5th passes through zero: the 5th set by hand keeps its level there.
    //
    // What the design leaves, and the tolerances for it:
    // - The envelope releases between the peaks: by 15 % at 100 Hz (1.4 dB), 1.7 % at
    //   1 kHz, 0.3 % at 5 kHz. In between, the table is read at a smaller amplitude and
    //   the Chebyshev polynomial of x / h is no longer a pure harmonic: at 100 Hz the
    //   requested level falls short by up to 2.5 dB (the 6th) and the other orders
    //   move by up to -26 dB re the fundamental; at 1 kHz 0.2 dB and -42 dB.
    // - The anti-aliased curve runs half an oversampled sample behind the input the
    //   rewrite works from, so the curve's own component N is taken out with a phase
    //   error of pi n f / (4 fs) (0.25 rad for the 3rd of 5 kHz): a residue of up to
    //   that share of |N|, which moves the level by at most 20 log10 (1 + phase |N| / L).
    // Without the fixed polarity where the curve makes no order, the level flipped
    // inside each period wherever the envelope's ripple crossed a sign change of the
    // table's rounding noise: -4..-15 dB, and the other orders up to -23 dB.
    const double amplitudes[] { 0.02, 0.1, 0.3, 0.7, 1.5, 2.0, 5.0, 20.0 };
    const float levelDb = -20.0f;
    const double level = std::pow (10.0, levelDb / 20.0);

    struct Note
    {
        double frequency, levelTolerance, othersBelowDb;
    };
    const Note notes[] { { 100.0, 3.0, -24.0 }, { 1000.0, 0.4, -38.0 }, { 5000.0, 0.4, -60.0 } };

    for (int shape = 0; shape < 3; ++shape)
    {
        for (const auto& note : notes)
        {
            for (const double amplitude : amplitudes)
            {
                const auto curve = steadyLevels (shape, note.frequency, amplitude, 0, 0.0f);
                for (int order = 2; order <= 6 && order * note.frequency < 20000.0; ++order)
                {
                    SCOPED_TRACE (testing::Message() << "shape " << shape << ", " << note.frequency << " Hz, amplitude "
                                                     << static_cast<float> (amplitude) << ", harmonic " << order);
                    const auto got = steadyLevels (shape, note.frequency, amplitude, order, levelDb);
                    const double phase = pi * order * note.frequency / (4.0 * rate);
                    const double lag = 20.0 * std::log10 (1.0 + phase * curve.ratio[static_cast<size_t> (order)] / level);
                    EXPECT_NEAR (toDb (got.ratio[static_cast<size_t> (order)]), levelDb, note.levelTolerance + lag);

                    for (int other = 2; other <= 6 && other * note.frequency < 20000.0; ++other)
                    {
                        if (other == order)
                            continue;
                        const auto o = static_cast<size_t> (other);
                        EXPECT_LT (toDb (std::abs (got.ratio[o] - curve.ratio[o])), note.othersBelowDb) << "moved: " << other;
                    }
                }
            }
        }
    }
}

TEST (HandSetHarmonics, FadingNoteMovesTheHarmonicWithoutSteps)
{
    // A 200 Hz note fading from 2.0 to 0.2 over two seconds (drive 0), with a harmonic
    // set by hand. What the rewrite adds (the output with the harmonic by hand less the
    // output without) must change from sample to sample no faster than a smooth
    // harmonic of its size could: at most 3 times 2 pi n f / fs times its largest
    // magnitude. (The envelope, held at |x| while it rises with the waveform, puts a
    // kink into Tn(x / h) near the peaks that doubles the steepest step; a polarity
    // that flips in one sample makes a step of twice the harmonic's amplitude, 8 to 25
    // times the smooth rate here.) Soft's 2nd: the curve makes none, the table holds
    // noise whose sign changes about every other point. Hard's 5th changes sign for
    // real near 1.5: the harmonic set by hand keeps one polarity through it.
    struct Case
    {
        int shape, order;
        float levelDb;
        bool live;
    };
    const Case cases[] { { 0, 2, -10.0f, false }, { 0, 2, -10.0f, true }, { 2, 5, -20.0f, false },
                         { 2, 5, -10.0f, false }, { 2, 5, -20.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << ", harmonic " << c.order << " at " << c.levelDb
                                         << " dB, " << (c.live ? "live" : "oversampled"));
        const auto fade = fadeOfHarmonicByHand (c.shape, c.order, c.levelDb, c.live);
        EXPECT_GT (fade.largest, 0.05); // the harmonic is there
        EXPECT_LT (fade.steepest(), 3.0 * fade.smoothStep);
    }
}
