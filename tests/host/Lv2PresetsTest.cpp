// The factory presets in the LV2 bundle: listed in its manifest under the bank's names, each with
// the plug-in's state as the framework's LV2 wrapper stores it, so that an LV2 host (here lilv,
// through lv2info and va-render's LV2 hosting) lists them and restores all twenty values.
#include "HostProcess.h"
#include "Lv2Bundle.h"
#include "tools/presets/FactoryBank.h"
#include "tools/presets/Vst3PresetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace host_testing;

namespace
{
const vapresets::Bank& bank() { return vapresets::builtInBank(); }

/** The preset's URI as the bundle's manifest names it, read back through serdi by its label. */
juce::String presetUri (const std::vector<Triple>& triples, const juce::String& name)
{
    for (const auto& t : triples)
        if (t.predicate == "<http://www.w3.org/2000/01/rdf-schema#label>" && t.object == name
            && t.subject.startsWith (juce::String ("<") + lv2PluginUri + ":"))
            return t.subject.trimCharactersAtStart ("<").trimCharactersAtEnd (">");
    return {};
}

bool showsValue (const juce::String& cell, const juce::String& value)
{
    if (cell.containsOnly ("+-.0123456789") && value.containsOnly ("+-.0123456789"))
        return std::abs (cell.getDoubleValue() - value.getDoubleValue()) < 1.0e-6;
    return cell.equalsIgnoreCase (value);
}
} // namespace

TEST (Lv2Presets, Lv2infoListsEveryPresetByItsName)
{
    useBuiltLv2BundleOnly();
    juce::String out;
    ASSERT_EQ (runCommand ({ "lv2info", lv2PluginUri }, juce::ChildProcess::wantStdOut, out), 0);
    const auto listed = out.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false);
    juce::StringArray names;
    for (const auto& line : juce::StringArray::fromLines (listed))
        if (line.trim().isNotEmpty())
            names.add (line.trim());
    auto expected = bank().names();
    expected.add ("Default");
    names.sort (false);
    expected.sort (false);
    EXPECT_EQ (names, expected) << out;
}

// Each preset's state, restored by lilv into the plug-in (va-render's LV2 hosting loads the
// preset's description as a state), gives the bank's values; and it is the very chunk that the
// VST3 preset file of the same name carries.
TEST (Lv2Presets, EveryPresetRestoresTheValuesOfTheBankAndTheVst3FilesChunk)
{
    const auto triples = readBundleStatements (builtLv2Bundle());
    for (const auto& preset : bank().presets)
    {
        SCOPED_TRACE (preset.name);
        const auto uri = presetUri (triples, preset.name);
        ASSERT_TRUE (uri.isNotEmpty());
        const auto seeAlso = objectsOf (triples, "<" + uri + ">", "<http://www.w3.org/2000/01/rdf-schema#seeAlso>");
        ASSERT_EQ (seeAlso.size(), 1);
        const auto file = juce::File (juce::URL (seeAlso[0].trimCharactersAtStart ("<").trimCharactersAtEnd (">")).getLocalFile());
        ASSERT_TRUE (file.existsAsFile()) << seeAlso[0];

        const auto run = runForOutput ({ "--plugin", builtLv2Bundle().getFullPathName(), "--load-state", file.getFullPathName(),
                                         "--info" });
        ASSERT_EQ (run.exitCode, 0);
        const auto info = parseInfo (run.out);
        ASSERT_EQ (info.rows.size(), 21u); // the twenty parameters and the host's lv2:enabled port
        for (const auto& value : preset.values)
            EXPECT_TRUE (showsValue (info.row (value.id)[5], value.text)) << value.id << " shows " << info.row (value.id)[5];
        for (const auto* id : { "bypass", "delta" })
            EXPECT_EQ (info.row (id)[5], "Off");

        const auto text = file.loadFileAsString();
        const auto encoded = text.fromFirstOccurrenceOf (juce::String (lv2PluginUri) + ":StateString> \"", false, false)
                                 .upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock chunk, vst3File;
        ASSERT_TRUE (chunk.fromBase64Encoding (encoded));
        vapresets::Vst3Preset vst3;
        juce::String error;
        ASSERT_TRUE (juce::File (VA_VST3_PRESETS_DIR).getChildFile (preset.vst3FileName()).loadFileAsData (vst3File));
        ASSERT_TRUE (vapresets::readVst3Preset (vst3File, vst3, error)) << error;
        ASSERT_GT (vst3.componentState.getSize(), chunk.getSize());
        EXPECT_EQ (std::memcmp (vst3.componentState.getData(), chunk.getData(), chunk.getSize()), 0)
            << "the LV2 preset's chunk is not the one in the VST3 file";
    }
}

TEST (Lv2Presets, AFactoryPresetByNameReachesTheLv2AndAPresetFileDoesNot)
{
    const auto& preset = *bank().find ("Live Guitar Edge");
    const auto run = runForOutput ({ "--plugin", builtLv2Bundle().getFullPathName(), "--preset", preset.name, "--info" });
    ASSERT_EQ (run.exitCode, 0);
    const auto info = parseInfo (run.out);
    for (const auto& value : preset.values)
        EXPECT_TRUE (showsValue (info.row (value.id)[5], value.text)) << value.id;
    EXPECT_EQ (info.fields.at ("Latency"), "0 samples at 48000 Hz") << "the preset's live mode reports no latency";

    const auto file = juce::File (VA_VST3_PRESETS_DIR).getChildFile (preset.vst3FileName());
    ScratchFolder scratch;
    const auto byFile = runForErrors ({ "--plugin", builtLv2Bundle().getFullPathName(), "--preset", file.getFullPathName(), "--info" });
    EXPECT_EQ (byFile.exitCode, 2);
    EXPECT_TRUE (byFile.err.contains ("cannot go to an LV2 plug-in")) << byFile.err;
    const auto save = runForErrors ({ "--plugin", builtLv2Bundle().getFullPathName(), "--save-preset",
                                      scratch.file ("x.vstpreset").getFullPathName() });
    EXPECT_EQ (save.exitCode, 2);
    EXPECT_TRUE (save.err.contains ("needs a VST3 plug-in")) << save.err;
    EXPECT_TRUE (scratch.contents().isEmpty());
}
