#include "family/SharedSettings.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <cstring>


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
    out.writeInt (juce::ByteOrder::makeInt (compressed ? 'C' : 'P', compressed ? 'P' : 'R', compressed ? 'R' : 'O',
                                            'P'));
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

TEST_F (SharedSettings, FilesThatWouldTakeTheParserDownReadAsDefaultsAndStay)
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

        // A click cannot store through such a file: the save fails, as for an unwritable one.
        p.theme.toggle();
        EXPECT_TRUE (p.ioDark());
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ (after, contents);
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
    EXPECT_TRUE (family::helpOn()); // the write failed, so the reloaded cache still reads the default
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
