#include "family/SharedSettings.h"
#include "family/gui/GuiTestSupport.h"
#include "family/gui/ScalingEditor.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>


using testing_support::configHome;
using testing_support::writeSettings;

namespace
{
juce::StringPairArray values (std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    juce::StringPairArray v;
    for (const auto& [key, value] : pairs)
        v.set (key, value);
    return v;
}

juce::File sharedFile() { return configHome().getChildFile ("Quillon/Plugins.settings"); }

juce::MemoryBlock textBlock (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

/** A settings file in the framework's binary format: "PROP", the number of pairs,
    then key and value texts; or "CPRP" and the same, compressed. */
juce::MemoryBlock binarySettings (std::initializer_list<std::pair<const char*, const char*>> pairs, bool compressed)
{
    juce::MemoryOutputStream body;
    body.writeInt ((int) pairs.size());
    for (const auto& [key, value] : pairs)
    {
        body.write (key, std::strlen (key) + 1); // raw bytes, as given
        body.write (value, std::strlen (value) + 1);
    }

    juce::MemoryOutputStream out;
    // The four magic bytes as the file's first int (the cast keeps their bits).
    out.writeInt (static_cast<int> (juce::ByteOrder::makeInt (compressed ? 'C' : 'P', compressed ? 'P' : 'R',
                                                              compressed ? 'R' : 'O', 'P')));
    if (compressed)
    {
        juce::GZIPCompressorOutputStream zipped (out, 9);
        zipped.write (body.getData(), body.getDataSize());
    }
    else
    {
        out.write (body.getData(), body.getDataSize());
    }
    return out.getMemoryBlock();
}

class SharedSettings : public testing_support::FreshSettings
{
};

/** While it lives, no file of this process can grow (like a full disk): the settings
    file can still be read, but every save fails, whatever the privileges of the run. */
class NoRoomToWrite
{
public:
    NoRoomToWrite()
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // a write then fails with EFBIG
        auto none = previous;
        none.rlim_cur = 0;
        setrlimit (RLIMIT_FSIZE, &none);
    }

    ~NoRoomToWrite()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    JUCE_DECLARE_NON_COPYABLE (NoRoomToWrite)
};

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace

TEST_F (SharedSettings, OptionsAndLocation)
{
    const auto o = ThemeState::options ("Quillon", "Plugins");
    EXPECT_EQ (o.applicationName, "Plugins");
    EXPECT_EQ (o.filenameSuffix, ".settings");
    EXPECT_EQ (o.folderName, "Quillon");
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);

    EXPECT_EQ (family::settingsFileFor (family::helpSettingsOptions()), sharedFile());
    EXPECT_EQ (family::settingsFileFor (family::meterSettingsOptions()), sharedFile());
    EXPECT_EQ (family::settingsFileFor (ThemeState::options ("Tondo", "Tondo")),
               configHome().getChildFile ("Tondo/Tondo.settings"));
}

TEST_F (SharedSettings, ThemeFallbackMatrix)
{
    struct Case
    {
        const char* name;
        const char* shared;  // "darkMode" in the shared file, nullptr when absent
        const char* sibling; // "darkMode" in the sibling product's file
        bool dark;
    };
    const Case cases[] = {
        { "no files", nullptr, nullptr, false },
        { "sibling only, dark", nullptr, "1", true },
        { "sibling only, light", nullptr, "0", false },
        { "shared light wins over sibling dark", "0", "1", false },
        { "shared dark", "1", nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::clearSettings();
        if (c.shared != nullptr)
            writeSettings ("Quillon", "Plugins", values ({ { "darkMode", c.shared } }));
        if (c.sibling != nullptr)
            writeSettings ("Tondo", "Tondo", values ({ { "darkMode", c.sibling } }));

        ArdoAudioProcessor p;
        EXPECT_EQ (p.ioDark(), c.dark);
    }
}

TEST_F (SharedSettings, TreePropertyWinsOverFallback)
{
    writeSettings ("Quillon", "Plugins", values ({ { "darkMode", "1" } }));
    ArdoAudioProcessor p;
    EXPECT_TRUE (p.ioDark());
    p.apvts.state.setProperty ("darkMode", false, nullptr);
    EXPECT_FALSE (p.ioDark());
    p.theme.fallbackDark = true;
    EXPECT_FALSE (p.ioDark());
}

TEST_F (SharedSettings, ThemeSwitchWritesTreeFallbackAndSharedFile)
{
    ArdoAudioProcessor first;
    ASSERT_FALSE (first.ioDark());
    first.theme.toggle();
    EXPECT_TRUE (first.ioDark());
    EXPECT_TRUE (first.theme.fallbackDark);
    EXPECT_TRUE ((bool) first.apvts.state.getProperty ("darkMode"));
    ASSERT_TRUE (sharedFile().existsAsFile());

    ArdoAudioProcessor second;
    EXPECT_TRUE (second.ioDark());

    second.theme.toggle();
    EXPECT_FALSE (second.ioDark());
    EXPECT_TRUE (first.ioDark()); // an open instance keeps its own choice
}

TEST_F (SharedSettings, CorruptedOrUnreadableFilesReadAsDefaults)
{
    auto file = sharedFile();
    file.getParentDirectory().createDirectory();

    for (const char* contents : { "<PROPERTIES><VALUE name=\"darkMode\" val=", "\x01\x02 not xml at all", "" })
    {
        SCOPED_TRACE (contents);
        file.replaceWithText (contents);
        family::forgetHelpCache();
        EXPECT_TRUE (family::helpOn());
        EXPECT_FALSE (family::truePeakPreferred());
        ArdoAudioProcessor p;
        EXPECT_FALSE (p.ioDark());
    }

    // A "file" that cannot be read at all, whatever the privileges of the test run: a folder in its place.
    file.deleteFile();
    file.createDirectory();
    family::forgetHelpCache();
    EXPECT_TRUE (family::helpOn());
    EXPECT_FALSE (family::truePeakPreferred());
    ArdoAudioProcessor p;
    EXPECT_FALSE (p.ioDark());
}

TEST_F (SharedSettings, FilesThatWouldTakeTheParserDownReadAsDefaultsUntilAClickKeepsThemAside)
{
    // A self-referencing entity once sent the framework's parser into endless
    // recursion at every instance's construction, a processing instruction followed
    // by text into an endless loop; deep nesting overflows its stack. The framework
    // also parses every value as XML when it saves, so a value that decodes to such
    // text (escaped in XML, or plain in the binary formats) is as dangerous, and its
    // UTF-8 decoder reads past the end of a broken value.
    auto file = sharedFile();
    file.getParentDirectory().createDirectory();
    const juce::String deep = juce::String::repeatedString ("<a>", 200000);
    const char* const recursive = "<!DOCTYPE p [<!ENTITY a \"x&a;\">]><p>&a;</p>";
    const char brokenUtf8[] = "<a>\xe2\x82";
    for (const auto& contents :
         { textBlock ("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"x&a;\">]>"
                      "<PROPERTIES><VALUE name=\"darkMode\" val=\"&a;\"/></PROPERTIES>"),
           textBlock ("<PROPERTIES><VALUE name=\"darkMode\" val=\"1\"/><?x?>text</PROPERTIES>"),
           textBlock ("<PROPERTIES><VALUE name=\"darkMode\" val=\"1\"/>" + deep + "</PROPERTIES>"),
           textBlock ("<PROPERTIES><VALUE name=\"darkMode\" val=\"1\"/><VALUE name=\"x\" val=\""
                      + juce::String (recursive).replace ("&", "&amp;").replace ("<", "&lt;").replace ("\"", "&quot;")
                      + "\"/></PROPERTIES>"),
           binarySettings ({ { "darkMode", "1" }, { "x", recursive } }, false),
           binarySettings ({ { "darkMode", "1" }, { "x", recursive } }, true),
           binarySettings ({ { "darkMode", "1" }, { "x", brokenUtf8 } }, false),
           binarySettings ({ { "darkMode", "1" }, { brokenUtf8, "1" } }, true) })
    {
        SCOPED_TRACE (juce::String::fromUTF8 (static_cast<const char*> (contents.getData()),
                                              (int) std::min<std::size_t> (contents.getSize(), 80)));
        file.replaceWithData (contents.getData(), contents.getSize());
        EXPECT_FALSE (family::settingsFileSafeToLoad (file));
        family::forgetHelpCache();
        EXPECT_TRUE (family::helpOn());
        EXPECT_FALSE (family::truePeakPreferred());
        ArdoAudioProcessor p;
        EXPECT_FALSE (p.ioDark());

        // Reading leaves it alone; the first click keeps it aside, byte for byte, and
        // stores its choice in a fresh file.
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ (after, contents);
        p.theme.toggle();
        EXPECT_TRUE (p.ioDark());
        const auto kept = file.getSiblingFile ("Plugins.settings.refused");
        EXPECT_EQ (contentsOf (kept), contents);
        EXPECT_TRUE (family::settingsFileSafeToLoad (file));
        EXPECT_TRUE (family::openSettings (family::helpSettingsOptions()).getBoolValue ("darkMode", false));
        ArdoAudioProcessor next;
        EXPECT_TRUE (next.ioDark());
        kept.deleteFile();
    }
}

TEST_F (SharedSettings, BinaryFilesAreStillRead)
{
    // The framework's binary formats, plain and compressed, with a value that is XML.
    auto file = sharedFile();
    file.getParentDirectory().createDirectory();
    for (const bool compressed : { false, true })
    {
        SCOPED_TRACE (compressed ? "compressed" : "plain");
        const auto contents = binarySettings ({ { "darkMode", "1" }, { "x", "<a b=\"1\"><c/></a>" } }, compressed);
        file.replaceWithData (contents.getData(), contents.getSize());

        EXPECT_TRUE (family::settingsFileSafeToLoad (file));
        ArdoAudioProcessor p;
        EXPECT_TRUE (p.ioDark());
    }
}

TEST_F (SharedSettings, UnwritableFolderIsIgnoredAndKeepsInMemoryEffects)
{
    // The shared folder is a plain file, so nothing can ever be written below it,
    // whatever the privileges of the test run.
    configHome().getChildFile ("Quillon").replaceWithText ("in the way");

    ArdoAudioProcessor p;
    p.theme.toggle();
    EXPECT_TRUE (p.ioDark());
    family::writeSharedSetting ("scale", 1.5);
    family::toggleHelp();
    EXPECT_TRUE (configHome().getChildFile ("Quillon").existsAsFile());
    EXPECT_EQ (configHome().getChildFile ("Quillon").loadFileAsString(), "in the way");

    // Every save failed, so the choices live on in this process: the reloaded help
    // cache, a new instance's theme and a new window's scale keep them.
    EXPECT_FALSE (family::helpOn());
    family::forgetHelpCache();
    EXPECT_FALSE (family::helpOn());
    ArdoAudioProcessor next;
    EXPECT_TRUE (next.ioDark());
    EXPECT_DOUBLE_EQ (family::ScalingEditor::rememberedScale(), 1.5);
}

TEST_F (SharedSettings, HelpFlagIsCachedForHalfASecond)
{
    EXPECT_TRUE (family::helpOn());
    writeSettings ("Quillon", "Plugins", values ({ { "help", "0" } }));

    // Another process wrote "help" off: within 500 ms of the last read the cache answers.
    EXPECT_TRUE (family::helpOn());

    const auto start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - start <= 520)
        juce::Thread::sleep (20);
    EXPECT_FALSE (family::helpOn());
}

TEST_F (SharedSettings, TwoHelpClicksWithinHalfASecondEachFlip)
{
    ASSERT_TRUE (family::helpOn());
    family::toggleHelp();
    EXPECT_FALSE (family::helpOn());
    family::toggleHelp();
    EXPECT_TRUE (family::helpOn());

    const auto file = family::openSettings (family::helpSettingsOptions());
    EXPECT_TRUE (file.getBoolValue ("help", false));
}

TEST_F (SharedSettings, TruePeakPreferenceIsReadOnEveryCall)
{
    EXPECT_FALSE (family::truePeakPreferred());
    family::writeSharedSetting ("truePeak", true);
    EXPECT_TRUE (family::truePeakPreferred());
    family::writeSharedSetting ("truePeak", false);
    EXPECT_FALSE (family::truePeakPreferred());
}

TEST_F (SharedSettings, ReadingNeverCreatesFiles)
{
    family::helpOn();
    family::truePeakPreferred();
    ArdoAudioProcessor p;
    EXPECT_FALSE (configHome().getChildFile ("Quillon").exists());
    EXPECT_FALSE (configHome().getChildFile ("Tondo").exists());
}

TEST_F (SharedSettings, ClicksKeepTheirEffectWhateverTheFileAndReachItOnceItCanBeSaved)
{
    // A settings file that is refused, one that cannot be written, and one that can be
    // read but not saved to. In each, the choices made through the real widgets hold
    // in this process: the help button's, the meter mode's through its refreshes, the
    // theme's for a new instance and the window scale's for a new window. A refused
    // file is kept aside and a fresh one saved at once; otherwise the next save that
    // succeeds stores them all. The sibling product's file, refused too, is never
    // touched.
    const auto file = sharedFile();
    const auto refusedXml = textBlock ("<PROPERTIES><VALUE name=\"help\" val=\"1\"/><?x?>text</PROPERTIES>");
    const auto refusedBinary = binarySettings ({ { "darkMode", "0" }, { "x", "<a>\xe2\x82" } }, false);
    const auto readable = textBlock ("<PROPERTIES><VALUE name=\"help\" val=\"1\"/><VALUE name=\"truePeak\" val=\"0\"/>"
                                     "<VALUE name=\"scale\" val=\"1.0\"/></PROPERTIES>");
    const auto siblingContents = textBlock ("<!DOCTYPE a [<!ENTITY x \"&x;\">]><PROPERTIES>&x;</PROPERTIES>");
    const auto sibling = configHome().getChildFile ("Tondo/Tondo.settings");

    struct Fault
    {
        const char* name;
        const juce::MemoryBlock* contents; // the shared file, or nullptr: the folder is a plain file
        bool refused, diskFull;
    };
    const Fault faults[] = {
        { "refused XML (a processing instruction inside an element)", &refusedXml, true, false },
        { "refused binary (a value that is not UTF-8)", &refusedBinary, true, false },
        { "unwritable (a plain file where the folder belongs)", nullptr, false, false },
        { "readable but full (nothing can be saved)", &readable, false, true },
    };

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.name);
        testing_support::clearSettings();
        family::forgetHelpCache();
        sibling.getParentDirectory().createDirectory();
        ASSERT_TRUE (sibling.replaceWithData (siblingContents.getData(), siblingContents.getSize()));
        if (fault.contents != nullptr)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithData (fault.contents->getData(), fault.contents->getSize()));
        }
        else
        {
            ASSERT_TRUE (file.getParentDirectory().replaceWithText ("in the way"));
        }

        ArdoAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (family::helpOn());
        ASSERT_FALSE (p.io.truePeak.load());
        ASSERT_FALSE (p.ioDark());
        std::optional<NoRoomToWrite> full;
        if (fault.diskFull)
            full.emplace();

        {
            std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditor());
            auto& scaling = dynamic_cast<family::ScalingEditor&> (*window);
            auto& content = dynamic_cast<ArdoAudioProcessorEditor&> (*scaling.content);
            ASSERT_EQ (window->getWidth(), scaling.designWidth);

            content.helpButton.onClick();
            EXPECT_FALSE (family::helpOn());
            family::forgetHelpCache(); // as half a second later
            EXPECT_FALSE (family::helpOn()) << "help came back on";

            auto& meter = *scaling.inMeter;
            meter.mouseDown (gui_test::mouseAt (meter, 30.0f, (float) meter.headerTop + 13.0f));
            ASSERT_TRUE (p.io.truePeak.load());
            for (int tick = 0; tick < 40; ++tick)
            {
                scaling.inMeter->refresh (false);
                scaling.outMeter->refresh (false);
            }
            EXPECT_TRUE (p.io.truePeak.load()) << "the meter mode snapped back";

            content.themeButton.onClick();
            EXPECT_TRUE (p.ioDark());
            ArdoAudioProcessor next;
            EXPECT_TRUE (next.ioDark()) << "a new instance missed the theme";

            window->setSize (scaling.designWidth * 3 / 2, scaling.designHeight * 3 / 2);
        }
        EXPECT_DOUBLE_EQ (family::ScalingEditor::rememberedScale(), 1.5) << "a new window missed the scale";
        full.reset();

        EXPECT_EQ (contentsOf (sibling), siblingContents);
        EXPECT_EQ (configHome().getChildFile ("Tondo").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

        if (fault.refused)
        {
            EXPECT_EQ (contentsOf (file.getSiblingFile ("Plugins.settings.refused")), *fault.contents);
        }
        else
        {
            // Nothing could be saved; the next save that succeeds stores every choice.
            if (fault.contents != nullptr)
                EXPECT_EQ (contentsOf (file), *fault.contents);
            else
                EXPECT_EQ (file.getParentDirectory().loadFileAsString(), "in the way");
            EXPECT_FALSE (file.getSiblingFile ("Plugins.settings.refused").exists());
            if (fault.contents == nullptr)
                file.getParentDirectory().deleteFile();
            std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset(); // closing it saves the scale
        }
        ASSERT_TRUE (family::settingsFileSafeToLoad (file));
        const auto stored = family::openSettings (family::helpSettingsOptions());
        EXPECT_EQ (stored.getValue ("help", "absent"), "0");
        EXPECT_EQ (stored.getValue ("truePeak", "absent"), "1");
        EXPECT_EQ (stored.getValue ("darkMode", "absent"), "1");
        EXPECT_DOUBLE_EQ (stored.getDoubleValue ("scale", 0.0), 1.5);
    }
}

TEST_F (SharedSettings, ARefusedFileIsKeptUnderAFreeNameAndNeverReplacesAnEarlierOne)
{
    const auto file = sharedFile();
    file.getParentDirectory().createDirectory();
    std::vector<juce::MemoryBlock> refused;
    for (int n = 0; n < 3; ++n)
    {
        refused.push_back (textBlock ("<PROPERTIES><VALUE name=\"n\" val=\"" + juce::String (n)
                                      + "\"/><?x?>text</PROPERTIES>"));
        ASSERT_TRUE (file.replaceWithData (refused.back().getData(), refused.back().getSize()));
        family::writeSharedSetting ("truePeak", n % 2 == 0);
        EXPECT_EQ (family::truePeakPreferred(), n % 2 == 0);
    }
    EXPECT_EQ (contentsOf (file.getSiblingFile ("Plugins.settings.refused")), refused[0]);
    EXPECT_EQ (contentsOf (file.getSiblingFile ("Plugins.settings.refused.2")), refused[1]);
    EXPECT_EQ (contentsOf (file.getSiblingFile ("Plugins.settings.refused.3")), refused[2]);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 4);

    // A good file is never moved, and reading never moves a refused one.
    family::writeSharedSetting ("help", false);
    EXPECT_FALSE (file.getSiblingFile ("Plugins.settings.refused.4").exists());
    ASSERT_TRUE (file.replaceWithData (refused[0].getData(), refused[0].getSize()));
    family::forgetHelpCache();
    EXPECT_TRUE (family::helpOn());
    EXPECT_FALSE (family::truePeakPreferred());
    ArdoAudioProcessor p;
    EXPECT_FALSE (p.ioDark());
    EXPECT_EQ (contentsOf (file), refused[0]);
    EXPECT_FALSE (file.getSiblingFile ("Plugins.settings.refused.4").exists());
}
