#include "JackServer.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

namespace host_testing
{
JackServer::JackServer() : name ("va-host-tests-" + juce::String ((int) ::getpid()))
{
    ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    if (! hasRoom())
        return;

    server.start ({ "jackd", "--no-realtime", "--sync", "--timeout", "5000", "--port-max", "32", "-n", name,
                    "-d", "dummy", "-r", juce::String (sampleRate), "-p", juce::String (periodFrames) },
                  scratch.file ("jackd.log"));
}

bool JackServer::answers()
{
    for (int attempt = 0; server.started() && attempt < 100; ++attempt)
    {
        juce::String ignored;
        if (runCommand ({ "jack_lsp" }, juce::ChildProcess::wantStdOut, ignored) == 0)
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}

juce::String JackServer::report() const
{
    return juce::String (sharedMemoryBefore / 1.0e6, 1) + " MB free in /dev/shm before jackd "
           + (server.started() ? "started; it printed:\n" + server.log() : juce::String ("was to start"));
}

double JackServer::freeSharedMemory()
{
    struct statvfs shm {};
    return ::statvfs ("/dev/shm", &shm) == 0 ? (double) shm.f_bavail * (double) shm.f_frsize : 0.0;
}
} // namespace host_testing
