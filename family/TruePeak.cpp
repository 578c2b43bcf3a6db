#include "family/TruePeak.h"

#include "family/ProcessorFeatures.h"
#include "family/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The lane helpers return 32-byte vectors; they are always inlined into the AVX2
// function, so no call with the baseline ABI ever carries one.
#if defined(__clang__)
    #pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

namespace
{
constexpr int older = 31;  // samples before the newest that a phase reads
constexpr int chunk = 256; // samples per pass over the stack line (a multiple of 8)

#if defined(__GNUC__)
    #define VA_LANES_INLINE inline __attribute__ ((always_inline))
#else
    #define VA_LANES_INLINE inline
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    #define VA_TRUE_PEAK_EIGHT_LANES 1
/** Eight floats, one AVX2 register; only ever touched inside the AVX2 function below,
    into which everything taking or giving one is inlined. */
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = std::int32_t __attribute__ ((vector_size (32)));

/** laneMax and laneAbs of VectorLanes.h, for eight lanes (beside the four-lane ones,
    which the same name here would otherwise hide). */
using family::laneAbs;
using family::laneMax;
VA_LANES_INLINE Float8 laneMax (Float8 a, Float8 b) noexcept { return a < b ? b : a; }
VA_LANES_INLINE Float8 laneAbs (Float8 a) noexcept { return (Float8) ((Int8) a & 0x7fffffff); }
#else
    #define VA_TRUE_PEAK_EIGHT_LANES 0
#endif

/** A vector of the type V from p[0..lanes). */
template <typename V>
V loadLanes (const float* p) noexcept;

template <>
VA_LANES_INLINE Float4 loadLanes<Float4> (const float* p) noexcept
{
    return loadFloat4 (p);
}

#if VA_TRUE_PEAK_EIGHT_LANES
template <>
VA_LANES_INLINE Float8 loadLanes<Float8> (const float* p) noexcept
{
    Float8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}
#endif

/** The levels of 2 * width consecutive samples (width the lanes of V), at
    now[0..2 width), with the 31 samples before now[0] at now[-31..-1]; tapSplat[k][p]
    holds tap k of phase p in every lane. Each lane of an accumulator is one phase of
    one sample and adds its 32 products in the order k = 0..31, as push() does (the
    build never fuses a multiply and an add). */
template <typename V>
VA_LANES_INLINE void levelsOf (const float* now, const V (&tapSplat)[32][4], V& levelLo, V& levelHi) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    V lo0 {}, lo1 {}, lo2 {}, lo3 {}; // phases 0..3 of the first width samples
    V hi0 {}, hi1 {}, hi2 {}, hi3 {}; // phases 0..3 of the next width
    for (int k = 0; k < 32; ++k)
    {
        const V lo = loadLanes<V> (now - k), hi = loadLanes<V> (now - k + width);
        lo0 += tapSplat[k][0] * lo;
        hi0 += tapSplat[k][0] * hi;
        lo1 += tapSplat[k][1] * lo;
        hi1 += tapSplat[k][1] * hi;
        lo2 += tapSplat[k][2] * lo;
        hi2 += tapSplat[k][2] * hi;
        lo3 += tapSplat[k][3] * lo;
        hi3 += tapSplat[k][3] * hi;
    }

    // level = std::max (level, |y_p|) for p = 0..3, starting from |x|.
    levelLo = laneAbs (loadLanes<V> (now));
    levelHi = laneAbs (loadLanes<V> (now + width));
    levelLo = laneMax (levelLo, laneAbs (lo0));
    levelHi = laneMax (levelHi, laneAbs (hi0));
    levelLo = laneMax (levelLo, laneAbs (lo1));
    levelHi = laneMax (levelHi, laneAbs (hi1));
    levelLo = laneMax (levelLo, laneAbs (lo2));
    levelHi = laneMax (levelHi, laneAbs (hi2));
    levelLo = laneMax (levelLo, laneAbs (lo3));
    levelHi = laneMax (levelHi, laneAbs (hi3));
}

/** The levels of eight consecutive samples, at now[0..7], in 4-float vectors. */
void levelsOfEight (const float* now, const Float4 (&tapSplat)[32][4], float (&levels)[8]) noexcept
{
    Float4 levelLo, levelHi;
    levelsOf (now, tapSplat, levelLo, levelHi);
    storeFloat4 (levels, levelLo);
    storeFloat4 (levels + 4, levelHi);
}

#if VA_TRUE_PEAK_EIGHT_LANES
/** What levelsOfEight and the running maxima do, for the m samples at now[0..m) (m a
    multiple of 16 or the chunk's end, with zeros after it up to a multiple of 16),
    sixteen at a time: each lane of an accumulator is one phase of one sample and adds
    its 32 products in the order k = 0..31, with no multiply and add fused (AVX2 alone
    brings no FMA). lanePeak[l] keeps the running maximum of positions l (mod 16). */
template <typename V>
VA_LANES_INLINE void peaksOf (const float* now, int m, const float* taps, float (&lanePeak)[16]) noexcept
{
    V tapSplat[32][4];
    for (int k = 0; k < 32; ++k)
        for (int p = 0; p < 4; ++p)
            tapSplat[k][p] = V {} + taps[4 * k + p];

    V peakLo = loadLanes<V> (lanePeak), peakHi = loadLanes<V> (lanePeak + 8);
    for (int j = 0; j < m; j += 16)
    {
        V levelLo, levelHi;
        levelsOf (now + j, tapSplat, levelLo, levelHi);

        const int valid = std::min (16, m - j);
        if (valid == 16)
        {
            peakLo = laneMax (peakLo, levelLo);
            peakHi = laneMax (peakHi, levelHi);
        }
        else
        {
            float levels[16], peaks[16];
            std::memcpy (levels, &levelLo, sizeof levelLo);
            std::memcpy (levels + 8, &levelHi, sizeof levelHi);
            std::memcpy (peaks, &peakLo, sizeof peakLo);
            std::memcpy (peaks + 8, &peakHi, sizeof peakHi);
            for (int l = 0; l < valid; ++l)
                peaks[l] = peaks[l] < levels[l] ? levels[l] : peaks[l];
            peakLo = loadLanes<V> (peaks);
            peakHi = loadLanes<V> (peaks + 8);
        }
    }
    std::memcpy (lanePeak, &peakLo, sizeof peakLo);
    std::memcpy (lanePeak + 8, &peakHi, sizeof peakHi);
}

// Everything that passes 8-float vectors around is inlined into this one function,
// so no call carries one across the boundary between AVX2 and baseline code.
__attribute__ ((target ("avx2"))) void peaksInEightLanes (const float* now, int m, const float* taps,
                                                         float (&lanePeak)[16]) noexcept
{
    peaksOf<Float8> (now, m, taps, lanePeak);
}
#endif
} // namespace

float TruePeak::pushBlock (const float* x, int n) noexcept
{
    return pushBlock (x, n, VA_TRUE_PEAK_EIGHT_LANES && processorHasAvx2());
}

float TruePeak::pushBlock (const float* x, int n, bool eightLanes) noexcept
{
    if (n <= 0)
        return 0.0f;
    eightLanes = eightLanes && VA_TRUE_PEAK_EIGHT_LANES && processorHasAvx2();

    Float4 tapSplat[32][4];
    for (int k = 0; k < 32; ++k)
        for (int p = 0; p < 4; ++p)
            tapSplat[k][p] = splatFloat4 (taps[(size_t) (4 * k + p)]);

    // The input as one line, oldest first: the 31 samples before the chunk, then the
    // chunk, then zeros up to a whole group of eight, or of sixteen (their levels are
    // not used).
    float line[older + chunk];
    for (int k = 0; k < older; ++k)
        line[k] = history[(size_t) ((writePos - older + 1 + k) & 31)];

    // Running maximum per position in the group of eight (or sixteen); NaN levels are
    // passed over as by std::max, and the lanes' maxima are combined at the end. The
    // result is the same whichever lane saw a value, since every level kept is a
    // non-negative number.
    float lanePeak[16] {};
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        std::memcpy (line + older, x + start, sizeof (float) * (size_t) m);
        std::fill (line + older + m, line + older + ((m + 15) & ~15), 0.0f);

#if VA_TRUE_PEAK_EIGHT_LANES
        if (eightLanes)
        {
            peaksInEightLanes (line + older, m, taps.data(), lanePeak);
            std::memmove (line, line + m, sizeof (float) * (size_t) older);
            continue;
        }
#endif
        for (int j = 0; j < m; j += 8)
        {
            float levels[8];
            levelsOfEight (line + older + j, tapSplat, levels);
            const int valid = std::min (8, m - j);
            for (int l = 0; l < valid; ++l)
                lanePeak[l] = lanePeak[l] < levels[l] ? levels[l] : lanePeak[l];
        }

        std::memmove (line, line + m, sizeof (float) * (size_t) older);
    }

    // The ring as push() leaves it: the last (up to) 32 samples, the newest at writePos.
    for (int i = std::max (0, n - 32); i < n; ++i)
        history[(size_t) ((writePos + 1 + i) & 31)] = x[i];
    writePos = (writePos + n) & 31;

    float peak = 0.0f;
    for (const float p : lanePeak)
        peak = std::max (peak, p);
    return peak;
}
} // namespace family
