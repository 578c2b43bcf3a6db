// va-render's own signal code, measured: the generated test signals and the resampler that
// brings an input file to the render rate.
#include "tools/render/Resampler.h"
#include "tools/render/SignalGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vahost;

namespace
{
double rms (const float* samples, int count)
{
    double sum = 0.0;
    for (int n = 0; n < count; ++n)
        sum += (double) samples[n] * samples[n];
    return std::sqrt (sum / count);
}

/** Rising zero crossings in [start, end), a frequency estimate good to one period per window. */
int risingCrossings (const float* samples, int start, int end)
{
    int count = 0;
    for (int n = std::max (1, start); n < end; ++n)
        count += samples[n - 1] < 0.0f && samples[n] >= 0.0f ? 1 : 0;
    return count;
}
} // namespace

TEST (SignalTest, SineHasItsLevelFrequencyAndLengthOnEveryChannel)
{
    const auto sine = generateSignal ({ SignalKind::sine, 1000.0, -6.0, 1.0, 2, 48000.0 });
    ASSERT_EQ (sine.getNumSamples(), 48000);
    ASSERT_EQ (sine.getNumChannels(), 2);

    const auto peak = std::pow (10.0, -6.0 / 20.0); // 0.501
    // 48 samples per period hit the crest exactly at n = 12 + 48k.
    EXPECT_NEAR (sine.getMagnitude (0, 0, 48000), peak, 1e-6);
    EXPECT_NEAR (rms (sine.getReadPointer (0), 48000), peak / std::sqrt (2.0), 1e-6);
    EXPECT_EQ (risingCrossings (sine.getReadPointer (0), 0, 48000), 999) << "1000 periods, the first starts at 0";
    for (int n = 0; n < 48000; ++n)
        ASSERT_EQ (sine.getSample (0, n), sine.getSample (1, n));
}

TEST (SignalTest, SweepRisesLogarithmicallyFromTwentyHertz)
{
    const double rate = 48000.0;
    const auto [low, high] = sweepRange (rate);
    EXPECT_EQ (low, 20.0);
    EXPECT_EQ (high, 20000.0);
    EXPECT_DOUBLE_EQ (sweepRange (32000.0).second, 14400.0) << "0.45 times a low rate";

    const int seconds = 10;
    const auto sweep = generateSignal ({ SignalKind::sweep, 0.0, -12.0, (double) seconds, 1, rate });
    const auto* samples = sweep.getReadPointer (0);
    EXPECT_NEAR (sweep.getMagnitude (0, 0, sweep.getNumSamples()), std::pow (10.0, -12.0 / 20.0), 1e-3);

    // A logarithmic sweep passes the geometric mean of its ends halfway: sqrt(20 x 20000) = 632 Hz.
    // Over a 200 ms window around the middle the frequency moves by +-7 %, nearly symmetric,
    // and the crossing count is good to one in about 126, so 3 % covers both.
    const int middle = (int) rate * seconds / 2;
    const int half = (int) (0.1 * rate);
    const auto middleFrequency = risingCrossings (samples, middle - half, middle + half) / 0.2;
    EXPECT_NEAR (middleFrequency, std::sqrt (low * high), 0.03 * std::sqrt (low * high));

    // In the first second the sweep climbs from 20 Hz to 20 x 1000^(1/10) = 40 Hz: between
    // 20 and 40 crossings, and about (40 - 20) / ln 2 = 29 of them.
    EXPECT_NEAR (risingCrossings (samples, 0, (int) rate), 29, 2);
}

TEST (SignalTest, NoiseIsWhiteUniformAndRepeatable)
{
    const auto noise = generateSignal ({ SignalKind::noise, 0.0, -20.0, 2.0, 2, 48000.0 });
    const auto peak = 0.1;
    const auto* samples = noise.getReadPointer (0);
    const int length = noise.getNumSamples();

    EXPECT_LE (noise.getMagnitude (0, length), peak * (1.0 + 1.0e-6)) << "float rounding only";
    // Uniform in [-a, a]: RMS a / sqrt(3); over 96000 samples the estimate is good to well under 1 %.
    EXPECT_NEAR (rms (samples, length), peak / std::sqrt (3.0), 0.01 * peak / std::sqrt (3.0));

    // White: neighbouring samples are uncorrelated; with a fixed seed, |r| stays below about
    // three standard errors of the estimate, 3 / sqrt(N) ~ 0.01.
    double lag0 = 0.0, lag1 = 0.0;
    for (int n = 1; n < length; ++n)
    {
        lag0 += (double) samples[n] * samples[n];
        lag1 += (double) samples[n] * samples[n - 1];
    }
    EXPECT_LT (std::abs (lag1 / lag0), 0.01);

    const auto again = generateSignal ({ SignalKind::noise, 0.0, -20.0, 2.0, 2, 48000.0 });
    for (int n = 0; n < length; ++n)
        ASSERT_EQ (again.getSample (1, n), samples[n]);
}

TEST (SignalTest, ResamplingKeepsASineInPlace)
{
    struct Case
    {
        double from, to;
    };
    for (const auto c : { Case { 44100.0, 48000.0 }, Case { 96000.0, 48000.0 }, Case { 48000.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const auto input = generateSignal ({ SignalKind::sine, 1000.0, -6.0, 0.5, 1, c.from });
        const auto output = resample (input, c.from, c.to);
        const auto expected = generateSignal ({ SignalKind::sine, 1000.0, -6.0, 0.5, 1, c.to });
        ASSERT_EQ (output.getNumSamples(), expected.getNumSamples());

        // Away from both ends (where the input starts and stops abruptly) the resampled sine
        // matches the one generated at the new rate to about float precision: a delay of a
        // tenth of a sample would show as an error of 0.5 x 2 pi x 1000 x 0.1 / rate, about
        // 7e-3, and a gain off by 1 % (the raw interpolator's) as 5e-3.
        const int margin = (int) (0.01 * c.to);
        float worst = 0.0f;
        for (int n = margin; n < output.getNumSamples() - margin; ++n)
            worst = std::max (worst, std::abs (output.getSample (0, n) - expected.getSample (0, n)));
        EXPECT_LT (worst, 1.0e-5f);
    }
}

TEST (SignalTest, DownsamplingFiltersWhatWouldFoldBack)
{
    // 30 kHz at 96 kHz would fold to 18 kHz at 48 kHz; the low-pass, -6 dB at 21.6 kHz and
    // 16th order each way, takes it down by far more than 60 dB.
    const auto input = generateSignal ({ SignalKind::sine, 30000.0, 0.0, 0.5, 1, 96000.0 });
    const auto output = resample (input, 96000.0, 48000.0);
    const int margin = 480;
    const auto level = rms (output.getReadPointer (0) + margin, output.getNumSamples() - 2 * margin);
    EXPECT_LT (juce::Decibels::gainToDecibels (level / std::sqrt (0.5)), -60.0);
}

TEST (SignalTest, EqualRatesCopy)
{
    const auto input = generateSignal ({ SignalKind::noise, 0.0, -6.0, 0.01, 2, 48000.0 });
    const auto output = resample (input, 48000.0, 48000.0);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    for (int n = 0; n < input.getNumSamples(); ++n)
        ASSERT_EQ (output.getSample (1, n), input.getSample (1, n));
}
