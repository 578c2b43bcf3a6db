#include "family/IoStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace family
{
namespace
{
bool switchOn (const std::atomic<float>* param) noexcept
{
    return param != nullptr && param->load() > 0.5f;
}

/** Linear gain of a dB parameter; a missing parameter counts as 0 dB. */
float gainOf (const std::atomic<float>* param) noexcept
{
    return param != nullptr ? juce::Decibels::decibelsToGain (param->load()) : 1.0f;
}

bool nearUnity (float gain) noexcept
{
    return std::abs (gain - 1.0f) < 1e-6f;
}

/** Ramps every channel from `now` to `target`, leaving the samples untouched when
    both are unity; `now` becomes the gain reached. */
void rampGain (juce::AudioBuffer<float>& main, float& now, float target) noexcept
{
    if (nearUnity (now) && nearUnity (target))
    {
        now = 1.0f;
        return;
    }

    for (int c = 0; c < main.getNumChannels(); ++c)
        main.applyGainRamp (c, 0, main.getNumSamples(), now, target);
    now = target;
}
} // namespace

//==============================================================================
void IoStage::Weigher::computeCoefficients (double newRate) noexcept
{
    // Head shelf: f0 about 1.68 kHz, gain about 4 dB, Q about 0.707.
    {
        const double w = 10568.157151291465 / newRate;
        const double s = std::sin (w), c = std::cos (w);
        const double a = 1.258914095721333;
        const double aPlus = 2.258914095721333, aMinus = 0.25891409572133295;
        const double d = s / 1.41435048 * 2.2440268231207336;
        const double e = aPlus - aMinus * c;
        const double a0 = e + d;
        shelf.b0 = a * (aPlus + aMinus * c + d) / a0;
        shelf.b1 = -2.517828191442666 * (aPlus * c + aMinus) / a0;
        shelf.b2 = a * (aPlus + aMinus * c - d) / a0;
        shelf.a1 = 2.0 * (aMinus - aPlus * c) / a0;
        shelf.a2 = (e - d) / a0;
    }

    // High-pass: f0 about 38.1 Hz, Q about 0.5.
    {
        const double w = 239.61222478638788 / newRate;
        const double s = std::sin (w), c = std::cos (w);
        const double alpha = s / 1.00065408;
        const double a0 = 1.0 + alpha;
        highPass.b0 = 0.5 * (1.0 + c) / a0;
        highPass.b1 = -(1.0 + c) / a0;
        highPass.b2 = highPass.b0;
        highPass.a1 = -2.0 * c / a0;
        highPass.a2 = (1.0 - alpha) / a0;
    }
}

double IoStage::Weigher::power (const juce::AudioBuffer<float>& buffer, double hostRate) noexcept
{
    // A NaN on either side also counts as a change.
    if (! juce::exactlyEqual (hostRate, rate))
    {
        rate = hostRate;
        computeCoefficients (hostRate);
    }

    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (numChannels < 1 || numSamples < 1)
        return 0.0;

    double sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        auto& shelfState = shelf.state[(size_t) c];
        auto& highPassState = highPass.state[(size_t) c];
        for (int i = 0; i < numSamples; ++i)
        {
            const double y = highPass.process (shelf.process ((double) x[i], shelfState), highPassState);
            sum += y * y;
        }
    }

    return sum / (double) (numChannels > 1 ? 2 * numSamples : numSamples);
}

void IoStage::Weigher::clearState() noexcept
{
    shelf.state = {};
    highPass.state = {};
}

//==============================================================================
void IoStage::prepare (double newSampleRate, bool truePeakMetering) noexcept
{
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
    inGainNow = gainOf (inGainParam);
    outGainNow = gainOf (outGainParam);
    matchShownDb.store (0.0f);
}

bool IoStage::bypassOn() const noexcept
{
    return switchOn (bypassParam);
}

int IoStage::writeBypassLine (const juce::AudioBuffer<float>& main, int latency) noexcept
{
    const int n = main.getNumSamples();
    const int w = ringWrite;
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
    {
        const float* x = main.getReadPointer (c);
        float* line = bypassRing[(size_t) c].data();
        for (int i = 0; i < n; ++i)
            line[(w + i) & bypassRingMask] = x[i];
    }
    ringWrite = (w + n) & bypassRingMask;
    return w - juce::jlimit (0, 32768, latency);
}

void IoStage::passDelayedInput (juce::AudioBuffer<float>& main, int readBase) noexcept
{
    const int n = main.getNumSamples();
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
    {
        float* x = main.getWritePointer (c);
        const float* line = bypassRing[(size_t) c].data();
        for (int i = 0; i < n; ++i)
            x[i] = line[(readBase + i) & bypassRingMask];
    }
    feedMeter (inTap, main);
    feedMeter (outTap, main);
    matchShownDb.store (0.0f);
}

float IoStage::inputGainTarget() const noexcept
{
    return gainOf (inGainParam);
}

void IoStage::followInputGain (float target) noexcept
{
    if (matchPrimed && inGainNow > 1e-6f && std::abs (target - inGainNow) > 1e-6f)
    {
        const double ratio = (double) target / (double) inGainNow;
        outPower *= ratio * ratio;
    }
}

void IoStage::applyInputGain (juce::AudioBuffer<float>& main, float target) noexcept
{
    rampGain (main, inGainNow, target);
}

bool IoStage::matchActive() const noexcept
{
    const bool deltaListening = deltaOnFlag != nullptr && *deltaOnFlag > 0.5f;
    return switchOn (matchParam) && ! deltaListening;
}

void IoStage::trackMatch (double blockInPower, double blockOutPower, int numSamples) noexcept
{
    if (! (blockInPower >= 1e-7))
        return; // silence: the correction holds

    const double x = -(double) numSamples / sampleRate;
    if (matchPrimed)
    {
        const double a = 1.0 - std::exp (x); // 1 s time constant
        inPower += a * (blockInPower - inPower);
        outPower += a * (blockOutPower - outPower);
    }
    else
    {
        inPower = blockInPower;
        outPower = std::max (1e-12, blockOutPower);
        matchPrimed = true;
    }

    const float d = juce::jlimit (-24.0f, 24.0f, (float) (10.0 * std::log10 (inPower / std::max (1e-12, outPower))));
    matchDb += (d - matchDb) * (float) (1.0 - std::exp (4.0 * x)); // 0.25 s time constant
}

void IoStage::applyOutputGain (juce::AudioBuffer<float>& main, bool active) noexcept
{
    const float match = active ? juce::Decibels::decibelsToGain (matchDb) : 1.0f;
    rampGain (main, outGainNow, match * gainOf (outGainParam));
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

void IoStage::publishMatch (bool active) noexcept
{
    matchShownDb.exchange (active ? matchDb : 0.0f);
}

//==============================================================================
void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    tap.channels.store (numChannels, std::memory_order_relaxed);

    bool blockClipped = false;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        const bool interpolate = truePeak.load();
        auto& filter = tap.truePeakFilter[(size_t) c];
        int& run = tap.flatRun[(size_t) c];
        float blockPeak = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const float magnitude = std::abs (x[i]);
            blockPeak = std::max (blockPeak, interpolate ? filter.push (x[i]) : magnitude);

            // A clip is a sample over full scale, or the third and every later
            // sample of a run sitting flat at full scale.
            if (magnitude > 1.0f)
                blockClipped = true;
            else if (magnitude >= 0.9995f)
                blockClipped = (run++ >= 2) || blockClipped;
            else
                run = 0;
        }

        auto& peak = tap.peak[(size_t) c];
        peak.store (std::max (peak.load(), blockPeak));
    }

    tap.samples.store (tap.samples.load() + n);
    if (blockClipped && ! tap.clipped.load())
        tap.clipped.store (true);
}

//==============================================================================
void DeltaStage::prepare()
{
    for (auto& line : ring)
        line.assign ((size_t) ringSize, 0.0f);
    writePos = 0;
}

bool DeltaStage::on() const noexcept
{
    return deltaParam != nullptr && deltaParam->load() > 0.5f;
}

bool DeltaStage::captureDry (const juce::AudioBuffer<float>& main, int latency)
{
    const int n = main.getNumSamples();
    if (n <= 0 || main.getNumChannels() <= 0 || ring[0].empty())
        return false;

    if (dry[0].size() < (size_t) n)
        for (auto& d : dry)
            d.assign ((size_t) n, 0.0f);

    const int delay = juce::jlimit (0, 8192, latency);
    for (int c = 0; c < std::min (main.getNumChannels(), 2); ++c)
    {
        const float* x = main.getReadPointer (c);
        float* line = ring[(size_t) c].data();
        float* out = dry[(size_t) c].data();
        for (int i = 0; i < n; ++i)
        {
            line[(writePos + i) & ringMask] = x[i];
            out[i] = line[(writePos + i - delay) & ringMask];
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

//==============================================================================
void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    // Tested on the exponent bits, so that the check holds under any maths flags.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof bits);
            x[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x[i];
        }
    }
}
} // namespace family
