// One round of va-render's stress mode through the built bundle, as CI runs it: every rate,
// both layouts, every block size, all parameters automated, states restored while processing,
// no allocation in any process call, and the latency measured in both modes. A longer run: va-render --stress --seconds 600.
#include "HostProcess.h"

#include <gtest/gtest.h>

using namespace host_testing;

TEST (StressThroughTheBundle, OneRoundPassesEveryCheck)
{
    juce::String output;
    const int exitCode = runTool ({ "--stress", "--rounds", "1", "--seed", "7" },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, output);
    ASSERT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (output.startsWith ("stress: passed: seed 7, 1 round")) << output;

    // What the round covered, as the tool counted it.
    EXPECT_TRUE (output.contains ("48 preparations")) << output; // 8 rates x 2 layouts x (1 + 2 modes)
    EXPECT_TRUE (output.contains ("block sizes 0 1 7 64 512 4096 16384\n")) << output;
    EXPECT_TRUE (output.contains ("20 parameters automated every block")) << output;
    EXPECT_TRUE (output.contains ("no heap allocation in any process call")) << output;

    // The latency the tool measured through the dry path at each rate, oversampled / live. The
    // oversampler's filters are designed relative to the rate, so their delay in samples is
    // the same at every rate; live mode has none.
    const auto latencies = output.fromFirstOccurrenceOf ("oversampled / live:", false, false).trim();
    int oversampled = -1;
    for (const auto* rate : { "22050", "44100", "48000", "88200", "96000", "176400", "192000", "384000" })
    {
        const auto entry = latencies.fromFirstOccurrenceOf (juce::String (rate) + " Hz ", false, false)
                               .upToFirstOccurrenceOf (";", false, false).trim();
        ASSERT_TRUE (entry.contains ("/")) << rate << " Hz missing from: " << latencies;
        const int measured = entry.upToFirstOccurrenceOf ("/", false, false).getIntValue();
        if (oversampled < 0)
            oversampled = measured;
        EXPECT_EQ (measured, oversampled) << rate << " Hz";
        EXPECT_EQ (entry.fromFirstOccurrenceOf ("/", false, false), "0") << rate << " Hz, live";
    }
    EXPECT_GT (oversampled, 0);
}
