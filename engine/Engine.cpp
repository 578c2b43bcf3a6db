#include "engine/Engine.h"

#include "engine/Curves.h"
#include "engine/HarmonicRewrite.h"
#include "engine/HarmonicTables.h"
#include "family/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace ardo
{
namespace
{
    constexpr int referencePoints = 96;

    /** Input samples beyond this magnitude (and anything that is not a number) are
        limited before processing, so that drive, filters and curve stay finite. */
    constexpr float inputLimit = 1.0e30f;

    /** The host rate's sample count of a ramp of the given length in seconds. */
    int rampSteps (double rate, double seconds) noexcept
    {
        return static_cast<int> (std::floor (seconds * rate));
    }

    float clampToLimit (float v) noexcept
    {
        if (std::abs (v) <= inputLimit)
            return v;
        if (v > inputLimit)
            return inputLimit;
        if (v < -inputLimit)
            return -inputLimit;
        return 0.0f; // not a number
    }
} // namespace

//==============================================================================
Engine::Engine()
{
    for (int i = 0; i < referencePoints; ++i)
    {
        const float w = std::sin (static_cast<float> (i) * 6.2831855f / static_cast<float> (referencePoints)) * 0.5f;
        referenceSine[static_cast<size_t> (i)] = w;
        referencePower += static_cast<double> (w) * static_cast<double> (w);
    }
}

void Engine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = std::max (512, maxBlockSize);

    using Filter = juce::dsp::Oversampling<float>::FilterType;
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (2);
    os->clearOversamplingStages(); // the plain constructor starts with a pass-through stage
    os->setUsingIntegerLatency (true);
    os->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
    os->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.10f, -80.0f, 0.12f, -65.0f);
    os->initProcessing (static_cast<size_t> (blockSize));
    os->reset();
    oversampler = std::move (os);

    latency = juce::roundToInt (oversampler->getLatencyInSamples());

    work.setSize (2, blockSize);
    work.clear();

    const auto delayLength = static_cast<size_t> (std::max (1, latency));
    const auto chunkLength = static_cast<size_t> (blockSize);
    for (auto& line : dryDelay)
        line.assign (delayLength, 0.0f);
    dryWritePos = 0;

    for (auto& d : dry)
        d.assign (chunkLength, 0.0f);
    driveRamp.assign (chunkLength, 1.0f);
    compRamp.assign (chunkLength, 1.0f);
    postRamps.assign (3 * chunkLength, 1.0f);

    const int paramSteps = rampSteps (sampleRate, 0.03);
    for (auto* smoothed : { &driveGain, &compGain, &mixAmount, &toneLowGain, &toneHighGain })
    {
        smoothed->reset (paramSteps);
        smoothed->setCurrentAndTargetValue (1.0f);
    }

    const int harmonicSteps = rampSteps (sampleRate, 0.04);
    for (size_t i = 0; i < enableGain.size(); ++i)
    {
        enableGain[i].reset (harmonicSteps);
        enableGain[i].setCurrentAndTargetValue (0.0f);
        levelGain[i].reset (harmonicSteps);
        levelGain[i].setCurrentAndTargetValue (0.03f);
        enableRamp[i].assign (chunkLength, 0.0f);
        levelRamp[i].assign (chunkLength, 0.0f);
    }
    harmonicsActive = false;
    env = {};
    const auto rate = static_cast<float> (sampleRate);
    envReleaseOver = std::exp (-1.0f / (0.12f * rate));
    envReleaseBase = std::exp (-1.0f / (0.03f * rate));
    envelopeOver = harmonics::EnvelopeSegments (envReleaseOver);
    envelopeBase = harmonics::EnvelopeSegments (envReleaseBase);

    toneCoef = std::exp (-4084.0706f / rate);
    dcPole = std::exp (-75.398224f / rate);

    toneLp = {};
    dcIn = {};
    dcOut = {};
    adaaPrev = {};
    adaaCache = {};
    dryMeanSquare = 0.0;
    wetMeanSquare = 0.0;
    autoGain = 1.0f;
    autoGainTarget = 1.0f;
    inputPeak.store (0.0f);

    const auto oversampledLength = chunkLength * 4;
    scratchIntegral.assign (oversampledLength, 0.0);
    scratchInput.assign (2 * oversampledLength, 0.0f);

    // Build the process-wide harmonic table here, on the message thread, so that
    // the audio thread never waits for it.
    HarmonicTables::get();
}

//==============================================================================
float Engine::computeCompensation (int curveShape, float driveLinear) const noexcept
{
    double unity = 0.0, driven = 0.0;
    for (const float w : referenceSine)
    {
        const double a = shapeCurve (curveShape, w);
        const double b = shapeCurve (curveShape, driveLinear * w);
        unity += a * a;
        driven += b * b;
    }
    const double power = std::max (1.0e-12, referencePower);
    const auto a = static_cast<float> (std::sqrt (unity / power));
    const auto b = static_cast<float> (std::sqrt (driven / power));
    return a / std::max (b, 1.0e-4f);
}

float Engine::compensationFor (int curveShape, float drive) const noexcept
{
    const float driveDb = drive < 0.0f ? 0.0f : std::min (drive, 100.0f) * 0.3f;
    return computeCompensation (juce::jlimit (0, 2, curveShape), juce::Decibels::decibelsToGain (driveDb));
}

void Engine::setParams (float drive, float tone, int newShape, float mix) noexcept
{
    shape = juce::jlimit (0, 2, newShape);

    const float driveDb = drive < 0.0f ? 0.0f : std::min (drive, 100.0f) * 0.3f;
    const float g = juce::Decibels::decibelsToGain (driveDb);
    driveGain.setTargetValue (g);

    // The compensation only depends on the shape and the target drive gain.
    if (shape != compShape || ! juce::exactlyEqual (g, compDriveGain))
    {
        compValue = computeCompensation (shape, g);
        compShape = shape;
        compDriveGain = g;
    }
    compGain.setTargetValue (compValue);

    mixAmount.setTargetValue (mix < 0.0f ? 0.0f : std::min (mix, 100.0f) * 0.01f);

    const float t = tone * 0.01f;
    const float tiltDb = t < -1.0f ? -6.0f : std::min (t, 1.0f) * 12.0f * 0.5f;
    toneLowGain.setTargetValue (juce::Decibels::decibelsToGain (-tiltDb));
    toneHighGain.setTargetValue (juce::Decibels::decibelsToGain (tiltDb));
}

void Engine::setHarmonics (const std::array<bool, 5>& byHand, const std::array<float, 5>& levelsDb) noexcept
{
    harmonicsActive = false;
    for (size_t i = 0; i < enableGain.size(); ++i)
    {
        enableGain[i].setTargetValue (byHand[i] ? 1.0f : 0.0f);

        const float levelDb = juce::jlimit (-60.0f, 0.0f, levelsDb[i]);
        levelGain[i].setTargetValue (levelsDb[i] <= -59.5f ? 0.0f : juce::Decibels::decibelsToGain (levelDb));

        harmonicsActive = harmonicsActive || byHand[i] || enableGain[i].isSmoothing();
    }
}

//==============================================================================
float Engine::process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    numChannels = std::min (numChannels, buffer.getNumChannels());
    const int total = buffer.getNumSamples();
    if (numChannels < 1 || total <= 0 || oversampler == nullptr)
        return 0.0f;

    const bool sourceClear = buffer.hasBeenCleared();
    const int used = std::min (numChannels, 2);
    float peak = 0.0f;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);

        // Copy in, limited, as the dry signal (a mono bus leaves channel 1 silent),
        // and take the input peak.
        for (int c = 0; c < 2; ++c)
        {
            float* d = dry[static_cast<size_t> (c)].data();
            if (c < used && ! sourceClear)
                peak = std::max (peak, copyLimited (buffer.getReadPointer (c, start), d, n));
            else
                juce::FloatVectorOperations::clear (d, n);
        }

        // The wet-dry mix goes straight back into the buffer; the silent partner of a
        // mono bus is worked through all the same, in the work buffer.
        float* out[2] = { work.getWritePointer (0), work.getWritePointer (1) };
        for (int c = 0; c < used; ++c)
            out[c] = buffer.getWritePointer (c, start);

        processChunk (n, live.load (std::memory_order_relaxed), out);
    }

    return peak;
}

float Engine::copyLimited (const float* in, float* out, int n) noexcept
{
    // Four lanes at a time: the limit as clampToLimit gives it (not a number: 0),
    // and the running maximum of the magnitudes, which is exact in any order.
    using family::Float4;
    const Float4 limit = family::splatFloat4 (inputLimit);
    Float4 peak4 = family::splatFloat4 (0.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 v = family::loadFloat4 (in + i);
        const Float4 a = family::laneAbs (v);
        const Float4 clipped = v > 0.0f ? limit : (v < 0.0f ? -limit : Float4 {});
        const Float4 w = a <= limit ? v : clipped;
        family::storeFloat4 (out + i, w);
        peak4 = family::laneMax (peak4, family::laneAbs (w));
    }
    float peak = std::max (std::max (peak4[0], peak4[1]), std::max (peak4[2], peak4[3]));
    for (; i < n; ++i)
    {
        out[i] = clampToLimit (in[i]);
        peak = std::max (peak, std::abs (out[i]));
    }
    return peak;
}

namespace
{
    /** The values a smoothed parameter takes over the next n host samples. */
    void fillRamp (juce::SmoothedValue<float>& smoothed, float* ramp, int n) noexcept
    {
        if (smoothed.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
                ramp[i] = smoothed.getNextValue();
        }
        else
        {
            // A value that is not gliding gives its target at every step.
            std::fill (ramp, ramp + n, smoothed.getTargetValue());
        }
    }

    bool isGliding (const juce::SmoothedValue<float>& smoothed) noexcept { return smoothed.isSmoothing(); }

    /** n steps of a smoothed value whose values nobody reads. */
    void advance (juce::SmoothedValue<float>& smoothed, int n) noexcept
    {
        for (int i = 0; i < n && smoothed.isSmoothing(); ++i)
            smoothed.getNextValue();
    }
} // namespace

void Engine::processChunk (int n, bool liveNow, float* const* out) noexcept
{
    // Parameter ramps advance once per host sample, whatever rate the curve runs at.
    fillRamp (driveGain, driveRamp.data(), n);
    fillRamp (compGain, compRamp.data(), n);
    harmonicRampsSteady = std::none_of (enableGain.begin(), enableGain.end(), isGliding)
                          && std::none_of (levelGain.begin(), levelGain.end(), isGliding);
    for (size_t h = 0; h < enableGain.size(); ++h)
    {
        if (harmonicsActive && harmonicRampsSteady)
        {
            // The rewrite reads only the first entries of ramps that hold still.
            enableRamp[h][0] = enableGain[h].getTargetValue();
            levelRamp[h][0] = levelGain[h].getTargetValue();
        }
        else if (harmonicsActive)
        {
            fillRamp (enableGain[h], enableRamp[h].data(), n);
            fillRamp (levelGain[h], levelRamp[h].data(), n);
        }
        else
        {
            // Nobody reads the vectors this chunk; the values still move on.
            advance (enableGain[h], n);
            advance (levelGain[h], n);
        }
    }
    fillRamp (toneLowGain, postRamps.data(), n);
    fillRamp (toneHighGain, postRamps.data() + blockSize, n);
    fillRamp (mixAmount, postRamps.data() + 2 * blockSize, n);

    if (liveNow != wasLive)
    {
        if (! liveNow)
            oversampler->reset();
        wasLive = liveNow;
    }

    const float* dryIn[2] = { dry[0].data(), dry[1].data() };
    float* const* wet = work.getArrayOfWritePointers();
    if (liveNow)
    {
        curveStage (dryIn, wet, n, 0);
    }
    else
    {
        const juce::dsp::AudioBlock<const float> input (dryIn, 2, 0, static_cast<size_t> (n));
        auto up = oversampler->processSamplesUp (input);
        float* upChannels[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
        curveStage (upChannels, upChannels, static_cast<int> (up.getNumSamples()), 2);
        juce::dsp::AudioBlock<float> output (wet, 2, 0, static_cast<size_t> (n));
        oversampler->processSamplesDown (output);
    }

    postStage (n, liveNow, out);
}

void Engine::postStage (int n, bool liveNow, float* const* out) noexcept
{
    // Compensation, level match, DC blocker, tilt and the mix with the aligned dry,
    // in one pass. The filter and level states live in locals for the pass (the
    // output pointers could alias members otherwise, and every store would be
    // read back); each sample's arithmetic is the plain form's, in its order.
    const int delayLength = std::max (1, latency);
    const float toneMix = 1.0f - toneCoef;
    const float pole = dcPole, coef = toneCoef, target = autoGainTarget;
    const float* comp = compRamp.data();
    const float* lo = postRamps.data();
    const float* hi = lo + blockSize;
    const float* mixes = hi + blockSize;
    const float* wet0 = work.getReadPointer (0);
    const float* wet1 = work.getReadPointer (1);
    const float* dry0 = dry[0].data();
    const float* dry1 = dry[1].data();
    float* delay0 = dryDelay[0].data();
    float* delay1 = dryDelay[1].data();
    float* out0 = out[0];
    float* out1 = out[1];

    float gain = autoGain;
    float in0 = dcIn[0], in1 = dcIn[1], dc0 = dcOut[0], dc1 = dcOut[1], lp0 = toneLp[0], lp1 = toneLp[1];
    double dryPower = 0.0, wetPower = 0.0;
    int pos = dryWritePos;

    for (int i = 0; i < n; ++i)
    {
        const float m = mixes[i];
        const float w0 = wet0[i] * comp[i];
        const float w1 = wet1[i] * comp[i];

        const float u0 = gain * w0;
        const float h0 = u0 - in0 + pole * dc0;
        in0 = u0;
        dc0 = h0;
        lp0 = coef * lp0 + toneMix * h0;
        const float t0 = lp0 * lo[i] + (h0 - lp0) * hi[i];

        const float u1 = gain * w1;
        const float h1 = u1 - in1 + pole * dc1;
        in1 = u1;
        dc1 = h1;
        lp1 = coef * lp1 + toneMix * h1;
        const float t1 = lp1 * lo[i] + (h1 - lp1) * hi[i];

        const float x0 = dry0[i], x1 = dry1[i];
        const float d0 = liveNow ? x0 : delay0[pos];
        const float d1 = liveNow ? x1 : delay1[pos];
        delay0[pos] = x0;
        delay1[pos] = x1;
        out0[i] = t0 * m + d0 * (1.0f - m);
        out1[i] = t1 * m + d1 * (1.0f - m);

        const double p0 = x0, p1 = x1;
        dryPower += p0 * p0 + p1 * p1;
        wetPower += static_cast<double> (w0) * w0 + static_cast<double> (w1) * w1;

        if (++pos >= delayLength)
            pos = 0;
        gain += (target - gain) * 0.002f;
    }

    autoGain = gain;
    dcIn = { in0, in1 };
    dcOut = { dc0, dc1 };
    toneLp = { lp0, lp1 };
    dryWritePos = pos;

    // Level match with a 0.4 s time constant whatever the chunk length.
    const double alpha = 1.0 - std::exp (-n / (0.4 * sampleRate));
    const double samples = 2.0 * n;
    dryMeanSquare += alpha * (dryPower / samples - dryMeanSquare);
    wetMeanSquare += alpha * (wetPower / samples - wetMeanSquare);
    if (dryMeanSquare > 1.0e-9 && wetMeanSquare > 1.0e-10)
        autoGainTarget = static_cast<float> (juce::jlimit (0.03, 4.0, std::sqrt (dryMeanSquare / wetMeanSquare)));
}

//==============================================================================
void Engine::curveStage (const float* const* input, float* const* output, int numSamples, int shift) noexcept
{
    // Done in passes over scratch arrays; every value is the one the
    // sample-by-sample form gives. The driven input of channel c is kept at
    // scratchInput[c * numSamples ...] for the harmonic rewrite.
    switch (shape)
    {
        case curves::warm: curveLoop<curves::warm> (input, output, numSamples, shift); break;
        case curves::hard: curveLoop<curves::hard> (input, output, numSamples, shift); break;
        default: curveLoop<curves::soft> (input, output, numSamples, shift); break;
    }

    if (harmonicsActive)
        rewriteHarmonics (output, numSamples, shift);
}

template <int S>
void Engine::curveLoop (const float* const* input, float* const* output, int numSamples, int shift) noexcept
{
    const float* drive = driveRamp.data();
    double* integrals = scratchIntegral.data();

    for (size_t c = 0; c < 2; ++c)
    {
        float* xs = scratchInput.data() + c * static_cast<size_t> (numSamples);
        const float* samples = input[c];
        if (shift == 2)
        {
            // Four oversampled samples to each host sample's drive.
            for (int k = 0; k < numSamples / 4; ++k)
            {
                const auto g = family::splatFloat4 (drive[k]);
                family::storeFloat4 (xs + 4 * k, family::loadFloat4 (samples + 4 * k) * g);
            }
        }
        else
        {
            for (int j = 0; j < numSamples; ++j)
                xs[j] = samples[j] * drive[j >> shift];
        }

        curves::adaaBlock<S> (xs, output[c], integrals, numSamples, adaaPrev[c], adaaCache[c]);
    }
}

void Engine::rewriteHarmonics (float* const* data, int numSamples, int shift) noexcept
{
    const float* enable[5];
    const float* level[5];
    for (size_t i = 0; i < 5; ++i)
    {
        enable[i] = enableRamp[i].data();
        level[i] = levelRamp[i].data();
    }

    harmonics::Block block;
    block.output = data;
    block.input = scratchInput.data();
    block.numSamples = numSamples;
    block.shift = shift;
    block.shape = shape;
    block.segments = shift > 0 ? &envelopeOver : &envelopeBase;
    block.envelope = env.data();
    block.enable = enable;
    block.level = level;
    block.steadyRamps = harmonicRampsSteady;
    harmonics::rewrite (block);
}
} // namespace ardo
