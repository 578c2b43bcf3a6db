#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace family
{
/** Whether a gain is unity, within float rounding. */
bool nearUnity (float gain) noexcept;

/** Ramps every channel from `now` to `target`, leaving the samples untouched when
    both are unity; `now` becomes the gain reached. */
void rampGain (juce::AudioBuffer<float>& main, float& now, float target) noexcept;
} // namespace family
