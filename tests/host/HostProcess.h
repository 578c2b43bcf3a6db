#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

namespace host_testing
{
/** The va-render binary and the VST3 bundle built with this tree, and the bundle's shared object. */
juce::File renderTool();
juce::File builtBundle();
juce::File builtBundleBinary();

/** What one run of va-render printed and returned. */
struct Run
{
    int exitCode = -1;
    juce::String out; ///< standard output
    juce::String err; ///< standard error (a second run of the same command)
};

/** Runs a program (the first item: a path, or a name looked up in PATH) with the rest as its
    arguments and captures one stream; the other goes to /dev/null. Fails the current test when
    the process cannot be started or does not finish in 60 s. Returns the exit code. */
int runCommand (const juce::StringArray& command, int streamFlags, juce::String& captured);

/** Runs va-render with the arguments and captures one stream, as runCommand does. */
int runTool (const juce::StringArray& arguments, int streamFlags, juce::String& captured);

/** Runs va-render once for standard output (and exit code) only. */
Run runForOutput (const juce::StringArray& arguments);

/** Runs va-render once for standard error (and exit code) only. */
Run runForErrors (const juce::StringArray& arguments);

/** The --info report split up: the "Key: value" fields and the parameter table rows (cells
    split at runs of two or more spaces), header row excluded. */
struct InfoReport
{
    std::map<juce::String, juce::String> fields;
    std::vector<juce::StringArray> rows;

    /** The row whose first cell (the ID) is id, or an empty array. */
    juce::StringArray row (const juce::String& id) const;
};

InfoReport parseInfo (const juce::String& text);

/** The host state a --save-state file holds (JUCE's VST3 host keeps it as XML in its binary
    wrapping), or nullptr. */
std::unique_ptr<juce::XmlElement> readHostState (const juce::File& stateFile);

/** The plug-in's component state inside a host state: the bytes its VST3 getState wrote, which
    start with the plug-in's own "VC2!" chunk. False when there is none. */
bool componentState (const juce::XmlElement& hostState, juce::MemoryBlock& bytes);

/** The samples of a WAV file, or an empty buffer when it cannot be read. */
juce::AudioBuffer<float> readWav (const juce::File& file);

/** Writes the audio as a 32-bit float WAV file; fails the current test when it cannot. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** The largest absolute difference between two buffers of the same shape over the samples from
    `from` on; infinity when their channel counts or lengths differ. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0);

/** A fresh folder below the system temporary folder, removed again by its destructor. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& folder() const noexcept { return root; }
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }

    /** Every file below the folder, as paths relative to it, sorted. */
    juce::StringArray contents() const;

private:
    juce::File root;
    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};
} // namespace host_testing
