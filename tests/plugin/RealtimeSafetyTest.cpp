// processBlock allocates nothing once prepared: thousands of blocks with every
// engine parameter automated, in both modes, with harmonics set by hand, and host
// blocks longer than the prepared size.

#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** Sets a parameter from a normalised value, as a host's automation does. Called
    between blocks, outside the counted region: the notification itself may
    allocate on the message side. */
void automate (ArdoAudioProcessor& p, const char* id, float normalised)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}
} // namespace

TEST (RealtimeSafety, ProcessBlockAllocatesNothing)
{
    ArdoAudioProcessor p;
    automate (p, "h3on", 1.0f);
    p.prepareToPlay (rate, 512);

    const char* levels[] { "h2", "h3", "h4", "h5", "h6" };
    const char* switches[] { "h2on", "h3on", "h4on", "h5on", "h6on" };
    const int sizes[] { 512, 64, 1, 2048, 300, 0, 512 };

    juce::Random random (2024);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 2048);
    size_t allocations = 0;
    int blocks = 0, liveBlocks = 0, harmonicBlocks = 0;
    long position = 0;

    for (const bool liveMode : { false, true })
    {
        automate (p, "live", liveMode ? 1.0f : 0.0f);
        for (int b = 0; b < 2500; ++b)
        {
            // Every engine parameter moves; switches flip now and then, and live mode
            // itself toggles for a few blocks in each phase.
            automate (p, "drive", random.nextFloat());
            automate (p, "tone", random.nextFloat());
            automate (p, "mix", random.nextFloat());
            if (b % 7 == 0)
                automate (p, "shape", random.nextFloat());
            for (size_t i = 0; i < 5; ++i)
            {
                automate (p, levels[i], random.nextFloat());
                if (b % 53 == static_cast<int> (i))
                    automate (p, switches[i], random.nextBool() ? 1.0f : 0.0f);
            }
            if (b % 400 == 399)
                automate (p, "live", liveMode ? 0.0f : 1.0f);
            else if (b % 400 == 3)
                automate (p, "live", liveMode ? 1.0f : 0.0f);

            const int n = sizes[b % static_cast<int> (std::size (sizes))];
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.7f * static_cast<float> (std::sin (0.031 * static_cast<double> (position + i) + c)));
            position += n;

            {
                testing_support::AllocationCounter counter;
                p.processBlock (buffer, midi);
                allocations += counter.count();
            }
            ++blocks;
            liveBlocks += p.engine.live.load() ? 1 : 0;
            harmonicBlocks += p.engine.isHarmonicsActive() ? 1 : 0;

            // The message thread gets its turn now and then, as in a host.
            if (b % 100 == 0)
                p.liveWatcher.handleUpdateNowIfNeeded();
        }
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (p.blocksProcessed.load(), blocks);
    // Both modes and the harmonic rewrite really ran.
    EXPECT_GT (liveBlocks, 2000);
    EXPECT_GT (blocks - liveBlocks, 2000);
    EXPECT_GT (harmonicBlocks, 2500);
}
