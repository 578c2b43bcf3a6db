#pragma once

#include "engine/CurveLanes.h"

#include <algorithm>
#include <cmath>

namespace ardo
{
/** The three transfer curves (0 "Soft", 1 "Warm", 2 "Hard"; any other index is
    "Soft"), their antiderivatives and the first-order antiderivative
    anti-aliasing step. Nothing here allocates, locks or keeps state: the caller
    owns the previous input of each channel. Every finite input gives a finite
    result. */

/** The plain curve, in single precision. Output within -1..1 ("Warm": about
    -1.51..+0.748). */
float shapeCurve (int shape, float x) noexcept;

/** The curve's antiderivative, in double precision. Only differences of two
    values are meaningful. Overflow-free for every finite input. */
double shapeIntegral (int shape, double x) noexcept;

/** One anti-aliased curve sample: the mean of the curve over the straight
    segment from prev to x. Reads prev, leaves x in it. */
float shapeAdaa (int shape, double x, double& prev) noexcept;

namespace curves { struct AdaaCache; }

/** shapeAdaa over a block of single-precision inputs, its antiderivatives
    evaluated in SIMD lanes (CurveLanes.h): each output is within one
    single-precision ulp of what shapeAdaa gives, or 2^-35 where the output is
    below 2^-12 (there the step is near adaaThreshold, and the antiderivatives'
    own rounding divided by it is what remains). cache carries the
    antiderivative at prev from one block to the next (reset it whenever prev
    is set from outside). integrals: scratch of n doubles. y may be the memory
    of x. */
void shapeAdaaBlock (int shape, const float* x, float* y, double* integrals, int n, double& prev,
                     curves::AdaaCache& cache) noexcept;

//==============================================================================
/** The formulas themselves, one template instance per shape, shared by the free
    functions above and by the engine's per-shape sample loops. */
namespace curves
{
    inline constexpr float warmBias = 0.35f;
    inline constexpr double warmBiasD = 0.35;
    inline constexpr float kneeStart = 0.65f;
    inline constexpr float kneeWidth = 0.7f;
    inline constexpr float ceiling = 1.35f;
    inline constexpr float kneeDivisor = 1.4f;
    inline constexpr double kneeStartD = 0.65;
    inline constexpr double kneeWidthD = 0.7;
    inline constexpr double ceilingD = 1.35;
    inline constexpr double ln2 = 0.6931471805599453;
    /** Below this step between two inputs the difference quotient is ill-conditioned. */
    inline constexpr double adaaThreshold = 0.00001;

    enum Shape
    {
        soft = 0,
        warm = 1,
        hard = 2
    };

    /** From this magnitude on, log1p(exp(-2|z|)) (below 4.3e-18) is less than half
        an ulp of |z| (at least 3.5e-15), so adding it changes nothing. */
    inline constexpr double lnCoshTailStart = 20.0;

    /** ln cosh z without overflow: |z| + log1p(exp(-2|z|)) - ln 2. The tail skips
        the two library calls where their sum cannot change the result. */
    inline double lnCosh (double z) noexcept
    {
        const double a = std::abs (z);
        if (a >= lnCoshTailStart)
            return a - ln2;
        return a + std::log1p (std::exp (-2.0 * a)) - ln2;
    }

    /** tanh of the Warm bias, in each precision; one value for every user. */
    inline const float warmOffset = std::tanh (warmBias);
    inline const double warmOffsetD = std::tanh (warmBiasD);

    template <int S>
    inline float curve (float x) noexcept
    {
        if constexpr (S == warm)
        {
            const float c = warmOffset;
            return (std::tanh (x + warmBias) - c) / (1.0f - c * c);
        }
        else if constexpr (S == hard)
        {
            const float a = std::abs (x);
            if (a <= kneeStart)
                return x;
            if (a >= ceiling)
                return x >= 0.0f ? 1.0f : -1.0f;
            const float s = a - kneeStart;
            const float y = kneeStart + s - s * s / kneeDivisor;
            return x < 0.0f ? -y : y;
        }
        else
        {
            return std::tanh (x);
        }
    }

    /** The "Hard" knee's antiderivative from the knee start, t = magnitude - 0.65 within 0..0.7. */
    inline double hardKnee (double t) noexcept
    {
        const double base = 0.5 * kneeStartD * kneeStartD;
        const double cubeDivisor = 3.0 * 1.4;
        return base + kneeStartD * t + t * t / 2.0 - t * t * t / cubeDivisor;
    }

    template <int S>
    inline double integral (double x) noexcept
    {
        if constexpr (S == warm)
        {
            const double m = warmOffsetD;
            return (lnCosh (x + warmBiasD) - m * x) / (1.0 - m * m);
        }
        else if constexpr (S == hard)
        {
            const double a = std::abs (x);
            if (a <= kneeStartD)
                return a * a / 2.0;
            const double t = std::min (a - kneeStartD, kneeWidthD);
            if (a <= ceilingD)
                return hardKnee (t);
            return (a - ceilingD) + hardKnee (kneeWidthD);
        }
        else
        {
            return lnCosh (x);
        }
    }

    /** The midpoint fallback of the anti-aliasing step, used when the two inputs
        are at most adaaThreshold apart (or their difference is not a number). */
    template <int S>
    inline float midpoint (double x, double prev) noexcept
    {
        return curve<S> (static_cast<float> ((prev + x) * 0.5));
    }

    template <int S>
    inline float adaa (double x, double& prev) noexcept
    {
        const double d = x - prev;
        float y;
        if (std::abs (d) > adaaThreshold)
            y = static_cast<float> ((integral<S> (x) - integral<S> (prev)) / d);
        else
            y = midpoint<S> (x, prev);
        prev = x;
        return y;
    }

    /** What a stream of anti-aliasing steps knows beyond the previous input: the
        antiderivative at that input, for the shape it was computed with
        (shape -1: nothing known). */
    struct AdaaCache
    {
        double integral = 0.0;
        int shape = -1;
    };

    /** The anti-aliasing step over n samples in SIMD lanes (shapeAdaaBlock for
        one shape): the same as adaa<S> sample by sample with the lane
        antiderivatives of CurveLanes.h, each evaluated once and the last one
        carried to the next block in cache. */
    template <int S>
    inline void adaaBlock (const float* x, float* y, double* integrals, int n, double& prev, AdaaCache& cache) noexcept
    {
        adaaLanes (S, x, y, integrals, n, prev, cache.integral, cache.shape, bestLaneSet());
    }
} // namespace curves
} // namespace ardo
