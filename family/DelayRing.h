#pragma once

#include <algorithm>
#include <cstring>

namespace family
{
/** Copies n samples (at most `size`) into a circular line of `size` samples (a power
    of two) from index `at` on, wrapping at the end. */
inline void copyIntoRing (float* line, int size, int at, const float* x, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        const int index = (at + i) & (size - 1);
        const int length = std::min (n - i, size - index);
        std::memcpy (line + index, x + i, sizeof (float) * (size_t) length);
        i += length;
    }
}

/** Copies n samples out of a circular line of `size` samples from index `at` on,
    wrapping as often as needed. */
inline void copyOutOfRing (float* out, const float* line, int size, int at, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        const int index = (at + i) & (size - 1);
        const int length = std::min (n - i, size - index);
        std::memcpy (out + i, line + index, sizeof (float) * (size_t) length);
        i += length;
    }
}
} // namespace family
