// Every kind of bad input stops va-render with one clear line on stderr, its own non-zero exit
// code, and nothing written: neither the output nor the state file, nor a temporary file.
#include "HostProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace host_testing;

namespace
{
enum ExitCode
{
    usage = 2,
    plugin = 3,
    inputAudio = 4,
    unknownParameter = 5,
    badValue = 6,
    output = 7,
    stateFile = 8,
    render = 9,
    unknownPreset = 11,
    presetFile = 12,
    presetForAnotherPlugin = 13
};

struct BadInput
{
    const char* what;
    std::vector<juce::String> arguments; ///< "{dir}" stands for the scratch folder
    int exitCode;
    const char* message; ///< a piece of the error line
};

const BadInput badInputs[] = {
    { "missing bundle", { "--plugin", "{dir}/Missing.vst3" }, plugin, "no plug-in at" },
    { "a file that is no bundle", { "--plugin", "{dir}/notes.txt" }, plugin, "is not a VST3 bundle" },
    { "a bundle without a binary", { "--plugin", "{dir}/Empty.vst3" }, plugin, "no loadable VST3 plug-in" },
    { "a bundle with a broken binary", { "--plugin", "{dir}/Broken.vst3" }, plugin, "no loadable VST3 plug-in" },
    { "missing input file", { "--in", "{dir}/missing.wav" }, inputAudio, "no such file" },
    { "input file that is not audio", { "--in", "{dir}/notes.wav" }, inputAudio, "not a supported audio file" },
    { "input file of an unsupported format", { "--in", "{dir}/notes.txt" }, inputAudio, "not a supported audio file" },
    { "input path that is a folder", { "--in", "{dir}" }, inputAudio, "it is a folder" },
    { "input with a layout the plug-in refuses", { "--in", "{dir}/three.wav" }, render, "does not accept 3-channel audio" },
    { "unknown parameter", { "--set", "warmth=3" }, unknownParameter, "unknown parameter ID 'warmth' (known: drive, tone," },
    { "parameter ID in the wrong case", { "--set", "Drive=3" }, unknownParameter, "unknown parameter ID 'Drive'" },
    { "value above the range", { "--set", "drive=101" }, badValue, "101 is outside the range of drive (0 to 100 %)" },
    { "value below the range", { "--set", "h2=-60.5" }, badValue, "-60.5 is outside the range of h2 (-60.0 to 0.0 dB)" },
    { "value that is not a number", { "--set", "trim=loud" }, badValue, "'loud' is not a number" },
    { "value that is not finite", { "--set", "mix=nan" }, badValue, "'nan' is not a number" },
    { "empty value", { "--set", "tone=" }, badValue, "'' is not a number" },
    { "unknown choice", { "--set", "shape=Fuzzy" }, badValue, "use Soft, Warm or Hard" },
    { "switch that is neither on nor off", { "--set", "live=maybe" }, badValue, "use on or off" },
    { "output folder missing", { "--out", "{dir}/no/such/folder/out.wav" }, output, "does not exist" },
    { "output path is a folder", { "--out", "{dir}" }, output, "it is a folder" },
    { "output below a file", { "--out", "{dir}/notes.txt/out.wav" }, output, "is a file, not a folder" },
    { "state output folder missing", { "--save-state", "{dir}/no/such/state" }, output, "does not exist" },
    { "missing state file", { "--load-state", "{dir}/missing.vststate" }, stateFile, "no such file" },
    { "state file that is no state", { "--load-state", "{dir}/notes.txt" }, stateFile, "not a plug-in state" },
    { "unknown option", { "--drive", "60" }, usage, "unknown option '--drive'" },
    { "option without its value", { "--block" }, usage, "--block needs a value" },
    { "block size of zero", { "--block", "0" }, usage, "--block takes a whole number from 1 to 65536" },
    { "rate that is not a number", { "--rate", "fast" }, usage, "--rate takes a whole number" },
    { "unknown signal", { "--signal", "square" }, usage, "unknown signal 'square'" },
    { "sine above Nyquist", { "--freq", "30000" }, usage, "must be below half the sample rate" },
    { "set without a value", { "--set", "drive" }, usage, "--set takes ID=VALUE" },
    { "stress option without --stress", { "--seed", "5" }, usage, "--seed only applies to --stress" },
    { "stress with a render", { "--stress" }, usage, "--stress takes only --plugin, --seed and --rounds or --seconds, not --signal" },
    { "stress with rounds and seconds", { "--stress", "--rounds", "2", "--seconds", "5" }, usage, "give either --rounds or --seconds" },
    { "stress without rounds", { "--stress", "--rounds", "0" }, usage, "--rounds takes a whole number from 1" },
    { "unknown preset", { "--preset", "Warm Tape" }, unknownPreset, "no factory preset is called 'Warm Tape' (presets: Mix Bus Glue," },
    { "missing preset file", { "--preset", "{dir}/missing.vstpreset" }, presetFile, "no such file" },
    { "preset file that is no preset", { "--preset", "{dir}/notes.txt" }, presetFile, "it is not a VST3 preset file" },
    { "preset file cut short", { "--preset", "{dir}/cut.vstpreset" }, presetFile, "it is damaged (its chunk list lies outside the file)" },
    { "preset file with a chunk outside it", { "--preset", "{dir}/overrun.vstpreset" }, presetFile, "it is damaged (a chunk lies outside the file)" },
    { "preset for another plug-in", { "--preset", "{dir}/other.vstpreset" }, presetForAnotherPlugin, "is for another plug-in (class 0123456789ABCDEF" },
    { "preset output folder missing", { "--save-preset", "{dir}/no/such/p.vstpreset" }, output, "does not exist" },
    { "preset saved over the state", { "--save-preset", "{dir}/out.vststate" }, usage, "--save-preset names the same file as another option" },
};

/** The arguments of a bad-input case, completed to a render that would otherwise work: a sine
    (unless an input is given) to out.wav (unless another output is given) and a state file. */
juce::StringArray completed (const BadInput& bad, const juce::File& folder)
{
    juce::StringArray arguments;
    for (const auto& argument : bad.arguments)
        arguments.add (argument.replace ("{dir}", folder.getFullPathName()));

    const auto has = [&] (const char* option) { return arguments.contains (option); };
    if (! has ("--in"))
        arguments.addArray ({ "--signal", "sine", "--length", "0.1" });
    if (! has ("--out"))
        arguments.addArray ({ "--out", folder.getChildFile ("out.wav").getFullPathName() });
    if (! has ("--save-state"))
        arguments.addArray ({ "--save-state", folder.getChildFile ("out.vststate").getFullPathName() });
    if (! has ("--save-preset") && ! has ("--stress"))
        arguments.addArray ({ "--save-preset", folder.getChildFile ("out.vstpreset").getFullPathName() });
    return arguments;
}

/** The files every case finds in its folder before the run. */
void makeFixtures (const juce::File& folder)
{
    folder.getChildFile ("notes.txt").replaceWithText ("not audio, not a plug-in, not a state\n");
    folder.getChildFile ("notes.wav").replaceWithText ("RIFF? no.\n");
    folder.getChildFile ("Empty.vst3/Contents/x86_64-linux").createDirectory();
    folder.getChildFile ("Broken.vst3/Contents/x86_64-linux/Broken.so").create();
    folder.getChildFile ("Broken.vst3/Contents/x86_64-linux/Broken.so").replaceWithText ("not an ELF file\n");

    // Preset files made from one the build wrote: cut short, with its one chunk running past the
    // list, and with another plug-in's class ID.
    juce::MemoryBlock preset;
    ASSERT_TRUE (juce::File (VA_VST3_PRESETS_DIR).getChildFile ("Tape Warmth.vstpreset").loadFileAsData (preset));
    folder.getChildFile ("cut.vstpreset").replaceWithData (preset.getData(), 100);
    auto overrun = preset;
    overrun[overrun.getSize() - 4] = 1; // the list's last field is the chunk's size: 4 GB more
    folder.getChildFile ("overrun.vstpreset").replaceWithData (overrun.getData(), overrun.getSize());
    auto other = preset;
    other.copyFrom ("0123456789ABCDEF0123456789ABCDEF", 8, 32);
    folder.getChildFile ("other.vstpreset").replaceWithData (other.getData(), other.getSize());

    // A valid but three-channel file: silence is enough.
    juce::AudioBuffer<float> silence (3, 100);
    silence.clear();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (folder.getChildFile ("three.wav"));
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 3, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::ignoreUnused (stream.release());
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, 100));
}
} // namespace

TEST (BadInputTest, EachBadInputGivesOneLineItsOwnExitCodeAndWritesNothing)
{
    for (const auto& bad : badInputs)
    {
        SCOPED_TRACE (bad.what);
        ScratchFolder scratch;
        makeFixtures (scratch.folder());
        const auto before = scratch.contents();

        const auto arguments = completed (bad, scratch.folder());
        const auto run = runForErrors (arguments);

        EXPECT_EQ (run.exitCode, bad.exitCode) << arguments.joinIntoString (" ") << "\n" << run.err;
        EXPECT_TRUE (run.err.startsWith ("va-render: ")) << run.err;
        EXPECT_TRUE (run.err.contains (bad.message)) << run.err;
        EXPECT_TRUE (run.err.endsWith ("\n"));
        EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << "more than one line:\n" << run.err;
        EXPECT_EQ (scratch.contents(), before) << "something was written";
    }
}

TEST (BadInputTest, AFailedRunLeavesAnExistingOutputUntouched)
{
    ScratchFolder scratch;
    const auto output = scratch.file ("out.wav");
    const auto state = scratch.file ("out.vststate");
    ASSERT_TRUE (output.replaceWithText ("previous render"));
    ASSERT_TRUE (state.replaceWithText ("previous state"));

    const auto run = runForErrors ({ "--signal", "sine", "--set", "drive=200", "--out", output.getFullPathName(),
                                     "--save-state", state.getFullPathName() });
    EXPECT_EQ (run.exitCode, badValue);
    EXPECT_EQ (output.loadFileAsString(), "previous render");
    EXPECT_EQ (state.loadFileAsString(), "previous state");
    EXPECT_EQ (scratch.contents(), juce::StringArray ({ "out.vststate", "out.wav" }));
}

TEST (BadInputTest, HelpListsTheOptionsAndExitsCleanly)
{
    const auto run = runForOutput ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    for (const auto* option : { "--info", "--plugin", "--in", "--signal", "--freq", "--level", "--length", "--channels",
                                "--rate", "--block", "--compensate", "--out", "--set", "--load-state", "--save-state",
                                "--stress", "--seed", "--rounds", "--seconds", "--preset", "--save-preset" })
        EXPECT_TRUE (run.out.contains (juce::String ("\n  ") + option + " ")) << option;
    EXPECT_TRUE (run.out.contains (builtBundle().getFullPathName())) << "names the default bundle";
}
