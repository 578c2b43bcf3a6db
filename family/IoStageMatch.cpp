// The stage's gain match: the output held at the loudness of the input, both measured
// K-weighted, and the output gain that carries the correction and the trim.
#include "family/IoStage.h"

#include "family/GainRamp.h"
#include "family/StageParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace family
{
bool IoStage::matchActive() const noexcept
{
    const bool deltaListening = deltaOnFlag != nullptr && *deltaOnFlag > 0.5f;
    return switchOn (matchParam) && ! deltaListening;
}

void IoStage::followInputGain (float target) noexcept
{
    // Until the match measures, the best guess at the loudness ratio is that the
    // processing keeps the level it is given, so the correction is the one that undoes
    // the input gain: a gain set before the sound starts then changes nothing of the
    // level from the first block on.
    if (! matchPrimed)
        matchDb = juce::jlimit (-24.0f, 24.0f, -juce::Decibels::gainToDecibels (target));
    else if (inGainNow > 1e-6f && std::abs (target - inGainNow) > 1e-6f)
    {
        const double ratio = (double) target / (double) inGainNow;
        outPower *= ratio * ratio;
    }
}

void IoStage::takeInput (const juce::AudioBuffer<float>& main) noexcept
{
    const int n = main.getNumSamples();
    if (! keepsInput (n))
    {
        takenInPower = inWeigher.power (main, sampleRate);
        return;
    }

    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
        std::memcpy (keptInput[(size_t) c].data(), main.getReadPointer (c), sizeof (float) * (size_t) n);
}

std::pair<double, double> IoStage::measureLoudness (const juce::AudioBuffer<float>& main) noexcept
{
    if (! keepsInput (main.getNumSamples()))
        return { takenInPower, outWeigher.power (main, sampleRate) };

    float* const kept[2] = { keptInput[0].data(), keptInput[1].data() };
    const juce::AudioBuffer<float> input (kept, std::min (main.getNumChannels(), 2), main.getNumSamples());
    std::pair<double, double> powers;
    Weigher::powerTogether (inWeigher, input, outWeigher, main, sampleRate, powers.first, powers.second);
    return powers;
}

void IoStage::trackMatch (double blockInPower, double blockOutPower, int numSamples) noexcept
{
    if (! (blockInPower >= 1e-7))
        return; // silence: the correction holds
    if (! std::isfinite (blockInPower) || ! std::isfinite (blockOutPower))
        return; // no measurement: nothing may turn into infinity or NaN here

    if (! matchPrimed)
    {
        if (primeDelayLeft > 0)
        {
            primeDelayLeft -= numSamples; // still settling
            return;
        }

        // Both powers rise from the zero that preparation left, so that every block
        // weighs by its length from the start: the ratio is the average over what was
        // measured, not one block's (a short block of a low tone is no fair measure).
        matchPrimed = true;
    }

    const double x = -(double) numSamples / sampleRate;
    const double a = 1.0 - std::exp (x); // 1 s time constant
    inPower += a * (blockInPower - inPower);
    outPower += a * (blockOutPower - outPower);

    const float d = juce::jlimit (-24.0f, 24.0f, (float) (10.0 * std::log10 (inPower / std::max (1e-12, outPower))));
    matchDb += (d - matchDb) * (float) (1.0 - std::exp (4.0 * x)); // 0.25 s time constant
}

void IoStage::applyOutputGain (juce::AudioBuffer<float>& main, bool active) noexcept
{
    const float match = active ? juce::Decibels::decibelsToGain (matchDb) : 1.0f;
    rampGain (main, outGainNow, match * gainOf (outGainParam));
}

void IoStage::publishMatch (bool active) noexcept
{
    matchShownDb.exchange (active ? matchDb : 0.0f);
}
} // namespace family
