#pragma once

#include "HostProcess.h"
#include "SpawnedProgram.h"

#include <juce_core/juce_core.h>

namespace host_testing
{
/** A JACK server of its own (the name holds this process's ID) on the dummy driver at 48 kHz,
    256-frame periods, without real-time scheduling. JACK clients started afterwards use it
    (it sets JACK_DEFAULT_SERVER in this process's environment, which children inherit).

    It runs in synchronous mode, waiting up to 5 s for every client in each period: on a busy
    machine a client that is late (the server runs without real-time scheduling) holds the period
    up instead of missing it, so every period reaches every client once and in graph order.

    The server keeps its engine in POSIX shared memory (/dev/shm), about 40 MB with room for
    32 ports; at its default of 2048 ports it needs 107 MB and dies of a bus error in a container's
    usual 64 MB. It is stopped with SIGTERM so that it removes its segments again, and what it
    printed goes to a file that the failure messages show. */
class JackServer
{
public:
    static constexpr int sampleRate = 48000;
    static constexpr int periodFrames = 256;

    JackServer();

    /** Whether the server answers within ten seconds. */
    bool answers();

    /** Whether /dev/shm had room for the server's engine (39 MB with 32 ports) before it started;
        the server is not started without it. */
    bool hasRoom() const noexcept { return sharedMemoryBefore >= 48.0e6; }

    /** The room /dev/shm had before the server started and what the server printed so far. */
    juce::String report() const;

private:
    static double freeSharedMemory();

    ScratchFolder scratch;
    juce::String name;
    double sharedMemoryBefore = freeSharedMemory();
    SpawnedProgram server;

    JUCE_DECLARE_NON_COPYABLE (JackServer)
};
} // namespace host_testing
