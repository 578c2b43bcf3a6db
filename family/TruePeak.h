#pragma once

#include <array>

namespace family
{
/** 4x polyphase true-peak interpolator of one channel: a 127-tap Blackman-windowed
    sinc split into four phases of 32 taps, each normalised to unity DC gain.

    `taps` is set by the constructor and not changed afterwards; `history` and
    `writePos` are the running state: a ring of the 32 most recent samples and the
    index of the newest. */
struct TruePeak
{
    std::array<float, 128> taps {};
    std::array<float, 32> history {};
    int writePos = 0;

    TruePeak();

    /** Pushes one sample and returns the largest magnitude of the four
        interpolated phases and of the sample itself. No allocation. */
    float push (float x) noexcept;

    /** Pushes n samples in order and returns the largest of the levels that push()
        would have returned for them, taken as blockPeak = std::max (blockPeak, level)
        from 0 (so NaN levels are passed over); 0 for no samples. The results and the
        state left behind are bit-identical to n calls of push(): every phase still
        sums its 32 products in single precision from the newest sample back, but
        eight samples are worked out side by side in vector registers, from a linear
        copy of the history on the stack. No allocation. */
    float pushBlock (const float* x, int n) noexcept;

    /** The same, with sixteen samples side by side in AVX2 registers when `eightLanes`
        is set (only where the processor has AVX2; pushBlock above chooses it there),
        else eight in SSE2 registers. Both give the same floats. */
    float pushBlock (const float* x, int n, bool eightLanes) noexcept;
};
} // namespace family
