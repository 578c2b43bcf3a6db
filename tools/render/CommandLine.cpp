#include "tools/render/CommandLine.h"

#include "tools/render/NumberText.h"

namespace vahost
{
namespace
{
using Apply = juce::String (*) (Options&, const juce::String& value);

/** One command-line option: its name, the name of its value (nullptr for a switch), its help
    text and what it does to the options. Every option and its help live in the table below. */
struct OptionEntry
{
    const char* name;
    const char* valueName;
    const char* help;
    Apply apply;
};

juce::File fileFrom (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

juce::String numberOption (const char* option, const juce::String& text, double minimum, double maximum,
                           double& target)
{
    const auto value = parseNumber (text);
    if (! value.has_value() || *value < minimum || *value > maximum)
        return juce::String (option) + " takes a number from " + formatNumber (minimum) + " to "
               + formatNumber (maximum) + ", not '" + text + "'";
    target = *value;
    return {};
}

juce::String integerOption (const char* option, const juce::String& text, int minimum, int maximum, int& target)
{
    const auto value = parseInteger (text, minimum, maximum);
    if (! value.has_value())
        return juce::String (option) + " takes a whole number from " + juce::String (minimum) + " to "
               + juce::String (maximum) + ", not '" + text + "'";
    target = *value;
    return {};
}

constexpr double minimumRate = 8000.0;
constexpr double maximumRate = 384000.0;

const OptionEntry optionTable[] = {
    { "--info", nullptr,
      "Print the plug-in's name, vendor, version, category, latency, accepted channel layouts, "
      "host bypass parameter and parameters (ID, name, range, default, current value).",
      [] (Options& o, const juce::String&) { o.info = true; return juce::String(); } },

    { "--plugin", "PATH",
      "The VST3 bundle to load (default: the bundle installed with this program, or else the one built "
      "with it), or an LV2 bundle where "
      "this program is built with LV2 hosting.",
      [] (Options& o, const juce::String& v) { o.plugin = fileFrom (v); return juce::String(); } },

    { "--in", "FILE", "Render this audio file (WAV, AIFF, FLAC or Ogg Vorbis).",
      [] (Options& o, const juce::String& v) { o.input = fileFrom (v); return juce::String(); } },

    { "--signal", "KIND",
      "Render a generated signal instead, the same on every channel: sine, sweep (logarithmic, "
      "20 Hz to 20 kHz or to 0.45 times the sample rate if lower) or noise (white, fixed seed).",
      [] (Options& o, const juce::String& v) {
          for (auto kind : { SignalKind::sine, SignalKind::sweep, SignalKind::noise })
              if (v == signalName (kind))
                  o.signal = kind;
          return o.signal == SignalKind::none ? "unknown signal '" + v + "': use sine, sweep or noise"
                                              : juce::String();
      } },

    { "--freq", "HZ", "Frequency of the sine, below half the sample rate (default 1000).",
      [] (Options& o, const juce::String& v) { return numberOption ("--freq", v, 1.0, maximumRate / 2, o.frequency); } },

    { "--level", "DB", "Peak level of the signal in dBFS, -120 to 0 (default -12).",
      [] (Options& o, const juce::String& v) { return numberOption ("--level", v, -120.0, 0.0, o.levelDb); } },

    { "--length", "SECONDS", "Length of the signal, up to 3600 seconds (default 1).",
      [] (Options& o, const juce::String& v) {
          auto error = numberOption ("--length", v, 0.0, 3600.0, o.lengthSeconds);
          return error.isEmpty() && o.lengthSeconds <= 0.0 ? "--length must be above 0" : error;
      } },

    { "--channels", "N", "Channels of the signal: 1 or 2 (default 2).",
      [] (Options& o, const juce::String& v) { return integerOption ("--channels", v, 1, 2, o.channels); } },

    { "--rate", "HZ",
      "Sample rate of the render, 8000 to 384000 (default: the input file's rate, or 48000 for a "
      "signal). An input file at another rate is resampled.",
      [] (Options& o, const juce::String& v) {
          int rate = 0;
          auto error = integerOption ("--rate", v, (int) minimumRate, (int) maximumRate, rate);
          o.sampleRate = rate;
          return error;
      } },

    { "--block", "N", "Block size handed to the plug-in, 1 to 65536 samples (default 512).",
      [] (Options& o, const juce::String& v) { return integerOption ("--block", v, 1, 65536, o.blockSize); } },

    { "--compensate", nullptr,
      "Compensate the plug-in's reported latency: the output lines up with the input and has its length.",
      [] (Options& o, const juce::String&) { o.compensateLatency = true; return juce::String(); } },

    { "--out", "FILE", "Write the render to this WAV file (32-bit float).",
      [] (Options& o, const juce::String& v) { o.output = fileFrom (v); return juce::String(); } },

    { "--set", "ID=VALUE",
      "Set a parameter, by the ID that --info lists, in its own units: a number (drive=60, trim=-3.5), "
      "a choice (shape=Warm) or a switch (live=on, live=off). May be given many times; applies after "
      "--load-state.",
      [] (Options& o, const juce::String& v) {
          const auto id = v.upToFirstOccurrenceOf ("=", false, false).trim();
          if (! v.containsChar ('=') || id.isEmpty())
              return "--set takes ID=VALUE, not '" + v + "'";
          o.settings.push_back ({ id, v.fromFirstOccurrenceOf ("=", false, false).trim() });
          return juce::String();
      } },

    { "--load-state", "FILE", "Load a state saved with --save-state into the plug-in first.",
      [] (Options& o, const juce::String& v) { o.loadState = fileFrom (v); return juce::String(); } },

    { "--save-state", "FILE", "Save the plug-in's state, after --load-state and --set, to this file.",
      [] (Options& o, const juce::String& v) { o.saveState = fileFrom (v); return juce::String(); } },

    { "--preset", "NAME|FILE",
      "Load a factory preset by name (as --info lists them; case ignored) or a VST3 preset file "
      "(.vstpreset), after --load-state and before --set. A factory preset sets every parameter, "
      "to its default where the preset names none.",
      [] (Options& o, const juce::String& v) {
          if (v.trim().isEmpty())
              return juce::String ("--preset needs a preset name or a file");
          o.preset = v.trim();
          return juce::String();
      } },

    { "--save-preset", "FILE",
      "Save the plug-in's settings, after --load-state, --preset and --set, as a VST3 preset file "
      "(VST3 plug-ins only). Copy it to ~/.vst3/presets/Veltro Audio/VA Saturator/ for hosts to list it.",
      [] (Options& o, const juce::String& v) { o.savePreset = fileFrom (v); return juce::String(); } },

    { "--stress", nullptr,
      "Stress the plug-in instead of rendering: every round prepares it again at 22050, 44100, 48000, 88200, "
      "96000, 176400, 192000 and 384000 Hz, in mono and stereo, and runs blocks of 0, 1, 7, 64, 512 and 4096 "
      "samples and of the prepared size (16384, 4096, 512 or 64 in turn; VST3 allows no larger block), with "
      "all parameters automated every block and the state saved and restored between blocks. Checks: every "
      "output sample finite; no heap allocation in any process call; no denormals in the silence after a loud "
      "burst; the reported latency equals the delay of the dry path (mix 0), live off and on, at every rate. "
      "Prints a summary; the first violation stops the run with one line.",
      [] (Options& o, const juce::String&) { o.stress = true; return juce::String(); } },

    { "--seed", "N", "Seed of the stress run's random choices, 0 to 2147483647 (default 1).",
      [] (Options& o, const juce::String& v) { return integerOption ("--seed", v, 0, 2147483647, o.seed); } },

    { "--rounds", "N", "Rounds of the stress run, 1 to 100000 (default 1).",
      [] (Options& o, const juce::String& v) { return integerOption ("--rounds", v, 1, 100000, o.rounds); } },

    { "--seconds", "SECONDS",
      "Run the stress for this long instead, in whole rounds (at least one), up to 604800.",
      [] (Options& o, const juce::String& v) {
          auto error = numberOption ("--seconds", v, 0.0, 604800.0, o.stressSeconds);
          return error.isEmpty() && o.stressSeconds <= 0.0 ? "--seconds must be above 0" : error;
      } },

    { "--help", nullptr, "Show this help.",
      [] (Options& o, const juce::String&) { o.help = true; return juce::String(); } },
};

struct ExitCodeHelp
{
    ExitCode code;
    const char* meaning;
};

const ExitCodeHelp exitCodeTable[] = {
    { ExitCode::ok, "success" },
    { ExitCode::usage, "bad command line" },
    { ExitCode::plugin, "plug-in bundle missing, not a VST3 (or LV2) bundle, or not loadable" },
    { ExitCode::inputAudio, "input audio file missing, unreadable or of an unsupported format" },
    { ExitCode::unknownParameter, "unknown parameter ID" },
    { ExitCode::badValue, "parameter value not a number, outside its range, or not one of its values" },
    { ExitCode::output, "an output file cannot be written" },
    { ExitCode::stateFile, "state file missing or not a saved state" },
    { ExitCode::render, "the plug-in refused the render's channel layout" },
    { ExitCode::stress, "the stress run found a fault (the line says which check, where and with what)" },
    { ExitCode::unknownPreset, "no factory preset of that name" },
    { ExitCode::presetFile, "preset file missing, unreadable, damaged or not a VST3 preset, or refused by the plug-in" },
    { ExitCode::presetForAnotherPlugin, "the preset is for another plug-in" },
};

const char* const examples[] = {
    "va-render --info",
    "va-render --signal sine --freq 440 --level -6 --length 2 --out sine.wav --set drive=60 --set shape=Warm",
    "va-render --in take.wav --rate 96000 --block 64 --compensate --out take-sat.wav --set live=on",
    "va-render --set drive=80 --set h3on=on --set h3=-20 --save-state hot.vststate",
    "va-render --load-state hot.vststate --in drums.flac --out drums-hot.wav",
    "va-render --preset \"Tape Warmth\" --in mix.wav --out mix-tape.wav",
    "va-render --preset \"Tape Warmth\" --set drive=55 --save-preset \"My Tape.vstpreset\"",
    "va-render --stress --seconds 600 --seed 42",
};

const OptionEntry* findOption (const juce::String& name)
{
    for (const auto& entry : optionTable)
        if (name == entry.name)
            return &entry;
    return name == "-h" ? findOption ("--help") : nullptr;
}

/** Checks the options against each other once all are read. */
juce::String checkCombination (const Options& o, const juce::StringArray& given)
{
    for (const auto* stressOption : { "--seed", "--rounds", "--seconds" })
        if (given.contains (stressOption) && ! o.stress)
            return juce::String (stressOption) + " only applies to --stress";

    if (o.stress)
    {
        if (given.contains ("--rounds") && given.contains ("--seconds"))
            return "give either --rounds or --seconds, not both";
        for (const auto& option : given)
            if (option != "--stress" && option != "--plugin" && option != "--seed" && option != "--rounds"
                && option != "--seconds")
                return "--stress takes only --plugin, --seed and --rounds or --seconds, not " + option;
        return {};
    }

    if (o.input != juce::File() && o.signal != SignalKind::none)
        return "give either --in or --signal, not both";

    for (const auto* signalOption : { "--freq", "--level", "--length", "--channels" })
        if (given.contains (signalOption) && o.signal == SignalKind::none)
            return juce::String (signalOption) + " only applies to --signal";

    if (given.contains ("--freq") && o.signal != SignalKind::sine)
        return "--freq only applies to --signal sine";

    if (o.rendersAudio() && o.output == juce::File())
        return "--out is needed to render";

    if (o.output != juce::File() && ! o.rendersAudio())
        return "--out needs --in or --signal";

    if (o.compensateLatency && ! o.rendersAudio())
        return "--compensate only applies to a render";

    if (! o.info && ! o.rendersAudio() && o.saveState == juce::File() && o.savePreset == juce::File())
        return "nothing to do: give --info, --out, --save-state, --save-preset or --stress (see --help)";

    if (o.output != juce::File() && (o.output == o.saveState || o.output == o.loadState))
        return "--out names the same file as a state option";

    if (o.savePreset != juce::File() && (o.savePreset == o.output || o.savePreset == o.saveState || o.savePreset == o.loadState))
        return "--save-preset names the same file as another option";

    if (o.signal == SignalKind::sine)
    {
        const auto rate = o.sampleRate > 0.0 ? o.sampleRate : defaultSignalRate;
        if (o.frequency >= rate / 2)
            return "--freq " + formatNumber (o.frequency) + " must be below half the sample rate ("
                   + formatNumber (rate / 2) + " Hz)";
    }
    return {};
}

juce::String wrapped (const juce::String& text, int indent, int width)
{
    juce::String result, line;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
    {
        if (line.isNotEmpty() && indent + line.length() + 1 + word.length() > width)
        {
            result << line << "\n" << juce::String::repeatedString (" ", indent);
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << word;
    }
    return result + line;
}
} // namespace

juce::String signalName (SignalKind kind)
{
    switch (kind)
    {
        case SignalKind::sine: return "sine";
        case SignalKind::sweep: return "sweep";
        case SignalKind::noise: return "noise";
        case SignalKind::none: break;
    }
    return {};
}

Outcome parseCommandLine (const juce::StringArray& arguments, const juce::File& defaultPlugin, Options& options)
{
    options = {};
    options.plugin = defaultPlugin;

    const auto usage = [] (const juce::String& why) { return Outcome::fail (ExitCode::usage, why); };

    juce::StringArray given;
    for (int i = 0; i < arguments.size(); ++i)
    {
        auto name = arguments[i];
        juce::String value;
        const bool inlineValue = name.startsWith ("--") && name.containsChar ('=');
        if (inlineValue)
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        const auto* entry = findOption (name);
        if (entry == nullptr)
            return usage (name.startsWith ("-") ? "unknown option '" + name + "' (see --help)"
                                                : "unexpected argument '" + name + "' (see --help)");

        if (entry->valueName == nullptr)
        {
            if (inlineValue)
                return usage (juce::String (entry->name) + " takes no value");
        }
        else if (! inlineValue)
        {
            // A following option is not taken as the value ("--out --info" lacks a file name);
            // a negative number such as "--level -6" still is.
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith ("--"))
                return usage (juce::String (entry->name) + " needs a value (" + entry->valueName + ")");
            value = arguments[++i];
        }

        if (given.contains (entry->name) && juce::String (entry->name) != "--set")
            return usage (juce::String (entry->name) + " is given twice");
        given.add (entry->name);

        if (const auto error = entry->apply (options, value); error.isNotEmpty())
            return usage (error);
    }

    if (options.help)
        return Outcome::ok();

    if (const auto error = checkCombination (options, given); error.isNotEmpty())
        return usage (error);
    return Outcome::ok();
}

juce::String helpText (const juce::File& defaultPlugin)
{
    constexpr int width = 100;
    constexpr int column = 24;

    juce::String text;
    text << "va-render: renders audio through a VST3 plug-in, shows its parameters, saves and loads its state\n"
         << "and presets.\n\n"
         << "Usage: va-render [--plugin PATH] [--load-state FILE] [--preset NAME|FILE] [--set ID=VALUE]... [--info]\n"
         << "                 [(--in FILE | --signal KIND [signal options]) --out FILE [render options]]\n"
         << "                 [--save-state FILE] [--save-preset FILE]\n"
         << "       va-render [--plugin PATH] --stress [--seed N] [--rounds N | --seconds SECONDS]\n\n"
         << "Steps run in this order: load the plug-in, load the state, load the preset, apply --set, print\n"
         << "--info, render, save the state and the preset. Nothing is written unless every step succeeds.\n\n"
         << "Options:\n";

    for (const auto& entry : optionTable)
    {
        auto left = "  " + juce::String (entry.name) + (entry.valueName != nullptr ? " " + juce::String (entry.valueName) : "");
        left = left.paddedRight (' ', column);
        if (left.length() > column)
            left << "\n" << juce::String::repeatedString (" ", column);
        text << left << wrapped (entry.help, column, width) << "\n";
    }

    text << "\nDefault plug-in: " << defaultPlugin.getFullPathName() << "\n"
         << "\nExit codes:\n";
    for (const auto& entry : exitCodeTable)
        text << "  " << juce::String ((int) entry.code).paddedLeft (' ', 2) << "  " << entry.meaning << "\n";

    text << "\nExamples:\n";
    for (const auto* example : examples)
        text << "  " << example << "\n";
    return text;
}
} // namespace vahost
