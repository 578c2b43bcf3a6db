#pragma once

#include "tools/PendingOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vahost
{
/** Reads a state file written by --save-state: the hosted instance's state as JUCE's VST3 host
    keeps it (the plug-in's component and controller states, each as the plug-in wrote it through
    its VST3 getState). A missing or unreadable file, or one that is not such a state, gives a
    state-file failure. */
Outcome readStateFile (const juce::File& file, juce::MemoryBlock& state);

/** Hands a state read by readStateFile to the plug-in (setStateInformation of the hosted instance,
    which calls the plug-in's VST3 setState and setComponentState). */
void loadState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

/** Writes the plug-in's state (getStateInformation of the hosted instance) to the pending output
    and moves it into place. */
Outcome saveState (juce::AudioPluginInstance& plugin, PendingOutput& output);
} // namespace vahost
