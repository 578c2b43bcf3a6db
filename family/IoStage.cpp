#include "family/IoStage.h"

#include "family/RawParameter.h"
#include "family/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace family
{
namespace
{
/** Every parameter of the stage starts at 0 (0 dB, off), so a missing parameter and a
    value that is not a finite number both read as 0. */
float rawOf (const std::atomic<float>* param) noexcept
{
    return readRaw (param, 0.0f);
}

bool switchOn (const std::atomic<float>* param) noexcept
{
    return rawOf (param) > 0.5f;
}

/** Linear gain of a dB parameter. */
float gainOf (const std::atomic<float>* param) noexcept
{
    return juce::Decibels::decibelsToGain (rawOf (param));
}

bool nearUnity (float gain) noexcept
{
    return std::abs (gain - 1.0f) < 1e-6f;
}

/** Copies n samples (at most `size`) into a circular line of `size` samples (a power
    of two) from index `at` on, wrapping at the end. */
void copyIntoRing (float* line, int size, int at, const float* x, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        const int index = (at + i) & (size - 1);
        const int length = std::min (n - i, size - index);
        std::memcpy (line + index, x + i, sizeof (float) * (size_t) length);
        i += length;
    }
}

/** Copies n samples out of a circular line of `size` samples from index `at` on,
    wrapping as often as needed. */
void copyOutOfRing (float* out, const float* line, int size, int at, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        const int index = (at + i) & (size - 1);
        const int length = std::min (n - i, size - index);
        std::memcpy (out + i, line + index, sizeof (float) * (size_t) length);
        i += length;
    }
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

    // The sum runs over channel 0 and then channel 1, sample by sample. The two
    // channels' filters are independent, so most of both run side by side in one
    // vector; the squares of channel 1 wait on the stack until channel 0 is summed.
    double sum = 0.0;
    const float* x0 = buffer.getReadPointer (0);
    if (numChannels == 1)
    {
        runAlone (x0, numSamples, 0, sum);
        clearStateIfBroken (sum);
        return sum / (double) numSamples;
    }

    const float* x1 = buffer.getReadPointer (1);
    const int paired = std::min (numSamples, maxPaired);
    const int lead = numSamples - paired; // channel 0 alone first when the block is long
    double squares1[maxPaired];

    runAlone (x0, lead, 0, sum);
    runPaired (x0 + lead, x1, paired, sum, squares1);
    for (int i = 0; i < paired; ++i)
        sum += squares1[i];
    runAlone (x1 + paired, numSamples - paired, 1, sum);
    clearStateIfBroken (sum);

    return sum / (double) (2 * numSamples);
}

void IoStage::Weigher::clearStateIfBroken (double sum) noexcept
{
    // Every filtered sample went into the sum; once one was not finite, the memory
    // that made it may hold an infinity or NaN, which would never leave the filters.
    if (! std::isfinite (sum))
        clearState();
}

void IoStage::Weigher::runAlone (const float* x, int n, int channel, double& sum) noexcept
{
    auto& shelfState = shelf.state[(size_t) channel];
    auto& highPassState = highPass.state[(size_t) channel];
    for (int i = 0; i < n; ++i)
    {
        const double y = highPass.process (shelf.process ((double) x[i], shelfState), highPassState);
        sum += y * y;
    }
}

void IoStage::Weigher::runPaired (const float* x0, const float* x1, int n, double& sum, double* squares1) noexcept
{
    // Lane 0 is channel 0, lane 1 channel 1; each lane does what Biquad::process does.
    struct Section
    {
        Double2 b0, b1, b2, a1, a2, s1, s2;

        Section (const Biquad& q) noexcept
            : b0 (splatDouble2 (q.b0)), b1 (splatDouble2 (q.b1)), b2 (splatDouble2 (q.b2)),
              a1 (splatDouble2 (q.a1)), a2 (splatDouble2 (q.a2)),
              s1 (Double2 { q.state[0].s1, q.state[1].s1 }), s2 (Double2 { q.state[0].s2, q.state[1].s2 })
        {
        }

        Double2 process (Double2 x) noexcept
        {
            const Double2 y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        void storeState (Biquad& q) const noexcept
        {
            q.state[0] = { s1[0], s2[0] };
            q.state[1] = { s1[1], s2[1] };
        }
    };

    Section first (shelf), second (highPass);
    double total = sum; // in a register: squares1 could alias sum as far as the compiler knows
    for (int i = 0; i < n; ++i)
    {
        const Double2 y = second.process (first.process (Double2 { (double) x0[i], (double) x1[i] }));
        const Double2 square = y * y;
        total += square[0];
        squares1[i] = square[1];
    }
    sum = total;
    first.storeState (shelf);
    second.storeState (highPass);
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
    primeDelayLeft = (int) std::lround (primeDelaySeconds * newSampleRate);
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

float IoStage::inputGainTarget() const noexcept
{
    return gainOf (inGainParam);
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

bool IoStage::matchActive() const noexcept
{
    const bool deltaListening = deltaOnFlag != nullptr && *deltaOnFlag > 0.5f;
    return switchOn (matchParam) && ! deltaListening;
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
namespace
{
/** The largest |x| of a block, taken as peak = std::max (peak, |x|) from 0 (NaN
    samples are passed over). Four running maxima side by side, combined at the end:
    every value kept is a non-negative number, so the result is the same. */
float samplePeak (const float* x, int n) noexcept
{
    Float4 lanePeak {};
    int i = 0;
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

//==============================================================================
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

bool DeltaStage::captureDry (const juce::AudioBuffer<float>& main, int latency)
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
        if (n + delay <= ringSize)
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
