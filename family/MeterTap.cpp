#include "family/MeterTap.h"

#include "family/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace family
{
namespace
{
/** The largest |x| of a block, taken as peak = std::max (peak, |x|) from 0 (NaN
    samples are passed over). Sixteen running maxima side by side (four vectors, so
    that no vector waits for the one before), combined at the end: every value kept
    is a non-negative number, so the result is the same. */
float samplePeak (const float* x, int n) noexcept
{
    Float4 peaks[4] {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int v = 0; v < 4; ++v)
            peaks[v] = laneMax (peaks[v], laneAbs (loadFloat4 (x + i + 4 * v)));
    Float4 lanePeak = laneMax (laneMax (peaks[0], peaks[1]), laneMax (peaks[2], peaks[3]));
    for (; i + 4 <= n; i += 4)
        lanePeak = laneMax (lanePeak, laneAbs (loadFloat4 (x + i)));

    float peak = 0.0f;
    for (int l = 0; l < 4; ++l)
        peak = std::max (peak, lanePeak[l]);
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** The clip test of one channel's block: a sample over full scale, or the third and
    every later sample of a run sitting flat at full scale (the run carried across
    blocks in `run`). */
bool clipsIn (const float* x, int n, int& run) noexcept
{
    bool clipped = false;
    for (int i = 0; i < n; ++i)
    {
        const float magnitude = std::abs (x[i]);
        if (magnitude > 1.0f)
            clipped = true;
        else if (magnitude >= 0.9995f)
            clipped = (run++ >= 2) || clipped;
        else
            run = 0;
    }
    return clipped;
}
} // namespace

void feedMeterTap (MeterTap& tap, const juce::AudioBuffer<float>& buffer, const std::atomic<bool>& truePeak) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    tap.channels.store (numChannels, std::memory_order_relaxed);

    bool blockClipped = false;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        const bool interpolate = truePeak.load();
        int& run = tap.flatRun[(size_t) c];
        const float blockPeak = interpolate ? tap.truePeakFilter[(size_t) c].pushBlock (x, n) : samplePeak (x, n);

        // Every level is at least the sample's own magnitude, so below 0.9995 no sample
        // of the block can clip or extend a run: every sample resets the run.
        if (blockPeak < 0.9995f)
            run = n > 0 ? 0 : run;
        else
            blockClipped = clipsIn (x, n, run) || blockClipped;

        // The interpolated peak of samples near the top of the float range can
        // overflow; the meter gets the largest finite level instead.
        auto& peak = tap.peak[(size_t) c];
        peak.store (std::max (peak.load(), std::min (blockPeak, std::numeric_limits<float>::max())));
    }

    const int counted = tap.samples.load();
    tap.samples.store (counted > std::numeric_limits<int>::max() - n ? std::numeric_limits<int>::max() : counted + n);
    if (blockClipped && ! tap.clipped.load())
        tap.clipped.store (true);
}
} // namespace family
