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

/** The peak envelope, env = max (|x|, env * release) per sample, worked out a
    segment of 16 samples at a time so that it runs in SIMD lanes instead of as a
    serial chain of a multiply and a max per sample. Within a segment that starts
    after the envelope value E, sample i's value is

        env_i = max (E * release^(i+1), release^i * max over m <= i of |x_m| * release^-m),

    the same value in exact arithmetic, and never below |x_i| (taken as a third term,
    which the exact value is never under, so that rounding cannot leave the envelope
    below the sample). The running max is exact; E is carried in double precision
    from segment to segment, and the decayed term is E rounded to float times the
    power rounded to float, three roundings from the exact value; the rising term is
    four. So every value is within a few roundings of the exact recurrence, where the
    serial float chain drifts by one rounding per sample while it decays. */
struct EnvelopeSegments
{
    static constexpr int length = 16;

    /** The powers for a release factor (0 < release < 1), from double products:
        decayed[i] = release^(i+1) in double and rounded to float (decayedFloat),
        decay[i] = release^i and rise[i] = release^-i rounded to float. */
    explicit EnvelopeSegments (float release) noexcept;

    /** Follows count (1..16) samples of x from the envelope value carried in,
        writes their envelope values to env and returns the value to carry on: the
        last sample's, with its decayed term in double precision (the carried value
        times the power, where the written one rounds both to float first). */
    double follow (const float* x, float* env, int count, double carried) const noexcept;

    double decayed[length];
    float decayedFloat[length];
    float decay[length];
    float rise[length];
};

/** A chunk of both channels at the curve's rate. */
struct Block
{
    float* const* output = nullptr;         ///< the two channels' curve output; the correction is added
    const float* input = nullptr;           ///< driven input, channel c at input[c * numSamples + j]
    int numSamples = 0;                     ///< per channel
    int shift = 0;                          ///< the curve runs at (1 << shift) times the host rate
    int shape = 0;                          ///< 0..2
    const EnvelopeSegments* segments = nullptr; ///< the envelope's release per sample, as its powers
    float* envelope = nullptr;              ///< the two channels' peak envelopes, carried on
    const float* const* enable = nullptr;   ///< five host-rate enable ramps (harmonics 2..6)
    const float* const* level = nullptr;    ///< five host-rate level ramps
    bool steadyRamps = false;               ///< every enable and level ramp holds its first value all through
                                            ///< (then only the first entries are read)
};

/** The rewrite over a block: per sample, the envelope follows the input's
    magnitude with the block's release (EnvelopeSegments, segments counted from the
    block's first sample), floored at 0.01 for the table, and the output gets
    correction(). The samples are worked in SIMD lanes, with the lane
    set the curve step uses on this processor; every lane computes bit for bit
    what correction() gives for its sample (the build keeps the compiler from
    fusing multiplies and adds, which would round the two forms differently). */
void rewrite (const Block& block) noexcept;

/** rewrite() with the given lane set, which this processor must run: the same
    samples from every one. */
void rewrite (const Block& block, curves::LaneSet lanes) noexcept;
} // namespace ardo::harmonics
