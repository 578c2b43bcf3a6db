#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The processor's theme: the state tree's "darkMode" property when the tree has
    one (saved with the project), otherwise a fallback read from the shared
    settings files when the processor was built. Message thread only. */
struct ThemeState
{
    juce::ValueTree* tree = nullptr;
    bool fallbackDark = false;

    /** The lock the owner holds while a host copies or replaces the tree on another
        thread; the theme reads and writes its property under it. None: no lock. */
    const juce::CriticalSection* treeLock = nullptr;

    bool isDark() const;

    /** Options of a settings file shared between the maker's products: folder and
        application name vary, everything else is common. */
    static juce::PropertiesFile::Options options (const juce::String& folder, const juce::String& application);

    /** Reads the fallback: the shared file's "darkMode", else the sibling product's, else light. */
    void readFallback();

    /** The theme button's action: flips the theme in the tree, the fallback and the shared file. */
    void toggle();
};

namespace family
{
/** Where a settings file with these options lives. On Linux that is the per-user
    configuration folder ($XDG_CONFIG_HOME, or ~/.config when it is unset or not
    an absolute path), then the folder name and the file name; elsewhere the
    framework's default place. */
juce::File settingsFileFor (const juce::PropertiesFile::Options& options);

/** Whether a settings file may be loaded: absent, or in the framework's binary
    formats or XML that xmlFileSafeToParse accepts, with every key and value valid
    UTF-8 and every value safe to parse as XML (the framework parses each value
    when it saves the file). */
bool settingsFileSafeToLoad (const juce::File& file);

/** Opens (loads) a settings file for one access, as it is stored. A file that is
    not safe to load reads as empty and is left alone: saving through the result
    fails, as for any unwritable file. */
juce::PropertiesFile openSettings (const juce::PropertiesFile::Options& options);

/** The shared settings file for reading: as openSettings reads it, with every
    preference that no save has stored yet (see writeSharedSetting) in place of the
    file's value. Nothing read this way is ever saved. */
std::unique_ptr<juce::PropertiesFile> readSharedSettings();

/** Options of the shared settings file (Quillon/Plugins.settings). */
juce::PropertiesFile::Options helpSettingsOptions();
juce::PropertiesFile::Options meterSettingsOptions();

/** Whether pop-up help is on. Re-reads the shared file at most every 500 ms. */
bool helpOn();

/** Flips the pop-up help preference in the shared file and reloads the cache. */
void toggleHelp();

/** Forgets when the help flag was last read, so the next helpOn() reads the file. */
void forgetHelpCache();

/** The "truePeak" preference, read from the shared file on every call. */
bool truePeakPreferred();

/** Writes one value to the shared settings file and saves at once.

    Until a save succeeds the value stays unsaved, held in this process, and every
    reader here (readSharedSettings) gets it in place of the file's: a click keeps
    its effect when the file cannot be written, and the next save that succeeds
    stores every unsaved value with its own. Other processes see it only then. An
    unsaved value gives way as soon as this process finds that another one has saved
    a newer choice for its key (the file no longer holds for it what it held when the
    click was made): the last choice saved is the one in force.

    A file that is refused as unsafe to load is first kept aside beside it, as
    "Plugins.settings.refused" (or ".refused.2", ".refused.3", ... when that name is
    taken; a kept file is never replaced), and a fresh file is saved in its place.
    The file is judged again as it is moved, so a fresh file that another process
    saved meanwhile is never taken for the refused one. */
void writeSharedSetting (const juce::String& key, const juce::var& value);

/** Drops the values no save has stored yet, as if the process had started afresh. */
void forgetUnsavedSettings();
} // namespace family
