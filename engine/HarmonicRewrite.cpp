#include "engine/HarmonicRewrite.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The lane helpers pass 32- and 64-byte vectors by value; they are always inlined
// into the functions built for the instruction set, so no call with the baseline
// ABI ever carries one.
#if defined(__clang__)
    #pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace ardo::harmonics
{
namespace
{
    constexpr int numHarmonics = 5;
    constexpr float skipBelow = 1.0e-4f;
    constexpr float firstAmplitude = 0.01f;
    constexpr float lastPosition = 94.999f;

    /** 95 / ln 6400 (the table's points per neper), and 95 ln 2 / ln 6400
        (per octave, 7.5135305696) as 7.513671875 plus the rest. */
    constexpr float pointsPerNeper = 10.8397333f;
    constexpr float pointsPerOctaveHigh = 7.513671875f;
    constexpr float pointsPerOctaveLow = -1.41305354e-4f;

#define ARDO_LANE inline __attribute__ ((always_inline))

    //==============================================================================
    // Everything below is written once for a float and for vectors of 4, 8 and 16
    // floats (the compiler's vector types: every operation lane by lane, exactly the
    // IEEE operation written, as the build never fuses a multiply and an add), so a
    // lane computes bit for bit what the scalar form computes for its sample.
    using Float4 = float __attribute__ ((vector_size (16)));
    using Float8 = float __attribute__ ((vector_size (32)));
    using Float16 = float __attribute__ ((vector_size (64)));
    using Int4 = std::int32_t __attribute__ ((vector_size (16)));
    using Int8 = std::int32_t __attribute__ ((vector_size (32)));
    using Int16 = std::int32_t __attribute__ ((vector_size (64)));

    template <typename T>
    struct LaneInts;
    template <>
    struct LaneInts<float> { using Type = std::int32_t; };
    template <>
    struct LaneInts<Float4> { using Type = Int4; };
    template <>
    struct LaneInts<Float8> { using Type = Int8; };
    template <>
    struct LaneInts<Float16> { using Type = Int16; };

    template <typename T>
    using IntsOf = typename LaneInts<T>::Type;

    template <typename T>
    constexpr int laneCount = static_cast<int> (sizeof (T) / sizeof (float));

    template <typename T>
    ARDO_LANE T splat (float v) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return v;
        else
            return T {} + v;
    }

    template <typename T>
    ARDO_LANE T toFloats (IntsOf<T> i) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return static_cast<float> (i);
        else
            return __builtin_convertvector (i, T);
    }

    /** Toward zero, as a cast to int does. */
    template <typename T>
    ARDO_LANE IntsOf<T> toInts (T v) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return static_cast<std::int32_t> (v);
        else
            return __builtin_convertvector (v, IntsOf<T>);
    }

    /** std::min (a, b) and std::max (a, b), lane by lane: a unless b is the smaller
        (larger) one. For a float the compiler makes laneMax a single maxss, whose rule
        (its first operand where that is the larger, else its second) is the same; the
        envelopes' serial chains are one multiply and that. */
    template <typename T>
    ARDO_LANE T laneMin (T a, T b) noexcept { return b < a ? b : a; }
    template <typename T>
    ARDO_LANE T laneMax (T a, T b) noexcept { return a < b ? b : a; }

    /** A float vector's bits as integer lanes, and back. */
    template <typename T>
    ARDO_LANE IntsOf<T> bitsOf (T v) noexcept
    {
        IntsOf<T> bits;
        std::memcpy (&bits, &v, sizeof bits);
        return bits;
    }
    template <typename T>
    ARDO_LANE T floatsOf (IntsOf<T> bits) noexcept
    {
        T v;
        std::memcpy (&v, &bits, sizeof v);
        return v;
    }

    /** laneMax and laneMin for floats that are not NaN or -0, of which at most one is
        negative: their bits then order as signed integers do, so that with 8 or 16
        lanes this is one integer max or min (the float forms are a compare and a
        blend; the compiler may not make them maxps, which differs for NaN and -0). */
    template <typename T>
    ARDO_LANE T orderedMax (T a, T b) noexcept
    {
        if constexpr (laneCount<T> > 4)
            return floatsOf<T> (laneMax (bitsOf (a), bitsOf (b)));
        else
            return laneMax (a, b);
    }
    template <typename T>
    ARDO_LANE T orderedMin (T a, T b) noexcept
    {
        if constexpr (laneCount<T> > 4)
            return floatsOf<T> (laneMin (bitsOf (a), bitsOf (b)));
        else
            return laneMin (a, b);
    }

    template <typename T>
    ARDO_LANE T loadLanes (const float* p) noexcept
    {
        T v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    template <typename T>
    ARDO_LANE void storeLanes (float* p, T v) noexcept
    {
        std::memcpy (p, &v, sizeof v);
    }

    /** The Chebyshev polynomials T2..T6 of t (-1..1), by the three-term recurrence
        T(n+1) = 2t T(n) - T(n-1) from T1 = t and T2 = 2t^2 - 1: two operations each
        where the expanded forms take up to six, and no worse rounded (the recurrence
        is stable on -1..1, where the expanded T6 = 32t^6 - 48t^4 + 18t^2 - 1 cancels
        terms up to 48 times its size). */
    template <typename T>
    ARDO_LANE void chebyshev (T t, T (&out)[numHarmonics]) noexcept
    {
        const T twoT = t + t;
        out[0] = twoT * t - 1.0f;
        out[1] = twoT * out[0] - t;
        for (int i = 2; i < numHarmonics; ++i)
            out[i] = twoT * out[i - 1] - out[i - 2];
    }

    /** The table position of an envelope value, before it is limited: see
        tablePosition(). */
    template <typename T>
    ARDO_LANE T unlimitedPosition (T h) noexcept
    {
        // v = h / 0.01, worked out as 100 h (no division; the float nearest 0.01 is
        // 2.2e-8 of it low, which moves the position by 2.4e-7 of a point).
        // v = 2^e * m with m in [sqrt 1/2, sqrt 2): adding the distance from 1 to
        // sqrt 1/2 to the bits carries into the exponent exactly when the mantissa is
        // sqrt 2 or more, and the mantissa field then moves down one octave. (v >= 1
        // is a positive finite float.)
        constexpr std::int32_t one = 0x3f800000, rootHalf = 0x3f3504f3;
        IntsOf<T> bits = bitsOf (h * 100.0f);
        bits += one - rootHalf;
        const T e = toFloats<T> ((bits >> 23) - 127);
        const T m = floatsOf<T> ((bits & 0x007fffff) + rootHalf);

        // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: the series
        // 2 (s + s^3/3 + s^5/5 + s^7/7 + s^9/9) leaves out less than 2 s^11 / 11,
        // 7e-10. m - 1 is exact.
        const T f = m - 1.0f;
        const T s = f / (2.0f + f);
        const T z = s * s;
        const T twoS = s + s;
        const T lnM = twoS + twoS * (z * (1.0f / 3.0f + z * (1.0f / 5.0f + z * (1.0f / 7.0f + z * (1.0f / 9.0f)))));

        // p = (e ln 2 + ln m) * 95 / ln 6400. The points per octave are split in a
        // part whose product with e is exact (12 significant bits) and the rest,
        // so that the sum is rounded once where it is large.
        return e * pointsPerOctaveHigh + (e * pointsPerOctaveLow + lnM * pointsPerNeper);
    }

    /** The position limited to the table; std::max (0, std::min (last, p)) limits
        exactly as jlimit does for these finite values, without branches. */
    template <typename T>
    ARDO_LANE T limitedPosition (T h) noexcept
    {
        return orderedMax (splat<T> (0.0f), orderedMin (splat<T> (lastPosition), unlimitedPosition (h)));
    }

    template <typename T>
    ARDO_LANE T laneAbs (T v) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
        {
            return std::abs (v);
        }
        else
        {
            return floatsOf<T> (bitsOf (v) & 0x7fffffff);
        }
    }

    /** v with its lanes moved up by `by` places, zeros shifted in at the bottom. */
    template <int by, typename T, int... lane>
    ARDO_LANE T shiftedUp (T v, std::integer_sequence<int, lane...>) noexcept
    {
        return __builtin_shufflevector (T {}, v, (lane < by ? lane : laneCount<T> + lane - by)...);
    }

    /** The running max of a vector's lanes from the bottom up (all >= +0): lane l
        becomes the largest of lanes 0..l. Exact, in any order. */
    template <typename T>
    ARDO_LANE T runningMax (T v) noexcept
    {
        constexpr auto lanes = std::make_integer_sequence<int, laneCount<T>> {};
        v = orderedMax (v, shiftedUp<1> (v, lanes));
        v = orderedMax (v, shiftedUp<2> (v, lanes));
        if constexpr (laneCount<T> > 4)
            v = orderedMax (v, shiftedUp<4> (v, lanes));
        if constexpr (laneCount<T> > 8)
            v = orderedMax (v, shiftedUp<8> (v, lanes));
        return v;
    }

    /** EnvelopeSegments::follow() over a whole segment in lanes: the same values. */
    template <typename T>
    ARDO_LANE double followSegment (const EnvelopeSegments& powers, const float* x, float* env, double carried) noexcept
    {
        constexpr int lanes = laneCount<T>;
        const T start = splat<T> (static_cast<float> (carried));
        T before = splat<T> (0.0f);
        T risen {};
        for (int v = 0; v < EnvelopeSegments::length; v += lanes)
        {
            const T magnitude = laneAbs (loadLanes<T> (x + v));
            const T rising = orderedMax (before, runningMax (magnitude * loadLanes<T> (powers.rise + v)));
            before = splat<T> (rising[lanes - 1]);
            risen = orderedMax (rising * loadLanes<T> (powers.decay + v), magnitude);
            storeLanes (env + v, orderedMax (start * loadLanes<T> (powers.decayedFloat + v), risen));
        }
        return laneMax (carried * powers.decayed[EnvelopeSegments::length - 1], static_cast<double> (risen[lanes - 1]));
    }

    template <typename I>
    struct HalfOf;
    template <>
    struct HalfOf<Int8> { using Type = Int4; };
    template <>
    struct HalfOf<Int16> { using Type = Int8; };

    /** Whether every lane of an integer vector is 0: the halves folded together until
        two 64-bit words are left (taken lane by lane, the test costs more than the
        group's arithmetic). */
    template <typename I>
    ARDO_LANE bool allZero (I v) noexcept
    {
        if constexpr (sizeof (I) > 16)
        {
            using Half = typename HalfOf<I>::Type;
            Half low, high;
            std::memcpy (&low, &v, sizeof low);
            std::memcpy (&high, reinterpret_cast<const char*> (&v) + sizeof low, sizeof high);
            return allZero (low | high);
        }
        else
        {
            std::uint64_t low, high;
            std::memcpy (&low, &v, sizeof low);
            std::memcpy (&high, reinterpret_cast<const char*> (&v) + sizeof low, sizeof high);
            return (low | high) == 0;
        }
    }

    /** The values each harmonic's term needs for a group of lanes: the enable value
        (0 where it is below 1e-4, which leaves that term at +-0, and the sum, never
        -0 as it starts at +0, as skipping the harmonic would) and the polarity times
        the level. */
    template <typename T>
    struct Terms
    {
        T weight[numHarmonics], signedLevel[numHarmonics];
    };

    template <typename T>
    ARDO_LANE T weightOf (T enable) noexcept
    {
        return enable < splat<T> (skipBelow) ? splat<T> (0.0f) : enable;
    }

    /** What one table row makes of each harmonic's term for a group of lanes: the
        term is (alpha + beta f) T_n, with alpha = w (s L u - N) at the row's point and
        beta = w (s L du - dN) per unit of position (u and N the row's fundamental and
        order-n entries, du and dN their slopes to the next point), which is
        w (s L u(f) - N(f)) T_n with u and N interpolated linearly. */
    template <typename T>
    struct RowTerms
    {
        T alpha[numHarmonics], beta[numHarmonics];
    };

    /** alpha (from the row's values) or beta (from its slopes) of one term: the
        weight times (the signed level times the fundamental's entry, less the
        order's own). */
    template <typename T>
    ARDO_LANE T rowPart (T weight, T signedLevel, T fundamental, T own) noexcept
    {
        return weight * (signedLevel * fundamental - own);
    }

    template <typename T>
    ARDO_LANE void rowTermsOf (const HarmonicTables& tables, int shape, int point, const Terms<T>& terms,
                               RowTerms<T>& out) noexcept
    {
        const float* value = tables.row (shape, point);
        const float* slope = tables.slope (shape, point);
        for (int i = 0; i < numHarmonics; ++i)
        {
            out.alpha[i] = rowPart (terms.weight[i], terms.signedLevel[i], splat<T> (value[0]), splat<T> (value[i + 1]));
            out.beta[i] = rowPart (terms.weight[i], terms.signedLevel[i], splat<T> (slope[0]), splat<T> (slope[i + 1]));
        }
    }

    /** The row terms of the rows used lately, while the weights and levels hold
        still (the envelope moves slowly, so a row serves many groups in a row): a
        slot for each point modulo the slots, so that any run of that many
        neighbouring rows is held at once and a lookup is one compare. */
    template <typename T>
    struct RowCache
    {
        static constexpr int slots = 4;

        const RowTerms<T>& get (const HarmonicTables& tables, int shape, int point, const Terms<T>& terms) noexcept
        {
            const int slot = point & (slots - 1);
            if (points[slot] != point)
            {
                points[slot] = point;
                rowTermsOf (tables, shape, point, terms, rows[slot]);
            }
            return rows[slot];
        }

        RowTerms<T> rows[slots];
        int points[slots] { -1, -1, -1, -1 };
    };

    /** The smallest and largest lane of an integer vector: the halves folded
        together down to one lane. */
    template <typename I>
    ARDO_LANE std::pair<std::int32_t, std::int32_t> laneRange (I low, I high) noexcept
    {
        if constexpr (sizeof (I) > 4 * sizeof (std::int32_t))
        {
            using Half = typename HalfOf<I>::Type;
            Half lowHalves[2], highHalves[2];
            std::memcpy (lowHalves, &low, sizeof low);
            std::memcpy (highHalves, &high, sizeof high);
            return laneRange (laneMin (lowHalves[0], lowHalves[1]), laneMax (highHalves[0], highHalves[1]));
        }
        else
        {
            return { std::min ({ low[0], low[1], low[2], low[3] }), std::max ({ high[0], high[1], high[2], high[3] }) };
        }
    }

    /** What the rewrite adds to a group of lanes of one channel: correctionAt() for
        each, in the same order of operations, from the lanes' table positions p and
        their ratios x / h limited to -1..1. With steady terms the rows' terms come
        from the cache; otherwise they are worked out for these lanes. */
    template <typename T>
    ARDO_LANE T correctionLanes (const HarmonicTables& tables, int shape, T p, T ratio, const Terms<T>& terms,
                                 RowCache<T>* cache) noexcept
    {
        const IntsOf<T> q = toInts (p);
        const T f = p - toFloats<T> (q);

        // The amplitude moves slowly, so the lanes nearly always lie in one interval,
        // and otherwise in a few next to each other (a rise of a few dB within the
        // group): the terms of each row are then made once for all lanes, and each
        // lane takes its own row's.
        RowTerms<T> own, other;
        const auto termsOf = [&] (int point, RowTerms<T>& scratch) -> const RowTerms<T>&
        {
            if (cache != nullptr)
                return cache->get (tables, shape, point, terms);
            rowTermsOf (tables, shape, point, terms, scratch);
            return scratch;
        };
        const RowTerms<T>* row = &own;
        if (allZero (q - (IntsOf<T> {} + q[0])))
        {
            row = &termsOf (q[0], own);
        }
        else if (const auto [lowest, highest] = laneRange (q, q); highest - lowest < RowCache<T>::slots)
        {
            // At most as many rows as the cache holds, so none of them evicts another.
            own = termsOf (lowest, own);
            for (int point = lowest + 1; point <= highest; ++point)
            {
                const RowTerms<T>& next = termsOf (point, other);
                const IntsOf<T> here = q == point;
                for (int i = 0; i < numHarmonics; ++i)
                {
                    own.alpha[i] = here != 0 ? next.alpha[i] : own.alpha[i];
                    own.beta[i] = here != 0 ? next.beta[i] : own.beta[i];
                }
            }
        }
        else
        {
            for (int l = 0; l < laneCount<T>; ++l)
            {
                const float* value = tables.row (shape, q[l]);
                const float* slope = tables.slope (shape, q[l]);
                for (int i = 0; i < numHarmonics; ++i)
                {
                    const float w = terms.weight[i][l], level = terms.signedLevel[i][l];
                    own.alpha[i][l] = rowPart (w, level, value[0], value[i + 1]);
                    own.beta[i][l] = rowPart (w, level, slope[0], slope[i + 1]);
                }
            }
        }

        T cheb[numHarmonics];
        chebyshev (ratio, cheb);

        T sum = splat<T> (0.0f);
        for (int i = 0; i < numHarmonics; ++i)
            sum += (row->alpha[i] + row->beta[i] * f) * cheb[i];
        return sum;
    }

    /** The terms of lanes j .. j + lanes - 1 at the curve's rate, from the host-rate
        ramps (lane l belongs to host sample (j + l) >> shift). */
    template <typename T>
    ARDO_LANE void gatherTerms (const Block& b, const float* sign, int j, Terms<T>& terms) noexcept
    {
        for (int i = 0; i < numHarmonics; ++i)
        {
            T enable {}, level {};
            if (b.shift == 0)
            {
                enable = loadLanes<T> (b.enable[i] + j);
                level = loadLanes<T> (b.level[i] + j);
            }
            else
            {
                for (int l = 0; l < laneCount<T>; ++l)
                {
                    enable[l] = b.enable[i][(j + l) >> b.shift];
                    level[l] = b.level[i][(j + l) >> b.shift];
                }
            }
            terms.weight[i] = weightOf (enable);
            terms.signedLevel[i] = splat<T> (sign[i]) * level;
        }
    }

    /** The rewrite over a block, in chunks of both channels and three passes over
        each: the envelopes (a segment of 16 samples at a time, so that only one
        short chain per segment is serial), then the table positions and ratios,
        then the corrections (independent vector work from one group of lanes to
        the next, so that the processor overlaps many groups). The samples after
        the last whole segment go one at a time through correction(). */
    template <typename T>
    ARDO_LANE void rewriteLanes (const Block& b) noexcept
    {
        constexpr int lanes = laneCount<T>;
        constexpr int segment = EnvelopeSegments::length;
        const auto& tables = HarmonicTables::get();
        const int n = b.numSamples;
        const float* sign = tables.polarity (b.shape);
        const float* xs[2] { b.input, b.input + n };
        float* const* outs = b.output;
        const EnvelopeSegments& powers = *b.segments;
        double env[2] { b.envelope[0], b.envelope[1] };

        Terms<T> steady;
        RowCache<T> rows[2]; // a channel each
        if (b.steadyRamps)
        {
            // Every ramp holds its first value through the block.
            for (int i = 0; i < numHarmonics; ++i)
            {
                steady.weight[i] = weightOf (splat<T> (b.enable[i][0]));
                steady.signedLevel[i] = splat<T> (sign[i]) * splat<T> (b.level[i][0]);
            }
        }

        // 1.5 KB of the stack; the chunk is a multiple of the segment.
        constexpr int chunk = 64;
        alignas (64) float envelopes[2][chunk], positions[2][chunk], ratios[2][chunk];

        const int whole = n - n % segment;
        for (int start = 0; start < whole; start += chunk)
        {
            const int length = std::min (chunk, whole - start);
            for (int j = 0; j < length; j += segment)
                for (int c = 0; c < 2; ++c)
                    env[c] = followSegment<T> (powers, xs[c] + start + j, envelopes[c] + j, env[c]);

            for (int j = 0; j < length; j += lanes)
            {
                for (int c = 0; c < 2; ++c)
                {
                    // The envelope floored at the table's first point.
                    const T h = orderedMax (splat<T> (firstAmplitude), loadLanes<T> (envelopes[c] + j));
                    const T x = loadLanes<T> (xs[c] + start + j);
                    storeLanes (positions[c] + j, limitedPosition (h));
                    // The envelope is never below |x|, so neither is h, and x / h lies in
                    // -1..1 without a limit (the one-sample form's limit leaves it as it is).
                    storeLanes (ratios[c] + j, x / h);
                }
            }

            for (int j = 0; j < length; j += lanes)
            {
                Terms<T> gathered;
                if (! b.steadyRamps)
                    gatherTerms (b, sign, start + j, gathered);
                const Terms<T>& terms = b.steadyRamps ? steady : gathered;
                for (int c = 0; c < 2; ++c)
                {
                    float* out = outs[c] + start + j;
                    const T correction = correctionLanes (tables, b.shape, loadLanes<T> (positions[c] + j),
                                                          loadLanes<T> (ratios[c] + j), terms,
                                                          b.steadyRamps ? &rows[c] : nullptr);
                    storeLanes (out, loadLanes<T> (out) + correction);
                }
            }
        }

        // The samples after the last whole segment, one at a time.
        if (whole < n)
        {
            for (int c = 0; c < 2; ++c)
                env[c] = powers.follow (xs[c] + whole, envelopes[c], n - whole, env[c]);
            for (int j = whole; j < n; ++j)
            {
                const int k = b.steadyRamps ? 0 : j >> b.shift;
                float weight[numHarmonics], level[numHarmonics];
                for (int i = 0; i < numHarmonics; ++i)
                {
                    weight[i] = b.enable[i][k];
                    level[i] = b.level[i][k];
                }
                for (int c = 0; c < 2; ++c)
                    outs[c][j] += correction (tables, b.shape, xs[c][j],
                                              laneMax (firstAmplitude, envelopes[c][j - whole]), weight, level);
            }
        }
        // The value each channel carries on, rounded to the float the engine keeps.
        b.envelope[0] = static_cast<float> (env[0]);
        b.envelope[1] = static_cast<float> (env[1]);
    }

#undef ARDO_LANE

#if defined(__x86_64__) || defined(__i386__)
    __attribute__ ((target ("avx2"))) void rewriteAvx2 (const Block& b) noexcept { rewriteLanes<Float8> (b); }
    __attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void rewriteAvx512 (const Block& b) noexcept
    {
        rewriteLanes<Float16> (b);
    }
#endif
    void rewriteSse2 (const Block& b) noexcept { rewriteLanes<Float4> (b); }
} // namespace

EnvelopeSegments::EnvelopeSegments (float release) noexcept
{
    double power = 1.0;
    for (int i = 0; i < length; ++i)
    {
        decay[i] = static_cast<float> (power);
        rise[i] = static_cast<float> (1.0 / power);
        power *= static_cast<double> (release);
        decayed[i] = power;
        decayedFloat[i] = static_cast<float> (power);
    }
}

double EnvelopeSegments::follow (const float* x, float* env, int count, double carried) const noexcept
{
    const auto start = static_cast<float> (carried);
    float rising = 0.0f, risen = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float magnitude = std::abs (x[i]);
        rising = laneMax (rising, magnitude * rise[i]);
        risen = laneMax (rising * decay[i], magnitude);
        env[i] = laneMax (start * decayedFloat[i], risen);
    }
    return laneMax (carried * decayed[count - 1], static_cast<double> (risen));
}

float tablePosition (float h) noexcept
{
    return juce::jlimit (0.0f, lastPosition, unlimitedPosition (h));
}

float correction (const HarmonicTables& tables, int shape, float x, float h, const float* weight,
                  const float* level) noexcept
{
    return correctionAt (tables, shape, x, h, tablePosition (h), weight, level);
}

float correctionAt (const HarmonicTables& tables, int shape, float x, float h, float p, const float* weight,
                    const float* level) noexcept
{
    const int q = static_cast<int> (p);
    const float f = p - static_cast<float> (q);
    const float* value = tables.row (shape, q);
    const float* slope = tables.slope (shape, q);
    const float* sign = tables.polarity (shape);

    float cheb[numHarmonics];
    chebyshev (juce::jlimit (-1.0f, 1.0f, x / h), cheb);

    // w (s L u - N) T_n with u and N interpolated linearly between the row's point
    // and the next: the row's part and the slope's part apart, weighted by f.
    float sum = 0.0f;
    for (size_t i = 0; i < numHarmonics; ++i)
    {
        const float w = weight[i];
        if (w < skipBelow)
            continue;
        const float signedLevel = sign[i] * level[i];
        const float alpha = rowPart (w, signedLevel, value[0], value[i + 1]);
        const float beta = rowPart (w, signedLevel, slope[0], slope[i + 1]);
        sum += (alpha + beta * f) * cheb[i];
    }
    return sum;
}

void rewrite (const Block& b, curves::LaneSet lanes) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (lanes == curves::LaneSet::avx512)
    {
        rewriteAvx512 (b);
        return;
    }
    if (lanes == curves::LaneSet::avx2)
    {
        rewriteAvx2 (b);
        return;
    }
#endif
    juce::ignoreUnused (lanes);
    rewriteSse2 (b);
}

void rewrite (const Block& b) noexcept
{
    // The curve step's lane set was chosen for this processor when the library loaded.
    rewrite (b, curves::bestLaneSet());
}
} // namespace ardo::harmonics
