// va-presets: writes the factory bank's presets for hosts, from the bank's data file.
//
//   va-presets vst3 BANK_FILE FOLDER
//       One NAME.vstpreset per preset in FOLDER (made if need be; .vstpreset files of presets no
//       longer in the bank are removed). The component state in each is what the VST3 bundle's
//       getState writes for those values: the processor's own chunk, followed by the framework
//       wrapper's empty private-data section.
//   va-presets lv2 BANK_FILE LV2_BINARY PLUGIN_URI
//       One preset-NAME.ttl per preset beside the LV2 binary, holding the processor's chunk as
//       the framework's LV2 wrapper stores and restores its state, and the presets' entries at
//       the end of the bundle's manifest.ttl (replacing those of an earlier run).
//
// Every value is checked against the processor's own parameters; a preset that names an unknown
// parameter or a value it cannot take stops the build.
//
// Exit codes: 0 written, 1 bad command line, 2 the bank is wrong, 3 a file cannot be read or written.
#include "plugin/PluginProcessor.h"
#include "tools/lv2ttl/Lv2Turtle.h"
#include "tools/presets/FactoryBank.h"
#include "tools/presets/PresetParameters.h"
#include "tools/presets/Vst3PresetFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
const char* const manifestMarker = "# Factory presets, added by va-presets.";

/** The processor's state chunk for a preset, as getStateInformation writes it. */
bool presetChunk (const vapresets::Preset& preset, juce::MemoryBlock& chunk, juce::String& error)
{
    ArdoAudioProcessor processor;
    if (! vapresets::applyPreset (processor, preset, error))
        return false;
    processor.getStateInformation (chunk);
    return ! chunk.isEmpty();
}

/** The component state the framework's VST3 wrapper writes around the processor's chunk: the
    chunk, then a private-data section that is empty for a processor with a bypass parameter of
    its own (eight zero bytes, the section's size as eight zero bytes, and the marker text). */
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& chunk)
{
    juce::MemoryOutputStream out;
    out.write (chunk.getData(), chunk.getSize());
    out.writeInt64 (0);
    out.writeInt64 (0);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::String classId()
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    return vapresets::classIdText (id.data());
}

/** The preset's state chunk; false, having said why on stderr, when the preset does not fit. */
bool chunkOrSayWhy (const vapresets::Preset& preset, juce::MemoryBlock& chunk)
{
    juce::String error;
    if (presetChunk (preset, chunk, error))
        return true;
    std::cerr << "va-presets: " << error << "\n";
    return false;
}

int writeVst3 (const vapresets::Bank& bank, const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::cerr << "va-presets: cannot make " << folder.getFullPathName() << "\n";
        return 3;
    }
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        if (bank.find (old.getFileNameWithoutExtension()) == nullptr)
            old.deleteFile();

    const auto id = classId();
    for (const auto& preset : bank.presets)
    {
        juce::MemoryBlock chunk;
        if (! chunkOrSayWhy (preset, chunk))
            return 2;
        const auto file = folder.getChildFile (preset.vst3FileName());
        const auto bytes = vapresets::vst3PresetBytes (id, vst3ComponentState (chunk));
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << "va-presets: cannot write " << file.getFullPathName() << "\n";
            return 3;
        }
    }
    return 0;
}

/** The preset's name as it appears in its file name and URI: lower case, hyphens for spaces. */
juce::String slug (const vapresets::Preset& preset)
{
    return preset.name.toLowerCase().replaceCharacter (' ', '-');
}

/** Text as a double-quoted Turtle string. */
juce::String turtleString (const juce::String& text)
{
    return "\"" + lv2ttl::turtleString (text) + "\"";
}

juce::String presetTurtle (const vapresets::Preset& preset, const juce::String& pluginUri, const juce::MemoryBlock& chunk)
{
    // The wrapper stores its state under <URI:StateString> as an atom string: the base64 text of
    // the processor's chunk. lilv reads a plain Turtle string as such a string.
    juce::String text;
    text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
         << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
         << "<" << pluginUri << ":preset-" << slug (preset) << ">\n"
         << "\ta pset:Preset ;\n"
         << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
         << "\trdfs:label " << turtleString (preset.name) << " ;\n"
         << "\trdfs:comment " << turtleString (preset.use) << " ;\n"
         << "\tstate:state [\n"
         << "\t\t<" << pluginUri << ":StateString> " << turtleString (chunk.toBase64Encoding()) << "\n"
         << "\t] .\n";
    return text;
}

int writeLv2 (const vapresets::Bank& bank, const juce::File& binary, const juce::String& pluginUri)
{
    const auto bundle = binary.getParentDirectory();
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    auto manifestText = manifest.loadFileAsString();
    if (manifestText.isEmpty())
    {
        std::cerr << "va-presets: cannot read " << manifest.getFullPathName() << "\n";
        return 3;
    }
    if (manifestText.contains (manifestMarker))
        manifestText = manifestText.upToFirstOccurrenceOf (manifestMarker, false, false);
    for (const auto& old : bundle.findChildFiles (juce::File::findFiles, false, "preset-*.ttl"))
        old.deleteFile();

    juce::String entries;
    entries << manifestMarker << "\n";
    for (const auto& preset : bank.presets)
    {
        juce::MemoryBlock chunk;
        if (! chunkOrSayWhy (preset, chunk))
            return 2;
        const auto fileName = "preset-" + slug (preset) + ".ttl";
        const auto file = bundle.getChildFile (fileName);
        if (! file.replaceWithText (presetTurtle (preset, pluginUri, chunk), false, false, "\n"))
        {
            std::cerr << "va-presets: cannot write " << file.getFullPathName() << "\n";
            return 3;
        }
        entries << "\n<" << pluginUri << ":preset-" << slug (preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                << "\trdfs:seeAlso <" << juce::URL::addEscapeChars (fileName, false) << "> .\n";
    }

    if (! manifest.replaceWithText (manifestText.trimEnd() + "\n\n" + entries, false, false, "\n"))
    {
        std::cerr << "va-presets: cannot write " << manifest.getFullPathName() << "\n";
        return 3;
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray arguments (argv + 1, argc - 1);
    const bool vst3 = arguments.size() == 3 && arguments[0] == "vst3";
    const bool lv2 = arguments.size() == 4 && arguments[0] == "lv2";
    if (! vst3 && ! lv2)
    {
        std::cerr << "usage: va-presets vst3 BANK_FILE FOLDER\n"
                     "       va-presets lv2 BANK_FILE LV2_BINARY PLUGIN_URI\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto bankFile = here.getChildFile (arguments[1]);
    const auto bankText = bankFile.loadFileAsString();
    vapresets::Bank bank;
    juce::String error;
    if (bankText.isEmpty())
    {
        std::cerr << "va-presets: cannot read " << bankFile.getFullPathName() << "\n";
        return 3;
    }
    if (! vapresets::parseBank (bankText, bank, error))
    {
        std::cerr << "va-presets: " << bankFile.getFullPathName() << ", " << error << "\n";
        return 2;
    }

    return vst3 ? writeVst3 (bank, here.getChildFile (arguments[2]))
                : writeLv2 (bank, here.getChildFile (arguments[2]), arguments[3]);
}
