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
    calls it during preparation so that the audio thread only ever reads it. */
class HarmonicTables
{
public:
    static constexpr int numShapes = 3;
    static constexpr int numPoints = 96;
    static constexpr int numCoefficients = 6;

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

private:
    static constexpr int tableSize = numShapes * numPoints * numCoefficients;
    std::array<float, tableSize> table {};
    std::array<float, tableSize> steps {};
};
} // namespace ardo
