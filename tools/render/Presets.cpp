#include "tools/render/Presets.h"

#include "tools/presets/Vst3PresetFile.h"
#include "tools/render/ParameterValues.h"

#include <algorithm>
#include <functional>

namespace vahost
{
namespace
{
/** Runs the action with JUCE's VST3 hosting's access to the instance's preset files (the SDK's
    PresetFile); nothing happens for a plug-in of another format. */
void withVst3Presets (juce::AudioPluginInstance& instance,
                      const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& action)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        const std::function<void (const VST3Client&)>& run;
        explicit Visitor (const std::function<void (const VST3Client&)>& r) : run (r) {}
        void visitVST3Client (const VST3Client& client) override { run (client); }
    };
    Visitor visitor (action);
    instance.getExtensions (visitor);
}

/** The VST3 preset file JUCE's hosting writes for the instance (through the SDK's PresetFile),
    or an empty block for a plug-in of another format or one that gives no state. */
juce::MemoryBlock hostedPresetBytes (juce::AudioPluginInstance& instance)
{
    // JUCE's VST3 hosting holds values set through its parameters until the next process call or
    // state request; the preset writer asks the plug-in for its state without passing them on, so
    // a state request (whose result is not needed) delivers them first.
    juce::MemoryBlock delivered;
    instance.getStateInformation (delivered);

    juce::MemoryBlock bytes;
    withVst3Presets (instance, [&bytes] (const auto& client) { bytes = client.getPreset(); });
    return bytes;
}

Outcome wrongPlugin (const juce::String& why)
{
    return Outcome::fail (ExitCode::presetForAnotherPlugin, why);
}

Outcome loadFactoryPreset (HostedPlugin& plugin, const vapresets::Preset& preset)
{
    const auto pluginName = plugin.description().name;
    std::vector<std::pair<const HostedParameter*, float>> values;
    for (const auto& hosted : plugin.parameters())
        values.emplace_back (&hosted, hosted.parameter->getDefaultValue());

    for (const auto& value : preset.values)
    {
        auto found = std::find_if (values.begin(), values.end(),
                                   [&value] (const auto& entry) { return entry.first->id == value.id; });
        if (found == values.end())
            return wrongPlugin ("the factory preset '" + preset.name + "' is for VA Saturator: " + pluginName
                                + " has no parameter '" + value.id + "'");
        if (const auto outcome = normalisedValue (*found->first, value.text, found->second); outcome.failed())
            return wrongPlugin ("the factory preset '" + preset.name + "' does not fit " + pluginName + ": "
                                + outcome.message);
    }

    for (const auto& [hosted, normalised] : values)
        plugin.setValue (*hosted, normalised);
    return Outcome::ok();
}

Outcome loadPresetFile (HostedPlugin& plugin, const PresetChoice& choice)
{
    const auto path = choice.file.getFullPathName();
    if (plugin.isLv2())
        return Outcome::fail (ExitCode::usage, "a VST3 preset file (" + path + ") cannot go to an LV2 plug-in; "
                                               "give a factory preset's name instead");

    vapresets::Vst3Preset ours;
    juce::String error;
    const auto own = hostedPresetBytes (plugin.instance());
    if (own.isEmpty() || ! vapresets::readVst3Preset (own, ours, error))
        return Outcome::fail (ExitCode::plugin, "the plug-in gives no state to compare the preset with");

    if (choice.fileClassId != ours.classId)
        return wrongPlugin ("the preset file " + path + " is for another plug-in (class " + choice.fileClassId + ", not "
                            + plugin.description().name + "'s " + ours.classId + ")");

    bool loaded = false;
    withVst3Presets (plugin.instance(), [&] (const auto& client) { loaded = client.setPreset (choice.fileBytes); });
    if (! loaded)
        return Outcome::fail (ExitCode::presetFile, "cannot load the preset file " + path + ": the plug-in refused it");
    return Outcome::ok();
}
} // namespace

const vapresets::Bank& factoryBank()
{
    return vapresets::builtInBank();
}

Outcome choosePreset (const juce::String& nameOrFile, PresetChoice& choice)
{
    choice = {};
    const auto asFile = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile);
    const bool isFile = nameOrFile.endsWithIgnoreCase (".vstpreset") || asFile.existsAsFile();

    if (! isFile)
    {
        choice.factory = factoryBank().find (nameOrFile);
        if (choice.factory == nullptr)
            return Outcome::fail (ExitCode::unknownPreset, "no factory preset is called '" + nameOrFile + "' (presets: "
                                                               + factoryBank().names().joinIntoString (", ") + ")");
        return Outcome::ok();
    }

    choice.file = asFile;
    const auto fail = [&asFile] (const juce::String& why)
    { return Outcome::fail (ExitCode::presetFile, "cannot load the preset file " + asFile.getFullPathName() + ": " + why); };
    if (asFile.isDirectory())
        return fail ("it is a folder");
    if (! asFile.existsAsFile())
        return fail ("no such file");
    if (! asFile.loadFileAsData (choice.fileBytes))
        return fail ("it cannot be read");

    vapresets::Vst3Preset preset;
    juce::String error;
    if (! vapresets::readVst3Preset (choice.fileBytes, preset, error))
        return fail (error);
    choice.fileClassId = preset.classId;
    return Outcome::ok();
}

Outcome loadPreset (HostedPlugin& plugin, const PresetChoice& choice)
{
    return choice.factory != nullptr ? loadFactoryPreset (plugin, *choice.factory) : loadPresetFile (plugin, choice);
}

Outcome savePreset (HostedPlugin& plugin, PendingOutput& output)
{
    jassert (! plugin.isLv2()); // the command line refuses --save-preset for an LV2 bundle
    const auto bytes = hostedPresetBytes (plugin.instance());
    if (bytes.isEmpty())
        return Outcome::fail (ExitCode::plugin, "the plug-in gave no state to save as a preset");
    return output.writeAndCommit (bytes);
}
} // namespace vahost
