#include "family/IoStage.h"

#include "family/GainRamp.h"
#include "family/StageParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace family
{
void IoStage::prepare (double newSampleRate, bool truePeakMetering, int maxBlockSize)
{
    if (maxBlockSize > 0 && keptInput[0].size() < (size_t) maxBlockSize)
        for (auto& kept : keptInput)
            kept.assign ((size_t) maxBlockSize, 0.0f);
    truePeak.store (truePeakMetering);
    sampleRate = newSampleRate;
    for (auto& line : bypassRing)
        std::fill (line.begin(), line.end(), 0.0f);
    ringWrite = 0;
    bypassMix = bypassOn() ? 1.0f : 0.0f;
    inWeigher.clearState();
    outWeigher.clearState();
    matchDb = 0.0f;
    inPower = 0.0;
    outPower = 0.0;
    matchPrimed = false;
    primeDelayLeft = (int) std::lround (primeDelaySeconds * newSampleRate);
    inGainNow = gainOf (inGainParam);
    outGainNow = gainOf (outGainParam);
    matchShownDb.store (0.0f);
}

float IoStage::inputGainTarget() const noexcept
{
    return gainOf (inGainParam);
}

void IoStage::silenceBeyondInputGain (juce::AudioBuffer<float>& main, float target) noexcept
{
    // Only a gain above unity can take a finite sample out of range. The ramp's gains
    // lie between its two ends, give or take the rounding of its float steps, which
    // the factor of two covers many times over: no audio comes near either limit.
    const double largestGain = std::max (inGainNow, target);
    if (largestGain <= 1.0 || main.hasBeenCleared())
        return;

    const auto limit = (float) ((double) std::numeric_limits<float>::max() / (2.0 * largestGain));
    for (int c = 0; c < main.getNumChannels(); ++c)
    {
        float* x = main.getWritePointer (c);
        for (int i = 0; i < main.getNumSamples(); ++i)
            x[i] = std::abs (x[i]) <= limit ? x[i] : 0.0f;
    }
}

void IoStage::applyInputGain (juce::AudioBuffer<float>& main, float target) noexcept
{
    rampGain (main, inGainNow, target);
}

void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    feedMeterTap (tap, buffer, truePeak);
}

//==============================================================================
void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = isFiniteNumber (x[i]) ? x[i] : 0.0f;
    }
}
} // namespace family
