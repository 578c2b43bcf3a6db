#include "engine/HarmonicTables.h"

#include "engine/Curves.h"

#include <cmath>

namespace ardo
{
HarmonicTables::HarmonicTables() noexcept
{
    constexpr int numSteps = 512;
    constexpr double twoPi = 6.283185307179586;
    constexpr double stepFraction = 0.001953125; // 1 / 512
    constexpr double scale = 2.0 / numSteps;

    std::array<float, numSteps> y {};

    for (int s = 0; s < numShapes; ++s)
    {
        for (int j = 0; j < numPoints; ++j)
        {
            const float a = amplitude (j);
            for (int k = 0; k < numSteps; ++k)
            {
                const float x = a * std::sin (static_cast<float> (k) * 6.2831855f * (1.0f / 512.0f));
                y[static_cast<size_t> (k)] = shapeCurve (s, x);
            }

            double sums[numCoefficients] {};
            for (int k = 0; k < numSteps; ++k)
            {
                const double v = y[static_cast<size_t> (k)];
                for (int m = 1; m <= numCoefficients; ++m)
                {
                    const double theta = k * (m * twoPi) * stepFraction;
                    sums[m - 1] += v * ((m & 1) != 0 ? std::sin (theta) : std::cos (theta));
                }
            }

            // Signs turn the sine and cosine components into Chebyshev coefficients
            // of x / A for x = A sin(theta): T2 = -cos 2t, T3 = -sin 3t, T4 = cos 4t,
            // T5 = sin 5t, T6 = -cos 6t.
            static constexpr double signs[numCoefficients] { 1.0, -1.0, -1.0, 1.0, 1.0, -1.0 };
            float* out = table.data() + (s * numPoints + j) * numCoefficients;
            for (int i = 0; i < numCoefficients; ++i)
                out[i] = static_cast<float> (signs[i] * scale * sums[i]);
        }
    }

    for (int s = 0; s < numShapes; ++s)
        for (int j = 0; j + 1 < numPoints; ++j)
            for (int i = 0; i < numCoefficients; ++i)
                steps[static_cast<size_t> ((s * numPoints + j) * numCoefficients + i)]
                    = coefficient (s, j + 1, i) - coefficient (s, j, i);

    // Polarities, one per shape and order: the sign of the curve's component where
    // its share of the fundamental is largest, +1 for an order the curve never makes.
    for (int s = 0; s < numShapes; ++s)
    {
        for (int order = 2; order <= numCoefficients; ++order)
        {
            float strongest = 0.0f, sign = 1.0f;
            for (int j = 0; j < numPoints; ++j)
            {
                if (! makesHarmonic (s, j, order))
                    continue;
                const float share = std::abs (coefficient (s, j, order - 1) / coefficient (s, j, 0));
                if (share > strongest)
                {
                    strongest = share;
                    sign = coefficient (s, j, order - 1) < 0.0f ? -1.0f : 1.0f;
                }
            }
            polarities[static_cast<size_t> (s * numHarmonics + order - 2)] = sign;
        }
    }
}

bool HarmonicTables::makesHarmonic (int shape, int point, int order) const noexcept
{
    return std::abs (coefficient (shape, point, order - 1)) > negligibleShare * std::abs (coefficient (shape, point, 0));
}

const HarmonicTables& HarmonicTables::get() noexcept
{
    static const HarmonicTables tables;
    return tables;
}

float HarmonicTables::amplitude (int point) noexcept
{
    return std::pow (6400.0f, static_cast<float> (point) / 95.0f) * 0.01f;
}
} // namespace ardo
