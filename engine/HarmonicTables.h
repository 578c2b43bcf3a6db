#pragma once

#include <array>

namespace ardo
{
/** How strongly each curve makes its fundamental and harmonics 2 to 6 for an
    input sine, at 96 amplitudes from 0.01 to 64 spaced evenly in log. Entry
    [shape][point][0] is the fundamental, [1..5] the Chebyshev coefficients of
    orders 2..6, so y ~ sum of c[n-1] * Tn(x / A).

    One table per process: get() builds it on first use (thread-safe
    initialisation of a function-local static, no heap memory) and it is
    read-only afterwards. The first get() costs a few milliseconds; the engine
    calls it during preparation so that the audio thread only ever reads it.

    Beside the coefficients the table holds, per shape and order 2..6, the
    polarity a harmonic set by hand takes: the sign of the curve's own component,
    so that the hand-set harmonic keeps the curve's phase. It is one sign per
    order, so that a harmonic set by hand never changes polarity as the amplitude
    moves (a change of sign from one sample to the next is a step in the sound,
    and any smooth change passes through zero, a dip in the level asked for):
    - where the curve makes the order with one sign all through, that sign;
    - where it makes none (its coefficient is negligible against the fundamental:
      the even orders of the odd curves, every order of "Hard" below its knee, the
      highest orders at small amplitudes) the stored coefficient is the rounding
      noise of the analysis, whose sign changes from point to point: the sign the
      curve takes where it does make the order, or +1 where it never does;
    - the one order whose component changes sign for real (Hard's 5th, negative
      from the knee up to about 1.5 and positive above): the sign where it is
      strongest against the fundamental (positive; the 5th of the hard-clipped
      sine). */
class HarmonicTables
{
public:
    static constexpr int numShapes = 3;
    static constexpr int numPoints = 96;
    static constexpr int numCoefficients = 6;
    static constexpr int numHarmonics = numCoefficients - 1;

    /** A coefficient of order 2..6 at most this share of the fundamental counts as
        made by the curve not at all. The analysis of the odd curves' even orders
        (exactly zero in exact arithmetic) leaves at most 2.7e-8 of the
        fundamental, so this sits 37 times above the noise; a real component
        this weak is 120 dB below the fundamental, far under the lowest level
        that can be set by hand (-60 dB), and its phase inaudible. */
    static constexpr float negligibleShare = 1.0e-6f;

    HarmonicTables() noexcept;

    /** The process-wide table. */
    static const HarmonicTables& get() noexcept;

    /** The input amplitude that point j stands for. */
    static float amplitude (int point) noexcept;

    const float* row (int shape, int point) const noexcept
    {
        return table.data() + (shape * numPoints + point) * numCoefficients;
    }

    /** The step from point j to point j + 1 of every coefficient (row(j + 1) minus
        row(j), in single precision; zeros for the last point). */
    const float* slope (int shape, int point) const noexcept
    {
        return steps.data() + (shape * numPoints + point) * numCoefficients;
    }

    float coefficient (int shape, int point, int index) const noexcept
    {
        return row (shape, point)[index];
    }

    /** Whether the curve makes harmonic `order` (2..6) at point j: its coefficient
        is more than negligibleShare of the fundamental. */
    bool makesHarmonic (int shape, int point, int order) const noexcept;

    /** The polarities (+1 or -1) of harmonics 2..6 (index 0..4) for a shape. */
    const float* polarity (int shape) const noexcept
    {
        return polarities.data() + shape * numHarmonics;
    }

private:
    static constexpr int tableSize = numShapes * numPoints * numCoefficients;
    std::array<float, tableSize> table {};
    std::array<float, tableSize> steps {};
    std::array<float, numShapes * numHarmonics> polarities {};
};
} // namespace ardo
