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
    // the curve's own level (about -19 dB here). What remains (about -42 dB) comes
    // from the envelope's release between peaks (3 % per period at 1 kHz), which
    // the table lookup takes for a slightly smaller amplitude. The 5th, left to the
    // curve, stays.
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
