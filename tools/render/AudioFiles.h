#pragma once

#include "tools/render/Outcome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vahost
{
/** An input file's samples and rate. */
struct InputAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a whole audio file through JUCE's basic formats (WAV, AIFF, FLAC, Ogg Vorbis). A missing,
    unreadable, empty or unsupported file gives an input-audio failure. Allocates. */
Outcome readAudioFile (const juce::File& file, InputAudio& result);

/** A 32-bit float WAV writer on the stream. On success the writer owns the stream and the
    pointer is reset; on failure the stream stays with the caller and nullptr is returned. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::FileOutputStream>& stream,
                                                          double sampleRate, int channels);
} // namespace vahost
