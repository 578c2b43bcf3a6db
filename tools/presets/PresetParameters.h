#pragma once

#include "tools/presets/FactoryBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vapresets
{
/** The value, in the parameter's own units, that a preset's text gives a parameter: for a float
    parameter a plain number inside its range and on its step, for a choice one of its names (as
    written), for a switch "on" or "off". Nothing for any other text. */
std::optional<float> plainValueOf (const juce::RangedAudioParameter& parameter, const juce::String& text);

/** Gives every parameter of the processor the preset's value, and its default where the preset
    names none, as a host's user would (setValueNotifyingHost). The processor's parameters must
    have IDs (juce::RangedAudioParameter). False, with one line, when the preset names a
    parameter the processor does not have or gives a value plainValueOf refuses; then nothing
    is changed. */
bool applyPreset (juce::AudioProcessor& processor, const Preset& preset, juce::String& error);
} // namespace vapresets
