#include "HostProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>

#include <stdlib.h>

namespace host_testing
{
juce::File renderTool() { return juce::File (VA_RENDER_PATH); }
juce::File builtBundle() { return juce::File (VA_BUNDLE_PATH); }
juce::File builtBundleBinary() { return juce::File (VA_BUNDLE_BINARY_PATH); }

int runCommand (const juce::StringArray& command, int streamFlags, juce::String& captured)
{
    juce::ChildProcess process;
    if (! process.start (command, streamFlags))
    {
        ADD_FAILURE() << "cannot start " << command.joinIntoString (" ");
        return -1;
    }
    captured = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000))
    {
        ADD_FAILURE() << command[0] << " did not finish: " << command.joinIntoString (" ");
        process.kill();
        return -1;
    }
    return (int) process.getExitCode();
}

int runTool (const juce::StringArray& arguments, int streamFlags, juce::String& captured)
{
    juce::StringArray command { renderTool().getFullPathName() };
    command.addArray (arguments);
    return runCommand (command, streamFlags, captured);
}

Run runForOutput (const juce::StringArray& arguments)
{
    Run run;
    run.exitCode = runTool (arguments, juce::ChildProcess::wantStdOut, run.out);
    return run;
}

Run runForErrors (const juce::StringArray& arguments)
{
    Run run;
    run.exitCode = runTool (arguments, juce::ChildProcess::wantStdErr, run.err);
    return run;
}

juce::StringArray InfoReport::row (const juce::String& id) const
{
    for (const auto& cells : rows)
        if (cells[0] == id)
            return cells;
    return {};
}

InfoReport parseInfo (const juce::String& text)
{
    InfoReport report;
    bool inTable = false;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.trim().isEmpty())
            continue;
        if (! inTable && line.startsWith ("ID "))
        {
            inTable = true;
            continue;
        }
        if (inTable)
        {
            const std::string utf8 = line.trim().toStdString();
            const std::regex gap ("  +");
            juce::StringArray cells;
            for (std::sregex_token_iterator it (utf8.begin(), utf8.end(), gap, -1), end; it != end; ++it)
                cells.add (juce::String (it->str()));
            report.rows.push_back (cells);
        }
        else if (line.containsChar (':'))
        {
            report.fields[line.upToFirstOccurrenceOf (":", false, false).trim()] =
                line.fromFirstOccurrenceOf (":", false, false).trim();
        }
    }
    return report;
}

std::unique_ptr<juce::XmlElement> readHostState (const juce::File& stateFile)
{
    juce::MemoryBlock saved;
    if (! stateFile.loadFileAsData (saved))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
}

bool componentState (const juce::XmlElement& hostState, juce::MemoryBlock& bytes)
{
    const auto* component = hostState.getChildByName ("IComponent");
    return component != nullptr && bytes.fromBase64Encoding (component->getAllSubText()) && bytes.getSize() >= 8
           && std::memcmp (bytes.getData(), "VC2!", 4) == 0;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::ignoreUnused (stream.release());
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int n = std::max (0, from); n < a.getNumSamples(); ++n)
            largest = std::max (largest, std::abs (a.getSample (channel, n) - b.getSample (channel, n)));
    return largest;
}

namespace
{
/** A folder made for this call alone: CTest runs host tests in parallel processes, and a name that
    is merely unused when looked at can be taken by another process before it is created. */
juce::File makeUniqueFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "va-host-test-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        ADD_FAILURE() << "cannot create a scratch folder below " << std::filesystem::temp_directory_path();
        return {};
    }
    return juce::File (pattern);
}
} // namespace

ScratchFolder::ScratchFolder() : root (makeUniqueFolder()) {}

ScratchFolder::~ScratchFolder()
{
    if (root != juce::File())
        root.deleteRecursively();
}

juce::StringArray ScratchFolder::contents() const
{
    // Hidden files count too: a failed run must not leave its temporary file behind.
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (root));
    names.sort (false);
    return names;
}
} // namespace host_testing
