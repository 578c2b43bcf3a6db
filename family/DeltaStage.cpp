#include "family/DeltaStage.h"

#include "family/DelayRing.h"
#include "family/StageParameters.h"

#include <algorithm>

namespace family
{
void DeltaStage::prepare (int maxBlockSize)
{
    for (auto& line : ring)
        line.assign ((size_t) ringSize, 0.0f);
    writePos = 0;
    growDry (maxBlockSize);
}

void DeltaStage::growDry (int numSamples)
{
    if (numSamples > 0 && dry[0].size() < (size_t) numSamples)
        for (auto& d : dry)
            d.assign ((size_t) numSamples, 0.0f);
}

bool DeltaStage::on() const noexcept
{
    return switchOn (deltaParam);
}

bool DeltaStage::captureDry (const juce::AudioBuffer<float>& main, int latency, bool copyOut)
{
    const int n = main.getNumSamples();
    if (n <= 0 || main.getNumChannels() <= 0 || ring[0].empty())
        return false;

    growDry (n);

    const int delay = juce::jlimit (0, 8192, latency);
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
    {
        const float* x = main.getReadPointer (c);
        float* line = ring[(size_t) c].data();
        float* out = dry[(size_t) c].data();
        if (! copyOut)
        {
            copyIntoRing (line, ringSize, writePos, x, n);
        }
        else if (n + delay <= ringSize)
        {
            // No sample is read from a place that a later sample of this block writes,
            // so the block can go in first and the delayed copy come out after.
            copyIntoRing (line, ringSize, writePos, x, n);
            copyOutOfRing (out, line, ringSize, writePos - delay, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                line[(writePos + i) & ringMask] = x[i];
                out[i] = line[(writePos + i - delay) & ringMask];
            }
        }
    }
    writePos = (writePos + n) & ringMask;
    return true;
}

void DeltaStage::subtractFrom (juce::AudioBuffer<float>& main) const noexcept
{
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
    {
        float* y = main.getWritePointer (c);
        const float* d = dry[(size_t) c].data();
        for (int i = 0; i < main.getNumSamples(); ++i)
            y[i] = d[i] - y[i];
    }
}
} // namespace family
