#pragma once

#include "engine/Engine.h"

#include <array>
#include <cmath>
#include <vector>

namespace engine_test
{
/** One setting of every engine parameter, as the driver hands it over per block. */
struct Settings
{
    float drive = 0.0f, tone = 0.0f, mix = 100.0f;
    int shape = 0;
    std::array<bool, 5> byHand {};
    std::array<float, 5> levelsDb { -30.0f, -30.0f, -30.0f, -30.0f, -30.0f };
};

using Signal = std::vector<std::vector<float>>; // [channel][sample]

inline Signal sine (int channels, int n, double freq, double amplitude, double rate = 48000.0)
{
    Signal s (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (n)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            s[static_cast<size_t> (c)][static_cast<size_t> (i)]
                = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * freq * i / rate));
    return s;
}

/** Runs the signal through the engine in host blocks, with the settings handed
    over before every block like the driver does; returns the output. */
inline Signal run (ardo::Engine& engine, const Signal& input, const Settings& settings, int hostBlock = 512,
                   int numChannels = -1)
{
    const int channels = static_cast<int> (input.size());
    const int n = static_cast<int> (input[0].size());
    Signal output = input;
    juce::AudioBuffer<float> buffer (channels, hostBlock);
    for (int start = 0; start < n; start += hostBlock)
    {
        const int len = std::min (hostBlock, n - start);
        buffer.setSize (channels, len, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[static_cast<size_t> (c)].data() + start, len);
        engine.setParams (settings.drive, settings.tone, settings.shape, settings.mix);
        engine.setHarmonics (settings.byHand, settings.levelsDb);
        engine.process (buffer, numChannels < 0 ? channels : numChannels);
        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + len,
                       output[static_cast<size_t> (c)].begin() + start);
    }
    return output;
}
} // namespace engine_test
