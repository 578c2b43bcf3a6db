#pragma once

#include "tools/presets/FactoryBank.h"
#include "tools/render/HostedPlugin.h"
#include "tools/render/PendingOutput.h"

namespace vahost
{
/** The factory bank built into this program, from the same data file as the bundles' presets. */
const vapresets::Bank& factoryBank();

/** What --preset names: a factory preset (by name, case ignored) or, when the text names an
    existing file or ends in ".vstpreset", a VST3 preset file. Read before the plug-in loads, so
    that a bad preset stops the run early. */
struct PresetChoice
{
    const vapresets::Preset* factory = nullptr;
    juce::File file;
    juce::MemoryBlock fileBytes;
    juce::String fileClassId; ///< the class ID the preset file names
};

/** Finds the factory preset or reads the preset file. An unknown name gives an unknown-preset
    failure that lists the bank; a file that is missing, unreadable or not an intact VST3 preset
    gives a preset-file failure. */
Outcome choosePreset (const juce::String& nameOrFile, PresetChoice& choice);

/** Loads the chosen preset into the plug-in. A factory preset sets every parameter to its value
    (its default where the preset names none), as a host's user would; it needs the plug-in's own
    parameter IDs, so a plug-in without them gets a wrong-plug-in failure. A preset file goes to
    the plug-in through the VST3 SDK's preset reader (JUCE's VST3 hosting), after checking that
    its class ID is the plug-in's (else a wrong-plug-in failure); an LV2 plug-in cannot take one. */
Outcome loadPreset (HostedPlugin& plugin, const PresetChoice& choice);

/** Writes the plug-in's current settings as a VST3 preset file (the SDK's writer through JUCE's
    VST3 hosting: the class ID, the component state and the controller state) and moves it into
    place. A VST3 plug-in only: the run refuses --save-preset for an LV2 bundle before it loads. */
Outcome savePreset (HostedPlugin& plugin, PendingOutput& output);
} // namespace vahost
