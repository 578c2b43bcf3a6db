#include "family/TruePeak.h"

#include <cmath>

namespace family
{
TruePeak::TruePeak()
{
    constexpr double pi = 3.14159265358979323846;

    for (int i = 0; i < 127; ++i)
    {
        const double x = (i - 63) * 0.25 * pi;
        const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        taps[(size_t) i] = (float) (sinc * window);
    }
    taps[127] = 0.0f;

    // Each phase passes DC with a gain of exactly one.
    for (int p = 0; p < 4; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < 32; ++k)
            sum += taps[(size_t) (4 * k + p)];
        for (int k = 0; k < 32; ++k)
            taps[(size_t) (4 * k + p)] /= sum;
    }
}

float TruePeak::push (float x) noexcept
{
    writePos = (writePos + 1) & 31;
    history[(size_t) writePos] = x;

    float level = std::abs (x);
    for (int p = 0; p < 4; ++p)
    {
        float y = 0.0f;
        for (int k = 0; k < 32; ++k)
            y += taps[(size_t) (4 * k + p)] * history[(size_t) ((writePos - k) & 31)];
        level = std::max (level, std::abs (y));
    }
    return level;
}
} // namespace family
