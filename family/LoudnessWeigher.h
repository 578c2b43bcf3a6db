#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace family
{
/** K-weighted loudness power of up to two channels, filter memory kept across blocks.
    The weighting is a high shelf (the head) followed by a high-pass, each a
    transposed direct form II biquad in double precision. */
struct LoudnessWeigher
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

    /** What `a.power (x, sampleRate)` and `b.power (y, sampleRate)` return, to the bit,
        leaving both memories as those two calls would, but in one pass: the two
        weighers' recursions are independent, so running them interleaved lets the
        processor overlap their latencies. Blocks of different lengths or channel
        counts (of the first two) take the two calls. No allocation. */
    static void powerTogether (LoudnessWeigher& a, const juce::AudioBuffer<float>& x, LoudnessWeigher& b,
                               const juce::AudioBuffer<float>& y, double sampleRate, double& powerA,
                               double& powerB) noexcept
    {
        powerTogether (a, x, b, y, sampleRate, powerA, powerB, fourLanesAvailable());
    }

    /** The same, with the two weighers' four channels in the four lanes of one AVX2
        vector when `fourLanes` is set (only where the processor has AVX2), else in two
        SSE2 vectors. Both give the same doubles. */
    static void powerTogether (LoudnessWeigher& a, const juce::AudioBuffer<float>& x, LoudnessWeigher& b,
                               const juce::AudioBuffer<float>& y, double sampleRate, double& powerA,
                               double& powerB, bool fourLanes) noexcept;

    /** Whether this processor has AVX2; found once, while the library loads. */
    static bool fourLanesAvailable() noexcept;

    /** Clears the filter memory; coefficients and rate stay. */
    void clearState() noexcept;

private:
    /** The most samples of a block that run through both channels' filters side by
        side (channel 1's squares wait in a stack buffer of this many doubles, 8 KB);
        a longer block runs its first samples of channel 0 and its last of channel 1
        alone. */
    static constexpr int maxPaired = 1024;

    /** Both channels' state of both sections in vector lanes (lane 0 channel 0, lane 1
        channel 1), for the paired runs. */
    struct PairedSections;

    /** Recomputes the coefficients when the rate differs from the last block's. */
    void followRate (double sampleRate) noexcept;
    void computeCoefficients (double sampleRate) noexcept;
    /** Clears the memory when the block's sum of squares is not finite. */
    void clearStateIfBroken (double sum) noexcept;
    /** Filters n samples of one channel, adding the squares to sum in order. */
    void runAlone (const float* x, int n, int channel, double& sum) noexcept;
    /** Filters n samples of channel 0 and of channel 1 together; adds channel 0's
        squares to sum in order and stores channel 1's in squares1. */
    void runPaired (const float* x0, const float* x1, int n, double& sum, double* squares1) noexcept;
    /** runAlone of the same channel on two weighers, interleaved. */
    static void runAloneTogether (LoudnessWeigher& a, const float* xa, LoudnessWeigher& b, const float* xb, int n,
                                  int channel, double& sumA, double& sumB) noexcept;
    /** runPaired on two weighers, interleaved, in two SSE2 vectors or (fourLanes) in one
        AVX2 vector. */
    static void runPairedTogether (LoudnessWeigher& a, const float* xa0, const float* xa1, LoudnessWeigher& b,
                                   const float* xb0, const float* xb1, int n, double& sumA, double& sumB,
                                   double* squaresA1, double* squaresB1, bool fourLanes) noexcept;
};
} // namespace family
