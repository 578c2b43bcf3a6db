// processBlock neither allocates nor takes a lock once prepared, with every feature in
// play: all five harmonics set by hand, true-peak meters, gain match, input gain and
// output trim moving, delta and bypass switching (fades and full bypass), live mode
// switching both ways, every engine parameter automated, silent stretches, blocks from
// 0 samples to longer than the prepared size, in stereo and in mono.

#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FreshSettings.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int preparedSize = 512;
constexpr int blocksPerLayout = 3000;

/** Host block sizes in turn: some longer than the prepared size, one empty. The delta
    stage's dry copy holds 8192 samples from the start; longer blocks would grow it. */
constexpr int blockSizes[] { 512, 64, 1, 2048, 300, 0, 4096, 511 };

/** Sets a parameter from a normalised value, as a host's automation does. Called
    between blocks, outside the counted region: the notification itself may
    allocate or lock on the message side. */
void automate (ArdoAudioProcessor& p, const char* id, float normalised)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

/** What one run counted, and how often each feature was really in play. */
struct Tally
{
    std::size_t allocations = 0, locks = 0;
    int blocks = 0, liveBlocks = 0, harmonicBlocks = 0, truePeakBlocks = 0;
    int matchedBlocks = 0, deltaBlocks = 0, fadingBlocks = 0, bypassedBlocks = 0;
    int keptInputBlocks = 0, longBlocks = 0;
};

Tally runEveryFeature (const juce::AudioChannelSet& channels)
{
    ArdoAudioProcessor p;
    EXPECT_TRUE (p.setBusesLayout ({ { channels }, { channels } }));
    for (const auto* id : { "h2on", "h3on", "h4on", "h5on", "h6on", "gainMatch" })
        automate (p, id, 1.0f);
    p.prepareToPlay (rate, preparedSize);

    const int numChannels = channels.size();
    const char* levels[] { "h2", "h3", "h4", "h5", "h6" };
    juce::Random random (2024);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (numChannels, 4096);
    Tally tally;
    long position = 0;

    for (int b = 0; b < blocksPerLayout; ++b)
    {
        automate (p, "drive", random.nextFloat());
        automate (p, "tone", random.nextFloat());
        automate (p, "mix", random.nextFloat());
        for (const auto* id : levels)
            automate (p, id, random.nextFloat());
        if (b % 7 == 0)
            automate (p, "shape", random.nextFloat());
        if (b % 10 == 0)
        {
            automate (p, "inGain", random.nextFloat());
            automate (p, "trim", random.nextFloat());
        }
        // Bypass on for 150 blocks of every 600 (it fades in and then bypasses fully),
        // delta on for 100 of every 300, live switched every 400, the meter mode every 500.
        automate (p, "bypass", (b / 150) % 4 == 1 ? 1.0f : 0.0f);
        automate (p, "delta", (b / 100) % 3 == 2 ? 1.0f : 0.0f);
        automate (p, "live", (b / 400) % 2 == 1 ? 1.0f : 0.0f);
        p.io.truePeak.store ((b / 500) % 2 == 0);

        const int n = blockSizes[b % static_cast<int> (std::size (blockSizes))];
        buffer.setSize (numChannels, n, false, false, true);
        const float level = b % 97 < 5 ? 0.0f : 0.7f; // silent stretches hold the match
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, level * static_cast<float> (std::sin (0.031 * static_cast<double> (position + i) + c)));
        position += n;

        {
            testing_support::AllocationCounter allocations;
            testing_support::LockCounter locks;
            p.processBlock (buffer, midi);
            tally.allocations += allocations.count();
            tally.locks += locks.count();
        }

        ++tally.blocks;
        tally.liveBlocks += p.engine.live.load() ? 1 : 0;
        tally.harmonicBlocks += p.engine.isHarmonicsActive() ? 1 : 0;
        tally.truePeakBlocks += p.io.truePeak.load() ? 1 : 0;
        tally.matchedBlocks += std::abs (p.io.matchShownDb.load()) > 0.0f ? 1 : 0;
        tally.deltaBlocks += p.deltaOn > 0.5f ? 1 : 0;
        tally.fadingBlocks += p.io.bypassMix > 0.0f && p.io.bypassMix < 1.0f ? 1 : 0;
        tally.bypassedBlocks += p.io.bypassMix >= 1.0f ? 1 : 0;
        // Measured: the input kept and measured with the output in one pass, or (longer
        // than the prepared size) measured on the way in.
        const bool measured = n > 0 && p.io.bypassMix < 1.0f;
        tally.keptInputBlocks += measured && p.io.keepsInput (n) ? 1 : 0;
        tally.longBlocks += measured && ! p.io.keepsInput (n) ? 1 : 0;

        // The message thread gets its turn now and then, as in a host: it reports the
        // latency of a new mode.
        if (b % 50 == 0)
            p.liveWatcher.handleUpdateNowIfNeeded();
    }
    return tally;
}
} // namespace

class RealtimeSafety : public testing_support::FreshSettings
{
};

TEST_F (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWithEveryFeatureOn)
{
    ASSERT_TRUE (testing_support::countsCAllocations());

    for (const auto& channels : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (channels.getDescription());
        const auto tally = runEveryFeature (channels);

        EXPECT_EQ (tally.allocations, 0u);
        if (testing_support::countsLocks())
        {
            EXPECT_EQ (tally.locks, 0u);
        }

        // Every feature was really in play for a good share of the blocks (the bypass
        // counts exclude the blocks of its fades, delta those where it was off, and so on).
        EXPECT_GT (tally.liveBlocks, 1000);
        EXPECT_GT (tally.blocks - tally.liveBlocks, 1000);
        EXPECT_GT (tally.harmonicBlocks, 2000);
        EXPECT_GT (tally.truePeakBlocks, 1000);
        EXPECT_GT (tally.matchedBlocks, 1000);
        EXPECT_GT (tally.deltaBlocks, 500);
        EXPECT_GE (tally.fadingBlocks, 10); // each of the ten switches fades over a block at least
        EXPECT_GT (tally.bypassedBlocks, 500);
        EXPECT_GT (tally.keptInputBlocks, 1000);
        EXPECT_GT (tally.longBlocks, 300);
    }

    if (! testing_support::countsLocks())
        GTEST_SKIP() << "allocations checked; locks are not counted under a sanitizer, which intercepts the lock functions";
}

// A host may prepare for blocks longer than the delta stage's first dry copy (8192
// samples); preparation makes room for them, so such blocks allocate nothing either.
TEST_F (RealtimeSafety, BlocksUpToALargePreparedSizeAllocateNothing)
{
    ArdoAudioProcessor p;
    automate (p, "delta", 1.0f);
    p.prepareToPlay (rate, 16384);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 16384);
    std::size_t allocations = 0;
    for (const int n : { 16384, 9000, 16384 })
    {
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, 0.5f * static_cast<float> (std::sin (0.01 * i + c)));
        testing_support::AllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (p.deltaOn, 0.5f);
}

// A host automating "live" changes it on the audio thread, right before a block. The
// change and the block together cost no more than a change of "drive" and its block:
// no allocation at all, and only the locks of the framework's own parameter listener
// lists (the same for every parameter). The message thread reports the new latency
// between blocks, outside the counted region.
TEST_F (RealtimeSafety, AutomatingLiveCostsTheAudioThreadNoMoreThanAnyParameter)
{
    ASSERT_TRUE (testing_support::countsCAllocations());

    struct Count
    {
        std::size_t allocations = 0, locks = 0;
    };
    const auto automateAndProcess = [] (const char* id)
    {
        ArdoAudioProcessor p;
        p.prepareToPlay (rate, preparedSize);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, preparedSize);
        Count count;
        for (int change = 0; change < 20; ++change)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < preparedSize; ++i)
                    buffer.setSample (c, i, 0.5f * static_cast<float> (std::sin (0.02 * (change * preparedSize + i) + c)));
            {
                testing_support::AllocationCounter allocations;
                testing_support::LockCounter locks;
                automate (p, id, change % 2 == 0 ? 1.0f : 0.0f);
                p.processBlock (buffer, midi);
                count.allocations += allocations.count();
                count.locks += locks.count();
            }
            p.liveWatcher.handleUpdateNowIfNeeded();
        }
        EXPECT_EQ (p.engine.live.load(), false) << id; // the last change switched it off again
        return count;
    };

    const auto drive = automateAndProcess ("drive");
    const auto live = automateAndProcess ("live");
    EXPECT_EQ (drive.allocations, 0u);
    EXPECT_EQ (live.allocations, 0u);
    if (! testing_support::countsLocks())
        GTEST_SKIP() << "allocations checked; locks are not counted under a sanitizer, which intercepts the lock functions";
    EXPECT_EQ (live.locks, drive.locks) << "drive: " << drive.locks << " locks in 20 changes";
}
