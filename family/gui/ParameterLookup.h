#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
/** The parameter a control binds to. Controls only bind to parameters of the
    product's own layout, so a missing ID is a programming error. */
inline juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace family
