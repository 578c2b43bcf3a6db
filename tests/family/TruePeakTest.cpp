#include "family/ProcessorFeatures.h"
#include "family/TruePeak.h"
#include "support/PlainTruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using testing_support::PlainTruePeak;

/** Random samples with the awkward values mixed in: silence, values far below and
    above full scale, denormals, infinities and NaN. */
std::vector<float> awkwardSignal (int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-1.5f, 1.5f);
    std::uniform_int_distribution<int> pick (0, 999);
    const float oddValues[] { 0.0f, -0.0f, 1e-30f, -3e-39f, 1e-42f, 1e30f, -2e38f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() };
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const int roll = pick (rng);
        if (roll < 10)
            x[(size_t) i] = oddValues[roll];
        else if (roll < 40)
            x[(size_t) i] = uniform (rng) * 1e-6f; // quiet passages, where tiny taps still count
        else
            x[(size_t) i] = uniform (rng);
    }
    // A stretch of silence, long enough to clear the whole history.
    std::fill (x.begin() + numSamples / 3, x.begin() + numSamples / 3 + 100, 0.0f);
    return x;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

TEST (TruePeak, EveryPhasePassesDcAtUnityGain)
{
    family::TruePeak filter;
    for (int i = 0; i < 32; ++i)
        filter.push (0.5f);

    // With a full history of 0.5 each phase outputs 0.5 times its tap sum; any phase
    // off unity by more than rounding would show above 0.5.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (filter.push (0.5f), 0.5f, 2e-7f);

    for (int p = 0; p < 4; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < 32; ++k)
            sum += filter.taps[(size_t) (4 * k + p)];
        EXPECT_NEAR (sum, 1.0, 1e-6) << "phase " << p;
    }
}

TEST (TruePeak, LastPhaseIsAPureDelayOfFifteenSamples)
{
    family::TruePeak filter;
    EXPECT_EQ (filter.taps[63], 1.0f);
    for (int k = 0; k < 32; ++k)
    {
        if (k == 15)
            continue;
        EXPECT_LT (std::abs (filter.taps[(size_t) (4 * k + 3)]), 1e-7f) << k;
    }
    EXPECT_EQ (filter.taps[127], 0.0f);
}

TEST (TruePeak, FindsThePeaksBetweenSamplesOfSines)
{
    // A 4x interpolator sees a sine's crest at worst an eighth of a host sample away,
    // so it reads at least cos(pi f / 4 fs) of the amplitude; the filter's pass band
    // ripple must not push the reading much above the amplitude either.
    for (const double f : { 0.02, 0.1, 0.2, 0.25, 0.3, 0.35 })
        for (const double phase : { 0.0, 0.3, 0.9, 1.7 })
        {
            family::TruePeak filter;
            float samplePeak = 0.0f, truePeak = 0.0f;
            for (int i = 0; i < 2048; ++i)
            {
                const float x = (float) std::sin (6.283185307179586 * f * i + phase);
                const float level = filter.push (x);
                if (i >= 64) // skip the start-up of the filter
                {
                    samplePeak = std::max (samplePeak, std::abs (x));
                    truePeak = std::max (truePeak, level);
                }
            }
            EXPECT_GE (truePeak, samplePeak);
            EXPECT_GE (truePeak, std::cos (3.141592653589793 * f / 4.0) - 0.002) << f << " " << phase;
            EXPECT_LE (truePeak, 1.002f) << f << " " << phase;
        }
}

TEST (TruePeak, BlocksGiveExactlyThePeaksAndStateOfTheSampleBySampleFilter)
{
    // Block lengths around the filter's internal groups of 8 (SSE2) and 16 (AVX2) and
    // passes of 256, and the history's 32, in a fixed random order; in both lane forms
    // where the processor has AVX2.
    const int lengths[] { 0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 63, 255, 256, 257, 511, 512, 513, 1000, 3 };
    std::vector<bool> laneForms { false };
    if (family::processorHasAvx2())
        laneForms.push_back (true);
    RecordProperty ("eight_lanes_tested", family::processorHasAvx2() ? "yes" : "no");

    for (const bool eightLanes : laneForms)
    {
        SCOPED_TRACE (eightLanes ? "eight lanes" : "four lanes");
        std::mt19937 rng (7);
        std::uniform_int_distribution<size_t> pickLength (0, std::size (lengths) - 1);

        const auto signal = awkwardSignal (200000, 11);
        family::TruePeak filter;
        PlainTruePeak reference;
        reference.taps = filter.taps;

        int blocks = 0;
        for (size_t start = 0; start < signal.size(); ++blocks)
        {
            const int n = (int) std::min (signal.size() - start, (size_t) lengths[pickLength (rng)]);
            float expected = 0.0f;
            for (int i = 0; i < n; ++i)
                expected = std::max (expected, reference.push (signal[start + (size_t) i]));

            const float peak = filter.pushBlock (signal.data() + start, n, eightLanes);
            ASSERT_TRUE (sameBits (peak, expected)) << "block " << blocks << " at " << start << ": " << peak << " vs " << expected;
            ASSERT_EQ (filter.writePos, reference.writePos) << "block " << blocks;
            ASSERT_EQ (0, std::memcmp (filter.history.data(), reference.history.data(), sizeof filter.history)) << "block " << blocks;
            start += (size_t) n;
        }
    }
}

TEST (TruePeak, PushAndPushBlockCanBeMixed)
{
    const auto signal = awkwardSignal (5000, 12);
    family::TruePeak filter;
    PlainTruePeak reference;
    reference.taps = filter.taps;

    for (size_t i = 0; i < signal.size();)
    {
        if (i % 3 == 0)
        {
            ASSERT_TRUE (sameBits (filter.push (signal[i]), reference.push (signal[i]))) << i;
            ++i;
        }
        else
        {
            const int n = (int) std::min<size_t> (40, signal.size() - i);
            float expected = 0.0f;
            for (int k = 0; k < n; ++k)
                expected = std::max (expected, reference.push (signal[i + (size_t) k]));
            ASSERT_TRUE (sameBits (filter.pushBlock (signal.data() + i, n), expected)) << i;
            i += (size_t) n;
        }
    }
}
