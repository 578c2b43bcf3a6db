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
    thread and by prepareToPlay, apart from the atomics the editor reads. */
struct IoStage
{
    /** K-weighted loudness power of up to two channels, filter memory kept across blocks. */
    struct Weigher
    {
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            std::array<double, 2> s1 {}, s2 {};
        };

        Biquad shelf;
        Biquad highPass;
        double rate = 0.0;

        /** Mean square of the weighted samples of channels 0 and 1; leaves the buffer unchanged. */
        double power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept;

        /** Clears the filter memory; coefficients and rate stay. */
        void clearState() noexcept;
    };

    /** Hand-over of peak levels and clips from the audio thread to a level meter. */
    struct MeterTap
    {
        std::array<std::atomic<float>, 2> peak {};
        std::atomic<int> samples { 0 };
        int channels = 2;
        std::atomic<bool> clipped { false };
        std::array<int, 2> flatRun {};
        std::array<TruePeak, 2> truePeakFilter;
    };

    static constexpr int bypassRingSize = 65536;

    double sampleRate = 44100.0;
    const std::atomic<float>* inGainParam = nullptr;
    const std::atomic<float>* outGainParam = nullptr;
    const std::atomic<float>* matchParam = nullptr;
    const std::atomic<float>* bypassParam = nullptr;
    const float* deltaOnFlag = nullptr;
    double inPower = 0.0;
    double outPower = 0.0;
    bool matchPrimed = false;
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

    /** Folds one block into a tap according to truePeak; leaves the buffer unchanged. */
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;
};

/** The latency-aligned dry copy for delta listening. */
struct DeltaStage
{
    static constexpr int ringSize = 16384;

    const std::atomic<float>* deltaParam = nullptr;
    std::array<std::vector<float>, 2> ring;
    std::array<std::vector<float>, 2> dry { std::vector<float> (8192, 0.0f), std::vector<float> (8192, 0.0f) };
    int writePos = 0;
};
} // namespace family
