#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace family
{
/** Whether x is a finite number (not NaN, not infinite), told by its exponent bits so
    that the answer holds under any maths flags. */
inline bool isFiniteNumber (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

/** A parameter's raw value (the parameter tree's atomic, in the parameter's own units)
    as the audio code reads it: a missing parameter reads as 0, and a value that is not
    a finite number as `fallback`, the parameter's default. No control or host should
    ever send such a value, but one that did must not become a gain, a drive or a mix
    of NaN or infinity. Real-time safe. */
inline float readRaw (const std::atomic<float>* value, float fallback) noexcept
{
    if (value == nullptr)
        return 0.0f;
    const float v = value->load (std::memory_order_relaxed);
    return isFiniteNumber (v) ? v : fallback;
}

/** A raw parameter value's pointer, fetched once, with the default that stands in for
    a value that is not a finite number (see readRaw). */
struct RawParameter
{
    const std::atomic<float>* value = nullptr;
    float fallback = 0.0f;

    float load() const noexcept { return readRaw (value, fallback); }
};
} // namespace family
