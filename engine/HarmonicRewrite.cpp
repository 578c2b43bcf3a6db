#include "engine/HarmonicRewrite.h"

#include "engine/CurveLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

    /** The Chebyshev polynomials T2..T6 of t. */
    template <typename T>
    void chebyshev (T t, T (&out)[numHarmonics]) noexcept
    {
        const T t2 = t * t;
        const T t4 = t2 * t2;
        out[0] = t2 * 2.0f - 1.0f;
        out[1] = t * (t2 * 4.0f - 3.0f);
        out[2] = t2 * 8.0f * (t2 - 1.0f) + 1.0f;
        out[3] = t * (t4 * 16.0f - t2 * 20.0f + 5.0f);
        out[4] = t2 * (t4 * 32.0f - t2 * 48.0f + 18.0f) - 1.0f;
    }

    /** The table position of an envelope value, before it is limited: see
        tablePosition(). Written out here so that the loop of rewrite() runs it in
        SIMD lanes. */
    inline float unlimitedPosition (float h) noexcept
    {
        // v = h / 0.01, worked out as 100 h (no division; the float nearest 0.01 is
        // 2.2e-8 of it low, which moves the position by 2.4e-7 of a point).
        // v = 2^e * m with m in [sqrt 1/2, sqrt 2): adding the distance from 1 to
        // sqrt 1/2 to the bits carries into the exponent exactly when the mantissa is
        // sqrt 2 or more, and the mantissa field then moves down one octave. (v >= 1
        // is a positive finite float.)
        constexpr std::uint32_t one = 0x3f800000u, rootHalf = 0x3f3504f3u;
        const float v = h * 100.0f;
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        bits += one - rootHalf;
        const auto e = static_cast<float> (static_cast<std::int32_t> (bits >> 23) - 127);
        bits = (bits & 0x007fffffu) + rootHalf;
        float m;
        std::memcpy (&m, &bits, sizeof m);

        // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: the series
        // 2 (s + s^3/3 + s^5/5 + s^7/7 + s^9/9) leaves out less than 2 s^11 / 11,
        // 7e-10. m - 1 is exact.
        const float f = m - 1.0f;
        const float s = f / (2.0f + f);
        const float z = s * s;
        const float twoS = s + s;
        const float lnM = twoS + twoS * (z * (1.0f / 3.0f + z * (1.0f / 5.0f + z * (1.0f / 7.0f + z * (1.0f / 9.0f)))));

        // p = (e ln 2 + ln m) * 95 / ln 6400. The points per octave are split in a
        // part whose product with e is exact (12 significant bits) and the rest,
        // so that the sum is rounded once where it is large.
        return e * pointsPerOctaveHigh + (e * pointsPerOctaveLow + lnM * pointsPerNeper);
    }

    using Lanes = juce::dsp::SIMDRegister<float>;
    constexpr size_t numLanes = Lanes::size();

    Lanes loadLanes (const float* p) noexcept
    {
        alignas (32) float tmp[numLanes];
        std::memcpy (tmp, p, sizeof (tmp));
        return Lanes::fromRawArray (tmp);
    }

    void storeLanes (float* p, Lanes v) noexcept
    {
        alignas (32) float tmp[numLanes];
        v.copyToRawArray (tmp);
        std::memcpy (p, tmp, sizeof (tmp));
    }

    /** Where rewrite() keeps its per-sample and per-host-sample values. */
    struct Scratch
    {
        float* amplitude;          ///< envelope h, both channels (2n)
        float* position;           ///< table position p, both channels (2n)
        float* ratio;              ///< x / h limited to -1..1, both channels (2n)
        float* weight[numHarmonics]; ///< enable values of each host sample, 0 below 1e-4
        float* active;             ///< 1 where a host sample has any weight, else 0
    };

    /** The entries of one interval of the table (values and steps of the
        coefficients at its lower point) and the shape's polarities. */
    struct Row
    {
        float value[HarmonicTables::numCoefficients], slope[HarmonicTables::numCoefficients];
        float sign[numHarmonics];
    };

    /** The correction of samples [begin, end) of one channel at the host rate, whose
        table positions all lie in the interval of the given row (whole: its lower
        point): with the same entries for all of them the loop gathers nothing and
        runs in SIMD lanes. Per sample it works out what correction() does, in the
        same order; a weight below 1e-4 counts as 0, which leaves that harmonic's
        term at +-0 and the sum (never -0, as it starts at +0) as skipping it would.
        Steady: every ramp holds its first value through the block, so it is read
        once and what depends on it alone is worked out before the loop. */
    template <bool Steady>
    void rewriteRun (const Row& row, float whole, const float* __restrict ps, const float* __restrict ts,
                     const float* __restrict w0, const float* __restrict w1, const float* __restrict w2,
                     const float* __restrict w3, const float* __restrict w4, const float* __restrict l0,
                     const float* __restrict l1, const float* __restrict l2, const float* __restrict l3,
                     const float* __restrict l4, float* __restrict out, int begin, int end) noexcept
    {
        // Every entry in a register of its own, and one pointer per ramp marked as
        // not aliasing: the compiler then vectorises the loop without run-time checks.
        const float v0 = row.value[0], v1 = row.value[1], v2 = row.value[2], v3 = row.value[3];
        const float v4 = row.value[4], v5 = row.value[5];
        const float s0 = row.slope[0], s1 = row.slope[1], s2 = row.slope[2], s3 = row.slope[3];
        const float s4 = row.slope[4], s5 = row.slope[5];
        const float g0 = row.sign[0], g1 = row.sign[1], g2 = row.sign[2], g3 = row.sign[3], g4 = row.sign[4];

        for (int j = begin; j < end; ++j)
        {
            const float f = ps[j] - whole;
            const float u = v0 + s0 * f;
            float cheb[numHarmonics];
            chebyshev (ts[j], cheb);

            // Loaded unconditionally, then selected, so that the loop has no branch.
            const int k = Steady ? 0 : j;
            const float a0 = w0[k], a1 = w1[k], a2 = w2[k], a3 = w3[k], a4 = w4[k];
            const float e0 = a0 < skipBelow ? 0.0f : a0;
            const float e1 = a1 < skipBelow ? 0.0f : a1;
            const float e2 = a2 < skipBelow ? 0.0f : a2;
            const float e3 = a3 < skipBelow ? 0.0f : a3;
            const float e4 = a4 < skipBelow ? 0.0f : a4;

            float sum = 0.0f;
            sum += e0 * (g0 * l0[k] * u - (v1 + s1 * f)) * cheb[0];
            sum += e1 * (g1 * l1[k] * u - (v2 + s2 * f)) * cheb[1];
            sum += e2 * (g2 * l2[k] * u - (v3 + s3 * f)) * cheb[2];
            sum += e3 * (g3 * l3[k] * u - (v4 + s4 * f)) * cheb[3];
            sum += e4 * (g4 * l4[k] * u - (v5 + s5 * f)) * cheb[4];
            out[j] += sum;
        }
    }

    /** One channel's samples at the host rate (live mode), from the positions and
        ratios rewrite() left in the scratch: in runs of samples whose envelope stays
        within one interval of the table (it moves slowly, so runs are long). */
    void rewriteChannelAtHostRate (const HarmonicTables& tables, const Block& b, const Scratch& sc, int channel) noexcept
    {
        const int n = b.numSamples;
        const int offset = channel * n;
        const float* ps = sc.position + offset;
        const float* ts = sc.ratio + offset;
        const float* const* w = b.enable;
        const float* const* l = b.level;
        float* out = b.output[channel];

        for (int j = 0; j < n;)
        {
            const int q = static_cast<int> (ps[j]);
            int end = j + 1;
            while (end < n && static_cast<int> (ps[end]) == q)
                ++end;

            Row row;
            std::memcpy (row.value, tables.row (b.shape, q), sizeof (row.value));
            std::memcpy (row.slope, tables.slope (b.shape, q), sizeof (row.slope));
            std::memcpy (row.sign, tables.polarity (b.shape), sizeof (row.sign));
            const auto kernel = b.steadyRamps ? rewriteRun<true> : rewriteRun<false>;
            kernel (row, static_cast<float> (q), ps, ts, w[0], w[1], w[2], w[3], w[4], l[0], l[1], l[2], l[3], l[4], out,
                    j, end);
            j = end;
        }
    }

    /** One channel's samples at the oversampled rate, from the values rewrite() left
        in the scratch, a group of lanes at a time. OneHostSample: every group of
        lanes lies within one host sample. */
    template <bool OneHostSample>
    void rewriteChannel (const HarmonicTables& tables, const Block& b, const Scratch& sc, int channel) noexcept
    {
        const int n = b.numSamples;
        const int offset = channel * n;
        float* out = b.output[channel];
        const float* xs = b.input + offset;
        const float* hs = sc.amplitude + offset;
        const float* ps = sc.position + offset;
        const float* ts = sc.ratio + offset;
        const int lanes = static_cast<int> (numLanes);
        const int shift = b.shift;
        Lanes polarity[numHarmonics];
        for (size_t i = 0; i < numHarmonics; ++i)
            polarity[i] = Lanes::expand (tables.polarity (b.shape)[i]);
        int j = 0;

        for (; j + lanes <= n; j += lanes)
        {
            // Ramp values of each lane's host sample. A weight below 1e-4 is 0
            // already: that harmonic's term is then +-0, which leaves the sum (never
            // -0, as it starts at +0) as skipping the harmonic would.
            Lanes weight[numHarmonics], level[numHarmonics];
            bool anyActive = false;
            if constexpr (OneHostSample)
            {
                const int k = j >> shift;
                anyActive = sc.active[k] > 0.0f;
                for (size_t i = 0; i < numHarmonics; ++i)
                {
                    weight[i] = Lanes::expand (sc.weight[i][k]);
                    level[i] = Lanes::expand (b.level[i][k]);
                }
            }
            else
            {
                for (int l = 0; l < lanes; ++l)
                    anyActive = anyActive || sc.active[(j + l) >> shift] > 0.0f;
                for (size_t i = 0; i < numHarmonics; ++i)
                {
                    for (size_t l = 0; l < numLanes; ++l)
                    {
                        weight[i][l] = sc.weight[i][(j + static_cast<int> (l)) >> shift];
                        level[i][l] = b.level[i][(j + static_cast<int> (l)) >> shift];
                    }
                }
            }

            if (! anyActive)
            {
                // Every harmonic skipped: the correction is +0, added all the same.
                for (int l = 0; l < lanes; ++l)
                    out[j + l] += 0.0f;
                continue;
            }

            // Table entries q and q + 1 interpolated with weight f: coef[0] is the
            // curve's fundamental, coef[n - 1] its own order-n component. The
            // amplitude moves slowly, so the lanes nearly always share one interval;
            // its entries are then read once for all of them.
            const Lanes p = loadLanes (ps + j);
            const Lanes whole = Lanes::truncate (p);
            const Lanes f = p - whole;
            Lanes coef[HarmonicTables::numCoefficients];
            if (whole == whole[0])
            {
                const int q = static_cast<int> (ps[j]);
                const float* value = tables.row (b.shape, q);
                const float* slope = tables.slope (b.shape, q);
                for (size_t i = 0; i < HarmonicTables::numCoefficients; ++i)
                    coef[i] = Lanes::expand (value[i]) + Lanes::expand (slope[i]) * f;
            }
            else
            {
                for (size_t l = 0; l < numLanes; ++l)
                {
                    const int q = static_cast<int> (ps[j + static_cast<int> (l)]);
                    const float* value = tables.row (b.shape, q);
                    const float* slope = tables.slope (b.shape, q);
                    for (size_t i = 0; i < HarmonicTables::numCoefficients; ++i)
                        coef[i][l] = value[i] + slope[i] * f[l];
                }
            }

            Lanes cheb[numHarmonics];
            chebyshev (loadLanes (ts + j), cheb);

            Lanes sum = Lanes::expand (0.0f);
            for (size_t i = 0; i < numHarmonics; ++i)
                sum += weight[i] * (polarity[i] * level[i] * coef[0] - coef[i + 1]) * cheb[i];
            storeLanes (out + j, loadLanes (out + j) + sum);
        }

        // The samples left over, one at a time.
        for (; j < n; ++j)
        {
            const int k = j >> b.shift;
            float weight[numHarmonics], level[numHarmonics];
            for (size_t i = 0; i < numHarmonics; ++i)
            {
                weight[i] = b.enable[i][k];
                level[i] = b.level[i][k];
            }
            out[j] += correction (tables, b.shape, xs[j], hs[j], weight, level);
        }
    }
} // namespace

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
    const float u = value[0] + slope[0] * f;

    float cheb[numHarmonics];
    chebyshev (juce::jlimit (-1.0f, 1.0f, x / h), cheb);

    float sum = 0.0f;
    for (size_t i = 0; i < numHarmonics; ++i)
    {
        const float w = weight[i];
        if (w < skipBelow)
            continue;
        const float own = value[i + 1] + slope[i + 1] * f;
        sum += w * (sign[i] * level[i] * u - own) * cheb[i];
    }
    return sum;
}

namespace
{
    // The rewrite's own loops are built twice, for the baseline and for AVX2 (the
    // three-operand forms save moves); which one runs is decided once when the
    // library loads. Neither fuses a multiply and an add, so both give the same samples.
    inline __attribute__ ((always_inline)) void rewriteBlock (const Block& b) noexcept
    {
        const auto& tables = HarmonicTables::get();
        const int n = b.numSamples;
        const int total = 2 * n;
        const int hostSamples = n >> b.shift;
        const float* xs = b.input;

        Scratch sc;
        sc.amplitude = b.scratch;
        sc.position = b.scratch + total;
        sc.ratio = b.scratch + 2 * total;
        for (size_t i = 0; i < numHarmonics; ++i)
            sc.weight[i] = b.scratch + 3 * total + static_cast<int> (i) * hostSamples;
        sc.active = b.scratch + 3 * total + static_cast<int> (numHarmonics) * hostSamples;
        float* hs = sc.amplitude;
        float* ps = sc.position;
        float* ts = sc.ratio;

        // Peak envelopes, floored at the table's first point (both channels in one
        // loop, so that their two serial chains overlap).
        float env0 = b.envelope[0], env1 = b.envelope[1];
        for (int j = 0; j < n; ++j)
        {
            env0 = std::max (std::abs (xs[j]), env0 * b.release);
            env1 = std::max (std::abs (xs[n + j]), env1 * b.release);
            hs[j] = std::max (firstAmplitude, env0);
            hs[n + j] = std::max (firstAmplitude, env1);
        }
        b.envelope[0] = env0;
        b.envelope[1] = env1;

        // Table positions and ratios x / h, as correction() works them out, in SIMD
        // lanes; std::max (lo, std::min (hi, v)) limits exactly as jlimit does for
        // these finite values, without branches.
        for (int j = 0; j < total; ++j)
            ps[j] = std::max (0.0f, std::min (lastPosition, unlimitedPosition (hs[j])));
        for (int j = 0; j < total; ++j)
            ts[j] = std::max (-1.0f, std::min (1.0f, xs[j] / hs[j]));

        if (b.shift == 0)
        {
            for (int c = 0; c < 2; ++c)
                rewriteChannelAtHostRate (tables, b, sc, c);
            return;
        }

        // The weights of each host sample, for both channels.
        for (int k = 0; k < hostSamples; ++k)
        {
            bool any = false;
            for (size_t i = 0; i < numHarmonics; ++i)
            {
                const float w = b.enable[i][k];
                sc.weight[i][k] = w < skipBelow ? 0.0f : w;
                any = any || w >= skipBelow;
            }
            sc.active[k] = any ? 1.0f : 0.0f;
        }

        const bool oneHostSample = (1 << b.shift) >= static_cast<int> (numLanes);
        for (int c = 0; c < 2; ++c)
        {
            if (oneHostSample)
                rewriteChannel<true> (tables, b, sc, c);
            else
                rewriteChannel<false> (tables, b, sc, c);
        }
    }

    void rewriteBaseline (const Block& b) noexcept { rewriteBlock (b); }

#if defined(__x86_64__) || defined(__i386__)
    __attribute__ ((target ("avx2"))) void rewriteAvx2 (const Block& b) noexcept { rewriteBlock (b); }
#endif
} // namespace

void rewrite (const Block& b) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // The curve step's lanes were chosen for this processor when the library loaded;
    // any set beyond SSE2 means it has AVX2.
    if (curves::bestLaneSet() != curves::LaneSet::sse2)
    {
        rewriteAvx2 (b);
        return;
    }
#endif
    rewriteBaseline (b);
}
} // namespace ardo::harmonics
