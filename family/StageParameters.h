#pragma once

#include "family/RawParameter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace family
{
/** Every parameter of the I/O and delta stages starts at 0 (0 dB, off), so a missing
    parameter and a value that is not a finite number both read as 0. */
inline float rawOf (const std::atomic<float>* param) noexcept
{
    return readRaw (param, 0.0f);
}

inline bool switchOn (const std::atomic<float>* param) noexcept
{
    return rawOf (param) > 0.5f;
}

/** Linear gain of a dB parameter. */
inline float gainOf (const std::atomic<float>* param) noexcept
{
    return juce::Decibels::decibelsToGain (rawOf (param));
}
} // namespace family
