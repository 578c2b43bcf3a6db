#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace family
{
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

    /** Writes the block into the lines and, when `copyOut` is set, copies out the input
        of `latency` samples earlier (clamped to 0..8192) into the dry buffers. Returns
        false, doing nothing, for an empty block or before the first preparation.
        Allocates only when a block longer than the dry buffers (8192 samples at first,
        or the prepared size) arrives. */
    bool captureDry (const juce::AudioBuffer<float>& main, int latency, bool copyOut = true);

    /** main = dry - main on the first one or two channels. No allocation. */
    void subtractFrom (juce::AudioBuffer<float>& main) const noexcept;

    /** The engine step: captures the dry copy, runs the engine (`runEngine()`), then
        turns its output into the delta signal while "delta" is on, and records in
        `deltaOnFlag` whether delta listening was on. */
    template <typename RunEngine>
    void wrapEngine (juce::AudioBuffer<float>& main, int latency, float& deltaOnFlag, RunEngine&& runEngine)
    {
        const bool deltaIsOn = on();
        const bool aligned = captureDry (main, latency, deltaIsOn); // the dry copy is only read while on
        runEngine();
        if (aligned && deltaIsOn)
            subtractFrom (main);
        deltaOnFlag = deltaIsOn ? 1.0f : 0.0f;
    }
};
} // namespace family
