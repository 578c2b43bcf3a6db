#include "family/TruePeak.h"

#include <gtest/gtest.h>

#include <cmath>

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
