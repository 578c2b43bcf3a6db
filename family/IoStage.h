#pragma once

#include "family/TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace family
{
/** The maker's shared input/output stage: input gain, loudness-matched output,
    trim, latency-aligned bypass and the two meter taps. Touched by the audio
    thread and by prepareToPlay, apart from the atomics the editor reads.

    The processor calls the per-block steps below in the order they are declared.
    None of them allocates, locks or waits; only the constructor allocates (the
    two bypass delay lines). */
struct IoStage
{
    /** K-weighted loudness power of up to two channels, filter memory kept across blocks.
        The weighting is a high shelf (the head) followed by a high-pass, each a
        transposed direct form II biquad in double precision. */
    struct Weigher
    {
        struct Biquad
        {
            struct ChannelState
            {
                double s1 = 0.0, s2 = 0.0;
            };

            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            std::array<ChannelState, 2> state {};

            double process (double x, ChannelState& s) const noexcept
            {
                const double y = b0 * x + s.s1;
                s.s1 = b1 * x - a1 * y + s.s2;
                s.s2 = b2 * x - a2 * y;
                return y;
            }
        };

        Biquad shelf;
        Biquad highPass;
        double rate = 0.0;

        /** Mean square of the weighted samples of channels 0 and 1 (averaged over
            samples and channels); leaves the buffer unchanged. Recomputes the
            coefficients when the rate differs from the last call's, keeping the
            filter memory. A block with a sample that is not a finite number gives a
            result that is not one either, and leaves the memory cleared instead of
            holding infinity or NaN, so that the next block measures afresh. No
            allocation. */
        double power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept;

        /** Clears the filter memory; coefficients and rate stay. */
        void clearState() noexcept;

    private:
        /** The most samples of a block that run through both channels' filters side by
            side (channel 1's squares wait in a stack buffer of this many doubles, 8 KB);
            a longer block runs its first samples of channel 0 and its last of channel 1
            alone. */
        static constexpr int maxPaired = 1024;

        void computeCoefficients (double sampleRate) noexcept;
        /** Clears the memory when the block's sum of squares is not finite. */
        void clearStateIfBroken (double sum) noexcept;
        /** Filters n samples of one channel, adding the squares to sum in order. */
        void runAlone (const float* x, int n, int channel, double& sum) noexcept;
        /** Filters n samples of channel 0 and of channel 1 together; adds channel 0's
            squares to sum in order and stores channel 1's in squares1. */
        void runPaired (const float* x0, const float* x1, int n, double& sum, double* squares1) noexcept;
    };

    /** Hand-over of peak levels and clips from the audio thread to a level meter.
        The audio thread updates each atomic with a load followed by a store; the
        meter takes them with exchanges for zero. */
    struct MeterTap
    {
        /** Finite, non-negative magnitudes. */
        std::array<std::atomic<float>, 2> peak {};
        /** Samples per channel since the meter last took it; stops at the largest
            int (about 12 hours at 48 kHz with no meter taking it) instead of
            overflowing, so that it never reads 0 or less once anything was fed. */
        std::atomic<int> samples { 0 };
        /** Channels measured in the last block; read by the meter on the message thread. */
        std::atomic<int> channels { 2 };
        std::atomic<bool> clipped { false };
        std::array<int, 2> flatRun {};
        std::array<TruePeak, 2> truePeakFilter;
    };

    /** How long the sound runs after preparation before the gain match takes its first
        measurement. A freshly prepared effect takes a while to settle (parameter glides,
        its own level matching) and its first blocks can be far louder or quieter than
        what follows; primed from them, the 1 s power smoother would carry that error
        for seconds. 0.1 s covers this plug-in's engine: 30 ms glides and a level
        match that settles within about 70 ms of the sound starting at 44.1 kHz and up. */
    static constexpr double primeDelaySeconds = 0.1;

    static constexpr int bypassRingSize = 65536;
    static constexpr int bypassRingMask = bypassRingSize - 1;

    double sampleRate = 44100.0;
    const std::atomic<float>* inGainParam = nullptr;
    const std::atomic<float>* outGainParam = nullptr;
    const std::atomic<float>* matchParam = nullptr;
    const std::atomic<float>* bypassParam = nullptr;
    const float* deltaOnFlag = nullptr;
    double inPower = 0.0;
    double outPower = 0.0;
    /** Whether the match measures: from the first block of sound that starts
        primeDelaySeconds of sound after preparation. */
    bool matchPrimed = false;
    /** Samples of sound still to pass before the match is primed. */
    int primeDelayLeft = 0;
    float matchDb = 0.0f;
    float inGainNow = 1.0f;
    float outGainNow = 1.0f;
    std::atomic<float> matchShownDb { 0.0f };
    MeterTap inTap;
    MeterTap outTap;
    std::array<std::vector<float>, 2> bypassRing { std::vector<float> (bypassRingSize, 0.0f),
                                                   std::vector<float> (bypassRingSize, 0.0f) };
    int ringWrite = 0;
    float bypassMix = 0.0f;
    std::atomic<bool> truePeak { false };
    Weigher inWeigher;
    Weigher outWeigher;

    //==============================================================================
    /** Starts the stage from silence at a new rate: meter mode, delay lines, bypass
        state (fully bypassed without a fade when "bypass" is on), weigher memories,
        gain match and current gains. Message thread, no block running; no allocation. */
    void prepare (double newSampleRate, bool truePeakMetering) noexcept;

    //==============================================================================
    // Per-block steps (audio thread), for a block of at least one sample and channel.

    /** Whether the "bypass" switch is on. */
    bool bypassOn() const noexcept;

    /** Writes the raw input into the bypass lines and returns the read base: the ring
        index of the input `latency` samples (clamped to 0..32768) before the block. */
    int writeBypassLine (const juce::AudioBuffer<float>& main, int latency) noexcept;

    /** True when the bypass is on and its fade has completed: the block is then
        handled by passDelayedInput alone. */
    bool fullyBypassed (bool bypassIsOn) const noexcept { return bypassIsOn && bypassMix >= 1.0f; }

    /** Full bypass: replaces the block by the delayed input, feeds both taps with it
        and shows no gain match. Gains and gain-match state keep their values. */
    void passDelayedInput (juce::AudioBuffer<float>& main, int readBase) noexcept;

    /** The linear input gain the block ramps to. */
    float inputGainTarget() const noexcept;

    /** Scales the smoothed output power by a change of the input gain, so that the
        match target moves with the input gain at once. Before the match measures (see
        matchPrimed), the correction is the inverse of the input gain. */
    void followInputGain (float target) noexcept;

    /** Silences every sample that the input gain, on its way to `target`, would take
        beyond the float range, as a non-finite input sample is silenced: before the
        input is measured, so that the gain match measures what the chain carries. */
    void silenceBeyondInputGain (juce::AudioBuffer<float>& main, float target) noexcept;

    /** Ramps every channel from the last input gain to `target`; untouched at unity. */
    void applyInputGain (juce::AudioBuffer<float>& main, float target) noexcept;

    /** Whether the gain-match correction is applied to this block (on, and not delta listening). */
    bool matchActive() const noexcept;

    /** Smooths the two loudness powers and the correction; holds everything through
        silent input, and for a block whose powers are not finite numbers. After
        preparation the first primeDelaySeconds of sound only count down to the
        priming. Runs whether the match is applied or not. */
    void trackMatch (double blockInPower, double blockOutPower, int numSamples) noexcept;

    /** Ramps every channel to the match (when active) times the trim; untouched at unity. */
    void applyOutputGain (juce::AudioBuffer<float>& main, bool active) noexcept;

    /** Moves bypassMix one 8 ms fade step per sample towards the bypass state and
        blends the delayed input in; does nothing while processing. */
    void crossfadeBypass (juce::AudioBuffer<float>& main, int readBase, bool bypassIsOn) noexcept;

    /** Publishes the correction shown by the output strip (0 when not applied). */
    void publishMatch (bool active) noexcept;

    /** Folds one block into a tap according to truePeak; leaves the buffer unchanged.
        No allocation. */
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;
};

//==============================================================================
/** The latency-aligned dry copy for delta listening: the input after the input
    gain, delayed like the engine's output, from which the engine's output is
    subtracted while "delta" is on. */
struct DeltaStage
{
    static constexpr int ringSize = 16384;
    static constexpr int ringMask = ringSize - 1;

    const std::atomic<float>* deltaParam = nullptr;
    std::array<std::vector<float>, 2> ring;
    std::array<std::vector<float>, 2> dry { std::vector<float> (8192, 0.0f), std::vector<float> (8192, 0.0f) };
    int writePos = 0;

    /** Sizes and clears the delay lines, and makes the dry buffers hold at least
        maxBlockSize samples, so that blocks up to the prepared size never grow them
        on the audio thread. Allocates on the first call, and when the buffers grow. */
    void prepare (int maxBlockSize = 0);

    /** Makes the dry buffers hold at least numSamples samples; allocates only when
        they grow. */
    void growDry (int numSamples);

    /** Whether the "delta" switch is on. */
    bool on() const noexcept;

    /** Writes the block into the lines and copies out the input of `latency` samples
        earlier (clamped to 0..8192). Returns false, doing nothing, for an empty block
        or before the first preparation. Allocates only when a block longer than the
        dry buffers (8192 samples at first, or the prepared size) arrives. */
    bool captureDry (const juce::AudioBuffer<float>& main, int latency);

    /** main = dry - main on the first one or two channels. No allocation. */
    void subtractFrom (juce::AudioBuffer<float>& main) const noexcept;

    /** The engine step: captures the dry copy, runs the engine (`runEngine()`), then
        turns its output into the delta signal while "delta" is on, and records in
        `deltaOnFlag` whether delta listening was on. */
    template <typename RunEngine>
    void wrapEngine (juce::AudioBuffer<float>& main, int latency, float& deltaOnFlag, RunEngine&& runEngine)
    {
        const bool deltaIsOn = on();
        const bool aligned = captureDry (main, latency);
        runEngine();
        if (aligned && deltaIsOn)
            subtractFrom (main);
        deltaOnFlag = deltaIsOn ? 1.0f : 0.0f;
    }
};

/** Replaces every NaN or infinite sample of the buffer by 0, so that a bad sample
    from the host or an upstream plug-in cannot poison any filter or delay line, and
    nothing made out of range inside reaches the host. No allocation. */
void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept;
} // namespace family
