#include "engine/CurveLanes.h"
#include "engine/Curves.h"
#include "engine/LaneStep.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

namespace
{
constexpr int soft = 0, warm = 1, hard = 2;
constexpr int shapes[] { soft, warm, hard };

/** The largest drive gain (30 dB) times the top of the harmonic tables' range. */
const float extremeInput = 64.0f * std::pow (10.0f, 30.0f / 20.0f);

/** Reproducible input: a noisy wander with jumps, small steps and repeats, as a
    stream of driven samples looks at the curve. */
std::vector<float> wanderingInput (int n, float scale, int seed)
{
    juce::Random random (seed);
    std::vector<float> x (static_cast<size_t> (n));
    float v = 0.0f;
    for (auto& s : x)
    {
        const float r = random.nextFloat();
        if (r < 0.1f)
            v = (random.nextFloat() * 2.0f - 1.0f) * scale; // jump
        else if (r < 0.2f)
            v += (random.nextFloat() - 0.5f) * 2.0e-5f; // within the midpoint threshold
        else if (r > 0.3f)
            v += (random.nextFloat() - 0.5f) * 0.2f * scale; // else: repeat the value
        s = v;
    }
    return x;
}
} // namespace

TEST (Curves, ExampleValues)
{
    // Hard: identity up to 0.65 (boundary included), the quadratic knee, exactly 1 from 1.35.
    EXPECT_EQ (ardo::shapeCurve (hard, 0.65f), 0.65f);
    EXPECT_EQ (ardo::shapeCurve (hard, -0.3f), -0.3f);
    EXPECT_NEAR (ardo::shapeCurve (hard, 1.0f), 0.65f + 0.35f - 0.35f * 0.35f / 1.4f, 1.0e-6f);
    EXPECT_NEAR (ardo::shapeCurve (hard, -1.0f), -0.9125f, 1.0e-6f);
    EXPECT_EQ (ardo::shapeCurve (hard, 2.0f), 1.0f);
    EXPECT_EQ (ardo::shapeCurve (hard, 1.35f), 1.0f);
    EXPECT_EQ (ardo::shapeCurve (hard, -1.35f), -1.0f);

    // Soft is tanh; any other index counts as Soft.
    for (const float x : { -3.0f, -0.4f, 0.0f, 0.7f, 5.0f })
    {
        EXPECT_FLOAT_EQ (ardo::shapeCurve (soft, x), std::tanh (x));
        EXPECT_EQ (ardo::shapeCurve (7, x), ardo::shapeCurve (soft, x));
        EXPECT_EQ (ardo::shapeCurve (-1, x), ardo::shapeCurve (soft, x));
    }

    // Warm: 0 at 0, slope 1 there.
    EXPECT_EQ (ardo::shapeCurve (warm, 0.0f), 0.0f);
    const float slope = (ardo::shapeCurve (warm, 1.0e-3f) - ardo::shapeCurve (warm, -1.0e-3f)) / 2.0e-3f;
    EXPECT_NEAR (slope, 1.0f, 1.0e-3f);

    // The Hard antiderivative reaches K(0.7) ~ 0.830 at the ceiling and grows linearly after.
    EXPECT_NEAR (ardo::shapeIntegral (hard, 1.35), 0.21125 + 0.65 * 0.7 + 0.245 - 0.343 / 4.2, 1.0e-12);
    EXPECT_NEAR (ardo::shapeIntegral (hard, 3.35) - ardo::shapeIntegral (hard, 1.35), 2.0, 1.0e-12);
}

TEST (Curves, HardKneeIsContinuousWithContinuousSlope)
{
    constexpr float eps = 1.0e-3f;
    for (const float edge : { 0.65f, 1.35f })
    {
        const float expectedSlope = edge < 1.0f ? 1.0f : 0.0f;
        for (const float e : { edge, -edge })
        {
            const float below = ardo::shapeCurve (hard, e - eps);
            const float at = ardo::shapeCurve (hard, e);
            const float above = ardo::shapeCurve (hard, e + eps);
            // No jump: the change across the edge is what the slope gives (eps^2 / 1.4
            // of curvature and float rounding aside).
            EXPECT_NEAR (above - below, 2.0f * eps * expectedSlope, 2.0e-6f) << e;
            // The one-sided slopes agree with each other and with the stated slope.
            const float left = (at - below) / eps;
            const float right = (above - at) / eps;
            EXPECT_NEAR (left, right, 2.0e-3f) << e;
            EXPECT_NEAR (left, expectedSlope, 1.0e-3f) << e;
        }
    }
}

TEST (Curves, AntiderivativeDifferentiatesToTheCurve)
{
    // A central difference of F must give f everywhere, including across the Hard
    // knee and far out where ln cosh is evaluated in its overflow-free form.
    for (const int s : shapes)
    {
        for (double x = -40.0; x <= 40.0; x += 0.0371)
        {
            const double h = 1.0e-5;
            const double derivative = (ardo::shapeIntegral (s, x + h) - ardo::shapeIntegral (s, x - h)) / (2.0 * h);
            EXPECT_NEAR (derivative, ardo::shapeCurve (s, static_cast<float> (x)), 2.0e-6) << "shape " << s << " x " << x;
        }
    }
}

TEST (Curves, LnCoshTailGivesTheFullFormula)
{
    // From |z| = 20 on the antiderivative skips log1p(exp(-2|z|)); the result must
    // be exactly what the full overflow-free formula gives.
    const double ln2 = 0.6931471805599453;
    juce::Random random (5);
    for (int i = 0; i < 20000; ++i)
    {
        const double a = 20.0 * std::pow (10.0, random.nextDouble() * 30.0);
        for (const double z : { a, -a, 20.0, -20.0, std::nextafter (20.0, 0.0) })
        {
            const double full = std::abs (z) + std::log1p (std::exp (-2.0 * std::abs (z))) - ln2;
            ASSERT_EQ (ardo::shapeIntegral (soft, z), full) << z;
        }
    }
}

TEST (Curves, ConstantInputGivesThePlainCurve)
{
    for (const int s : shapes)
    {
        for (const float x : { -2.5f, -0.7f, 0.0f, 0.3f, 1.1f, 40.0f })
        {
            double prev = 0.0;
            ardo::shapeAdaa (s, x, prev);
            EXPECT_EQ (prev, static_cast<double> (x));
            EXPECT_EQ (ardo::shapeAdaa (s, x, prev), ardo::shapeCurve (s, x)) << s << " " << x;
        }
    }
}

TEST (Curves, MidpointThresholdIsInclusive)
{
    // Steps of exactly 1e-5 take the midpoint (bit-exact plain curve of the
    // midpoint); the next larger step takes the difference quotient. In this
    // ill-conditioned region the two differ in their last bits but agree to single
    // precision: 1e-4 relative covers the quotient's cancellation near 0, 1e-7
    // absolute the single-precision curve itself (Warm subtracts tanh 0.35 there).
    for (const int s : shapes)
    {
        // (start, the first input more than 1e-5 away) with exact differences.
        for (const auto& [start, beyond] : { std::pair { 0.0, std::nextafter (1.0e-5, 1.0) }, std::pair { -1.0e-5, 1.0e-20 } })
        {
            double prev = start;
            const double x = start + 1.0e-5;
            ASSERT_EQ (x - start, 1.0e-5);
            ASSERT_GT (beyond - start, 1.0e-5);
            const float atThreshold = ardo::shapeAdaa (s, x, prev);
            EXPECT_EQ (atThreshold, ardo::shapeCurve (s, static_cast<float> ((start + x) * 0.5))) << s;

            prev = start;
            const float above = ardo::shapeAdaa (s, beyond, prev);
            const double quotient = (ardo::shapeIntegral (s, beyond) - ardo::shapeIntegral (s, start)) / (beyond - start);
            EXPECT_EQ (above, static_cast<float> (quotient)) << s;
            EXPECT_NEAR (above, atThreshold, 1.0e-4 * std::abs (atThreshold) + 1.0e-7) << s;
        }

        // Well inside the curve, steps either side of the threshold agree closely.
        for (const double base : { 0.5, -1.2, 2.0 })
        {
            double prev = base;
            const float small = ardo::shapeAdaa (s, base + 0.9e-5, prev);
            prev = base;
            const float large = ardo::shapeAdaa (s, base + 1.1e-5, prev);
            EXPECT_NEAR (small, large, 1.0e-5f) << s << " " << base;
        }
    }

    // Not a number takes the midpoint branch and is kept as the previous input; the
    // step after next is clean again.
    double prev = 0.25;
    EXPECT_TRUE (std::isnan (ardo::shapeAdaa (soft, std::numeric_limits<double>::quiet_NaN(), prev)));
    EXPECT_TRUE (std::isnan (prev));
    EXPECT_TRUE (std::isnan (ardo::shapeAdaa (soft, 0.5, prev)));
    EXPECT_EQ (ardo::shapeAdaa (soft, 0.5, prev), ardo::shapeCurve (soft, 0.5f));
}

TEST (Curves, HardIdentityRegionAveragesAndCeilingIsExact)
{
    juce::Random random (3);
    double prev = 0.0;
    float last = 0.0f;
    for (int i = 0; i < 10000; ++i)
    {
        const float x = (random.nextFloat() * 2.0f - 1.0f) * 0.65f;
        const float y = ardo::shapeAdaa (hard, x, prev);
        // The mean of the identity over the segment: the average, within one float rounding.
        EXPECT_NEAR (y, 0.5 * (static_cast<double> (x) + last), 1.2e-7) << i;
        last = x;
    }

    for (const float sign : { 1.0f, -1.0f })
    {
        prev = sign * 1.35;
        for (int i = 0; i < 10000; ++i)
        {
            const float x = sign * (1.35f + random.nextFloat() * 60.0f);
            EXPECT_EQ (ardo::shapeAdaa (hard, x, prev), sign) << x;
        }
    }
}

TEST (Curves, WarmIsAsymmetric)
{
    const float c = std::tanh (0.35f);
    EXPECT_NEAR (ardo::shapeCurve (warm, 30.0f), 1.0f / (1.0f + c), 1.0e-6f);
    EXPECT_NEAR (ardo::shapeCurve (warm, -30.0f), -1.0f / (1.0f - c), 1.0e-6f);
    EXPECT_NEAR (ardo::shapeCurve (warm, 30.0f), 0.748f, 1.0e-3f);
    EXPECT_NEAR (ardo::shapeCurve (warm, -30.0f), -1.51f, 1.0e-2f);

    // A symmetric sine through the anti-aliased curve peaks lower on the positive side.
    double prev = 0.0;
    float high = 0.0f, low = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        const double x = 3.0 * std::sin (2.0 * juce::MathConstants<double>::pi * i / 96.0);
        const float y = ardo::shapeAdaa (warm, x, prev);
        high = std::max (high, y);
        low = std::min (low, y);
    }
    // 96 samples a period: the averaging over one step barely lowers the peaks.
    EXPECT_NEAR (high, ardo::shapeCurve (warm, 3.0f), 2.0e-3f);
    EXPECT_NEAR (low, ardo::shapeCurve (warm, -3.0f), 2.0e-3f);
    EXPECT_LT (high, -0.5f * low);
}

TEST (Curves, ExtremeInputsStayFinite)
{
    const float largest = std::numeric_limits<float>::max();
    for (const int s : shapes)
    {
        // At the largest drive times the tables' top amplitude, and at the edges of float.
        const float values[] { extremeInput, -extremeInput, largest, -largest, 0.0f, 1.0e-30f, 1.0f };
        for (const float a : values)
        {
            EXPECT_TRUE (std::isfinite (ardo::shapeCurve (s, a)));
            EXPECT_TRUE (std::isfinite (ardo::shapeIntegral (s, a)));
            for (const float b : values)
            {
                double prev = a;
                const float y = ardo::shapeAdaa (s, b, prev);
                EXPECT_TRUE (std::isfinite (y)) << s << " " << a << " -> " << b;
                EXPECT_LE (std::abs (y), 1.52f) << s << " " << a << " -> " << b;
            }
        }

        const auto x = wanderingInput (20000, extremeInput, 11 + s);
        double prev = 0.0;
        for (const float v : x)
            ASSERT_TRUE (std::isfinite (ardo::shapeAdaa (s, v, prev)));
    }
}

namespace
{
/** The lane sets this processor runs: the baseline one and every wider one up to the best. */
std::vector<ardo::curves::LaneSet> laneSetsHere()
{
    using ardo::curves::LaneSet;
    std::vector<LaneSet> sets;
    for (const auto set : { LaneSet::sse2, LaneSet::avx2, LaneSet::avx512 })
        if (static_cast<int> (set) <= static_cast<int> (ardo::curves::bestLaneSet()))
            sets.push_back (set);
    return sets;
}

/** Inputs over the whole range the curve sees: a dense sweep, wandering streams at
    every scale (with steps inside the midpoint threshold and just beyond it, and
    repeats), the Hard knee and ceiling approached in tiny steps, huge and tiny values
    of both signs, and a stretch of silence. */
std::vector<float> wholeRangeInput()
{
    std::vector<float> x;
    for (int i = -200000; i <= 200000; ++i)
        x.push_back (static_cast<float> (i) * 1.0e-4f); // -20..20
    for (const float scale : { 1.0e-7f, 1.0e-5f, 1.0e-3f, 0.05f, 0.4f, 1.0f, 3.0f, 30.0f, 1.0e4f, 1.0e30f })
    {
        const auto w = wanderingInput (60000, scale, static_cast<int> (std::log10 (scale) * 10.0f) + 1000);
        x.insert (x.end(), w.begin(), w.end());
    }
    juce::Random random (99);
    for (const float edge : { 0.65f, -0.65f, 1.35f, -1.35f, 0.0f, 20.0f, -20.0f, 19.65f })
    {
        float v = edge;
        for (int i = 0; i < 4000; ++i)
        {
            const float step = (random.nextFloat() - 0.5f) * (i % 2 == 0 ? 2.4e-5f : 4.0e-6f);
            v = edge + step * static_cast<float> (i % 7);
            x.push_back (v);
        }
    }
    for (int i = 0; i < 20000; ++i)
    {
        const float magnitude = std::pow (10.0f, random.nextFloat() * 70.0f - 38.0f); // 1e-38..1e32
        x.push_back (random.nextBool() ? magnitude : -magnitude);
    }
    x.insert (x.end(), 5000, 0.0f);
    return x;
}
} // namespace

TEST (Curves, LaneExpAndLog1pAreWithinOneUlp)
{
    // Against the long-double library (64-bit mantissa): the error of each lane
    // function, in ulps of the correctly rounded double result, over the ranges ln
    // cosh uses (exp of -45..0, log1p of 0..1; exp down to -700 and up to 700 too).
    const auto ulpsOff = [] (double value, long double exact)
    {
        const auto rounded = static_cast<double> (exact);
        const double ulp = std::nextafter (std::abs (rounded), std::numeric_limits<double>::infinity()) - std::abs (rounded);
        return static_cast<double> (std::abs (static_cast<long double> (value) - exact) / ulp);
    };
    juce::Random random (5);
    double worstExp = 0.0, worstLog = 0.0;
    for (int i = 0; i < 2000000; ++i)
    {
        const double e = i < 1000 ? -700.0 + 1.4 * i : -45.0 * random.nextDouble();
        worstExp = std::max (worstExp, ulpsOff (ardo::curves::laneExp (e), std::exp (static_cast<long double> (e))));
        const double f = i % 2 == 0 ? random.nextDouble() : std::exp (-40.0 * random.nextDouble());
        worstLog = std::max (worstLog, ulpsOff (ardo::curves::laneLog1p (f), std::log1p (static_cast<long double> (f))));
    }
    EXPECT_LT (worstExp, 1.0);
    EXPECT_LT (worstLog, 1.0);
    EXPECT_EQ (ardo::curves::laneExp (0.0), 1.0);
    EXPECT_EQ (ardo::curves::laneLog1p (0.0), 0.0);
    EXPECT_EQ (ardo::curves::laneLog1p (1.0), ardo::curves::ln2);
}

TEST (Curves, LaneSetsGiveTheSameAntiderivatives)
{
    // The lanes do each IEEE operation of the scalar formula on their own, so two,
    // four or eight at a time give the same doubles, block tails included.
    const auto x = wholeRangeInput();
    const int n = static_cast<int> (x.size()) - 3;
    for (const int shape : shapes)
    {
        std::vector<double> baseline (x.size());
        ardo::curves::laneIntegrals (shape, x.data(), baseline.data(), n, ardo::curves::LaneSet::sse2);
        for (const auto set : laneSetsHere())
        {
            std::vector<double> wide (x.size());
            ardo::curves::laneIntegrals (shape, x.data(), wide.data(), n, set);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (wide[static_cast<size_t> (j)], baseline[static_cast<size_t> (j)])
                    << "shape " << shape << " lane set " << static_cast<int> (set) << " x " << x[static_cast<size_t> (j)];
            const auto middle = static_cast<size_t> (n / 2);
            EXPECT_EQ (ardo::curves::laneIntegral (shape, x[middle]), baseline[middle]);
        }
    }
}

TEST (Curves, BlockFormIsWithinOneSinglePrecisionUlpOfTheStep)
{
    // The block form's antiderivatives come from the lane exp and log1p; against
    // shapeAdaa with the library's, each output may differ by one single-precision
    // ulp (a quotient on either side of a rounding boundary). Where the output is
    // below 2^-12 the bound is 2^-35 instead: there the step is small and the
    // antiderivatives' own rounding (a few 1e-17 on values near ln 2, the same size
    // in both forms) divided by a step of 1e-5 is what remains. Hard calls no
    // library and gives exactly the step's results.
    const auto x = wholeRangeInput();
    const double floor = std::ldexp (1.0, -35);
    for (const auto set : laneSetsHere())
    {
        for (const int shape : shapes)
        {
            std::vector<float> y (x.size());
            std::vector<double> integrals (x.size());
            double prevBlock = 0.0, prevStep = 0.0, cache = 0.0;
            int cacheShape = -1;
            ardo::curves::adaaLanes (shape, x.data(), y.data(), integrals.data(), static_cast<int> (x.size()),
                                     prevBlock, cache, cacheShape, set);
            double worst = 0.0;
            size_t differing = 0;
            for (size_t j = 0; j < x.size(); ++j)
            {
                const float expected = ardo::shapeAdaa (shape, x[j], prevStep);
                const double ulp = std::nextafter (std::abs (expected), std::numeric_limits<float>::infinity())
                                   - std::abs (expected);
                const double off = std::abs (static_cast<double> (y[j]) - expected) / std::max (ulp, floor);
                worst = std::max (worst, off);
                differing += juce::exactlyEqual (y[j], expected) ? 0u : 1u;
                ASSERT_LE (off, 1.0) << "shape " << shape << " sample " << j << ": " << y[j] << " for " << expected
                                     << " at x " << x[j] << " after " << (j > 0 ? x[j - 1] : 0.0f);
            }
            if (shape == hard)
            {
                EXPECT_EQ (differing, 0u);
            }
            EXPECT_EQ (prevBlock, prevStep);
            std::printf ("lane set %d, shape %d: worst %.2f of the bound, %zu of %zu samples differ\n",
                         static_cast<int> (set), shape, worst, differing, x.size());
        }
    }
}

TEST (Curves, BlockFormIsTheStepWithBothAntiderivativesEveryCall)
{
    // The block form evaluates each antiderivative once and carries the last one to
    // the next block; that must give exactly what computing both on every call
    // gives, across blocks of every length, threshold steps, repeats and shape
    // changes, and with y written over x.
    for (const float scale : { 0.8f, 6.0f, extremeInput })
    {
        const auto x = wanderingInput (60000, scale, 17);
        double prevStep = 0.0, prevBlock = 0.0;
        ardo::curves::AdaaCache cache;
        std::vector<float> y (x.begin(), x.end());
        std::vector<double> integrals (x.size());
        int shape = soft;
        size_t start = 0;
        juce::Random random (23);

        while (start < x.size())
        {
            const auto n = std::min (x.size() - start, static_cast<size_t> (1 + random.nextInt (700)));
            if (random.nextInt (4) == 0)
                shape = random.nextInt (3);

            ardo::shapeAdaaBlock (shape, y.data() + start, y.data() + start, integrals.data(),
                                  static_cast<int> (n), prevBlock, cache);
            for (size_t j = start; j < start + n; ++j)
                ASSERT_EQ (y[j], engine_test::laneStep (shape, x[j], prevStep)) << "sample " << j << " shape " << shape;
            ASSERT_EQ (prevBlock, prevStep);
            start += n;
        }
    }
}
