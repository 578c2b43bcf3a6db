#pragma once

#include "tools/render/CommandLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vahost
{
/** What to generate: kind, peak level, length, channels and rate. */
struct SignalSettings
{
    SignalKind kind = SignalKind::sine;
    double frequency = 1000.0;  ///< sine only
    double levelDb = -12.0;     ///< peak level in dBFS
    double lengthSeconds = 1.0;
    int channels = 2;
    double sampleRate = 48000.0;
};

/** The lowest and highest frequency of a sweep at the given rate: 20 Hz up to 20 kHz, or to
    0.45 times the rate where that is lower. */
std::pair<double, double> sweepRange (double sampleRate);

/** The signal, the same on every channel, round (length x rate) samples long:
    - sine: starts at phase 0, peak = level;
    - sweep: logarithmic (exponential) sine sweep across sweepRange(), peak = level;
    - noise: white, uniform in [-peak, +peak], from a fixed seed so every run is the same.
    Allocates the buffer. */
juce::AudioBuffer<float> generateSignal (const SignalSettings& settings);
} // namespace vahost
