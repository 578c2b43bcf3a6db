// Gain match through the built bundle, rendered with va-render: from half a second after
// the sound starts, the output is as loud as the input. Loudness is K-weighted (the
// weighting of ITU-R BS.1770 with the standard's own 48 kHz coefficients, not the plug-in's
// filters) and compared over 100 ms windows, after latency compensation.
#include "HostProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

using namespace host_testing;

namespace
{
constexpr double rate = 48000.0;
constexpr int window = 4800; // 100 ms

/** One stretch of the input: silence (level below -200 dBFS) or a sine. */
struct Segment
{
    double seconds;
    double levelDb;
    double frequency = 1000.0;
};

juce::AudioBuffer<float> signal (const std::vector<Segment>& segments)
{
    int total = 0;
    for (const auto& s : segments)
        total += (int) std::lround (s.seconds * rate);
    juce::AudioBuffer<float> audio (2, total);
    double phase = 0.0;
    int at = 0;
    for (const auto& s : segments)
    {
        const int n = (int) std::lround (s.seconds * rate);
        const double amplitude = s.levelDb < -200.0 ? 0.0 : std::pow (10.0, s.levelDb / 20.0);
        for (int i = 0; i < n; ++i, ++at)
        {
            const auto v = (float) (amplitude * std::sin (phase));
            phase += 6.283185307179586 * s.frequency / rate;
            audio.setSample (0, at, v);
            audio.setSample (1, at, v);
        }
    }
    return audio;
}

/** K-weighted mean square of every 100 ms window, both channels together. */
std::vector<double> windowLoudness (const juce::AudioBuffer<float>& audio)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
        double run (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    std::vector<double> sums ((size_t) (audio.getNumSamples() / window), 0.0);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        for (int i = 0; i < (int) sums.size() * window; ++i)
        {
            const double y = highPass.run (shelf.run (audio.getSample (c, i)));
            sums[(size_t) (i / window)] += y * y;
        }
    }
    return sums;
}

struct Case
{
    const char* name;
    std::vector<Segment> input;
    double soundStarts; ///< seconds
    juce::StringArray settings;
    int blockSize = 512;
};
} // namespace

TEST (GainMatchThroughTheBundle, FromHalfASecondAfterTheSoundStartsTheOutputIsAsLoudAsTheInput)
{
    const Case cases[] = {
        { "sine from the start", { { 3.5, -18.0 } }, 0.0, { "drive=80" } },
        { "silence, then the sine", { { 0.5, -300.0 }, { 3.0, -18.0 } }, 0.5, { "drive=80" } },
        { "short blocks", { { 3.5, -18.0 } }, 0.0, { "drive=80" }, 64 },
        { "long blocks", { { 0.5, -300.0 }, { 3.0, -18.0 } }, 0.5, { "drive=80" }, 4096 },
        { "louder input", { { 3.5, -6.0 } }, 0.0, { "drive=80" } },
        { "quiet input, the Hard curve", { { 3.5, -40.0 } }, 0.0, { "drive=100", "shape=Hard" } },
        { "low tone, input gain", { { 3.5, -18.0, 110.0 } }, 0.0, { "drive=60", "inGain=12" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        const auto inputFile = scratch.file ("in.wav"), outputFile = scratch.file ("out.wav");
        const auto input = signal (c.input);
        writeFloatWav (inputFile, input, rate);

        juce::StringArray arguments { "--in", inputFile.getFullPathName(), "--compensate", "--block",
                                      juce::String (c.blockSize), "--set", "gainMatch=on", "--out",
                                      outputFile.getFullPathName() };
        for (const auto& setting : c.settings)
            arguments.addArray ({ "--set", setting });
        const auto run = runForErrors (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto output = readWav (outputFile);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        const auto in = windowLoudness (input), out = windowLoudness (output);

        // The deviation of each window, by the time its end is after the sound's start.
        const int first = (int) std::lround (c.soundStarts * rate) / window; // the first window of sound
        juce::String figures;
        double worst = 0.0;
        for (size_t w = (size_t) first; w < in.size(); ++w)
        {
            const double deviation = 10.0 * std::log10 (out[w] / in[w]);
            const double endsAfter = (double) (w + 1 - (size_t) first) * window / rate;
            for (const double at : { 0.3, 0.5, 1.0, 2.0, 3.0 })
                if (std::abs (endsAfter - at) < 1e-9)
                    figures << juce::String (at, 1) << " s: " << juce::String (deviation, 2) << " dB; ";
            if (endsAfter > 0.5 + 1e-9)
                worst = std::max (worst, std::abs (deviation));
        }
        RecordProperty (c.name, figures.toStdString());
        EXPECT_LE (worst, 1.0) << figures;
    }
}
