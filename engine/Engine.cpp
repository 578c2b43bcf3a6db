#include "engine/Engine.h"

#include "engine/Curves.h"
#include "engine/HarmonicRewrite.h"
#include "engine/HarmonicTables.h"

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
    scratchHarmonics.assign (12 * oversampledLength, 0.0f);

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

        // Copy in (a mono bus leaves channel 1 silent) and take the input peak.
        for (int c = 0; c < 2; ++c)
        {
            float* w = work.getWritePointer (c);
            if (c < used && ! sourceClear)
            {
                const float* in = buffer.getReadPointer (c, start);
                for (int i = 0; i < n; ++i)
                {
                    w[i] = clampToLimit (in[i]);
                    peak = std::max (peak, std::abs (w[i]));
                }
            }
            else
            {
                juce::FloatVectorOperations::clear (w, n);
            }
        }

        processChunk (n, live.load (std::memory_order_relaxed));

        for (int c = 0; c < used; ++c)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (c, start), work.getReadPointer (c), n);
    }

    return peak;
}

void Engine::processChunk (int n, bool liveNow) noexcept
{
    // Parameter ramps advance once per host sample, whatever rate the curve runs at.
    for (int i = 0; i < n; ++i)
    {
        driveRamp[static_cast<size_t> (i)] = driveGain.getNextValue();
        compRamp[static_cast<size_t> (i)] = compGain.getNextValue();
    }
    harmonicRampsSteady = true;
    for (size_t h = 0; h < enableGain.size(); ++h)
    {
        if (harmonicsActive)
        {
            // A value that is not gliding gives its target at every step.
            for (auto [smoothed, ramp] : { std::pair (&enableGain[h], enableRamp[h].data()),
                                           std::pair (&levelGain[h], levelRamp[h].data()) })
            {
                if (smoothed->isSmoothing())
                {
                    harmonicRampsSteady = false;
                    for (int i = 0; i < n; ++i)
                        ramp[i] = smoothed->getNextValue();
                }
                else
                {
                    std::fill (ramp, ramp + n, smoothed->getTargetValue());
                }
            }
        }
        else
        {
            // Nobody reads the vectors this chunk; the values still move on.
            for (int i = 0; i < n; ++i)
            {
                enableGain[h].getNextValue();
                levelGain[h].getNextValue();
            }
        }
    }

    float* const* channels = work.getArrayOfWritePointers();
    for (size_t c = 0; c < 2; ++c)
        std::copy (channels[c], channels[c] + n, dry[c].data());

    if (liveNow != wasLive)
    {
        if (! liveNow)
            oversampler->reset();
        wasLive = liveNow;
    }

    if (liveNow)
    {
        curveStage (channels, n, 0);
    }
    else
    {
        juce::dsp::AudioBlock<float> block (channels, 2, 0, static_cast<size_t> (n));
        auto up = oversampler->processSamplesUp (block);
        float* upChannels[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
        curveStage (upChannels, static_cast<int> (up.getNumSamples()), 2);
        oversampler->processSamplesDown (block);
    }

    // Compensation, level match, DC blocker, tilt and the mix with the aligned dry.
    const int delayLength = std::max (1, latency);
    double dryPower = 0.0, wetPower = 0.0;
    const float toneMix = 1.0f - toneCoef;

    for (int i = 0; i < n; ++i)
    {
        const float lo = toneLowGain.getNextValue();
        const float hi = toneHighGain.getNextValue();
        const float m = mixAmount.getNextValue();
        const auto idx = static_cast<size_t> (i);
        const auto pos = static_cast<size_t> (dryWritePos);
        float wet[2];

        for (size_t c = 0; c < 2; ++c)
        {
            const float w = channels[c][i] * compRamp[idx];
            wet[c] = w;
            const float u = autoGain * w;
            const float h = u - dcIn[c] + dcPole * dcOut[c];
            dcIn[c] = u;
            dcOut[c] = h;
            toneLp[c] = toneCoef * toneLp[c] + toneMix * h;
            const float t = toneLp[c] * lo + (h - toneLp[c]) * hi;

            const float input = dry[c][idx];
            const float d = liveNow ? input : dryDelay[c][pos];
            dryDelay[c][pos] = input;
            channels[c][i] = t * m + d * (1.0f - m);
        }

        const double d0 = dry[0][idx], d1 = dry[1][idx];
        dryPower += d0 * d0 + d1 * d1;
        wetPower += static_cast<double> (wet[0]) * wet[0] + static_cast<double> (wet[1]) * wet[1];

        if (++dryWritePos >= delayLength)
            dryWritePos = 0;
        autoGain += (autoGainTarget - autoGain) * 0.002f;
    }

    // Level match with a 0.4 s time constant whatever the chunk length.
    const double alpha = 1.0 - std::exp (-n / (0.4 * sampleRate));
    const double samples = 2.0 * n;
    dryMeanSquare += alpha * (dryPower / samples - dryMeanSquare);
    wetMeanSquare += alpha * (wetPower / samples - wetMeanSquare);
    if (dryMeanSquare > 1.0e-9 && wetMeanSquare > 1.0e-10)
        autoGainTarget = static_cast<float> (juce::jlimit (0.03, 4.0, std::sqrt (dryMeanSquare / wetMeanSquare)));
}

//==============================================================================
void Engine::curveStage (float* const* data, int numSamples, int shift) noexcept
{
    // Done in passes over scratch arrays; every value is the one the
    // sample-by-sample form gives. The driven input of channel c is kept at
    // scratchInput[c * numSamples ...] for the harmonic rewrite.
    switch (shape)
    {
        case curves::warm: curveLoop<curves::warm> (data, numSamples, shift); break;
        case curves::hard: curveLoop<curves::hard> (data, numSamples, shift); break;
        default: curveLoop<curves::soft> (data, numSamples, shift); break;
    }

    if (harmonicsActive)
        rewriteHarmonics (data, numSamples, shift);
}

template <int S>
void Engine::curveLoop (float* const* data, int numSamples, int shift) noexcept
{
    const float* drive = driveRamp.data();
    double* integrals = scratchIntegral.data();

    for (size_t c = 0; c < 2; ++c)
    {
        float* xs = scratchInput.data() + c * static_cast<size_t> (numSamples);
        float* samples = data[c];
        for (int j = 0; j < numSamples; ++j)
            xs[j] = samples[j] * drive[j >> shift];

        curves::adaaBlock<S> (xs, samples, integrals, numSamples, adaaPrev[c], adaaCache[c]);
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
    block.release = shift > 0 ? envReleaseOver : envReleaseBase;
    block.envelope = env.data();
    block.enable = enable;
    block.level = level;
    block.steadyRamps = harmonicRampsSteady;
    block.scratch = scratchHarmonics.data();
    harmonics::rewrite (block);
}
} // namespace ardo
