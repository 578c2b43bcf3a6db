#include "support/PresetMaterial.h"

#include "plugin/PluginProcessor.h"
#include "tools/presets/PresetParameters.h"

#include <algorithm>
#include <cmath>

namespace testing_support
{
namespace
{
constexpr double twoPi = 6.283185307179586;

void scaleToRms (juce::AudioBuffer<float>& audio, double rmsDb)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
    const auto rms = std::sqrt (sum / ((double) audio.getNumChannels() * audio.getNumSamples()));
    audio.applyGain ((float) (juce::Decibels::decibelsToGain (rmsDb) / rms));
}

/** A biquad in direct form I, in double precision. */
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace

juce::AudioBuffer<float> drumAndBassMix (double seconds)
{
    const int n = (int) (seconds * materialRate);
    juce::AudioBuffer<float> audio (2, n);
    juce::Random random (174);

    const double beat = 60.0 / 174.0;
    const double bassNotes[] = { 41.2, 41.2, 49.0, 36.7 }; // E1, E1, G1, D1: one per bar
    const double bassCoefficient = 1.0 - std::exp (-twoPi * 400.0 / materialRate);
    const double hatCoefficient = std::exp (-twoPi * 7000.0 / materialRate);
    double kickPhase = 0.0, bassPhase = 0.0, bassLow = 0.0, hat = 0.0, lastNoise = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / materialRate;
        const int beatIndex = (int) (t / beat);
        const double inBeat = t - beatIndex * beat;
        const double inEighth = std::fmod (t, beat / 2);

        // Kick on beats 1 and 3 of each bar, snare on 2 and 4, a closed hat on every eighth.
        double kick = 0.0;
        if (beatIndex % 2 == 0)
        {
            kickPhase += twoPi * (50.0 + 110.0 * std::exp (-inBeat / 0.03)) / materialRate;
            kick = 0.9 * std::sin (kickPhase) * std::exp (-inBeat / 0.18);
        }
        else
        {
            kickPhase = 0.0;
        }

        const double noise = random.nextDouble() * 2.0 - 1.0;
        const double snare = beatIndex % 2 == 1
                                 ? (0.45 * noise + 0.35 * std::sin (twoPi * 190.0 * inBeat)) * std::exp (-inBeat / 0.09)
                                 : 0.0;

        hat = hatCoefficient * (hat + noise - lastNoise); // one-pole high pass at 7 kHz
        lastNoise = noise;
        const double hatLevel = 0.25 * std::exp (-inEighth / 0.02);

        bassPhase = std::fmod (bassPhase + bassNotes[(beatIndex / 4) % 4] / materialRate, 1.0);
        bassLow += bassCoefficient * ((2.0 * bassPhase - 1.0) - bassLow);
        const double bass = 0.5 * bassLow;

        audio.setSample (0, i, (float) (kick + 0.9 * snare + 1.1 * hatLevel * hat + bass));
        audio.setSample (1, i, (float) (kick + 1.1 * snare + 0.9 * hatLevel * hat + bass));
    }

    scaleToRms (audio, materialRmsDb);
    return audio;
}

juce::AudioBuffer<float> sustainedChord (double seconds)
{
    const int n = (int) (seconds * materialRate);
    juce::AudioBuffer<float> audio (2, n);
    const double notes[] = { 130.81, 164.81, 196.00, 261.63, 329.63 };

    for (int c = 0; c < 2; ++c)
    {
        double phases[5] = {};
        for (int i = 0; i < n; ++i)
        {
            const double t = i / materialRate;
            double sum = 0.0;
            for (int v = 0; v < 5; ++v)
            {
                const double vibrato = 1.0 + 0.003 * std::sin (twoPi * (4.5 + 0.3 * v + 0.2 * c) * t + v);
                phases[v] = std::fmod (phases[v] + notes[v] * vibrato / materialRate, 1.0);
                for (int k = 1; k <= 8; ++k)
                    sum += std::sin (twoPi * k * phases[v]) / k;
            }
            audio.setSample (c, i, (float) sum);
        }
    }

    scaleToRms (audio, materialRmsDb);
    return audio;
}

juce::AudioBuffer<float> sine (double frequency, double peakDb, double seconds)
{
    const int n = (int) (seconds * materialRate);
    juce::AudioBuffer<float> audio (2, n);
    const auto amplitude = juce::Decibels::decibelsToGain (peakDb);
    for (int i = 0; i < n; ++i)
    {
        const auto value = (float) (amplitude * std::sin (twoPi * frequency * i / materialRate));
        audio.setSample (0, i, value);
        audio.setSample (1, i, value);
    }
    return audio;
}

const std::vector<Material>& materials()
{
    static const std::vector<Material> all { { "drum and bass", drumAndBassMix }, { "sustained chord", sustainedChord } };
    return all;
}

double kWeightedLoudness (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // The BS.1770 coefficients at 48 kHz: the shelving stage, then the high pass.
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        for (int i = 0; i < to; ++i)
        {
            const auto y = highPass.process (shelf.process (audio.getSample (c, i)));
            if (i >= from)
                sum += y * y;
        }
    }
    return -0.691 + 10.0 * std::log10 (sum / (to - from));
}

juce::AudioBuffer<float> renderWithPreset (const vapresets::Preset& preset, const juce::AudioBuffer<float>& input,
                                           juce::String& error, int blockSize)
{
    ArdoAudioProcessor processor;
    if (! vapresets::applyPreset (processor, preset, error))
        return {};
    processor.prepareToPlay (materialRate, blockSize);
    const int latency = processor.getLatencySamples();

    const int n = input.getNumSamples();
    juce::AudioBuffer<float> work (2, n + latency);
    work.clear();
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, input, c, 0, n);

    juce::MidiBuffer midi;
    for (int start = 0; start < work.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start,
                                        std::min (blockSize, work.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    juce::AudioBuffer<float> output (2, n);
    for (int c = 0; c < 2; ++c)
        output.copyFrom (c, 0, work, c, latency, n);
    return output;
}

const vapresets::Bank& sourceBank()
{
    return vapresets::builtInBank();
}
} // namespace testing_support
