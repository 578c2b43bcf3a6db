#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace app
{
/** Options of the app's own settings file: the audio device set-up and the plug-in's state
    between runs, in "Veltro Audio/VA Saturator.settings" below the user's configuration
    folder ($XDG_CONFIG_HOME, else ~/.config), never beside the program. */
juce::PropertiesFile::Options settingsOptions();

/** Where the settings file with settingsOptions() lives. */
juce::File settingsFile();

/** On a first run (no audio set-up stored yet) with a JACK server running, stores a set-up
    that opens JACK, connected to the server's first client with ports (usually "system"),
    so that the framework opens JACK instead of ALSA. Leaves a stored set-up, or a machine
    without a JACK server, alone; returns whether it stored one. `jack` is the framework's
    JACK device type (nullptr where JACK support is missing). */
bool preferJackWhenRunning (juce::PropertySet& settings, juce::AudioIODeviceType* jack);
} // namespace app
