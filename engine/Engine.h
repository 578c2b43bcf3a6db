#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace ardo
{
/** The saturation engine. */
class Engine
{
public:
    void prepare (double newSampleRate, int maxBlockSize);
    void setParams (float drive, float tone, int shape, float mix) noexcept;
    void setHarmonics (const std::array<bool, 5>& byHand, const std::array<float, 5>& levelsDb) noexcept;
    /** Processes the buffer in place; returns the block's input peak. */
    float process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    double sampleRate = 48000.0;
    int blockSize = 512;
    int latency = 0;
    bool live = false;
    std::atomic<float> inputPeak { 0.0f };
};
} // namespace ardo
