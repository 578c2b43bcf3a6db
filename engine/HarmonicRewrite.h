#pragma once

#include "engine/CurveLanes.h"
#include "engine/HarmonicTables.h"

namespace ardo::harmonics
{
/** The per-sample rewrite of hand-set harmonics 2..6: each harmonic set by hand
    moves from the curve's own Chebyshev component at the current amplitude to
    the requested share of the fundamental, with the polarity the table gives for
    that shape and order (the sign of the curve's own component; one fixed sign
    per order, never the sign of the table's rounding noise where the curve makes
    none). Nothing here allocates or locks. */

/** What the rewrite adds to one curve sample, worked out on its own: x is the
    driven input, h its envelope (at least 0.01), weight and level the enable and
    level values of harmonics 2..6 (index 0..4) for this sample's host sample. A
    harmonic whose weight is below 1e-4 is skipped. The table's entries at the
    two points around h are interpolated linearly. */
float correction (const HarmonicTables& tables, int shape, float x, float h, const float* weight,
                  const float* level) noexcept;

/** correction() at a given table position p (0..94.999) for the envelope h. */
float correctionAt (const HarmonicTables& tables, int shape, float x, float h, float p, const float* weight,
                    const float* level) noexcept;

/** Where the envelope h (at least 0.01, finite) lies in the table: ln (h / 0.01) /
    ln 6400 * 95, limited to 0..94.999. The logarithm comes from the exponent of
    h / 0.01 and a short series on its mantissa, in a form that runs in SIMD lanes:
    over every float h from 0.01 to 70 the position is within 4.9e-6 of a point of
    the exact value (with the library's logarithm, 1.3e-5). */
float tablePosition (float h) noexcept;

/** A chunk of both channels at the curve's rate. */
struct Block
{
    float* const* output = nullptr;         ///< the two channels' curve output; the correction is added
    const float* input = nullptr;           ///< driven input, channel c at input[c * numSamples + j]
    int numSamples = 0;                     ///< per channel
    int shift = 0;                          ///< the curve runs at (1 << shift) times the host rate
    int shape = 0;                          ///< 0..2
    float release = 0.999f;                 ///< the envelope's release factor per sample
    float* envelope = nullptr;              ///< the two channels' peak envelopes, carried on
    const float* const* enable = nullptr;   ///< five host-rate enable ramps (harmonics 2..6)
    const float* const* level = nullptr;    ///< five host-rate level ramps
    bool steadyRamps = false;               ///< every enable and level ramp holds one value all through
};

/** The rewrite over a block: per sample, the envelope follows the input's
    magnitude with the given release, floored at 0.01 for the table, and the
    output gets correction(). The samples are worked in SIMD lanes, with the lane
    set the curve step uses on this processor; every lane computes bit for bit
    what correction() gives for its sample (the build keeps the compiler from
    fusing multiplies and adds, which would round the two forms differently). */
void rewrite (const Block& block) noexcept;

/** rewrite() with the given lane set, which this processor must run: the same
    samples from every one. */
void rewrite (const Block& block, curves::LaneSet lanes) noexcept;
} // namespace ardo::harmonics
