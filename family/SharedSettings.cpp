#include "family/SharedSettings.h"

#include "family/XmlSafety.h"

namespace
{
const juce::Identifier darkModeId { "darkMode" };

juce::PropertiesFile::Options sharedOptions()
{
    return ThemeState::options ("Quillon", "Plugins");
}

// One process-wide cache of the help flag, message thread only.
struct HelpCache
{
    bool flag = true;
    juce::uint32 lastRead = 0; // 0: never read
};

HelpCache& helpCache()
{
    static HelpCache cache;
    return cache;
}
} // namespace

bool ThemeState::isDark() const
{
    if (tree != nullptr && tree->hasProperty (darkModeId))
        return static_cast<bool> (tree->getProperty (darkModeId));
    return fallbackDark;
}

juce::PropertiesFile::Options ThemeState::options (const juce::String& folder, const juce::String& application)
{
    juce::PropertiesFile::Options o;
    o.applicationName = application;
    o.filenameSuffix = ".settings";
    o.folderName = folder;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

void ThemeState::readFallback()
{
    const auto shared = family::openSettings (options ("Quillon", "Plugins"));
    const auto sibling = family::openSettings (options ("Tondo", "Tondo"));
    fallbackDark = shared.getBoolValue ("darkMode", sibling.getBoolValue ("darkMode", false));
}

void ThemeState::toggle()
{
    const bool newDark = ! isDark();
    if (tree != nullptr)
        tree->setProperty (darkModeId, newDark, nullptr);
    fallbackDark = newDark;
    family::writeSharedSetting ("darkMode", newDark);
}

namespace family
{
juce::File settingsFileFor (const juce::PropertiesFile::Options& options)
{
   #if JUCE_LINUX || JUCE_BSD
    juce::File base;
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (xdg))
        base = juce::File (xdg);
    else
        base = juce::File ("~/.config");

    return base.getChildFile (options.folderName)
               .getChildFile (options.applicationName + options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}

bool settingsFileSafeToLoad (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
        return true;

    // The framework tries its binary formats ("PROP", or "CPRP" for compressed) before XML.
    if (data.getSize() >= 4)
    {
        const auto magic = juce::ByteOrder::littleEndianInt (data.getData());
        if (magic == juce::ByteOrder::makeInt ('P', 'R', 'O', 'P') || magic == juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'))
            return true;
    }
    return xmlFileSafeToParse (data.getData(), data.getSize());
}

juce::PropertiesFile openSettings (const juce::PropertiesFile::Options& options)
{
    const auto file = settingsFileFor (options);
    if (! settingsFileSafeToLoad (file))
        return juce::PropertiesFile (juce::File(), options);
    return juce::PropertiesFile (file, options);
}

juce::PropertiesFile::Options helpSettingsOptions() { return sharedOptions(); }
juce::PropertiesFile::Options meterSettingsOptions() { return sharedOptions(); }

bool helpOn()
{
    auto& cache = helpCache();
    const auto now = juce::Time::getMillisecondCounter();
    if (cache.lastRead != 0 && now - cache.lastRead <= 500u)
        return cache.flag;

    const auto file = openSettings (helpSettingsOptions());
    cache.flag = file.getBoolValue ("help", true);
    cache.lastRead = now;
    return cache.flag;
}

void forgetHelpCache()
{
    helpCache().lastRead = 0;
}

void toggleHelp()
{
    const bool current = helpOn();
    writeSharedSetting ("help", ! current);
    forgetHelpCache();
    helpOn();
}

bool truePeakPreferred()
{
    const auto file = openSettings (meterSettingsOptions());
    return file.getBoolValue ("truePeak", false);
}

void writeSharedSetting (const juce::String& key, const juce::var& value)
{
    auto file = openSettings (sharedOptions());
    file.setValue (key, value);
    file.saveIfNeeded();
}
} // namespace family
