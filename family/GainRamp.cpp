#include "family/GainRamp.h"

#include <algorithm>
#include <cmath>

namespace family
{
bool nearUnity (float gain) noexcept
{
    return std::abs (gain - 1.0f) < 1e-6f;
}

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
            for (int i = 0; i < m; ++i)
            {
                gains[i] = gain;
                gain += increment;
            }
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
