#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vahost
{
/** Resamples every channel from one rate to another with JUCE's windowed-sinc interpolator.
    Going down, the input is first low-passed without phase shift (a 16th-order Butterworth run
    forwards and backwards, -6 dB at 0.45 times the new rate), so that little above the new
    Nyquist frequency folds back. The result has round(length x toRate / fromRate) samples and
    is aligned in time with the input and keeps its level: the interpolator's own delay is
    taken out and its gain normalised.
    Returns a copy when the rates are equal. Allocates. */
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate);
} // namespace vahost
