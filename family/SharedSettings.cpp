#include "family/SharedSettings.h"

#include "family/XmlSafety.h"

#include <cstring>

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

namespace
{
/** Whether one setting, as the framework holds it after loading, may be kept: its
    key and value valid UTF-8 (the framework's strings assume it) and its value safe
    to parse, since the framework parses every value as XML when it saves the file. */
bool settingSafeToKeep (const char* key, std::size_t keyBytes, const char* value, std::size_t valueBytes)
{
    return isValidUtf8 (key, keyBytes) && isValidUtf8 (value, valueBytes)
           && xmlSafeToParse (juce::String::fromUTF8 (value, (int) valueBytes));
}

bool settingSafeToKeep (const juce::String& key, const juce::String& value)
{
    return settingSafeToKeep (key.toRawUTF8(), key.getNumBytesAsUTF8(), value.toRawUTF8(), value.getNumBytesAsUTF8());
}

/** The framework's binary body, read as it reads it: a count, then that many pairs of
    zero-terminated key and value strings, the last one cut off by the end of the data. */
bool binarySettingsSafeToLoad (const char* data, std::size_t size)
{
    if (size < 4)
        return true;
    auto remaining = (int) juce::ByteOrder::littleEndianInt (data);
    std::size_t position = 4;

    const auto nextString = [&] (std::size_t& length)
    {
        const auto* start = data + position;
        const auto* zero = static_cast<const char*> (std::memchr (start, 0, size - position));
        length = zero != nullptr ? (std::size_t) (zero - start) : size - position;
        position = zero != nullptr ? position + length + 1 : size;
        return start;
    };

    while (--remaining >= 0 && position < size)
    {
        std::size_t keyBytes = 0, valueBytes = 0;
        const auto* key = nextString (keyBytes);
        const auto* value = nextString (valueBytes);
        if (keyBytes > 0 && ! settingSafeToKeep (key, keyBytes, value, valueBytes))
            return false;
    }
    return true;
}

/** The framework's compressed binary format, inflated with a limit: no settings file
    comes near it, and a file that inflates past it is not one of ours. */
bool compressedSettingsSafeToLoad (const char* data, std::size_t size)
{
    constexpr std::size_t maxInflatedBytes = 1 << 20;
    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream inflater (compressed);
    juce::MemoryBlock inflated;
    char chunk[4096];
    for (;;)
    {
        const auto got = inflater.read (chunk, (int) sizeof (chunk));
        if (got <= 0)
            break;
        inflated.append (chunk, (std::size_t) got);
        if (inflated.getSize() > maxInflatedBytes)
            return false;
    }
    return binarySettingsSafeToLoad (static_cast<const char*> (inflated.getData()), inflated.getSize());
}

/** The values of a settings file in XML, read as the framework reads them: the
    "val" attribute of each "VALUE" element with a name, or its first child element
    written out as text. */
bool xmlSettingsSafeToLoad (const juce::File& file)
{
    const auto doc = juce::parseXMLIfTagMatches (file, "PROPERTIES");
    if (doc == nullptr)
        return true;
    for (const auto* e : doc->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto value = e->getFirstChildElement() != nullptr
                               ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : e->getStringAttribute ("val");
        if (! settingSafeToKeep (name, value))
            return false;
    }
    return true;
}
} // namespace

bool settingsFileSafeToLoad (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
        return true;

    // The framework tries its binary formats ("PROP", or "CPRP" for compressed) before XML.
    const auto* bytes = static_cast<const char*> (data.getData());
    if (data.getSize() >= 4)
    {
        const auto magic = juce::ByteOrder::littleEndianInt (bytes);
        if (magic == juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'))
            return binarySettingsSafeToLoad (bytes + 4, data.getSize() - 4);
        if (magic == juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'))
            return compressedSettingsSafeToLoad (bytes + 4, data.getSize() - 4);
    }
    return xmlFileSafeToParse (bytes, data.getSize()) && xmlSettingsSafeToLoad (file);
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
