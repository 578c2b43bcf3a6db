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

    /** Where rewrite() keeps its per-sample and per-host-sample values. */
    struct Scratch
    {
        float* amplitude;          ///< envelope h, both channels (2n)
        float* position;           ///< table position p, both channels (2n)
        float* ratio;              ///< x / h limited to -1..1, both channels (2n)
        float* weight[numHarmonics]; ///< enable values of each host sample, 0 below 1e-4
        float* active;             ///< 1 where a host sample has any weight, else 0
    };

    /** One channel's samples, from the values rewrite() left in the scratch.
        OneHostSample: every group of lanes lies within one host sample. */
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
                    if (shift == 0)
                    {
                        weight[i] = loadLanes (sc.weight[i] + j);
                        level[i] = loadLanes (b.level[i] + j);
                    }
                    else
                    {
                        for (size_t l = 0; l < numLanes; ++l)
                        {
                            weight[i][l] = sc.weight[i][(j + static_cast<int> (l)) >> shift];
                            level[i][l] = b.level[i][(j + static_cast<int> (l)) >> shift];
                        }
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
            Lanes coef[HarmonicTables::numCoefficients], polarity[numHarmonics];
            if (whole == whole[0])
            {
                const int q = static_cast<int> (ps[j]);
                const float* value = tables.row (b.shape, q);
                const float* slope = tables.slope (b.shape, q);
                for (size_t i = 0; i < HarmonicTables::numCoefficients; ++i)
                    coef[i] = Lanes::expand (value[i]) + Lanes::expand (slope[i]) * f;
                const float* sign = tables.polarity (b.shape, q);
                const float* signSlope = tables.polaritySlope (b.shape, q);
                for (size_t i = 0; i < numHarmonics; ++i)
                    polarity[i] = Lanes::expand (sign[i]) + Lanes::expand (signSlope[i]) * f;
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
                    const float* sign = tables.polarity (b.shape, q);
                    const float* signSlope = tables.polaritySlope (b.shape, q);
                    for (size_t i = 0; i < numHarmonics; ++i)
                        polarity[i][l] = sign[i] + signSlope[i] * f[l];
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

float correction (const HarmonicTables& tables, int shape, float x, float h, const float* weight,
                  const float* level) noexcept
{
    const float p = juce::jlimit (0.0f, lastPosition, std::log (h / firstAmplitude) / lnRange * 95.0f);
    const int q = static_cast<int> (p);
    const float f = p - static_cast<float> (q);
    const float* value = tables.row (shape, q);
    const float* slope = tables.slope (shape, q);
    const float* sign = tables.polarity (shape, q);
    const float* signSlope = tables.polaritySlope (shape, q);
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
        const float polarity = sign[i] + signSlope[i] * f;
        sum += w * (polarity * level[i] * u - own) * cheb[i];
    }
    return sum;
}

void rewrite (const Block& b) noexcept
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

    const bool oneHostSample = (1 << b.shift) >= static_cast<int> (numLanes);
    for (int c = 0; c < 2; ++c)
    {
        if (oneHostSample)
            rewriteChannel<true> (tables, b, sc, c);
        else
            rewriteChannel<false> (tables, b, sc, c);
    }
}
} // namespace ardo::harmonics
