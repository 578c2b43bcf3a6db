// The stage's latency-aligned bypass: the raw input kept in delay lines long enough
// for any latency, and an 8 ms crossfade to it.
#include "family/IoStage.h"

#include "family/DelayRing.h"
#include "family/StageParameters.h"

#include <algorithm>

namespace family
{
bool IoStage::bypassOn() const noexcept
{
    return switchOn (bypassParam);
}

int IoStage::writeBypassLine (const juce::AudioBuffer<float>& main, int latency) noexcept
{
    const int n = main.getNumSamples();
    const int w = ringWrite;

    // Only the last ring-length samples of a longer block survive the wrap.
    const int skipped = std::max (0, n - bypassRingSize);
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
        copyIntoRing (bypassRing[(size_t) c].data(), bypassRingSize, w + skipped, main.getReadPointer (c) + skipped,
                      n - skipped);
    ringWrite = (w + n) & bypassRingMask;
    return w - juce::jlimit (0, 32768, latency);
}

void IoStage::passDelayedInput (juce::AudioBuffer<float>& main, int readBase) noexcept
{
    const int n = main.getNumSamples();
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
        copyOutOfRing (main.getWritePointer (c), bypassRing[(size_t) c].data(), bypassRingSize, readBase, n);
    feedMeter (inTap, main);
    feedMeter (outTap, main);
    matchShownDb.store (0.0f);
}

void IoStage::crossfadeBypass (juce::AudioBuffer<float>& main, int readBase, bool bypassIsOn) noexcept
{
    if (! bypassIsOn && bypassMix <= 0.0f)
        return;

    const float target = bypassIsOn ? 1.0f : 0.0f;
    const float step = 1.0f / (0.008f * (float) sampleRate); // 8 ms from end to end
    const int numChannels = std::min (main.getNumChannels(), 2);
    float* const out[2] = { main.getWritePointer (0), numChannels > 1 ? main.getWritePointer (1) : nullptr };
    const float* const line[2] = { bypassRing[0].data(), bypassRing[1].data() };

    for (int i = 0; i < main.getNumSamples(); ++i)
    {
        bypassMix += juce::jlimit (-step, step, target - bypassMix);
        const int index = (readBase + i) & bypassRingMask;
        for (int c = 0; c < numChannels; ++c)
            out[c][i] = out[c][i] * (1.0f - bypassMix) + line[c][index] * bypassMix;
    }
}
} // namespace family
