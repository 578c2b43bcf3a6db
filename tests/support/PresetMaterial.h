#pragma once

#include "tools/presets/FactoryBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace testing_support
{
/** What the factory presets are measured on, and how: generated stereo programme material at
    48 kHz, a K-weighted loudness, and a run of the processor with a preset. They allocate. */

constexpr double materialRate = 48000.0;

/** The RMS level, in dBFS over both channels, that each kind of material is scaled to. */
constexpr double materialRmsDb = -18.0;

/** A drum-and-bass-like loop at 174 BPM: kick (a falling sine), snare (noise over a 190 Hz body)
    on the off-beats, closed hi-hat eighths (high-passed noise) and a saw bass line low-passed at
    400 Hz, panned a little apart; scaled to materialRmsDb. Fixed seed. */
juce::AudioBuffer<float> drumAndBassMix (double seconds);

/** A sustained C major chord (C3, E3, G3, C4, E4) of saw-like tones (eight partials falling as
    1/k) with slow, different vibrato on the two channels; scaled to materialRmsDb. */
juce::AudioBuffer<float> sustainedChord (double seconds);

/** A steady sine on both channels at a peak level in dBFS. */
juce::AudioBuffer<float> sine (double frequency, double peakDb, double seconds);

/** The material kinds by name, for tables: "drum and bass", "sustained chord". */
struct Material
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double seconds);
};
const std::vector<Material>& materials();

/** The ungated loudness, in LUFS, of samples [from, to) at 48 kHz: the two stages of the
    K-weighting (ITU-R BS.1770: the high shelf of about +4 dB above 1.5 kHz and the high pass at
    38 Hz), the mean square of each channel summed over the channels, -0.691 + 10 log10 of it.
    The filters run from the first sample, so that they have settled by `from`. */
double kWeightedLoudness (const juce::AudioBuffer<float>& audio, int from, int to);

/** Runs the audio through a fresh stereo processor at 48 kHz in blocks of `blockSize`, with the
    preset applied before preparation, and returns the output lined up with the input (the
    processor's reported latency taken off the front; the input is followed by that many zeros
    to push its end out). Empty, with the reason in `error`, when the preset cannot be applied. */
juce::AudioBuffer<float> renderWithPreset (const vapresets::Preset& preset, const juce::AudioBuffer<float>& input,
                                           juce::String& error, int blockSize = 512);

/** The factory bank as built into this program, from the data file the build writes the presets
    from; empty when it does not parse (the bank's own tests say why). */
const vapresets::Bank& sourceBank();
} // namespace testing_support
