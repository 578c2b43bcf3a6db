// Renders through the built bundle with va-render: what comes out has the length, rate, channel
// count and sample format asked for. The sound itself is the engine's business and is not
// checked here.
#include "HostProcess.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

using namespace host_testing;

namespace
{
struct AudioFileInfo
{
    bool readable = false;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 length = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::String format;
};

AudioFileInfo readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    return { true, reader->sampleRate, (int) reader->numChannels, reader->lengthInSamples,
             (int) reader->bitsPerSample, reader->usesFloatingPointData, reader->getFormatName() };
}

/** Writes FLAC through libFLAC itself: the framework code in this test program is the plug-in's,
    which is built without the audio codecs. */
void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto* encoder = FLAC__stream_encoder_new();
    ASSERT_NE (encoder, nullptr);
    FLAC__stream_encoder_set_channels (encoder, (unsigned) audio.getNumChannels());
    FLAC__stream_encoder_set_bits_per_sample (encoder, 24);
    FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) sampleRate);
    const bool opened = FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr)
                        == FLAC__STREAM_ENCODER_INIT_STATUS_OK;

    std::vector<FLAC__int32> interleaved;
    for (int n = 0; n < audio.getNumSamples(); ++n)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            interleaved.push_back ((FLAC__int32) std::lround (audio.getSample (channel, n) * 8388607.0f));

    const bool written = opened
                         && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(),
                                                                      (unsigned) audio.getNumSamples());
    const bool finished = opened && FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    ASSERT_TRUE (opened && written && finished) << file.getFullPathName();
}

/** Writes a quiet sine in the given format (".wav", ".aif", ".flac"), 24-bit. */
void writeInput (const juce::File& file, double sampleRate, int channels, int length)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int n = 0; n < length; ++n)
            audio.setSample (channel, n, 0.25f * std::sin (0.05f * (float) n));

    if (file.hasFileExtension (".flac"))
        return writeFlac (file, audio, sampleRate);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFileExtension();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::ignoreUnused (stream.release());
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
}

struct SignalCase
{
    juce::StringArray arguments;
    double rate;
    int channels;
    juce::int64 length;
};
} // namespace

TEST (RenderTest, GeneratedSignalsGiveFilesOfTheRightLengthRateAndLayout)
{
    const SignalCase cases[] = {
        { { "--signal", "sine" }, 48000.0, 2, 48000 },
        { { "--signal", "sine", "--freq", "440", "--level", "-6", "--length", "0.5", "--rate", "44100", "--channels", "1" },
          44100.0, 1, 22050 },
        { { "--signal", "sweep", "--length", "2", "--rate", "96000", "--block", "100" }, 96000.0, 2, 192000 },
        { { "--signal", "noise", "--length", "0.25", "--rate", "8000", "--block", "1", "--channels", "1" }, 8000.0, 1, 2000 },
        { { "--signal", "sine", "--length", "0.3", "--block", "4096", "--compensate", "--set", "live=on" }, 48000.0, 2, 14400 },
        { { "--signal", "sine", "--length", "0.3", "--block", "777", "--compensate" }, 48000.0, 2, 14400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        ScratchFolder scratch;
        const auto output = scratch.file ("out.wav");
        auto arguments = c.arguments;
        arguments.addArray ({ "--out", output.getFullPathName() });

        const auto run = runForErrors (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.isEmpty()) << run.err;

        const auto info = readBack (output);
        ASSERT_TRUE (info.readable);
        EXPECT_EQ (info.format, "WAV file");
        EXPECT_EQ (info.sampleRate, c.rate);
        EXPECT_EQ (info.channels, c.channels);
        EXPECT_EQ (info.length, c.length);
        EXPECT_EQ (info.bitsPerSample, 32);
        EXPECT_TRUE (info.floatingPoint);
        EXPECT_EQ (scratch.contents(), juce::StringArray ("out.wav")) << "no temporary file is left";
    }
}

TEST (RenderTest, InputFilesInEachFormatRenderAtTheirRateOrResampled)
{
    ScratchFolder scratch;
    for (const auto* extension : { ".wav", ".aif", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto input = scratch.file (juce::String ("in") + extension);
        writeInput (input, 44100.0, 2, 10000);
        const auto output = scratch.file ("out.wav");

        auto run = runForErrors ({ "--in", input.getFullPathName(), "--out", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        auto info = readBack (output);
        EXPECT_EQ (info.sampleRate, 44100.0);
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.length, 10000);

        // At another rate the input is resampled: round(10000 x 48000 / 44100) = 10884 samples.
        run = runForErrors ({ "--in", input.getFullPathName(), "--rate", "48000", "--out", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        info = readBack (output);
        EXPECT_EQ (info.sampleRate, 48000.0);
        EXPECT_EQ (info.length, 10884);
    }

    const auto mono = scratch.file ("mono.wav");
    writeInput (mono, 22050.0, 1, 3000);
    const auto output = scratch.file ("mono-out.wav");
    ASSERT_EQ (runForErrors ({ "--in", mono.getFullPathName(), "--block", "64", "--out", output.getFullPathName() }).exitCode, 0);
    const auto info = readBack (output);
    EXPECT_EQ (info.channels, 1);
    EXPECT_EQ (info.sampleRate, 22050.0);
    EXPECT_EQ (info.length, 3000);
}

TEST (RenderTest, OutputReplacesAnExistingFile)
{
    ScratchFolder scratch;
    const auto output = scratch.file ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("old contents"));
    ASSERT_EQ (runForErrors ({ "--signal", "sine", "--length", "0.1", "--out", output.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (readBack (output).length, 4800);
}

TEST (RenderTest, LongRendersShowAProgressBarOnStderr)
{
    ScratchFolder scratch;
    const auto output = scratch.file ("long.wav");
    const auto run = runForErrors ({ "--signal", "noise", "--length", "12", "--rate", "8000", "--channels", "1",
                                     "--out", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.contains ("rendering [")) << run.err;
    EXPECT_TRUE (run.err.trimEnd().endsWith ("] 100%")) << run.err;
    EXPECT_EQ (readBack (output).length, 96000);
}
