// The shared settings file written by several processes at once, as sandboxing hosts run each
// plug-in instance in a process of its own: real processes (va_settings_writer, built on the
// plug-in's own settings code), each saving choices in a loop. Whatever the order of their
// saves, the file parses, only a refused file is ever kept aside, and the last choice saved is
// the one in force; a process whose save failed never brings back a choice that another process
// has replaced since.
#include "family/SharedSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
juce::File sharedFile() { return testing_support::configHome().getChildFile ("Quillon/Plugins.settings"); }

std::unique_ptr<juce::ChildProcess> startWriter (const juce::StringArray& commands)
{
    auto child = std::make_unique<juce::ChildProcess>();
    auto command = juce::StringArray { VA_SETTINGS_WRITER_PATH };
    command.addArray (commands);
    EXPECT_TRUE (child->start (command, juce::ChildProcess::wantStdOut)) << command.joinIntoString (" ");
    return child;
}

/** Waits for the writer and returns what it printed; fails the test unless it ended well. */
juce::String finish (juce::ChildProcess& child)
{
    const auto printed = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u);
    return printed;
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Every file beside the settings file other than itself, by name. */
juce::StringArray filesBeside (const juce::File& file)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
        if (entry.getFile() != file)
            names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

const juce::String refusedText = "<!DOCTYPE a [<!ENTITY x \"&x;\">]><PROPERTIES>&x;</PROPERTIES>";
} // namespace

TEST (SharedSettingsProcesses, ManyProcessesSavingAtOnceKeepTheFileWholeAndTheLastChoice)
{
    constexpr int processes = 6;
    constexpr int rounds = 40;
    for (const bool startRefused : { true, false })
    {
        SCOPED_TRACE (startRefused ? "starting from a refused file" : "starting from a valid file");
        testing_support::clearSettings();
        const auto file = sharedFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        if (startRefused)
            ASSERT_TRUE (file.replaceWithText (refusedText));
        else
            testing_support::writeSettings ("Quillon", "Plugins", [] { juce::StringPairArray v; v.set ("help", "0"); return v; }());
        ASSERT_EQ (family::settingsFileSafeToLoad (file), ! startRefused);

        std::vector<std::unique_ptr<juce::ChildProcess>> writers;
        for (int p = 0; p < processes; ++p)
            writers.push_back (startWriter ({ "loop", juce::String (rounds), juce::String (p) }));
        for (auto& w : writers)
            finish (*w);

        // Whole: it loads, safely, and holds a choice.
        ASSERT_TRUE (family::settingsFileSafeToLoad (file));
        const auto settings = family::openSettings (family::helpSettingsOptions());
        ASSERT_TRUE (settings.isValidFile());

        // The last save of all was some process's last, which wrote "choice" last.
        const auto choice = settings.getValue ("choice");
        const auto writer = choice.upToFirstOccurrenceOf (":", false, false).getIntValue();
        EXPECT_EQ (choice, juce::String (writer) + ":" + juce::String (rounds - 1)) << "the last choice saved";

        // Only the refused file was kept aside, whole, under the first name; nothing else is left.
        if (startRefused)
        {
            EXPECT_EQ (filesBeside (file), juce::StringArray { "Plugins.settings.refused" });
            EXPECT_EQ (contentsOf (file.getSiblingFile ("Plugins.settings.refused")).toString(), refusedText);
        }
        else
        {
            EXPECT_TRUE (filesBeside (file).isEmpty()) << filesBeside (file).joinIntoString (", ");
        }
    }
    testing_support::clearSettings();
}

TEST (SharedSettingsProcesses, AChoiceThatCouldNotBeSavedGivesWayToANewerOneFromAnotherProcess)
{
    // Process A's saves fail: the file is refused and every name to keep it under is taken. A
    // holds its two choices (dark theme, true peak) and shows them. Then a name is freed and
    // process B saves the light theme. When A saves next (a help click), the theme that B chose
    // after A stands, and A follows it; A's true-peak choice, which nobody replaced, is stored.
    testing_support::clearSettings();
    const auto file = sharedFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (refusedText));
    for (int n = 1; n <= 100; ++n)
        ASSERT_TRUE (file.getSiblingFile ("Plugins.settings.refused" + (n > 1 ? "." + juce::String (n) : "")).replaceWithText ("kept"));

    const auto signals = testing_support::configHome().getChildFile ("signals");
    ASSERT_TRUE (signals.createDirectory());
    const auto aHeld = signals.getChildFile ("a-held"), bSaved = signals.getChildFile ("b-saved");
    auto a = startWriter ({ "set", "darkMode", "1", "set", "truePeak", "1", "print", "darkMode", "touch",
                            aHeld.getFullPathName(), "wait", bSaved.getFullPathName(), "set", "help", "0",
                            "print", "darkMode", "print", "truePeak" });
    for (int waited = 0; ! aHeld.exists() && waited < 30000; waited += 5)
        juce::Thread::sleep (5);
    ASSERT_TRUE (aHeld.exists());
    EXPECT_EQ (contentsOf (file).toString(), refusedText) << "A could not save";

    ASSERT_TRUE (file.getSiblingFile ("Plugins.settings.refused.100").deleteFile());
    auto b = startWriter ({ "set", "darkMode", "0" });
    finish (*b);
    EXPECT_EQ (contentsOf (file.getSiblingFile ("Plugins.settings.refused.100")).toString(), refusedText);
    ASSERT_TRUE (bSaved.create());

    const auto printedByA = juce::StringArray::fromLines (finish (*a).trim()).joinIntoString (" ");
    EXPECT_EQ (printedByA, "1 0 1") << "A showed its theme, then followed B's; its true peak stayed";

    const auto settings = family::openSettings (family::helpSettingsOptions());
    EXPECT_EQ (settings.getValue ("darkMode", "absent"), "0") << "B's newer theme stands";
    EXPECT_EQ (settings.getValue ("truePeak", "absent"), "1") << "A's true peak reached the file";
    EXPECT_EQ (settings.getValue ("help", "absent"), "0");
    testing_support::clearSettings();
}
