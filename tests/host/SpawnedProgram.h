#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace host_testing
{
/** A program started in the background, with its standard output and error in a log file and
    a few environment variables set for it on top of this process's own. Unlike juce::ChildProcess
    it can be asked to stop with a signal (SIGTERM) and tells how it ended. The destructor stops
    a program that still runs (SIGTERM, then SIGKILL after five seconds). */
class SpawnedProgram
{
public:
    SpawnedProgram() = default;
    ~SpawnedProgram();

    /** Starts the program (the first item: a path, or a name looked up in PATH). False when it
        cannot be started. */
    bool start (const juce::StringArray& command, const juce::File& logFile,
                const juce::StringPairArray& environment = {});

    bool started() const noexcept { return pid > 0; }

    /** Its process ID (0 before a successful start). */
    pid_t processId() const noexcept { return pid; }

    /** Whether it has not ended yet. */
    bool running();

    /** Sends the signal, waits up to `timeoutMs` for the end and returns how it ended: the exit
        code, 128 + the signal that ended it, or -1 when it did not end in time (it is then
        killed). A program that had already ended returns how it ended. */
    int stop (int signal, int timeoutMs);

    /** What it printed so far. */
    juce::String log() const { return logFile.loadFileAsString(); }

private:
    pid_t pid = 0;
    int status = -1;
    bool ended = false;
    juce::File logFile;

    JUCE_DECLARE_NON_COPYABLE (SpawnedProgram)
};
} // namespace host_testing
