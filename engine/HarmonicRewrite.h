#pragma once

#include "engine/HarmonicTables.h"

namespace ardo::harmonics
{
/** The per-sample rewrite of hand-set harmonics 2..6: each harmonic set by hand
    moves from the curve's own Chebyshev component at the current amplitude to
    the requested share of the fundamental, with the polarity the table gives for
    that amplitude (the sign of the curve's own component where the curve makes
    the order; one fixed sign where it makes none, instead of the sign of the
    table's rounding noise). Nothing here allocates or locks. */

/** What the rewrite adds to one curve sample, worked out on its own: x is the
    driven input, h its envelope (at least 0.01), weight and level the enable and
    level values of harmonics 2..6 (index 0..4) for this sample's host sample. A
    harmonic whose weight is below 1e-4 is skipped. The table's entries at the
    two points around h, polarities included, are interpolated linearly: where
    the curve's own component changes sign (Hard's 5th, near 1.6) the polarity
    glides from one sign to the other across that interval instead of flipping
    from one sample to the next. */
float correction (const HarmonicTables& tables, int shape, float x, float h, const float* weight,
                  const float* level) noexcept;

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
    float* scratch = nullptr;               ///< room for 12 * numSamples floats
};

/** The rewrite over a block: per sample, the envelope follows the input's
    magnitude with the given release, floored at 0.01 for the table, and the
    output gets correction(). The samples are worked in SIMD lanes; every lane
    computes bit for bit what correction() gives for its sample. */
void rewrite (const Block& block) noexcept;
} // namespace ardo::harmonics
