// The built LV2 bundle in the tests' own small LV2 host (lilv and the LV2 C API, in this
// process): the block-length options in every numeric width a host may hand them, the audio
// thread with the plug-in's window open, and the window's Bypass beside the host's.
#include "Lv2Bundle.h"
#include "Lv2TestHost.h"
#include "plugin/PluginProcessor.h"

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/WriteCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

using namespace host_testing;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int latency = 61; // oversampled, at 48 kHz

/** A 220 Hz sine at -6 dBFS, continuing from the given sample. */
void fillSine (juce::AudioBuffer<float>& audio, juce::int64 start)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0
                                                             * (double) (start + i) / rate));
}

/** Runs `blocks` blocks of the sine through the host; returns the output of the last one. */
juce::AudioBuffer<float> runSine (Lv2TestHost& host, juce::int64& position, int blocks)
{
    juce::AudioBuffer<float> audio (2, block);
    for (int b = 0; b < blocks; ++b, position += block)
    {
        fillSine (audio, position);
        host.run (audio);
    }
    return audio;
}

/** How far the last block's output is from the input delayed by the latency (0 when bypassed). */
float distanceFromAlignedInput (const juce::AudioBuffer<float>& output, juce::int64 endPosition)
{
    juce::AudioBuffer<float> aligned (2, block);
    fillSine (aligned, endPosition - block - latency);
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            largest = std::max (largest, std::abs (output.getSample (c, i) - aligned.getSample (c, i)));
    return largest;
}
} // namespace

TEST (Lv2Instance, TakesTheBlockLengthsInEveryNumericWidth)
{
    // Audacity 3.2 hands the block lengths as atom:Int with a size of 8 (its size_t); the
    // framework's wrapper alone takes a number only at the exact size of its type and refuses to
    // instantiate. Every width must give the same plug-in, sample for sample.
    struct Case
    {
        const char* what;
        BlockLengthOptions form;
    };
    const Case cases[] = {
        { "8-byte atom:Int (Audacity 3.2)", BlockLengthOptions::asEightByteIntegers },
        { "atom:Long", BlockLengthOptions::asLongs },
        { "4-byte atom:Long", BlockLengthOptions::asFourByteLongs },
        { "atom:Double", BlockLengthOptions::asDoubles },
        { "8-byte atom:Float", BlockLengthOptions::asEightByteFloats },
    };

    Lv2TestHost reference (builtLv2Bundle(), lv2PluginUri, rate, block, BlockLengthOptions::asIntegers);
    ASSERT_TRUE (reference.instantiated());
    juce::int64 referencePosition = 0;
    reference.setParameter ("drive", 80.0f);
    const auto expected = runSine (reference, referencePosition, 8);
    EXPECT_GT (distanceFromAlignedInput (expected, referencePosition), 0.05f) << "the reference is processed";
    EXPECT_EQ (reference.latency(), (float) latency);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Lv2TestHost host (builtLv2Bundle(), lv2PluginUri, rate, block, c.form);
        ASSERT_TRUE (host.instantiated());
        juce::int64 position = 0;
        host.setParameter ("drive", 80.0f);
        const auto output = runSine (host, position, 8);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        EXPECT_EQ (host.latency(), (float) latency);
    }
}

TEST (Lv2Instance, TheAudioThreadNeitherLocksNorAllocatesWithTheWindowOpen)
{
    if (! testing_support::countsLocks() || ! testing_support::countsWrites())
        GTEST_SKIP() << "locks and writes are not counted under a sanitizer";

    // The audio thread runs block after block while this thread (the host's UI thread) keeps the
    // plug-in's window going, and every 8th block the host automates every parameter (patch:Set
    // messages, each parameter to a quarter from one end of its range or the other; switches and
    // choices flip). Counted per run() call, everything on the audio thread: the host's side, the
    // framework's wrapper and the plug-in. With the window open nothing may cost more than with it
    // closed: no allocation, no message posted (a write), no lock beyond the framework's own (the
    // processor's callback lock in every call, the parameters' listener locks at each change),
    // bypassed by the host or not.
    struct Counts
    {
        std::size_t locks = 0, allocations = 0, writes = 0, blocks = 0;
    };
    struct Change
    {
        juce::String id;
        float low, high;
    };
    std::vector<Change> everyParameter;
    {
        ArdoAudioProcessor processor; // only for its parameters' IDs and ranges
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                everyParameter.push_back ({ ranged->paramID, ranged->convertFrom0to1 (0.25f),
                                            ranged->convertFrom0to1 (0.75f) });
    }
    ASSERT_EQ (everyParameter.size(), 20u);

    const auto countWhileRunning = [&everyParameter] (Lv2TestHost& host, bool windowOpen, bool hostBypass)
    {
        // Every run starts from the same values, so that its first automation changes every parameter.
        host.setEnabled (! hostBypass);
        for (const auto& change : everyParameter)
            host.setParameter (change.id, change.low);
        juce::int64 position = 0;
        runSine (host, position, 20); // past the bypass fade and every first-block glide

        std::atomic<bool> done { false };
        Counts counts;
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int b = 0; b < 200; ++b, position += block)
            {
                fillSine (buffer, position);
                if (b % 8 == 0)
                    for (const auto& change : everyParameter)
                        host.setParameter (change.id, b % 16 == 0 ? change.high : change.low);
                testing_support::LockCounter locks;
                testing_support::AllocationCounter allocations;
                testing_support::WriteCounter writes;
                host.run (buffer);
                counts.locks += locks.count();
                counts.allocations += allocations.count();
                counts.writes += writes.count();
                ++counts.blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
            done = true;
        });
        while (! done)
            windowOpen ? host.idleFor (20) : std::this_thread::sleep_for (std::chrono::milliseconds (20));
        audio.join();
        return counts;
    };

    Lv2TestHost host (builtLv2Bundle(), lv2PluginUri, rate, block);
    ASSERT_TRUE (host.instantiated());
    for (const bool hostBypass : { false, true })
    {
        SCOPED_TRACE (hostBypass ? "bypassed by the host" : "processing");
        const auto closed = countWhileRunning (host, false, hostBypass);
        ASSERT_TRUE (host.openWindow()) << "the plug-in's window opens under the tests' X server";
        const auto open = countWhileRunning (host, true, hostBypass);
        host.closeWindow();

        std::cout << (hostBypass ? "bypassed by the host" : "processing") << ", per run() call, closed / open: "
                  << (double) closed.locks / (double) closed.blocks << " / " << (double) open.locks / (double) open.blocks
                  << " locks, " << (double) closed.allocations / (double) closed.blocks << " / "
                  << (double) open.allocations / (double) open.blocks << " allocations, "
                  << (double) closed.writes / (double) closed.blocks << " / " << (double) open.writes / (double) open.blocks
                  << " writes\n";
        EXPECT_EQ (open.allocations, 0u);
        EXPECT_EQ (closed.allocations, 0u);
        EXPECT_EQ (open.writes, 0u) << "messages posted from the audio thread";
        EXPECT_EQ (closed.writes, 0u);
        EXPECT_EQ (open.locks, closed.locks);
        EXPECT_GE (closed.locks, closed.blocks) << "at least the wrapper's callback lock in every call";
    }
}

TEST (Lv2Instance, TheWindowsBypassAndTheHostsBothBypass)
{
    // The window's Bypass is the plug-in's own switch and the host's switch is the lv2:enabled
    // port; either one bypasses (the input, delayed by the latency, after the 8 ms fade), and a
    // click in the window is not undone by the host's port at the next block.
    Lv2TestHost host (builtLv2Bundle(), lv2PluginUri, rate, block);
    ASSERT_TRUE (host.instantiated());
    ASSERT_TRUE (host.openWindow());
    host.setParameter ("drive", 100.0f);
    juce::int64 position = 0;

    const auto settle = [&]
    {
        host.idleFor (50);
        const auto output = runSine (host, position, 4);
        return distanceFromAlignedInput (output, position);
    };
    EXPECT_GT (settle(), 0.1f) << "processing at first";

    // The window: the I/O strip along the bottom, Bypass at the right of its centred group.
    const auto window = host.windowSize();
    ASSERT_GT (window.width, 300);
    const int stripTop = window.height - 78;
    const int bypassX = (window.width - 258) / 2 + 174 + 42, bypassY = stripTop + 25 + 14;

    host.clickWindow (bypassX, bypassY);
    EXPECT_EQ (settle(), 0.0f) << "bypassed by the window";
    EXPECT_EQ (host.reportedValue ("bypass"), 1.0f) << "the click switched the plug-in's Bypass";
    EXPECT_TRUE (std::isnan (host.reportedValue ("gainMatch"))) << "and nothing else";
    EXPECT_EQ (settle(), 0.0f) << "and still, blocks later";

    host.setEnabled (false);
    EXPECT_EQ (settle(), 0.0f) << "bypassed by both";
    host.clickWindow (bypassX, bypassY);
    EXPECT_EQ (settle(), 0.0f) << "bypassed by the host alone";
    EXPECT_EQ (host.reportedValue ("bypass"), 0.0f);

    host.setEnabled (true);
    EXPECT_GT (settle(), 0.1f) << "processing again";
    host.closeWindow();
}
