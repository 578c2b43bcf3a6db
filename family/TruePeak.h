#pragma once

#include <array>

namespace family
{
/** 4x polyphase true-peak interpolator of one channel: a 127-tap Blackman-windowed
    sinc split into four phases of 32 taps, each normalised to unity DC gain. */
struct TruePeak
{
    std::array<float, 128> taps {};
    std::array<float, 32> history {};
    int writePos = 0;

    TruePeak();

    /** Pushes one sample and returns the largest magnitude of the four
        interpolated phases and of the sample itself. No allocation. */
    float push (float x) noexcept;
};
} // namespace family
