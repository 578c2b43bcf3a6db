// A broken shared-settings folder, end to end through the bundle: whatever lies in (or in place
// of) the per-user settings files, the plug-in loads, processes, saves its state and loads it
// back, and never writes to the broken files.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace host_testing;

namespace
{
/** Points the tool's per-user settings at another folder for the lifetime of the object. */
class ConfigHomeOverride
{
public:
    explicit ConfigHomeOverride (const juce::File& folder)
        : previous (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
    {
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ConfigHomeOverride() { ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
    JUCE_DECLARE_NON_COPYABLE (ConfigHomeOverride)
};

/** Every path below a folder with its bytes (folders as "<dir>"), to prove nothing changed. */
juce::StringPairArray snapshot (const juce::File& root)
{
    juce::StringPairArray entries;
    if (root.existsAsFile())
    {
        juce::MemoryBlock bytes;
        root.loadFileAsData (bytes);
        entries.set (".", bytes.toBase64Encoding());
        return entries;
    }
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        juce::MemoryBlock bytes;
        if (file.existsAsFile())
            file.loadFileAsData (bytes);
        entries.set (file.getRelativePathFrom (root), file.isDirectory() ? "<dir>" : bytes.toBase64Encoding());
    }
    return entries;
}

void write (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (data, size)) << file.getFullPathName();
}

void writeText (const juce::File& file, const juce::String& text)
{
    write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

struct SettingsFault
{
    const char* name;
    std::function<void (const juce::File& configHome)> make; ///< builds the fault below configHome
};

const SettingsFault faults[] = {
    { "XML cut off in the middle of both files",
      [] (const juce::File& home) {
          writeText (home.getChildFile ("Quillon/Plugins.settings"),
                     "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"useDarkTheme\" val=");
          writeText (home.getChildFile ("Tondo/Tondo.settings"), "<PROPERTIES><VALUE name=\"helpOn\"");
      } },
    { "binary garbage and broken UTF-8",
      [] (const juce::File& home) {
          std::vector<juce::uint8> garbage (4096);
          juce::Random random (7);
          for (auto& byte : garbage)
              byte = (juce::uint8) random.nextInt (256);
          write (home.getChildFile ("Quillon/Plugins.settings"), garbage.data(), garbage.size());
          const char broken[] = "<PROPERTIES><VALUE name=\"useDarkTheme\" val=\"\xe2\x82\"/></PROPERTIES>";
          write (home.getChildFile ("Tondo/Tondo.settings"), broken, sizeof (broken) - 1);
      } },
    { "nesting deep enough to exhaust the parser's stack",
      [] (const juce::File& home) {
          writeText (home.getChildFile ("Quillon/Plugins.settings"), juce::String::repeatedString ("<a>", 200000));
          writeText (home.getChildFile ("Tondo/Tondo.settings"),
                     "<!DOCTYPE a [<!ENTITY x \"&x;\">]><PROPERTIES>&x;</PROPERTIES>");
      } },
    { "folders where the files belong",
      [] (const juce::File& home) {
          ASSERT_TRUE (home.getChildFile ("Quillon/Plugins.settings").createDirectory().wasOk());
          ASSERT_TRUE (home.getChildFile ("Tondo/Tondo.settings").createDirectory().wasOk());
      } },
    { "a file where the settings folder belongs (nothing can be created)",
      [] (const juce::File& home) { writeText (home, "not a folder"); } },
};
} // namespace

TEST (SettingsFaultsTest, ABrokenSettingsFolderNeverStopsProcessingOrState)
{
    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.name);
        ScratchFolder scratch;
        const auto home = scratch.file ("config");
        fault.make (home);
        const auto before = snapshot (home);
        ASSERT_GT (before.size(), 0);

        const ConfigHomeOverride override (home);
        const auto stateFile = scratch.file ("state.vststate");
        const auto audioFile = scratch.file ("out.wav");
        const auto saved = runForErrors ({ "--signal", "sine", "--length", "0.2", "--set", "drive=70", "--set",
                                           "shape=Hard", "--set", "h4on=on", "--set", "h4=-18", "--out",
                                           audioFile.getFullPathName(), "--save-state", stateFile.getFullPathName() });
        ASSERT_EQ (saved.exitCode, 0) << saved.err;
        EXPECT_TRUE (audioFile.existsAsFile());
        ASSERT_TRUE (stateFile.existsAsFile());

        const auto loaded = runForOutput ({ "--load-state", stateFile.getFullPathName(), "--info" });
        ASSERT_EQ (loaded.exitCode, 0);
        const auto info = parseInfo (loaded.out);
        EXPECT_EQ (info.rows.size(), 20u);
        EXPECT_EQ (info.row ("drive")[5], "70 %");
        EXPECT_EQ (info.row ("shape")[5], "Hard");
        EXPECT_EQ (info.row ("h4on")[5], "On");
        EXPECT_EQ (info.row ("h4")[5], "-18.0 dB");

        EXPECT_EQ (snapshot (home), before) << "the broken settings were written to";
    }
}
