#include "tools/render/AudioFiles.h"
#include "tools/render/CommandLine.h"
#include "tools/render/HostedPlugin.h"
#include "tools/render/InfoReport.h"
#include "tools/render/ParameterValues.h"
#include "tools/render/PendingOutput.h"
#include "tools/render/Presets.h"
#include "tools/render/Renderer.h"
#include "tools/render/Resampler.h"
#include "tools/render/SignalGenerator.h"
#include "tools/render/StateFile.h"
#include "tools/render/StressRun.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace vahost
{
namespace
{
/** The audio to render: an input file (resampled to the chosen rate if need be) or a signal. */
Outcome prepareAudio (const Options& options, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    if (options.input != juce::File())
    {
        InputAudio input;
        if (const auto outcome = readAudioFile (options.input, input); outcome.failed())
            return outcome;
        sampleRate = options.sampleRate > 0.0 ? options.sampleRate : input.sampleRate;
        audio = resample (input.samples, input.sampleRate, sampleRate);
        return Outcome::ok();
    }

    sampleRate = options.sampleRate > 0.0 ? options.sampleRate : defaultSignalRate;
    if (options.signal != SignalKind::none)
        audio = generateSignal ({ options.signal, options.frequency, options.levelDb, options.lengthSeconds,
                                  options.channels, sampleRate });
    return Outcome::ok();
}

/** The bundle to load without --plugin: an installed va-render (bin/ beside lib/, as the package
    puts it in /usr/bin) loads the bundle installed with it, lib/vst3/VA Saturator.vst3; one in
    the build tree loads the bundle built with it. */
juce::File defaultBundle()
{
    const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getParentDirectory()
                               .getChildFile ("lib/vst3/VA Saturator.vst3");
    return installed.isDirectory() ? installed : juce::File (VA_DEFAULT_BUNDLE);
}

/** Runs the steps in their order: check and open every output, read the input and the preset,
    load the plug-in, load the state and the preset, set parameters, print the info, render, save
    the state and the preset. */
Outcome run (const juce::StringArray& arguments)
{
    const auto defaultPlugin = defaultBundle();
    Options options;
    if (const auto outcome = parseCommandLine (arguments, defaultPlugin, options); outcome.failed())
        return outcome;

    if (options.help)
    {
        std::cout << helpText (defaultPlugin) << std::flush;
        return Outcome::ok();
    }

    if (options.stress)
    {
        if (HostedPlugin::isLv2Bundle (options.plugin))
            return Outcome::fail (ExitCode::usage, "--stress runs a VST3 bundle, not an LV2 bundle");
        HostedPlugin plugin;
        if (const auto outcome = plugin.load (options.plugin, stressRates[0], stressBlockSizes[0]); outcome.failed())
            return outcome;
        juce::String summary;
        if (const auto outcome = runStress (plugin, { options.seed, options.rounds, options.stressSeconds }, summary);
            outcome.failed())
            return outcome;
        std::cout << summary << std::flush;
        return Outcome::ok();
    }

    if (options.savePreset != juce::File() && HostedPlugin::isLv2Bundle (options.plugin))
        return Outcome::fail (ExitCode::usage, "--save-preset writes a VST3 preset file and needs a VST3 plug-in");

    PendingOutput audioOutput, stateOutput, presetOutput;
    if (options.output != juce::File())
        if (const auto outcome = audioOutput.open (options.output, "output file"); outcome.failed())
            return outcome;
    if (options.saveState != juce::File())
        if (const auto outcome = stateOutput.open (options.saveState, "state file"); outcome.failed())
            return outcome;
    if (options.savePreset != juce::File())
        if (const auto outcome = presetOutput.open (options.savePreset, "preset file"); outcome.failed())
            return outcome;

    PresetChoice preset;
    if (options.preset.isNotEmpty())
        if (const auto outcome = choosePreset (options.preset, preset); outcome.failed())
            return outcome;

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    if (const auto outcome = prepareAudio (options, audio, sampleRate); outcome.failed())
        return outcome;

    juce::MemoryBlock loadedState;
    if (options.loadState != juce::File())
        if (const auto outcome = readStateFile (options.loadState, HostedPlugin::isLv2Bundle (options.plugin), loadedState);
            outcome.failed())
            return outcome;

    HostedPlugin plugin;
    if (const auto outcome = plugin.load (options.plugin, sampleRate, options.blockSize); outcome.failed())
        return outcome;

    if (! loadedState.isEmpty())
        loadState (plugin.instance(), loadedState);

    if (options.preset.isNotEmpty())
        if (const auto outcome = loadPreset (plugin, preset); outcome.failed())
            return outcome;

    if (const auto outcome = applySettings (plugin, options.settings); outcome.failed())
        return outcome;
    if (const auto outcome = plugin.deliverParameterChanges (sampleRate, options.blockSize); outcome.failed())
        return outcome;

    if (options.info)
        std::cout << infoReport (plugin, sampleRate, options.blockSize) << std::flush;

    if (options.rendersAudio())
    {
        auto writer = createWavWriter (audioOutput.outputStream(), sampleRate, audio.getNumChannels());
        if (writer == nullptr)
            return Outcome::fail (ExitCode::output, "cannot write a " + juce::String (audio.getNumChannels())
                                                        + "-channel WAV file at " + juce::String (sampleRate) + " Hz");

        if (const auto outcome = render (plugin, audio, { sampleRate, options.blockSize, options.compensateLatency }, *writer);
            outcome.failed())
            return outcome;

        writer.reset(); // finishes the WAV header and closes the file
        if (const auto outcome = audioOutput.commit(); outcome.failed())
            return outcome;
    }

    if (options.saveState != juce::File())
        if (const auto outcome = saveState (plugin.instance(), stateOutput); outcome.failed())
            return outcome;
    if (options.savePreset != juce::File())
        if (const auto outcome = savePreset (plugin, presetOutput); outcome.failed())
            return outcome;

    return Outcome::ok();
}
} // namespace
} // namespace vahost

int main (int argc, char* argv[])
{
    // JUCE's plug-in hosting needs a message thread: this one, where the plug-in is created.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto outcome = vahost::run (arguments);
    if (outcome.failed())
        std::cerr << "va-render: " << outcome.message << std::endl;
    return (int) outcome.code;
}
