#include "engine/HarmonicRewrite.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ardo::harmonics
{
namespace
{
    constexpr int numHarmonics = 5;
    constexpr float skipBelow = 1.0e-4f;
    constexpr float firstAmplitude = 0.01f;
    constexpr float lnRange = 8.764053f; // ln 6400, the table's amplitude range
    constexpr float lastPosition = 94.999f;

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

    /** v where it is at least threshold, else 0. */
    Lanes zeroBelow (Lanes v, float threshold) noexcept
    {
        return v & ~Lanes::lessThan (v, Lanes::expand (threshold));
    }

    /** One channel's samples, from the envelopes, table positions and ratios x / h
        that rewrite() left in the scratch. */
    void rewriteChannel (const HarmonicTables& tables, const Block& b, int channel) noexcept
    {
        const int n = b.numSamples;
        const int offset = channel * n;
        float* out = b.output[channel];
        const float* xs = b.input + offset;
        const float* hs = b.scratch + offset;
        const float* ps = b.scratch + 2 * n + offset;
        const float* ts = b.scratch + 4 * n + offset;
        const int lanes = static_cast<int> (numLanes);
        const auto signBit = Lanes::vMaskType::expand (0x80000000u);
        int j = 0;

        for (; j + lanes <= n; j += lanes)
        {
            // Ramp values of each lane's host sample. A weight below 1e-4 becomes 0:
            // that harmonic's term is then +-0, which leaves the sum (never -0, as
            // it starts at +0) as skipping the harmonic would.
            Lanes weight[numHarmonics], level[numHarmonics];
            bool anyActive = false;
            for (size_t i = 0; i < numHarmonics; ++i)
            {
                if (b.shift == 0)
                {
                    weight[i] = loadLanes (b.enable[i] + j);
                    level[i] = loadLanes (b.level[i] + j);
                }
                else if ((1 << b.shift) >= lanes)
                {
                    weight[i] = Lanes::expand (b.enable[i][j >> b.shift]);
                    level[i] = Lanes::expand (b.level[i][j >> b.shift]);
                }
                else
                {
                    for (size_t l = 0; l < numLanes; ++l)
                    {
                        weight[i][l] = b.enable[i][(j + static_cast<int> (l)) >> b.shift];
                        level[i][l] = b.level[i][(j + static_cast<int> (l)) >> b.shift];
                    }
                }
                weight[i] = zeroBelow (weight[i], skipBelow);
                anyActive = anyActive || weight[i] != 0.0f;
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
            {
                // The level takes the sign of the curve's own component (a flip of
                // the sign bit, as a negation is).
                const Lanes own = coef[i + 1];
                const auto negative = Lanes::lessThan (own, Lanes::expand (0.0f));
                const Lanes s = level[i] ^ (negative & signBit);
                sum += weight[i] * (s * coef[0] - own) * cheb[i];
            }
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

float correction (const HarmonicTables& tables, int shape, float x, float h, const float* weight,
                  const float* level) noexcept
{
    const float p = juce::jlimit (0.0f, lastPosition, std::log (h / firstAmplitude) / lnRange * 95.0f);
    const int q = static_cast<int> (p);
    const float f = p - static_cast<float> (q);
    const float* value = tables.row (shape, q);
    const float* slope = tables.slope (shape, q);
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
        const float s = own < 0.0f ? -level[i] : level[i];
        sum += w * (s * u - own) * cheb[i];
    }
    return sum;
}

void rewrite (const Block& b) noexcept
{
    const auto& tables = HarmonicTables::get();
    const int n = b.numSamples;
    const int total = 2 * n;
    const float* xs = b.input;
    float* hs = b.scratch;
    float* ps = b.scratch + total;
    float* ts = b.scratch + 2 * total;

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

    // Table positions and ratios x / h, as correction() works them out. In separate
    // loops, so that the divisions run in SIMD lanes and only the logarithm is left
    // one sample at a time; std::max (lo, std::min (hi, v)) limits exactly as
    // jlimit does for these finite values, without branches.
    for (int j = 0; j < total; ++j)
        ps[j] = hs[j] / firstAmplitude;
    for (int j = 0; j < total; ++j)
        ps[j] = std::log (ps[j]);
    for (int j = 0; j < total; ++j)
        ps[j] = std::max (0.0f, std::min (lastPosition, ps[j] / lnRange * 95.0f));
    for (int j = 0; j < total; ++j)
        ts[j] = std::max (-1.0f, std::min (1.0f, xs[j] / hs[j]));

    rewriteChannel (tables, b, 0);
    rewriteChannel (tables, b, 1);
}
} // namespace ardo::harmonics
