#include "engine/Curves.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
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

TEST (Curves, BlockFormIsBitIdenticalToTheStep)
{
    // The engine's block form evaluates each antiderivative once and carries it
    // over; it must give exactly what shapeAdaa gives sample by sample, across
    // blocks, threshold steps, repeats and shape changes.
    for (const float scale : { 0.8f, 6.0f, extremeInput })
    {
        const auto x = wanderingInput (24000, scale, 17);
        double prevStep = 0.0, prevBlock = 0.0;
        ardo::curves::AdaaCache cache;
        std::vector<float> y (x.size());
        std::vector<double> integrals (x.size());
        int shape = soft;
        size_t start = 0;
        juce::Random random (23);

        while (start < x.size())
        {
            const auto n = std::min (x.size() - start, static_cast<size_t> (1 + random.nextInt (700)));
            if (random.nextInt (4) == 0)
                shape = random.nextInt (3);

            ardo::shapeAdaaBlock (shape, x.data() + start, y.data() + start, integrals.data(),
                                  static_cast<int> (n), prevBlock, cache);
            for (size_t j = start; j < start + n; ++j)
                ASSERT_EQ (y[j], ardo::shapeAdaa (shape, x[j], prevStep)) << "sample " << j << " shape " << shape;
            ASSERT_EQ (prevBlock, prevStep);
            start += n;
        }
    }
}
