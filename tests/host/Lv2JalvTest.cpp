// jalv, the LV2 reference host, runs the bundle as a JACK client of a JACK server on the dummy
// driver (no sound card): it instantiates the plug-in with the features it requires, runs it in
// every JACK period, lists its presets and passes the latency the plug-in reports through its
// latency port on to JACK, where every client sees it.
#include "HostProcess.h"
#include "JackServer.h"
#include "Lv2Bundle.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

using namespace host_testing;

namespace
{
/** A JACK client of the test's own, opened once and never activated, that reads the latency
    ranges the server holds for any port.

    One client for the whole test, not a jack_lsp run per reading: every jack_lsp opens and closes
    a client, and a client that closes while jalv runs its first period stalls the synchronous
    server for 10 s. jalv asks the server to recompute the latencies from inside that period, as
    soon as the plug-in's latency port shows a new value, while the server, closing the other
    client, holds its engine and waits for the period to end. */
class LatencyReader
{
public:
    LatencyReader() : client (jack_client_open ("va-test-latency-reader", JackNoStartServer, nullptr)) {}
    ~LatencyReader()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool opened() const noexcept { return client != nullptr; }

    /** The port's latency range of one kind as "[ min max ]" (jack_lsp -l's form), or an empty
        string while the server has no such port. */
    juce::String rangeOf (const char* portName, jack_latency_callback_mode_t kind) const
    {
        auto* port = jack_port_by_name (client, portName);
        if (port == nullptr)
            return {};
        jack_latency_range_t range {};
        jack_port_get_latency_range (port, kind, &range);
        return "[ " + juce::String (range.min) + " " + juce::String (range.max) + " ]";
    }

private:
    jack_client_t* client;

    JUCE_DECLARE_NON_COPYABLE (LatencyReader)
};
} // namespace

TEST (Lv2Jalv, RunsThePluginAndTellsJackItsLatency)
{
    useBuiltLv2BundleOnly();
    JackServer jack;
    if (! jack.hasRoom())
        GTEST_SKIP() << "a JACK server cannot run here: " << jack.report();
    ASSERT_TRUE (jack.answers()) << jack.report();
    const LatencyReader reader;
    ASSERT_TRUE (reader.opened()) << jack.report();

    // jalv reads commands from its standard input: it lists the presets after a second and ends
    // when the input closes, which is when the test has read the latencies (or after 30 s).
    const ScratchFolder scratch;
    const auto stop = scratch.file ("stop");
    const auto input = "(sleep 1; echo presets; n=0; while [ ! -e '" + stop.getFullPathName()
                       + "' ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done)";
    juce::ChildProcess jalv;
    ASSERT_TRUE (jalv.start ({ "sh", "-c", input + " | exec jalv " + lv2PluginUri },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    // While it runs, JACK holds the plug-in's ports with its latency: what comes out of the
    // outputs is 61 frames late (at 48 kHz, oversampled). The ports appear before the plug-in has
    // run its first period and JACK has recomputed the latencies, so the ranges are read again
    // until they arrive (at most 20 s: on a busy machine jalv may be slow to start).
    const auto latencies = [&reader]
    {
        return juce::StringArray { reader.rangeOf ("VA Saturator:audio_out_1", JackPlaybackLatency),
                                   reader.rangeOf ("VA Saturator:audio_out_2", JackPlaybackLatency),
                                   reader.rangeOf ("VA Saturator:audio_in_1", JackCaptureLatency),
                                   reader.rangeOf ("VA Saturator:audio_in_2", JackCaptureLatency) };
    };
    const juce::StringArray expected { "[ 61 61 ]", "[ 61 61 ]", "[ 61 61 ]", "[ 61 61 ]" };
    auto seen = latencies();
    for (int attempt = 0; attempt < 200 && seen != expected; ++attempt)
    {
        juce::Thread::sleep (100);
        seen = latencies();
    }
    EXPECT_EQ (seen.joinIntoString (", "), expected.joinIntoString (", ")) << jack.report();
    stop.create();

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
