// The Debian package as scripts/package.sh builds it (the PackageBuild fixture, which also fails
// when lintian reports an error): dpkg-deb reads it, it holds exactly the files it should with
// the right modes, and unpacked into a scratch folder (never into the system) its VST3 renders
// as the built bundle does, its va-render loads the bundle installed beside it, lv2ls finds its
// LV2 and its standalone app opens its window and ends cleanly on SIGTERM.
#include "host/HostProcess.h"
#include "host/SpawnedProgram.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <regex>
#include <signal.h>

using namespace host_testing;

namespace
{
constexpr auto vst3Path = "usr/lib/vst3/VA Saturator.vst3";
constexpr auto lv2Path = "usr/lib/lv2/VA Saturator.lv2";
constexpr auto presetsPath = "usr/share/vst3/presets/Veltro Audio/VA Saturator";

/** The one package the fixture built. */
juce::File builtPackage()
{
    const auto found = juce::File (VA_PACKAGE_DIR).findChildFiles (juce::File::findFiles, false, "va-saturator_1.8.5_*.deb");
    return found.size() == 1 ? found.getFirst() : juce::File();
}

/** Every file below a folder, as paths relative to it. */
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        names.add (entry.getFile().getRelativePathFrom (folder));
    return names;
}

/** One regular file of the package as dpkg-deb --contents lists it. */
struct Entry
{
    juce::String mode, owner, path;
};

std::vector<Entry> packageContents (const juce::File& deb)
{
    juce::String listing;
    EXPECT_EQ (runCommand ({ "dpkg-deb", "--contents", deb.getFullPathName() }, juce::ChildProcess::wantStdOut, listing), 0);
    // "-rw-r--r-- root/root      1234 2026-12-17 02:00 ./usr/bin/va-render" (names may hold spaces)
    const std::regex line (R"(^(\S+) (\S+)\s+\d+ \d{4}-\d\d-\d\d \d\d:\d\d \./(.*)$)");
    std::vector<Entry> entries;
    for (const auto& text : juce::StringArray::fromLines (listing))
    {
        std::smatch match;
        const auto standard = text.toStdString();
        if (std::regex_match (standard, match, line) && match[1].str().front() == '-')
            entries.push_back ({ match[1].str(), match[2].str(), match[3].str() });
    }
    return entries;
}

/** The package unpacked once (dpkg-deb -x) into a scratch folder for every test below. */
class Package : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        unpacked = new ScratchFolder();
        juce::String output;
        unpackedOk = builtPackage().existsAsFile()
                     && runCommand ({ "dpkg-deb", "-x", builtPackage().getFullPathName(), unpacked->folder().getFullPathName() },
                                    juce::ChildProcess::wantStdErr, output) == 0;
    }

    static void TearDownTestSuite()
    {
        delete unpacked;
        unpacked = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (builtPackage().existsAsFile()) << "no package in " << VA_PACKAGE_DIR;
        ASSERT_TRUE (unpackedOk);
    }

    static juce::File root() { return unpacked->folder(); }

    static inline ScratchFolder* unpacked = nullptr;
    static inline bool unpackedOk = false;
};

/** Whether the X server shows a window with this name that belongs to the process. */
bool hasWindowOf (pid_t pid, const juce::String& name)
{
    juce::String tree;
    if (runCommand ({ "xwininfo", "-root", "-tree" }, juce::ChildProcess::wantStdOut, tree) != 0)
        return false;
    for (const auto& line : juce::StringArray::fromLines (tree))
    {
        if (! line.contains ("\"" + name + "\""))
            continue;
        juce::String property;
        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
        runCommand ({ "xprop", "-id", id, "_NET_WM_PID" }, juce::ChildProcess::wantStdOut, property);
        if (property.fromLastOccurrenceOf ("=", false, false).trim() == juce::String ((int) pid))
            return true;
    }
    return false;
}
} // namespace

TEST_F (Package, DpkgDebReadsItsControlFields)
{
    juce::String field;
    const auto fieldOf = [&] (const char* name)
    {
        runCommand ({ "dpkg-deb", "--field", builtPackage().getFullPathName(), name }, juce::ChildProcess::wantStdOut, field);
        return field.trim();
    };
    juce::String architecture;
    runCommand ({ "dpkg", "--print-architecture" }, juce::ChildProcess::wantStdOut, architecture);

    EXPECT_EQ (fieldOf ("Package"), "va-saturator");
    EXPECT_EQ (fieldOf ("Version"), "1.8.5");
    EXPECT_EQ (fieldOf ("Section"), "sound");
    EXPECT_EQ (fieldOf ("Architecture"), architecture.trim());
    const auto maintainer = fieldOf ("Maintainer");
    EXPECT_TRUE (maintainer.startsWith ("Veltro Audio <") && maintainer.endsWith ("@veltro.audio>")) << maintainer;

    // Worked out from the binaries: the C and C++ runtimes every binary needs, ALSA (the app),
    // FLAC (va-render's codecs), and X11, which the framework opens at run time.
    const auto depends = juce::StringArray::fromTokens (fieldOf ("Depends"), ",", "");
    juce::StringArray names;
    for (const auto& item : depends)
        names.add (item.trim().upToFirstOccurrenceOf (" ", false, false));
    for (const auto* expected : { "libc6", "libstdc++6", "libasound2", "libflac12", "libfreetype6", "libx11-6" })
    {
        EXPECT_TRUE (names.contains (expected)) << expected << " not in " << field;
    }
    for (const auto& item : depends)
    {
        if (item.trim().startsWith ("libc6"))
        {
            EXPECT_TRUE (item.contains ("(>= ")) << "versioned as dpkg-shlibdeps gives it: " << item;
        }
    }
}

TEST_F (Package, HoldsTheListedFilesWithTheirModes)
{
    juce::StringArray expected { "usr/bin/va-render",
                                 "usr/bin/va-saturator",
                                 "usr/share/applications/va-saturator.desktop",
                                 "usr/share/icons/hicolor/scalable/apps/va-saturator.svg",
                                 "usr/share/man/man1/va-render.1.gz",
                                 "usr/share/man/man1/va-saturator.1.gz",
                                 "usr/share/doc/va-saturator/copyright",
                                 "usr/share/doc/va-saturator/changelog.Debian.gz",
                                 "usr/share/lintian/overrides/va-saturator" };
    for (const auto& file : filesBelow (juce::File (VA_BUNDLE_PATH)))
        expected.add (juce::String (vst3Path) + "/" + file);
    for (const auto& file : filesBelow (juce::File (VA_LV2_BUNDLE_PATH)))
        expected.add (juce::String (lv2Path) + "/" + file);

    // The factory presets are packaged when the build made them, and only then.
    const juce::File presets (VA_VST3_PRESETS_DIR);
    int presetCount = 0;
    if (presets.isDirectory())
        for (const auto& preset : presets.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            expected.add (juce::String (presetsPath) + "/" + preset.getFileName()), ++presetCount;
    expected.sort (false);

    const auto entries = packageContents (builtPackage());
    juce::StringArray packaged;
    for (const auto& entry : entries)
    {
        packaged.add (entry.path);
        EXPECT_EQ (entry.owner, "root/root") << entry.path;
        // Programs executable; everything else, the plug-in modules included, plain.
        EXPECT_EQ (entry.mode, entry.path.startsWith ("usr/bin/") ? "-rwxr-xr-x" : "-rw-r--r--") << entry.path;
    }
    packaged.sort (false);
    EXPECT_EQ (packaged.joinIntoString ("\n"), expected.joinIntoString ("\n")) << presetCount << " presets in " << VA_VST3_PRESETS_DIR;
}

TEST_F (Package, PackagedVst3RendersAsTheBuiltOne)
{
    ScratchFolder scratch;
    const juce::StringArray settings { "--signal", "sweep", "--level", "-3", "--length", "1", "--set", "drive=70",
                                       "--set", "shape=Warm", "--set", "h3on=on", "--set", "h3=-20" };
    const auto renderWith = [&] (const juce::File& program, const juce::StringArray& plugin, const juce::String& name)
    {
        juce::StringArray command { program.getFullPathName() };
        command.addArray (plugin);
        command.addArray (settings);
        command.addArray ({ "--out", scratch.file (name).getFullPathName() });
        juce::String errors;
        EXPECT_EQ (runCommand (command, juce::ChildProcess::wantStdErr, errors), 0) << errors;
        return readWav (scratch.file (name));
    };

    const auto built = renderWith (renderTool(), { "--plugin", builtBundle().getFullPathName() }, "built.wav");
    const auto packaged = renderWith (renderTool(), { "--plugin", root().getChildFile (vst3Path).getFullPathName() }, "packaged.wav");
    // The packaged va-render loads the bundle installed beside it when given none.
    const auto packagedHost = renderWith (root().getChildFile ("usr/bin/va-render"), {}, "packaged-host.wav");

    ASSERT_EQ (built.getNumSamples(), 48000);
    EXPECT_GT (built.getMagnitude (0, built.getNumSamples()), 0.1f);
    // The packaged module is the built one with its symbols stripped: sample for sample the same.
    EXPECT_EQ (largestDifference (built, packaged), 0.0f);
    EXPECT_EQ (largestDifference (built, packagedHost), 0.0f);

    juce::String help;
    runCommand ({ root().getChildFile ("usr/bin/va-render").getFullPathName(), "--help" }, juce::ChildProcess::wantStdOut, help);
    EXPECT_TRUE (help.contains ("Default plug-in: " + root().getChildFile (vst3Path).getFullPathName())) << help;
}

TEST_F (Package, Lv2lsListsThePackagedLv2)
{
    const auto lv2Folder = root().getChildFile (lv2Path).getParentDirectory().getFullPathName();
    ::setenv ("LV2_PATH", lv2Folder.toRawUTF8(), 1);
    juce::String listing;
    EXPECT_EQ (runCommand ({ "lv2ls" }, juce::ChildProcess::wantStdOut, listing), 0);
    EXPECT_EQ (listing.trim(), "https://veltro.audio/plugins/va-saturator") << "LV2_PATH=" << lv2Folder;
    ::unsetenv ("LV2_PATH");
}

TEST_F (Package, PackagedAppOpensItsWindowAndEndsOnSigterm)
{
    ScratchFolder home;
    const auto config = home.file ("config");
    juce::StringPairArray environment;
    environment.set ("HOME", home.folder().getFullPathName());
    environment.set ("XDG_CONFIG_HOME", config.getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", "va-package-tests-no-server"); // ALSA, whatever runs here

    SpawnedProgram app;
    ASSERT_TRUE (app.start ({ root().getChildFile ("usr/bin/va-saturator").getFullPathName() }, home.file ("app.log"), environment));
    bool shown = false;
    for (int attempt = 0; attempt < 300 && ! shown && app.running(); ++attempt)
    {
        juce::Thread::sleep (100);
        shown = hasWindowOf (app.processId(), "VA Saturator");
    }
    EXPECT_TRUE (shown) << "no window in 30 s; it printed:\n" << app.log();
    EXPECT_EQ (app.stop (SIGTERM, 10000), 0) << app.log();

    // Its settings went to the configuration folder given, with the plug-in's state in them.
    const auto settings = config.getChildFile ("Veltro Audio").getChildFile ("VA Saturator.settings");
    ASSERT_TRUE (settings.existsAsFile()) << "the configuration folder holds: " << filesBelow (config).joinIntoString (", ");
    juce::PropertiesFile stored (settings, {});
    EXPECT_TRUE (stored.getValue ("filterState").isNotEmpty()) << settings.loadFileAsString();
    EXPECT_FALSE (home.file (".config").exists()) << "nothing goes to ~/.config when XDG_CONFIG_HOME is set";
}
