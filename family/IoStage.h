#pragma once

#include "family/DeltaStage.h"
#include "family/LoudnessWeigher.h"
#include "family/MeterTap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace family
{
/** The maker's shared input/output stage: input gain, loudness-matched output,
    trim, latency-aligned bypass and the two meter taps. Touched by the audio
    thread and by prepareToPlay, apart from the atomics the editor reads.

    Its parts live in files of their own: the loudness measurement in
    LoudnessWeigher, the meters' hand-over in MeterTap, the gain match in
    IoStageMatch.cpp, the bypass in IoStageBypass.cpp; the delta listening beside
    it is DeltaStage.

    The processor calls the per-block steps below in the order they are declared.
    None of them allocates, locks or waits; only the constructor (the two bypass
    delay lines) and prepare (the room for the kept input) allocate. */
struct IoStage
{
    /** The K-weighted loudness measurement of one side of the stage. */
    using Weigher = LoudnessWeigher;

    /** The hand-over of one side's levels to its meter. */
    using MeterTap = family::MeterTap;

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
    /** The block's input as the gain match measures it (before the input gain), kept
        until the output is measured, so that both are measured in one pass; room for
        the prepared block size. */
    std::array<std::vector<float>, 2> keptInput;
    /** The input's power of a block too long to keep, measured by takeInput. */
    double takenInPower = 0.0;

    //==============================================================================
    /** Starts the stage from silence at a new rate: meter mode, delay lines, bypass
        state (fully bypassed without a fade when "bypass" is on), weigher memories,
        gain match and current gains, and makes room for keeping the input of blocks up
        to maxBlockSize samples (longer blocks are measured on the way in). Message
        thread, no block running; allocates only when that room grows. */
    void prepare (double newSampleRate, bool truePeakMetering, int maxBlockSize = 0);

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

    /** The input side of the gain match's loudness measurement, taken after
        silenceBeyondInputGain and before the input gain: keeps a copy of the block for
        measureLoudness, or measures it at once when the block is longer than the room
        prepared for the copy. */
    void takeInput (const juce::AudioBuffer<float>& main) noexcept;

    /** Whether takeInput keeps a block of this many samples (else it measures it at once). */
    bool keepsInput (int numSamples) const noexcept { return numSamples <= (int) keptInput[0].size(); }

    /** Ramps every channel from the last input gain to `target`; untouched at unity. */
    void applyInputGain (juce::AudioBuffer<float>& main, float target) noexcept;

    /** The block's loudness powers, { input, output }, from the output after the engine:
        the kept input and the output measured in one pass, or the output alone beside
        the input's power that takeInput measured. */
    std::pair<double, double> measureLoudness (const juce::AudioBuffer<float>& main) noexcept;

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

/** Replaces every NaN or infinite sample of the buffer by 0, so that a bad sample
    from the host or an upstream plug-in cannot poison any filter or delay line, and
    nothing made out of range inside reaches the host. No allocation. */
void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept;
} // namespace family
