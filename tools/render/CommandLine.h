#pragma once

#include "tools/render/Outcome.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vahost
{
enum class SignalKind
{
    none,
    sine,
    sweep,
    noise
};

/** One --set ID=VALUE, as typed. */
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

/** Everything the command line asks for. Unset files are juce::File(). */
struct Options
{
    bool help = false;
    bool info = false;
    juce::File plugin;

    juce::File input;
    SignalKind signal = SignalKind::none;
    double frequency = 1000.0;
    double levelDb = -12.0;
    double lengthSeconds = 1.0;
    int channels = 2;

    double sampleRate = 0.0; ///< 0: the input file's own rate, or defaultSignalRate for a signal
    int blockSize = 512;
    bool compensateLatency = false;
    juce::File output;

    juce::File loadState;
    juce::File saveState;
    juce::String preset; ///< a factory preset's name or a VST3 preset file, as typed
    juce::File savePreset;
    std::vector<ParameterSetting> settings;

    bool stress = false;
    int seed = 1;
    int rounds = 1;
    double stressSeconds = 0.0; ///< 0: run `rounds` rounds instead

    bool rendersAudio() const { return input != juce::File() || signal != SignalKind::none; }
};

constexpr double defaultSignalRate = 48000.0;

/** Reads the arguments (without the program name) into options. A bad or inconsistent command
    line gives a usage failure; file paths are taken relative to the working folder. */
Outcome parseCommandLine (const juce::StringArray& arguments, const juce::File& defaultPlugin, Options& options);

/** The --help text: usage, every option with its default, the exit codes and examples. */
juce::String helpText (const juce::File& defaultPlugin);

/** The signal's name as typed on the command line ("sine", "sweep", "noise"). */
juce::String signalName (SignalKind kind);
} // namespace vahost
