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
} // namespace family
