#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace testing_support
{
/** The 4x true-peak interpolator written out sample by sample over its 32-sample
    ring, as plainly as it is defined, with taps handed in: the reference that the
    product's block-wise filter must match bit for bit. */
struct PlainTruePeak
{
    std::array<float, 128> taps {};
    std::array<float, 32> history {};
    int writePos = 0;

    float push (float x)
    {
        writePos = (writePos + 1) % 32;
        history[(size_t) writePos] = x;
        float level = std::abs (x);
        for (int p = 0; p < 4; ++p)
        {
            float y = 0.0f;
            for (int k = 0; k < 32; ++k)
                y += taps[(size_t) (4 * k + p)] * history[(size_t) ((writePos - k + 32) % 32)];
            level = std::max (level, std::abs (y));
        }
        return level;
    }
};
} // namespace testing_support
