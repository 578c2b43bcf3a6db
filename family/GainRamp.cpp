#include "family/GainRamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace family
{
bool nearUnity (float gain) noexcept
{
    return std::abs (gain - 1.0f) < 1e-6f;
}

namespace
{
/** Fills gains[0..m) with gain, gain + increment, gain + increment + increment, ...
    exactly as repeated float additions give them, and returns the gain after the
    last addition.

    The additions are a chain, each waiting for the one before. Where the whole ramp
    stays inside one binade, though, they can be written down at once: every float
    there is a multiple of the same ulp u, and adding the increment to any of them
    lands on the multiple of u nearest to the exact sum, which is that float plus the
    increment rounded to a multiple of u (call it r), unless the increment lies exactly
    halfway between two multiples (then the tie goes to the even neighbour, which
    depends on the gain). So the i-th gain is gain + i * r, and both the product and
    the sum are exact. The ramp is taken one addition at a time when the gain is not a
    positive normal number, at a halfway increment, and when any gain would come
    within one ulp of the binade's ends. */
float fillRamp (float* gains, int m, float gain, float increment) noexcept
{
    if (m > 0 && gain >= std::numeric_limits<float>::min() && gain <= std::numeric_limits<float>::max()
        && std::abs (increment) <= std::numeric_limits<float>::max())
    {
        // The binade [low, 2 low) that gain lies in: gain with its mantissa cleared.
        std::uint32_t bits;
        std::memcpy (&bits, &gain, sizeof bits);
        bits &= 0x7f800000u;
        float lowest;
        std::memcpy (&lowest, &bits, sizeof lowest);
        const double low = lowest, high = 2.0 * low, ulp = low * 0x1p-23;

        const float first = gain + increment;
        const float step = first - gain; // exact while first lies in the binade (checked below)
        const float last = gain + (float) m * step;
        const double offStep = std::abs ((double) increment - (double) step); // exact
        const bool halfway = ! (offStep < 0.5 * ulp || offStep > 0.5 * ulp);
        const auto inside = [&] (float g) { return (double) g >= low + ulp && (double) g <= high - ulp; };
        if (! halfway && inside (first) && inside (last))
        {
            for (int i = 0; i < m; ++i)
                gains[i] = gain + (float) i * step;
            return last;
        }
    }

    for (int i = 0; i < m; ++i)
    {
        gains[i] = gain;
        gain += increment;
    }
    return gain;
}
} // namespace

void rampGain (juce::AudioBuffer<float>& main, float& now, float target) noexcept
{
    if (nearUnity (now) && nearUnity (target))
    {
        now = 1.0f;
        return;
    }

    // What juce::AudioBuffer::applyGainRamp does to each channel: the gain starts at
    // `now` and the increment is added once per sample. That sequence is the same for
    // every channel, so it is worked out once per stretch and multiplied into each.
    const int n = main.getNumSamples();
    if (! main.hasBeenCleared() && n > 0)
    {
        constexpr int stretch = 256;
        float gains[stretch];
        const float increment = (target - now) / (float) n;
        float gain = now;
        for (int start = 0; start < n; start += stretch)
        {
            const int m = std::min (stretch, n - start);
            gain = fillRamp (gains, m, gain, increment);
            for (int c = 0; c < main.getNumChannels(); ++c)
            {
                float* x = main.getWritePointer (c, start);
                for (int i = 0; i < m; ++i)
                    x[i] *= gains[i];
            }
        }
    }
    now = target;
}
} // namespace family
