#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
/** The private configuration folder every test runs with: HOME and
    XDG_CONFIG_HOME point into a temporary folder made at start-up, so no test
    ever reads or writes the real user's settings. */
juce::File configHome();

/** Removes everything below configHome() (the shared and sibling settings files) and
    forgets the preferences that no save has stored yet. */
void clearSettings();

/** Writes a settings file in the framework's XML properties format. */
void writeSettings (const juce::String& folder, const juce::String& application,
                    const juce::StringPairArray& values);

/** Moves HOME and XDG_CONFIG_HOME into a new temporary folder; called once by main. */
void isolateUserFolders();
} // namespace testing_support
