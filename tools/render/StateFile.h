#pragma once

#include "tools/render/PendingOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vahost
{
/** Reads a state file written by --save-state: the hosted instance's state as JUCE's hosting
    keeps it. For VST3, XML holding the plug-in's component and controller states, each as the
    plug-in wrote it through its VST3 getState; for LV2, the Turtle text of an LV2 state (lilv's
    serialisation of what the plug-in stored through the LV2 state interface). A missing or
    unreadable file, or one that is not such a state for the kind of plug-in, gives a state-file
    failure. */
Outcome readStateFile (const juce::File& file, bool lv2, juce::MemoryBlock& state);

/** Hands a state read by readStateFile to the plug-in (setStateInformation of the hosted instance,
    which calls the plug-in's VST3 setState and setComponentState, or its LV2 state restore). */
void loadState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

/** Writes the plug-in's state (getStateInformation of the hosted instance) to the pending output
    and moves it into place. */
Outcome saveState (juce::AudioPluginInstance& plugin, PendingOutput& output);
} // namespace vahost
