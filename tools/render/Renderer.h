#pragma once

#include "tools/render/HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vahost
{
/** How to run a render. */
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool compensateLatency = false;
};

/** Renders at least this many seconds of audio show a progress bar on stderr. */
constexpr double progressBarSeconds = 10.0;

/** Runs the input through the plug-in block by block, offline, with the plug-in's main buses set
    to the input's channel count, and writes the result to the writer as it goes. The output has
    the input's length. With latency compensation the plug-in's reported latency is run on past
    the end with silence and cut from the start, so the output lines up with the input.
    Prepares the plug-in and releases it again. Allocates. */
Outcome render (HostedPlugin& plugin, const juce::AudioBuffer<float>& input, const RenderSettings& settings,
                juce::AudioFormatWriter& writer);
} // namespace vahost
