#include "family/SharedSettings.h"

#include "family/XmlSafety.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <fcntl.h>
 #include <unistd.h>
#endif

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

/** Preferences stored by a click that no save has written yet, as the text the file
    would hold, for every instance in the process, each with what the file held for
    its key when the click was made ("base": the text, or none for an absent key). A
    host may build a processor (which reads the theme) on a thread of its own, hence
    the lock. */
struct UnsavedSettings
{
    struct Choice
    {
        juce::String value;
        std::optional<juce::String> base;
    };

    juce::CriticalSection lock;
    std::map<juce::String, Choice> choices;

    /** Drops every choice whose key the file no longer holds as it did at the click:
        another process has saved a newer choice for it since, and that one is in
        force. Called with the lock held and the file as just loaded. */
    void dropSuperseded (const juce::PropertiesFile& loaded)
    {
        for (auto it = choices.begin(); it != choices.end();)
            it = valueIn (loaded, it->first) != it->second.base ? choices.erase (it) : std::next (it);
    }

    static std::optional<juce::String> valueIn (const juce::PropertiesFile& loaded, const juce::String& key)
    {
        if (! loaded.containsKey (key))
            return std::nullopt;
        return loaded.getValue (key);
    }
};

UnsavedSettings& unsavedSettings()
{
    static UnsavedSettings unsaved;
    return unsaved;
}

/** Runs f, under the lock when there is one. */
template <typename Function>
auto underLock (const juce::CriticalSection* lock, Function&& f)
{
    if (lock == nullptr)
        return f();
    const juce::ScopedLock hold (*lock);
    return f();
}
} // namespace

bool ThemeState::isDark() const
{
    if (tree == nullptr)
        return fallbackDark;
    return underLock (treeLock, [this]
    {
        return tree->hasProperty (darkModeId) ? static_cast<bool> (tree->getProperty (darkModeId)) : fallbackDark;
    });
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
    const auto shared = family::readSharedSettings();
    const auto sibling = family::openSettings (options ("Tondo", "Tondo"));
    fallbackDark = shared->getBoolValue ("darkMode", sibling.getBoolValue ("darkMode", false));
}

void ThemeState::toggle()
{
    const bool newDark = ! isDark();
    if (tree != nullptr)
        underLock (treeLock, [this, newDark] { tree->setProperty (darkModeId, newDark, nullptr); });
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

std::unique_ptr<juce::PropertiesFile> readSharedSettings()
{
    const auto options = sharedOptions();
    const auto file = settingsFileFor (options);
    const bool safe = settingsFileSafeToLoad (file);
    auto settings = std::make_unique<juce::PropertiesFile> (safe ? file : juce::File(), options);

    // Written into the loaded values directly: setValue would mark them for saving.
    // A refused file, read as empty, says nothing of what other processes chose.
    auto& unsaved = unsavedSettings();
    const juce::ScopedLock hold (unsaved.lock);
    if (safe)
        unsaved.dropSuperseded (*settings);
    auto& values = settings->getAllProperties();
    for (const auto& [key, choice] : unsaved.choices)
        values.set (key, choice.value);
    return settings;
}

juce::PropertiesFile::Options helpSettingsOptions() { return sharedOptions(); }
juce::PropertiesFile::Options meterSettingsOptions() { return sharedOptions(); }

bool helpOn()
{
    auto& cache = helpCache();
    const auto now = juce::Time::getMillisecondCounter();
    if (cache.lastRead != 0 && now - cache.lastRead <= 500u)
        return cache.flag;

    cache.flag = readSharedSettings()->getBoolValue ("help", true);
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
    return readSharedSettings()->getBoolValue ("truePeak", false);
}

namespace
{
enum class Placed
{
    yes,   ///< the file is there under the new name
    taken, ///< something already has that name; nothing was changed
    failed ///< the file could not be placed there
};

/** Gives the file a second name (its first one stays), never replacing a file that
    has that name already: a hard link, or on a file system without hard links a copy
    into a file created for it (which fails if the name exists). */
Placed placeWithoutReplacing (const juce::File& from, const juce::File& to)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    if (::link (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return Placed::yes;
    if (errno == EEXIST)
        return Placed::taken;

    juce::MemoryBlock bytes;
    if (! from.loadFileAsData (bytes))
        return Placed::failed;
    const int fd = ::open (to.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return errno == EEXIST ? Placed::taken : Placed::failed;
    const auto* data = static_cast<const char*> (bytes.getData());
    std::size_t written = 0;
    while (written < bytes.getSize())
    {
        const auto n = ::write (fd, data + written, bytes.getSize() - written);
        if (n <= 0)
            break;
        written += (std::size_t) n;
    }
    const bool complete = written == bytes.getSize() && ::fsync (fd) == 0;
    ::close (fd);
    if (! complete)
    {
        to.deleteFile();
        return Placed::failed;
    }
    return Placed::yes;
   #else
    if (to.exists())
        return Placed::taken;
    return from.copyFileTo (to) ? Placed::yes : Placed::failed;
   #endif
}

/** Keeps a settings file that is refused as unsafe to load beside it under the first
    free name of "NAME.refused", "NAME.refused.2", ... (up to 100), so that a fresh
    file can take its place and nothing of it is lost; a kept file is never replaced.

    Other processes may save the file at any moment. So the file is first claimed:
    renamed to a name of this call's own, which takes exactly one file away from the
    path in one step. That file is judged again; only a refused one is kept aside. A
    safe one (a process saved a fresh file since it was judged) goes back, unless an
    even newer one has taken the path meanwhile, which then stands.

    True when no refused file is left at the path, kept aside by this call or
    meanwhile by another process. */
bool keepRefusedFileAside (const juce::File& file)
{
    const auto claim = file.getSiblingFile (file.getFileName() + ".claimed-"
                                            + juce::String::toHexString (juce::Random().nextInt64()));
    if (! file.moveFileTo (claim))
        return settingsFileSafeToLoad (file); // taken by another process; what stands there now?

    if (settingsFileSafeToLoad (claim))
    {
        if (placeWithoutReplacing (claim, file) != Placed::failed)
            claim.deleteFile(); // back in place, or a newer file stands there
        return true;
    }

    constexpr int maxKeptFiles = 100;
    for (int n = 1; n <= maxKeptFiles; ++n)
    {
        const auto kept = file.getSiblingFile (file.getFileName() + ".refused" + (n > 1 ? "." + juce::String (n) : ""));
        const auto placed = placeWithoutReplacing (claim, kept);
        if (placed == Placed::yes)
        {
            claim.deleteFile();
            return true;
        }
        if (placed == Placed::failed)
            break;
    }
    // No name to keep it under: it goes back, to be read as empty as before. Where a
    // newer file has taken the path meanwhile, that one stands and the refused file
    // stays under its claimed name, so nothing of it is lost.
    if (placeWithoutReplacing (claim, file) == Placed::yes)
        claim.deleteFile();
    return false;
}
} // namespace

void writeSharedSetting (const juce::String& key, const juce::var& value)
{
    auto& unsaved = unsavedSettings();
    const juce::ScopedLock hold (unsaved.lock);

    const auto options = sharedOptions();
    const auto file = settingsFileFor (options);
    if (! settingsFileSafeToLoad (file) && ! keepRefusedFileAside (file))
    {
        // Held until a save succeeds. What the refused file holds is unknown, so a
        // choice made before keeps what it was measured against.
        const auto earlier = unsaved.choices.find (key);
        const auto base = earlier != unsaved.choices.end() ? earlier->second.base : std::nullopt;
        unsaved.choices[key] = { value.toString(), base };
        return;
    }

    // Loaded afresh (another process may have saved since): the file's values, then
    // every unsaved choice of this process that no newer one has superseded, this
    // value last.
    auto settings = openSettings (options);
    unsaved.dropSuperseded (settings);
    unsaved.choices[key] = { value.toString(), UnsavedSettings::valueIn (settings, key) };
    for (const auto& [k, choice] : unsaved.choices)
        settings.setValue (k, choice.value);
    if (settings.saveIfNeeded())
        unsaved.choices.clear();
    else
        settings.setNeedsToBeSaved (false); // no second attempt when it closes
}

void forgetUnsavedSettings()
{
    auto& unsaved = unsavedSettings();
    const juce::ScopedLock hold (unsaved.lock);
    unsaved.choices.clear();
}
} // namespace family
