#include "tools/render/Resampler.h"

#include <cmath>

namespace vahost
{
namespace
{
/** Zero-phase low-pass: eight Butterworth sections forwards, then the same backwards. */
void lowPassZeroPhase (juce::AudioBuffer<float>& buffer, double sampleRate, double cutoff)
{
    constexpr int sections = 8;
    const int length = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int k = 1; k <= sections; ++k)
            {
                // Pole pairs of a 2N-th order Butterworth filter: Q = 1 / (2 cos((2k - 1) pi / 4N)).
                const auto q = 1.0 / (2.0 * std::cos ((2 * k - 1) * juce::MathConstants<double>::pi / (4.0 * sections)));
                juce::IIRFilter filter;
                filter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, cutoff, q));
                filter.processSamples (samples, length);
            }
            std::reverse (samples, samples + length);
        }
    }
}

/** The interpolator's gain for a constant input at this speed ratio. JUCE's windowed-sinc table
    sums to about 0.99 rather than 1, so the result is divided by this to keep levels exact. */
float interpolatorGain (double speedRatio)
{
    constexpr int settle = 400;
    constexpr int measured = 1000;
    const std::vector<float> ones ((size_t) ((settle + measured) * speedRatio) + 400, 1.0f);
    std::vector<float> out ((size_t) (settle + measured));
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (speedRatio, ones.data(), out.data(), settle + measured);

    double sum = 0.0;
    for (size_t n = settle; n < out.size(); ++n)
        sum += out[n];
    return (float) (sum / measured);
}
} // namespace

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate)
{
    if (juce::exactlyEqual (fromRate, toRate))
        return input;

    const int channels = input.getNumChannels();
    const int inLength = input.getNumSamples();
    const auto outLength = (int) std::llround ((double) inLength * toRate / fromRate);

    // The interpolator delays its output by a fixed number of input samples. Running it first at
    // a ratio of exactly one over that many samples fills its history without a fractional step,
    // so the first output sample that follows lies at input time zero. The zeros after the input
    // keep that pre-roll inside the buffer even for a very short input.
    const auto preRoll = (int) juce::WindowedSincInterpolator::getBaseLatency();
    juce::AudioBuffer<float> source (channels, inLength + preRoll);
    source.clear();
    for (int channel = 0; channel < channels; ++channel)
        source.copyFrom (channel, 0, input, channel, 0, inLength);

    if (toRate < fromRate)
        lowPassZeroPhase (source, fromRate, 0.45 * toRate);

    const auto ratio = fromRate / toRate;
    juce::AudioBuffer<float> output (channels, outLength);
    std::vector<float> discarded ((size_t) preRoll);
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = source.getReadPointer (channel);
        juce::WindowedSincInterpolator interpolator;
        const int used = interpolator.process (1.0, samples, discarded.data(), preRoll);
        interpolator.process (ratio, samples + used, output.getWritePointer (channel), outLength,
                              source.getNumSamples() - used, 0);
    }
    output.applyGain (1.0f / interpolatorGain (ratio));
    return output;
}
} // namespace vahost
