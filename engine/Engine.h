#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/Curves.h"
#include "engine/HarmonicRewrite.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace ardo
{
/** The saturation engine: drive, the anti-aliased curve at four times the host
    rate (or at the host rate in live mode), hand-set harmonics, loudness
    compensation, automatic level match, DC blocker, tilt and a latency-aligned
    dry/wet mix, on channels 0 and 1 of a buffer.

    prepare() allocates (the oversampler and every buffer, sized for the largest
    block); setParams(), setHarmonics() and process() never allocate, lock or
    wait. Host blocks longer than the prepared size are processed in chunks. */
class Engine
{
public:
    Engine();

    //==============================================================================
    /** Builds the oversampler, sizes every buffer and resets all signal state.
        Allocates; message thread, never while processing. */
    void prepare (double newSampleRate, int maxBlockSize);

    /** New targets for the smoothed parameters from raw parameter values
        (drive 0..100, tone -100..100, shape 0..2, mix 0..100). Real-time safe. */
    void setParams (float drive, float tone, int newShape, float mix) noexcept;

    /** Which of harmonics 2..6 are set by hand and at what level (dB re the
        fundamental, -60..0). Real-time safe. */
    void setHarmonics (const std::array<bool, 5>& byHand, const std::array<float, 5>& levelsDb) noexcept;

    /** Processes channels 0 and (when numChannels >= 2) 1 of the buffer in place;
        other channels are left alone. Returns the largest input magnitude seen
        on those channels, for the caller to publish in inputPeak. Real-time safe. */
    float process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    //==============================================================================
    /** Read-outs for tests and diagnostics (audio thread or when stopped). */
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int getShape() const noexcept { return shape; }
    float getAutoGain() const noexcept { return autoGain; }
    double getDryMeanSquare() const noexcept { return dryMeanSquare; }
    double getWetMeanSquare() const noexcept { return wetMeanSquare; }
    float getAutoGainTarget() const noexcept { return autoGainTarget; }
    bool isHarmonicsActive() const noexcept { return harmonicsActive; }
    float getEnvelope (int channel) const noexcept { return env[static_cast<size_t> (channel & 1)]; }
    double getAdaaState (int channel) const noexcept { return adaaPrev[static_cast<size_t> (channel & 1)]; }
    /** The static loudness compensation for a shape and a drive (0..100). */
    float compensationFor (int curveShape, float drive) const noexcept;

private:
    double sampleRate = 48000.0;
    int blockSize = 512;

public:
    /** The oversampler's latency in whole host samples, fixed at preparation. */
    int latency = 0;

private:
    int shape = 0;
    int dryWritePos = 0;

public:
    /** Live mode: the curve runs at the host rate, the dry is not delayed. Written
        by the audio thread at every block and by the message thread when the
        host is told the new latency; both write the same parameter's value. */
    std::atomic<bool> live { false };

private:
    bool wasLive = false;
    float envReleaseBase = 0.999f;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> work;
    std::array<std::vector<float>, 2> dry;
    std::array<std::vector<float>, 2> dryDelay;
    std::vector<float> driveRamp, compRamp;
    /** The tilt's two gains and the mix share per host sample of the chunk, one
        after another (blockSize entries each). */
    std::vector<float> postRamps;
    juce::SmoothedValue<float> driveGain, compGain, mixAmount, toneLowGain, toneHighGain;
    float toneCoef = 0.9f;
    float dcPole = 0.999f;
    double dryMeanSquare = 0.0, wetMeanSquare = 0.0;
    float autoGain = 1.0f, autoGainTarget = 1.0f;
    std::array<float, 2> toneLp {}, dcIn {}, dcOut {};
    std::array<double, 2> adaaPrev {};

public:
    /** The highest input magnitude since the editor last took it (exchange for 0). */
    std::atomic<float> inputPeak { 0.0f };

private:
    bool harmonicsActive = false;
    std::array<juce::SmoothedValue<float>, 5> enableGain, levelGain;
    std::array<std::vector<float>, 5> enableRamp, levelRamp;
    std::array<float, 2> env {};
    float envReleaseOver = 0.999f;

    /** No enable or level ramp moves during the current chunk: every entry of the
        ramp vectors holds one value. */
    bool harmonicRampsSteady = false;

    //==============================================================================
    // Work-saving caches; each holds exactly what recomputing would give.

    /** The powers of the envelope's release for each rate, made with the release
        coefficients when the engine is prepared. */
    harmonics::EnvelopeSegments envelopeOver { 0.999f }, envelopeBase { 0.999f };

    /** The antiderivative at adaaPrev[c], kept for the next chunk. */
    std::array<curves::AdaaCache, 2> adaaCache {};

    /** The reference sine of the loudness compensation and the last result. */
    std::array<float, 96> referenceSine {};
    double referencePower = 0.0;
    int compShape = -1;
    float compDriveGain = 0.0f;
    float compValue = 1.0f;

    /** Per-sample scratch of the curve stage, sized for an oversampled chunk: the
        driven input of both channels and one channel's antiderivatives. */
    std::vector<float> scratchInput;
    std::vector<double> scratchIntegral;

    //==============================================================================
    float computeCompensation (int curveShape, float driveLinear) const noexcept;
    /** Copies n input samples with the input limit applied; returns their peak magnitude. */
    static float copyLimited (const float* in, float* out, int n) noexcept;
    /** One chunk from the limited input in dry: the curve stage leaves the wet signal
        in work, and the post stage writes the mix of both channels to out. */
    void processChunk (int n, bool liveNow, float* const* out) noexcept;
    /** Compensation, level match, DC blocker, tilt, dry delay and mix, in one pass. */
    void postStage (int n, bool liveNow, float* const* out) noexcept;
    /** The curve (and the harmonic rewrite) from input to output, at 1 << shift times the host rate. */
    void curveStage (const float* const* input, float* const* output, int numSamples, int shift) noexcept;
    template <int S>
    void curveLoop (const float* const* input, float* const* output, int numSamples, int shift) noexcept;
    void rewriteHarmonics (float* const* data, int numSamples, int shift) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};
} // namespace ardo
