#include "tools/render/AudioFiles.h"

#include <limits>

namespace vahost
{
Outcome readAudioFile (const juce::File& file, InputAudio& result)
{
    const auto fail = [&] (const juce::String& why)
    { return Outcome::fail (ExitCode::inputAudio, "cannot read the input file " + file.getFullPathName() + ": " + why); };

    if (file.isDirectory())
        return fail ("it is a folder");
    if (! file.existsAsFile())
        return fail ("no such file");

    juce::FileInputStream probe (file);
    if (probe.failedToOpen())
        return fail (probe.getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return fail ("not a supported audio file (" + formats.getWildcardForAllFormats() + ")");

    if (reader->numChannels < 1 || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0)
        return fail ("it holds no audio");
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return fail ("it is too long");

    const auto length = (int) reader->lengthInSamples;
    result.samples.setSize ((int) reader->numChannels, length);
    result.sampleRate = reader->sampleRate;
    if (! reader->read (&result.samples, 0, length, 0, true, true))
        return fail ("reading its samples failed");
    return Outcome::ok();
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::FileOutputStream>& stream,
                                                          double sampleRate, int channels)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
    if (writer != nullptr)
        juce::ignoreUnused (stream.release()); // the writer owns and deletes it now
    return writer;
}
} // namespace vahost
