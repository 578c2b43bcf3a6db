// jalv, the LV2 reference host, runs the bundle as a JACK client of a JACK server on the dummy
// driver (no sound card): it instantiates the plug-in with the features it requires, runs it in
// every JACK period, lists its presets and passes the latency the plug-in reports through its
// latency port on to JACK, where every client sees it.
#include "HostProcess.h"
#include "JackServer.h"
#include "Lv2Bundle.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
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
