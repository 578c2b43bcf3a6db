// jalv, the LV2 reference host, runs the bundle as a JACK client of a JACK server on the dummy
// driver (no sound card): it instantiates the plug-in with the features it requires, runs it in
// every JACK period, lists its presets and passes the latency the plug-in reports through its
// latency port on to JACK, where every client sees it.
#include "HostProcess.h"
#include "Lv2Bundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace host_testing;

namespace
{
/** A JACK server of its own (the name holds this process's ID) on the dummy driver at 48 kHz,
    256-frame periods, without real-time scheduling. JACK clients started afterwards use it.

    The server keeps its engine in POSIX shared memory (/dev/shm), about 40 MB with room for
    32 ports; at its default of 2048 ports it needs 107 MB and dies of a bus error in a container's
    usual 64 MB. It is stopped with SIGTERM so that it removes its segments again, and what it
    printed goes to a file that the failure messages show. */
class JackServer
{
public:
    JackServer() : name ("va-host-tests-" + juce::String ((int) ::getpid())), log (scratch.file ("jackd.log"))
    {
        ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        if (! hasRoom())
            return;

        const std::vector<std::string> arguments { "jackd", "--no-realtime", "--port-max", "32", "-n", name.toStdString(),
                                                   "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                            O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawnp (&pid, "jackd", &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        ::posix_spawn_file_actions_destroy (&actions);
    }

    ~JackServer()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        for (int waited = 0; waited < 100; ++waited)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            juce::Thread::sleep (50);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    /** Whether the server answers within ten seconds. */
    bool answers()
    {
        for (int attempt = 0; pid > 0 && attempt < 100; ++attempt)
        {
            juce::String ignored;
            if (runCommand ({ "jack_lsp" }, juce::ChildProcess::wantStdOut, ignored) == 0)
                return true;
            juce::Thread::sleep (100);
        }
        return false;
    }

    /** Whether /dev/shm had room for the server's engine (39 MB with 32 ports) before it started;
        the server is not started without it. */
    bool hasRoom() const noexcept { return sharedMemoryBefore >= 48.0e6; }

    /** The room /dev/shm had before the server started and what the server printed so far. */
    juce::String report() const
    {
        return juce::String (sharedMemoryBefore / 1.0e6, 1) + " MB free in /dev/shm before jackd "
               + (pid > 0 ? "started; it printed:\n" + log.loadFileAsString() : juce::String ("was to start"));
    }

private:
    static double freeSharedMemory()
    {
        struct statvfs shm {};
        return ::statvfs ("/dev/shm", &shm) == 0 ? (double) shm.f_bavail * (double) shm.f_frsize : 0.0;
    }

    ScratchFolder scratch;
    juce::String name;
    juce::File log;
    double sharedMemoryBefore = freeSharedMemory();
    pid_t pid = 0;

    JUCE_DECLARE_NON_COPYABLE (JackServer)
};

/** The latency range jack_lsp -l gives for one kind ("playback" or "capture") of a port, as
    "[ min max ]", or an empty string. */
juce::String latencyOf (const juce::String& listing, const juce::String& port, const juce::String& kind)
{
    const auto lines = juce::StringArray::fromLines (listing);
    const int at = lines.indexOf (port);
    for (int k = 1; at >= 0 && k <= 2 && at + k < lines.size(); ++k)
        if (lines[at + k].trim().startsWith ("port " + kind + " latency = "))
            return lines[at + k].fromFirstOccurrenceOf ("= ", false, false).upToLastOccurrenceOf (" frames", false, false);
    return {};
}
} // namespace

TEST (Lv2Jalv, RunsThePluginAndTellsJackItsLatency)
{
    useBuiltLv2BundleOnly();
    JackServer jack;
    if (! jack.hasRoom())
        GTEST_SKIP() << "a JACK server cannot run here: " << jack.report();
    ASSERT_TRUE (jack.answers()) << jack.report();

    // jalv reads commands from its standard input: it lists the presets after a second and ends
    // when the input closes, six seconds in.
    juce::ChildProcess jalv;
    ASSERT_TRUE (jalv.start ({ "sh", "-c", juce::String ("(sleep 1; echo presets; sleep 5) | exec jalv ") + lv2PluginUri },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    // While it runs, JACK lists the plug-in's ports with its latency: what comes out of the outputs
    // is 61 frames late (at 48 kHz, oversampled). The ports appear before the plug-in has run its
    // first period and JACK has recomputed the latencies, so on a busy machine the listing is read
    // again until the latencies arrive (at most five seconds).
    const auto latencies = [] (const juce::String& listing)
    {
        return juce::StringArray { latencyOf (listing, "VA Saturator:audio_out_1", "playback"),
                                   latencyOf (listing, "VA Saturator:audio_out_2", "playback"),
                                   latencyOf (listing, "VA Saturator:audio_in_1", "capture"),
                                   latencyOf (listing, "VA Saturator:audio_in_2", "capture") };
    };
    const juce::StringArray expected { "[ 61 61 ]", "[ 61 61 ]", "[ 61 61 ]", "[ 61 61 ]" };
    juce::String listing;
    for (int attempt = 0; attempt < 50 && latencies (listing) != expected; ++attempt)
    {
        juce::Thread::sleep (100);
        runCommand ({ "jack_lsp", "-l" }, juce::ChildProcess::wantStdOut, listing);
    }
    EXPECT_EQ (latencies (listing).joinIntoString (", "), expected.joinIntoString (", ")) << listing << jack.report();

    const auto output = jalv.readAllProcessOutput();
    ASSERT_TRUE (jalv.waitForProcessToFinish (20000));
    EXPECT_EQ (jalv.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains (juce::String ("Plugin:       ") + lv2PluginUri)) << output;
    EXPECT_TRUE (output.contains ("Sample rate:  48000 Hz")) << output;
    EXPECT_TRUE (output.contains (juce::String (lv2PluginUri) + ":preset1 (Default)")) << output;
}

// jalv lists the factory presets by URI and name and takes one by its URI. (This jalv has no
// --preset option; its "preset URI" command applies a preset through lilv's state restore. Its
// console cannot show the values the plug-in then holds: that lilv restores them is checked
// through va-render's LV2 hosting in Lv2PresetsTest.)
TEST (Lv2Jalv, ListsTheFactoryPresetsAndLoadsOneByItsUri)
{
    useBuiltLv2BundleOnly();
    JackServer jack;
    if (! jack.hasRoom())
        GTEST_SKIP() << "a JACK server cannot run here: " << jack.report();
    ASSERT_TRUE (jack.answers()) << jack.report();

    const auto uri = juce::String (lv2PluginUri) + ":preset-hard-fuzz";
    juce::ChildProcess jalv;
    ASSERT_TRUE (jalv.start ({ "sh", "-c", "(sleep 1; echo presets; echo preset " + uri + "; sleep 2) | exec jalv "
                                               + lv2PluginUri },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = jalv.readAllProcessOutput();
    ASSERT_TRUE (jalv.waitForProcessToFinish (20000));
    EXPECT_EQ (jalv.getExitCode(), 0u) << output;
    for (const auto* listed : { ":preset-mix-bus-glue (Mix Bus Glue)", ":preset-hard-fuzz (Hard Fuzz)",
                                ":preset-even-harmonics-only (Even Harmonics Only)", ":preset1 (Default)" })
        EXPECT_TRUE (output.contains (juce::String (lv2PluginUri) + listed)) << listed << "\n" << output;
    EXPECT_FALSE (output.contains ("error")) << output;
}
