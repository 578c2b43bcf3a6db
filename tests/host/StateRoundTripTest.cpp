// Saving and loading the plug-in's state through the VST3 interface: --save-state writes what the
// hosted instance's getStateInformation returns (the plug-in's VST3 component and controller
// states), --load-state hands it to a fresh instance in a new process.
#include "HostProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace host_testing;

namespace
{
// Pairs what is typed with what must be read back in another process: "-3.2" given for trim must
// come back as "-3.2 dB", and "on" as "On".
struct SetValue
{
    const char* id;
    const char* typed;  ///< as given to --set
    const char* shown;  ///< the value text --info prints afterwards
};

// Twelve of the 20 parameters. Each id is used twice: in the --set argument and to find the
// matching --info row by its first column.
const SetValue changedValues[] = {
    { "drive", "60", "60 %" },       { "tone", "-25", "-25 %" },  { "shape", "Warm", "Warm" },
    { "mix", "40", "40 %" },         { "h3", "-12.5", "-12.5 dB" }, { "h3on", "on", "On" },
    { "trim", "-3.2", "-3.2 dB" },   { "inGain", "6", "6.0 dB" }, { "gainMatch", "on", "On" },
    { "bypass", "on", "On" },        { "delta", "on", "On" },     { "live", "on", "On" },
};

/** The plug-in's own "VC2!" chunk inside a saved host state, as XML. */
std::unique_ptr<juce::XmlElement> pluginChunk (const juce::File& stateFile)
{
    const auto hostState = readHostState (stateFile);
    juce::MemoryBlock component;
    // The null check has to come first, because componentState is handed the dereferenced
    // document.
    if (hostState == nullptr || ! componentState (*hostState, component))
        return nullptr;
    // JUCE checks the chunk's header before parsing and returns null when it does not match, so a
    // null result covers a foreign chunk as well as an unreadable file.
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}
} // namespace

TEST (StateRoundTripTest, ValuesSavedFromOneInstanceComeBackInAFreshOne)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.file ("changed.vststate");

    juce::StringArray saveArguments;
    // Each entry becomes two arguments, for example "--set" and "drive=60".
    for (const auto& value : changedValues)
        saveArguments.addArray ({ "--set", juce::String (value.id) + "=" + value.typed });
    saveArguments.addArray ({ "--save-state", stateFile.getFullPathName() });
    ASSERT_EQ (runForOutput (saveArguments).exitCode, 0);
    ASSERT_TRUE (stateFile.existsAsFile());

    // This second run gets no --set, so changed values can only come from the file.
    const auto loaded = runForOutput ({ "--load-state", stateFile.getFullPathName(), "--info" });
    ASSERT_EQ (loaded.exitCode, 0);
    const auto info = parseInfo (loaded.out);
    // The loop below walks the rows, so a missing row would go unnoticed without this count.
    ASSERT_EQ (info.rows.size(), 20u);

    for (const auto& row : info.rows)
    {
        const SetValue* changed = nullptr;
        for (const auto& value : changedValues)
            if (row[0] == value.id)
                changed = &value;
        // Column 5 is the current value text and column 4 the default. For drive, column 5 must
        // read "60 %"; a parameter outside the table must show the same text in both.
        if (changed != nullptr)
            EXPECT_EQ (row[5], changed->shown) << row[0];
        else
            EXPECT_EQ (row[5], row[4]) << row[0] << " was not set and keeps its default";
    }
}

TEST (StateRoundTripTest, TheSavedStateHoldsThePluginsOwnChunk)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.file ("chunk.vststate");
    ASSERT_EQ (runForOutput ({ "--set", "drive=60", "--set", "shape=Hard", "--set", "live=on",
                               "--save-state", stateFile.getFullPathName() })
                   .exitCode,
               0);

    const auto chunk = pluginChunk (stateFile);
    ASSERT_NE (chunk, nullptr) << "no VC2! chunk in the component state";
    EXPECT_EQ (chunk->getTagName(), "STATE");
    EXPECT_EQ (chunk->getNumChildElements(), 20);

    // The two fallbacks lie far outside the expected values and differ, so a failure shows its
    // cause: -2.0e9 means no element has that id, -1.0e9 means the element has no value attribute.
    const auto stored = [&] (const char* id) {
        const auto* param = chunk->getChildByAttribute ("id", id);
        return param != nullptr ? param->getDoubleAttribute ("value", -1.0e9) : -2.0e9;
    };
    EXPECT_EQ (stored ("drive"), 60.0);
    // The chunk keeps plain values, not normalised ones: 60.0 for drive, and a number for the
    // choice "Hard".
    EXPECT_EQ (stored ("shape"), 2.0);
    EXPECT_EQ (stored ("live"), 1.0);
    // mix was not set, so this shows that untouched parameters are written too.
    EXPECT_EQ (stored ("mix"), 100.0);
}

TEST (StateRoundTripTest, SetValuesApplyOnTopOfALoadedState)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.file ("base.vststate");
    ASSERT_EQ (runForOutput ({ "--set", "drive=60", "--set", "mix=40", "--save-state", stateFile.getFullPathName() }).exitCode, 0);

    const auto run = runForOutput ({ "--load-state", stateFile.getFullPathName(), "--set", "drive=10", "--info" });
    ASSERT_EQ (run.exitCode, 0);
    const auto info = parseInfo (run.out);
    // drive shows that --set wins over the loaded 60, and mix that the rest of the loaded state
    // survives it.
    EXPECT_EQ (info.row ("drive")[5], "10 %");
    EXPECT_EQ (info.row ("mix")[5], "40 %");
}
