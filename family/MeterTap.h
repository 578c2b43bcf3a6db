#pragma once

#include "family/TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace family
{
/** Hand-over of peak levels and clips from the audio thread to a level meter.
    The audio thread updates each atomic with a load followed by a store; the
    meter takes them with exchanges for zero. */
struct MeterTap
{
    /** Finite, non-negative magnitudes. */
    std::array<std::atomic<float>, 2> peak {};
    /** Samples per channel since the meter last took it; stops at the largest
        int (about 12 hours at 48 kHz with no meter taking it) instead of
        overflowing, so that it never reads 0 or less once anything was fed. */
    std::atomic<int> samples { 0 };
    /** Channels measured in the last block; read by the meter on the message thread. */
    std::atomic<int> channels { 2 };
    std::atomic<bool> clipped { false };
    std::array<int, 2> flatRun {};
    std::array<TruePeak, 2> truePeakFilter;
};

/** Folds one block into a tap, measuring true peak or sample peak as `truePeak` says
    when each channel is measured; leaves the buffer unchanged. No allocation. */
void feedMeterTap (MeterTap& tap, const juce::AudioBuffer<float>& buffer, const std::atomic<bool>& truePeak) noexcept;
} // namespace family
