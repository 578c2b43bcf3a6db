#pragma once

#include "plugin/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points, defined by each target.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

/** What every fuzz target shares: a private settings folder, JUCE's message
    manager, the processor under test and the checks made after every input.
    A failed check prints what went wrong and aborts, so that libFuzzer keeps the
    input as a crash. */
namespace fuzz_support
{
/** Once per process, from LLVMFuzzerInitialize and before JUCE reads the
    environment: points HOME and XDG_CONFIG_HOME at a new temporary folder
    (removed at exit), so no input ever reads or writes the user's own settings,
    then starts JUCE's message manager. */
void initialise();

/** The private configuration folder made by initialise(). */
juce::File configHome();

/** The processor every state input is loaded into, prepared at 48 kHz. */
ArdoAudioProcessor& processor();

/** Loads a chunk into processor() and checks the result: every parameter finite and
    inside its range (raw and normalised), a short block of audio processed to finite
    samples, and the state saved afterwards loading back to the same values. */
void loadAndCheck (const void* data, std::size_t size);

/** Aborts with a message unless every parameter of p is finite and inside its range. */
void checkParameters (ArdoAudioProcessor& p, const char* when);

/** Prints the message and aborts. */
[[noreturn]] void fail (const juce::String& message);

/** A chunk as the framework writes one: "VC2!", the text length, the text, a zero byte. */
juce::MemoryBlock chunkAround (const char* text, std::size_t length);

/** Runs messages that are waiting (the live watcher's update, the parameter tree's
    timer) every few hundred calls, so that they neither pile up nor go untested. */
void runPendingMessages();
} // namespace fuzz_support
