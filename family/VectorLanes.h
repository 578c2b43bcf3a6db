#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace family
{
/** Short fixed-width vectors for the measurement kernels: four floats or two doubles,
    one SSE2 or NEON register each.

    Every operation works lane by lane and is exactly the IEEE operation written: a
    multiply followed by an add rounds twice, as in the plain scalar loop (the build
    forbids fusing them, -ffp-contract=off, on every target and architecture). A
    kernel that gives each lane the work of one scalar loop therefore produces
    bit-identical results, only several at a time.

    With GCC and Clang these are the compiler's vector types; elsewhere small arrays
    with the same operators, which the compiler may or may not vectorise. */
#if defined(__GNUC__)
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));
using Double2 = double __attribute__ ((vector_size (16)));

/** Lane by lane: b where a < b, else a; that is std::max (a, b), which keeps a when
    either is NaN. */
inline Float4 laneMax (Float4 a, Float4 b) noexcept { return a < b ? b : a; }

/** Lane by lane magnitude: the sign bit cleared, as std::abs does. */
inline Float4 laneAbs (Float4 a) noexcept { return (Float4) ((Int4) a & 0x7fffffff); }
#else
template <typename Type, std::size_t size>
struct Lanes
{
    Type v[size];

    Type& operator[] (int i) noexcept { return v[(std::size_t) i]; }
    Type operator[] (int i) const noexcept { return v[(std::size_t) i]; }

    Lanes& operator+= (const Lanes& o) noexcept
    {
        for (std::size_t i = 0; i < size; ++i)
            v[i] += o.v[i];
        return *this;
    }

    friend Lanes operator+ (Lanes a, const Lanes& b) noexcept { return a += b; }

    friend Lanes operator- (Lanes a, const Lanes& b) noexcept
    {
        for (std::size_t i = 0; i < size; ++i)
            a.v[i] -= b.v[i];
        return a;
    }

    friend Lanes operator* (Lanes a, const Lanes& b) noexcept
    {
        for (std::size_t i = 0; i < size; ++i)
            a.v[i] *= b.v[i];
        return a;
    }
};

using Float4 = Lanes<float, 4>;
using Double2 = Lanes<double, 2>;

inline Float4 laneMax (Float4 a, Float4 b) noexcept
{
    for (std::size_t i = 0; i < 4; ++i)
        a.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
    return a;
}

inline Float4 laneAbs (Float4 a) noexcept
{
    for (auto& x : a.v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        bits &= 0x7fffffffu;
        std::memcpy (&x, &bits, sizeof bits);
    }
    return a;
}
#endif

inline Float4 splatFloat4 (float x) noexcept { return Float4 { x, x, x, x }; }

/** Four floats from any address (no alignment needed). */
inline Float4 loadFloat4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storeFloat4 (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof v); }

inline Double2 splatDouble2 (double x) noexcept { return Double2 { x, x }; }
} // namespace family
