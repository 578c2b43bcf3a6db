#pragma once

#include "engine/Engine.h"
#include "support/ToneAnalysis.h"

#include <algorithm>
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

    /** Sets harmonic `order` (2..6) by hand at the level. */
    void setByHand (int order, float levelDb)
    {
        byHand[static_cast<size_t> (order - 2)] = true;
        levelsDb[static_cast<size_t> (order - 2)] = levelDb;
    }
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

/** The fundamental's amplitude and the amplitudes of harmonics 2..6 (index n)
    relative to it, of a steady stretch of `length` samples; harmonics at 20 kHz
    and above are left at 0. */
struct ToneLevels
{
    double fundamental = 0.0;
    std::array<double, 7> ratio {};
};

inline ToneLevels toneLevels (const float* samples, int length, double note, double rate = 48000.0)
{
    ToneLevels l;
    l.fundamental = testing_support::toneAmplitude (samples, length, note, rate);
    for (int n = 2; n <= 6; ++n)
        if (n * note < 20000.0)
            l.ratio[static_cast<size_t> (n)] = testing_support::toneAmplitude (samples, length, n * note, rate) / l.fundamental;
    return l;
}

/** Harmonic levels of the oversampled engine's output for a steady mono sine of the
    given amplitude at 48 kHz, with one harmonic set by hand (order 0: none). At drive
    0 (the default) the amplitude is also the one the curve and the envelope see.
    Measured over whole periods after the 40 ms ramps, the oversampler and the
    envelope have settled. */
inline ToneLevels steadyLevels (int shape, double note, double amplitude, int order, float levelDb, float drive = 0.0f)
{
    constexpr double rate = 48000.0;
    ardo::Engine engine;
    engine.prepare (rate, 512);
    Settings s;
    s.shape = shape;
    s.drive = drive;
    if (order > 0)
        s.setByHand (order, levelDb);
    // Four periods at least: the Blackman-Harris window then keeps every harmonic
    // out of its neighbours' bins entirely.
    const int length = static_cast<int> (std::lround (std::max (4.0, note / 50.0) * rate / note));
    const int settle = 2880; // 60 ms
    const auto out = run (engine, sine (1, settle + length, note, amplitude, rate), s);
    return toneLevels (out[0].data() + settle, length, note, rate);
}

/** What a harmonic set by hand adds to a 200 Hz stereo note that fades from 2.0 to 0.2
    over two seconds after 0.1 s at 2.0 (drive 0): the output with the harmonic by hand
    less the output without, on channel 0, over the fade. */
struct FadeOfHarmonicByHand
{
    double largest = 0.0;    ///< the largest magnitude of what is added
    double smoothStep = 0.0; ///< 2 pi n f / fs times that: the steepest step of a smooth harmonic its size
    std::vector<double> steps; ///< |added[i] - added[i - 1]| at each sample of the fade

    double steepest() const { return steps.empty() ? 0.0 : *std::max_element (steps.begin(), steps.end()); }
};

inline FadeOfHarmonicByHand fadeOfHarmonicByHand (int shape, int order, float levelDb, bool live)
{
    constexpr double rate = 48000.0, note = 200.0;
    constexpr int settle = 4800, fade = 96000, n = settle + fade;

    Signal input (2, std::vector<float> (static_cast<size_t> (n)));
    for (int i = 0; i < n; ++i)
    {
        const double amplitude = 2.0 * std::pow (0.1, std::max (0, i - settle) / static_cast<double> (fade));
        input[0][static_cast<size_t> (i)] = input[1][static_cast<size_t> (i)]
            = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * note * i / rate));
    }

    ardo::Engine curveOnly, byHand;
    for (auto* e : { &curveOnly, &byHand })
    {
        e->prepare (rate, 512);
        e->live = live;
    }
    Settings s;
    s.shape = shape;
    const auto plain = run (curveOnly, input, s);
    s.setByHand (order, levelDb);
    const auto rewritten = run (byHand, input, s);

    FadeOfHarmonicByHand f;
    for (size_t i = settle; i < static_cast<size_t> (n); ++i)
    {
        const double added = rewritten[0][i] - plain[0][i];
        const double before = rewritten[0][i - 1] - plain[0][i - 1];
        f.largest = std::max (f.largest, std::abs (added));
        f.steps.push_back (std::abs (added - before));
    }
    f.smoothStep = 2.0 * 3.14159265358979323846 * order * note / rate * f.largest;
    return f;
}
} // namespace engine_test
