// The VST3 preset files the build writes from the factory bank, loaded into the built bundle the
// way hosts load them: va-render hands each file to JUCE's VST3 hosting, which reads it with the
// VST3 SDK's preset reader (PresetFile::loadPreset) and gives the component state to the plug-in.
#include "HostProcess.h"
#include "tools/presets/FactoryBank.h"
#include "tools/presets/Vst3PresetFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace host_testing;

namespace
{
const vapresets::Bank& bank() { return vapresets::builtInBank(); }

juce::File presetFolder() { return juce::File (VA_VST3_PRESETS_DIR); }

vapresets::Vst3Preset readPreset (const juce::File& file)
{
    juce::MemoryBlock bytes;
    vapresets::Vst3Preset preset;
    juce::String error;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    EXPECT_TRUE (vapresets::readVst3Preset (bytes, preset, error)) << file.getFullPathName() << ": " << error;
    return preset;
}

/** Whether an --info value cell shows the value a preset gives in its own units: the same number
    ("-12" and "-12.0 dB"), or the same name regardless of case ("on" and "On"). */
bool showsValue (const juce::String& cell, const juce::String& value)
{
    const auto number = cell.upToFirstOccurrenceOf (" ", false, false);
    if (number.containsOnly ("+-.0123456789") && value.containsOnly ("+-.0123456789"))
        return std::abs (number.getDoubleValue() - value.getDoubleValue()) < 1.0e-6;
    return cell.equalsIgnoreCase (value);
}
} // namespace

TEST (FactoryPresetFiles, TheBuildWritesOneFilePerPresetOfTheBank)
{
    ASSERT_GE (bank().presets.size(), 12u);
    juce::StringArray expected, written;
    for (const auto& preset : bank().presets)
        expected.add (preset.vst3FileName());
    for (const auto& file : presetFolder().findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        written.add (file.getFileName());
    expected.sort (false);
    written.sort (false);
    EXPECT_EQ (written, expected) << presetFolder().getFullPathName();
}

// Each file goes through the SDK's reader into the bundle, which then holds the bank's values,
// and its component state is byte for byte what the bundle's own getState writes for them.
TEST (FactoryPresetFiles, EveryFileLoadsIntoTheBundleWithTheValuesOfTheBank)
{
    for (const auto& preset : bank().presets)
    {
        SCOPED_TRACE (preset.name);
        ScratchFolder scratch;
        const auto file = presetFolder().getChildFile (preset.vst3FileName());
        const auto state = scratch.file ("after.vststate");
        const auto run = runForOutput ({ "--preset", file.getFullPathName(), "--info", "--save-state", state.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0);

        const auto info = parseInfo (run.out);
        ASSERT_EQ (info.rows.size(), 20u);
        for (const auto& row : info.rows)
        {
            const auto* named = preset.find (row[0]);
            EXPECT_TRUE (showsValue (row[5], named != nullptr ? named->text : row[4]))
                << row[0] << " shows " << row[5] << ", the preset gives " << (named != nullptr ? named->text : "its default");
        }

        const auto hostState = readHostState (state);
        juce::MemoryBlock component;
        ASSERT_TRUE (hostState != nullptr && componentState (*hostState, component));
        EXPECT_TRUE (component == readPreset (file).componentState) << "the file's component state is not the bundle's";
    }
}

// va-render's --save-preset writes through the SDK's own PresetFile::savePreset (JUCE's hosting):
// the class ID it finds in the bundle and the state it writes for a preset chosen by name are
// those of the build's file.
TEST (FactoryPresetFiles, TheSdkWriterAgreesWithTheBuildsFiles)
{
    ScratchFolder scratch;
    const auto& preset = bank().presets[2];
    const auto saved = scratch.file ("saved.vstpreset");
    ASSERT_EQ (runForOutput ({ "--preset", preset.name.toLowerCase(), "--save-preset", saved.getFullPathName() }).exitCode, 0);

    const auto ours = readPreset (presetFolder().getChildFile (preset.vst3FileName()));
    const auto theirs = readPreset (saved);
    EXPECT_EQ (theirs.classId, ours.classId);
    EXPECT_TRUE (theirs.componentState == ours.componentState);
    // The class-ID text names the maker's and the plug-in's codes in its last eight bytes.
    EXPECT_TRUE (ours.classId.endsWith (juce::String::toHexString ("VltrSat1", 8, 0).toUpperCase())) << ours.classId;

    // And the saved file loads again, by file, with the same values as the name gave.
    const auto byName = runForOutput ({ "--preset", preset.name, "--info" });
    const auto byFile = runForOutput ({ "--preset", saved.getFullPathName(), "--info" });
    ASSERT_EQ (byName.exitCode, 0);
    ASSERT_EQ (byFile.exitCode, 0);
    EXPECT_EQ (parseInfo (byFile.out).rows, parseInfo (byName.out).rows);
}

TEST (FactoryPresetFiles, InfoListsTheFactoryPresets)
{
    const auto run = runForOutput ({ "--info" });
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_EQ (parseInfo (run.out).fields["Presets"], bank().names().joinIntoString (", "));
}
