#include "engine/CurveLanes.h"

#include "engine/Curves.h"
#include "family/ProcessorFeatures.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// The four-lane helpers pass 32-byte vectors by value; they are always inlined into
// the AVX2 functions, so no call with the baseline ABI ever carries one.
#if defined(__clang__)
    #pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace ardo::curves
{
namespace
{
    using Double2 = double __attribute__ ((vector_size (16)));
    using Bits2 = std::uint64_t __attribute__ ((vector_size (16)));
    using Float2 = float __attribute__ ((vector_size (8)));
    using FloatBits2 = std::uint32_t __attribute__ ((vector_size (8)));
    using Double4 = double __attribute__ ((vector_size (32)));
    using Bits4 = std::uint64_t __attribute__ ((vector_size (32)));
    using Float4 = float __attribute__ ((vector_size (16)));
    using FloatBits4 = std::uint32_t __attribute__ ((vector_size (16)));
    using Double8 = double __attribute__ ((vector_size (64)));
    using Bits8 = std::uint64_t __attribute__ ((vector_size (64)));
    using Float8 = float __attribute__ ((vector_size (32)));
    using FloatBits8 = std::uint32_t __attribute__ ((vector_size (32)));

    template <typename D>
    struct Lanes;

    template <>
    struct Lanes<Double2>
    {
        using Bits = Bits2;
        using Float = Float2;
        using FloatBits = FloatBits2;
        static constexpr int count = 2;
    };

    template <>
    struct Lanes<Double4>
    {
        using Bits = Bits4;
        using Float = Float4;
        using FloatBits = FloatBits4;
        static constexpr int count = 4;
    };

    template <>
    struct Lanes<Double8>
    {
        using Bits = Bits8;
        using Float = Float8;
        using FloatBits = FloatBits8;
        static constexpr int count = 8;
    };

#define ARDO_LANE inline __attribute__ ((always_inline))

    template <typename V>
    ARDO_LANE V splat (typename std::remove_reference<decltype (V {}[0])>::type v) noexcept
    {
        V r {};
        return r + v;
    }

    /** a where mask is set (all ones), b elsewhere. */
    template <typename D, typename M>
    ARDO_LANE D select (const M& mask, const D& a, const D& b) noexcept
    {
        return (D) (((M) a & mask) | ((M) b & ~mask));
    }

    template <typename D>
    ARDO_LANE D laneAbs (const D& a) noexcept
    {
        using B = typename Lanes<D>::Bits;
        return (D) ((B) a & (B) splat<B> (0x7fffffffffffffffULL));
    }

    template <typename D>
    ARDO_LANE D load (const double* p) noexcept
    {
        D v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    template <typename D>
    ARDO_LANE D load (const float* p) noexcept
    {
        typename Lanes<D>::Float f;
        std::memcpy (&f, p, sizeof f);
        return __builtin_convertvector (f, D);
    }

    //==============================================================================
    // fdlibm's exp (e_exp.c) and log1p (s_log1p.c), without their branches: both are
    // within one ulp.
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double invLn2 = 1.44269504088896338700e+00;

    /** exp for arguments in -700..700 (clamped there). */
    template <typename D>
    ARDO_LANE D expLanes (const D& argument) noexcept
    {
        using B = typename Lanes<D>::Bits;
        constexpr double p1 = 1.66666666666666019037e-01, p2 = -2.77777777770155933842e-03,
                         p3 = 6.61375632143793436117e-05, p4 = -1.65339022054652515390e-06,
                         p5 = 4.13813679705723846039e-08;
        // Adding 1.5 * 2^52 rounds to the nearest integer k and leaves k in the low bits.
        constexpr double shifter = 6755399441055744.0;

        D v = select (argument < -700.0, splat<D> (-700.0), argument);
        v = select (v > 700.0, splat<D> (700.0), v);
        const D s = v * invLn2 + shifter;
        const D k = s - shifter;
        const D hi = v - k * ln2Hi;
        const D lo = k * ln2Lo;
        const D r = hi - lo;
        const D t = r * r;
        const D c = r - t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
        const D y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
        const B scale = ((B) s + 1023) << 52; // 2^k: the low bits of s are k
        return y * (D) scale;
    }

    /** log1p for arguments in 0..1. */
    template <typename D>
    ARDO_LANE D log1pLanes (const D& f) noexcept
    {
        constexpr double lp1 = 6.666666666666735130e-01, lp2 = 3.999999999940941908e-01,
                         lp3 = 2.857142874366239149e-01, lp4 = 2.222219843214978396e-01,
                         lp5 = 1.818357216161805012e-01, lp6 = 1.531383769920937332e-01,
                         lp7 = 1.479819860511658591e-01;
        // Below about sqrt(2) - 1 the argument is taken as it is; above, 1 + f is halved
        // into 0.707..1, the rounding of the sum kept as a correction c.
        const auto scaled = f >= 0x1.a827ap-2;
        const D u = 1.0 + f;
        const D k = select (scaled, splat<D> (1.0), D {});
        const D c = select (scaled, (f - (u - 1.0)) / u, D {});
        const D g = select (scaled, u * 0.5 - 1.0, f);

        const D hfsq = 0.5 * g * g;
        const D s = g / (2.0 + g);
        const D z = s * s;
        const D r = z * (lp1 + z * (lp2 + z * (lp3 + z * (lp4 + z * (lp5 + z * (lp6 + z * lp7))))));
        return k * ln2Hi - ((hfsq - (s * (hfsq + r) + (k * ln2Lo + c))) - g);
    }

    /** ln cosh z as lnCosh writes it: |z| + log1p(exp(-2|z|)) - ln 2, the tail from 20 on. */
    template <typename D>
    ARDO_LANE D lnCoshLanes (const D& z) noexcept
    {
        const D a = laneAbs (z);
        D e = -2.0 * a;
        e = select (e < -45.0, splat<D> (-45.0), e); // lanes in the tail; keeps exp in range
        const D full = a + log1pLanes (expLanes (e)) - ln2;
        return select (a >= lnCoshTailStart, a - ln2, full);
    }

    template <typename D, int S>
    ARDO_LANE D integralLanes (const D& x) noexcept
    {
        if constexpr (S == warm)
        {
            const double m = warmOffsetD;
            return (lnCoshLanes (x + warmBiasD) - m * x) / (1.0 - m * m);
        }
        else if constexpr (S == hard)
        {
            const double base = 0.5 * kneeStartD * kneeStartD;
            const double cubeDivisor = 3.0 * 1.4;
            const D a = laneAbs (x);
            const D below = a * a / 2.0;
            D t = a - kneeStartD;
            t = select (kneeWidthD < t, splat<D> (kneeWidthD), t);
            const D knee = base + kneeStartD * t + t * t / 2.0 - t * t * t / cubeDivisor;
            const D above = (a - ceilingD) + hardKnee (kneeWidthD);
            return select (a <= kneeStartD, below, select (a <= ceilingD, knee, above));
        }
        else
        {
            return lnCoshLanes (x);
        }
    }

    /** The plain Hard curve in float lanes, as curve<hard> computes it. */
    template <typename F>
    ARDO_LANE F hardCurveLanes (const F& x) noexcept
    {
        using B = decltype (x < x);
        const F a = (F) ((B) x & (B) splat<B> (0x7fffffff));
        const F s = a - kneeStart;
        const F knee = kneeStart + s - s * s / kneeDivisor;
        const F bent = select (x < 0.0f, -knee, knee);
        const F top = select (x >= 0.0f, splat<F> (1.0f), splat<F> (-1.0f));
        return select (a <= kneeStart, x, select (a >= ceiling, top, bent));
    }

    //==============================================================================
    template <typename D, int S, typename T>
    ARDO_LANE void integralsOf (const T* x, double* out, int n) noexcept
    {
        constexpr int width = Lanes<D>::count;
        int j = 0;
        for (; j + width <= n; j += width)
        {
            const D v = integralLanes<D, S> (load<D> (x + j));
            std::memcpy (out + j, &v, sizeof v);
        }
        if (j < n)
        {
            T rest[static_cast<size_t> (width)] {};
            double results[static_cast<size_t> (width)];
            std::memcpy (rest, x + j, sizeof (T) * static_cast<size_t> (n - j));
            const D v = integralLanes<D, S> (load<D> (rest));
            std::memcpy (results, &v, sizeof v);
            std::memcpy (out + j, results, sizeof (double) * static_cast<size_t> (n - j));
        }
    }

    template <int S>
    ARDO_LANE float quotientOrMidpoint (double x, double prev, double integral, double prevIntegral) noexcept
    {
        const double d = x - prev;
        if (std::abs (d) > adaaThreshold)
            return static_cast<float> ((integral - prevIntegral) / d);
        return midpoint<S> (x, prev);
    }

    template <typename D, int S>
    ARDO_LANE void adaaOf (const float* x, float* y, double* integrals, int n, double& prev, double& cache,
                           int& cacheShape) noexcept
    {
        using F = typename Lanes<D>::Float;
        constexpr int width = Lanes<D>::count;
        if (n <= 0)
            return;

        integralsOf<D, S> (x, integrals, n);
        const double prevIntegral = cacheShape == S ? cache : integralLanes<D, S> (splat<D> (prev))[0];
        const double first = prev;
        const double last = x[n - 1];

        // From the end backwards, so that y may overwrite x: each step reads x[j - 1]
        // to x[j + width - 1] and writes y from j on, above everything still to be read.
        int j = n - width;
        for (; j >= 1; j -= width)
        {
            const D now = load<D> (x + j);
            const D before = load<D> (x + j - 1);
            const D d = now - before;
            const D q = (load<D> (integrals + j) - load<D> (integrals + j - 1)) / d;
            const auto steep = laneAbs (d) > adaaThreshold; // not a number: midpoint
            F out = __builtin_convertvector (q, F);

            if constexpr (S == hard)
            {
                const F mid = __builtin_convertvector ((before + now) * 0.5, F);
                out = select (__builtin_convertvector (steep, decltype (mid < mid)), out, hardCurveLanes (mid));
            }
            else
            {
                for (int l = 0; l < width; ++l)
                    if (steep[l] == 0)
                        out[l] = midpoint<S> (now[l], before[l]);
            }
            std::memcpy (y + j, &out, sizeof out);
        }

        for (int i = j + width - 1; i >= 1; --i)
            y[i] = quotientOrMidpoint<S> (x[i], x[i - 1], integrals[i], integrals[i - 1]);
        y[0] = quotientOrMidpoint<S> (x[0], first, integrals[0], prevIntegral);

        prev = last;
        cache = integrals[n - 1];
        cacheShape = S;
    }

    template <typename D>
    ARDO_LANE void integralsFor (int shape, const float* x, double* out, int n) noexcept
    {
        switch (shape)
        {
            case warm: integralsOf<D, warm> (x, out, n); break;
            case hard: integralsOf<D, hard> (x, out, n); break;
            default: integralsOf<D, soft> (x, out, n); break;
        }
    }

    template <typename D>
    ARDO_LANE void integralsFor (int shape, const double* x, double* out, int n) noexcept
    {
        switch (shape)
        {
            case warm: integralsOf<D, warm> (x, out, n); break;
            case hard: integralsOf<D, hard> (x, out, n); break;
            default: integralsOf<D, soft> (x, out, n); break;
        }
    }

    template <typename D>
    ARDO_LANE void adaaFor (int shape, const float* x, float* y, double* integrals, int n, double& prev,
                            double& cache, int& cacheShape) noexcept
    {
        switch (shape)
        {
            case warm: adaaOf<D, warm> (x, y, integrals, n, prev, cache, cacheShape); break;
            case hard: adaaOf<D, hard> (x, y, integrals, n, prev, cache, cacheShape); break;
            default: adaaOf<D, soft> (x, y, integrals, n, prev, cache, cacheShape); break;
        }
    }

    //==============================================================================
    // The two instruction sets. The AVX2 functions are compiled for AVX2 alone (no
    // FMA: every multiply and add rounds on its own, as in the two-lane form).
#if defined(__x86_64__) || defined(__i386__)
    #define ARDO_AVX2 __attribute__ ((target ("avx2")))
    #define ARDO_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512vl")))
    constexpr bool avx2Built = true;
#else
    #define ARDO_AVX2
    #define ARDO_AVX512
    constexpr bool avx2Built = false;
#endif

    void integralsSse2 (int shape, const float* x, double* out, int n) noexcept { integralsFor<Double2> (shape, x, out, n); }
    void integralsSse2 (int shape, const double* x, double* out, int n) noexcept { integralsFor<Double2> (shape, x, out, n); }
    ARDO_AVX2 void integralsAvx2 (int shape, const float* x, double* out, int n) noexcept { integralsFor<Double4> (shape, x, out, n); }
    ARDO_AVX2 void integralsAvx2 (int shape, const double* x, double* out, int n) noexcept { integralsFor<Double4> (shape, x, out, n); }

    ARDO_AVX512 void integralsAvx512 (int shape, const float* x, double* out, int n) noexcept { integralsFor<Double8> (shape, x, out, n); }
    ARDO_AVX512 void integralsAvx512 (int shape, const double* x, double* out, int n) noexcept { integralsFor<Double8> (shape, x, out, n); }

    ARDO_AVX512 void adaaAvx512 (int shape, const float* x, float* y, double* integrals, int n, double& prev,
                                 double& cache, int& cacheShape) noexcept
    {
        adaaFor<Double8> (shape, x, y, integrals, n, prev, cache, cacheShape);
    }

    void adaaSse2 (int shape, const float* x, float* y, double* integrals, int n, double& prev, double& cache,
                   int& cacheShape) noexcept
    {
        adaaFor<Double2> (shape, x, y, integrals, n, prev, cache, cacheShape);
    }

    ARDO_AVX2 void adaaAvx2 (int shape, const float* x, float* y, double* integrals, int n, double& prev,
                             double& cache, int& cacheShape) noexcept
    {
        adaaFor<Double4> (shape, x, y, integrals, n, prev, cache, cacheShape);
    }

    LaneSet detectLaneSet() noexcept
    {
        if (avx2Built && family::detectAvx512())
            return LaneSet::avx512;
        if (avx2Built && family::detectAvx2())
            return LaneSet::avx2;
        return LaneSet::sse2;
    }

    /** Set while the library loads, before any engine exists. */
    const LaneSet processorLaneSet = detectLaneSet();
} // namespace

LaneSet bestLaneSet() noexcept
{
    return processorLaneSet;
}

void laneIntegrals (int shape, const float* x, double* out, int n, LaneSet lanes) noexcept
{
    if (lanes == LaneSet::avx512)
        integralsAvx512 (shape, x, out, n);
    else if (lanes == LaneSet::avx2)
        integralsAvx2 (shape, x, out, n);
    else
        integralsSse2 (shape, x, out, n);
}

void laneIntegrals (int shape, const double* x, double* out, int n, LaneSet lanes) noexcept
{
    if (lanes == LaneSet::avx512)
        integralsAvx512 (shape, x, out, n);
    else if (lanes == LaneSet::avx2)
        integralsAvx2 (shape, x, out, n);
    else
        integralsSse2 (shape, x, out, n);
}

double laneIntegral (int shape, double x) noexcept
{
    double out = 0.0;
    integralsSse2 (shape, &x, &out, 1);
    return out;
}

double laneExp (double x) noexcept
{
    return expLanes (splat<Double2> (x))[0];
}

double laneLog1p (double x) noexcept
{
    return log1pLanes (splat<Double2> (x))[0];
}

void adaaLanes (int shape, const float* x, float* y, double* integrals, int n, double& prev, double& cache,
                int& cacheShape, LaneSet lanes) noexcept
{
    if (lanes == LaneSet::avx512)
        adaaAvx512 (shape, x, y, integrals, n, prev, cache, cacheShape);
    else if (lanes == LaneSet::avx2)
        adaaAvx2 (shape, x, y, integrals, n, prev, cache, cacheShape);
    else
        adaaSse2 (shape, x, y, integrals, n, prev, cache, cacheShape);
}
} // namespace ardo::curves
