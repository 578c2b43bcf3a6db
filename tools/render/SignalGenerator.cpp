#include "tools/render/SignalGenerator.h"

#include <cmath>

namespace vahost
{
std::pair<double, double> sweepRange (double sampleRate)
{
    return { 20.0, std::min (20000.0, 0.45 * sampleRate) };
}

juce::AudioBuffer<float> generateSignal (const SignalSettings& settings)
{
    const auto length = (int) std::llround (settings.lengthSeconds * settings.sampleRate);
    const auto peak = std::pow (10.0, settings.levelDb / 20.0);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    juce::AudioBuffer<float> buffer (settings.channels, length);
    auto* first = buffer.getWritePointer (0);

    switch (settings.kind)
    {
        case SignalKind::sine:
            for (int n = 0; n < length; ++n)
                first[n] = (float) (peak * std::sin (twoPi * settings.frequency * n / settings.sampleRate));
            break;

        case SignalKind::sweep:
        {
            // Phase of an exponential sweep from f1 to f2 over T seconds:
            // 2 pi f1 T / ln(f2/f1) * (exp(t ln(f2/f1) / T) - 1), whose derivative runs from f1 to f2.
            const auto [f1, f2] = sweepRange (settings.sampleRate);
            const auto duration = length / settings.sampleRate;
            const auto rate = std::log (f2 / f1) / duration;
            for (int n = 0; n < length; ++n)
            {
                const auto t = n / settings.sampleRate;
                first[n] = (float) (peak * std::sin (twoPi * f1 / rate * (std::exp (rate * t) - 1.0)));
            }
            break;
        }

        case SignalKind::noise:
        {
            juce::Random random (0x5eed);
            for (int n = 0; n < length; ++n)
                first[n] = (float) (peak * (2.0 * random.nextDouble() - 1.0));
            break;
        }

        case SignalKind::none:
            buffer.clear();
            break;
    }

    for (int channel = 1; channel < settings.channels; ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, length);
    return buffer;
}
} // namespace vahost
