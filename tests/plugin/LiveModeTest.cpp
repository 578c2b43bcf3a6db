// Live mode through the processor: the engine switches at the next block, the
// latency reported to the host follows on the message thread, and a restored
// state is reported right at preparation.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setParam (ArdoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

std::unique_ptr<ArdoAudioProcessor> makeProcessor (bool liveOn, float mix)
{
    auto p = std::make_unique<ArdoAudioProcessor>();
    setParam (*p, "live", liveOn ? 1.0f : 0.0f);
    setParam (*p, "mix", mix);
    setParam (*p, "drive", 70.0f);
    p->prepareToPlay (rate, blockSize);
    p->liveWatcher.handleUpdateNowIfNeeded(); // what the set-up itself posted
    return p;
}

/** A continuous stereo test signal, sample i of channel c. */
float signalAt (int c, long i)
{
    const double t = static_cast<double> (i) / rate;
    return static_cast<float> (0.4 * std::sin (2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * t)
                               + 0.2 * std::sin (2.0 * 3.14159265358979 * 3100.0 * t));
}

/** Feeds the processor block after block of one continuous signal (or silence). */
struct Feeder
{
    explicit Feeder (ArdoAudioProcessor& p) : processor (p) {}

    ArdoAudioProcessor& processor;
    long position = 0;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;

    const juce::AudioBuffer<float>& next (bool silent = false)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, silent ? 0.0f : signalAt (c, position + i));
        processor.processBlock (block, midi);
        position += blockSize;
        return block;
    }

    /** Whether the last block is the input delayed by `delay` samples, exactly. */
    bool lastIsInputDelayedBy (int delay) const
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! juce::exactlyEqual (block.getSample (c, i), signalAt (c, position - blockSize + i - delay)))
                    return false;
        return true;
    }
};

/** Runs the message loop until the condition holds, for at most two seconds (far more
    than the watcher's poll interval, so that a busy machine does not fail the test). */
bool runMessagesUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs the message loop for a few of the watcher's poll intervals. */
void runMessagesForAWhile()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (4 * family::LiveWatcher::pollIntervalMs);
}

/** Records what the processor tells the host. */
struct HostListener : juce::AudioProcessorListener
{
    std::vector<ChangeDetails> changes;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes.push_back (details); }
};
} // namespace

TEST (LiveMode, ReportedLatencyFollowsTheModeOnTheMessageThread)
{
    auto p = makeProcessor (false, 100.0f);
    const int latency = p->engine.latency;
    ASSERT_GT (latency, 0);
    EXPECT_EQ (p->getLatencySamples(), latency);

    HostListener host;
    p->addListener (&host);
    setParam (*p, "live", 1.0f);
    EXPECT_EQ (p->getLatencySamples(), latency); // not before the message thread runs
    p->liveWatcher.handleUpdateNowIfNeeded();
    EXPECT_EQ (p->getLatencySamples(), 0);
    ASSERT_FALSE (host.changes.empty());
    for (const auto& change : host.changes)
        EXPECT_TRUE (change.latencyChanged);

    // Left to the message loop alone, the watcher's timer reports it.
    setParam (*p, "live", 0.0f);
    EXPECT_TRUE (runMessagesUntil ([&] { return p->getLatencySamples() == latency; }));
    p->removeListener (&host);
}

TEST (LiveMode, AudioSwitchesAtTheNextBlock)
{
    // Mix 0: the output is the input, delayed by the latency when oversampling and
    // undelayed in live mode. The engine switches at the first block after the
    // parameter changed, before the host has been told; the dry delay line keeps
    // running while live, so the way back is seamless too.
    auto p = makeProcessor (false, 0.0f);
    const int latency = p->engine.latency;
    Feeder feed { *p };
    for (int b = 0; b < 8; ++b) // past the 30 ms glide of the mix
        feed.next();
    EXPECT_TRUE (feed.lastIsInputDelayedBy (latency));

    setParam (*p, "live", 1.0f);
    feed.next();
    EXPECT_TRUE (feed.lastIsInputDelayedBy (0));
    EXPECT_EQ (p->getLatencySamples(), latency);
    p->liveWatcher.handleUpdateNowIfNeeded();
    EXPECT_EQ (p->getLatencySamples(), 0);
    feed.next();
    EXPECT_TRUE (feed.lastIsInputDelayedBy (0));

    setParam (*p, "live", 0.0f);
    feed.next();
    EXPECT_TRUE (feed.lastIsInputDelayedBy (latency));
    p->liveWatcher.handleUpdateNowIfNeeded();
    EXPECT_EQ (p->getLatencySamples(), latency);
}

TEST (LiveMode, LeavingLiveModeRestartsTheOversamplerFromSilence)
{
    // Loud audio through the oversampler, then a silent live passage long enough for
    // every other state to die away, then back to oversampling, still silent. The
    // oversampler's filters still hold the loud audio from before the live passage;
    // leaving live mode resets them, so nothing of it comes out.
    auto p = makeProcessor (false, 100.0f);
    Feeder feed { *p };
    float loud = 0.0f;
    for (int b = 0; b < 40; ++b)
        loud = std::max (loud, feed.next().getMagnitude (0, blockSize));
    ASSERT_GT (loud, 0.1f);

    setParam (*p, "live", 1.0f);
    for (int b = 0; b < 200; ++b) // about 2 s
        feed.next (true);
    EXPECT_EQ (feed.block.getMagnitude (0, blockSize), 0.0f);

    setParam (*p, "live", 0.0f);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (feed.next (true).getMagnitude (0, blockSize), 0.0f) << "block " << b;
}

TEST (LiveMode, SeveralTogglesGiveOneCallbackForTheFinalState)
{
    auto p = makeProcessor (false, 100.0f);
    int calls = 0;
    family::LiveWatcher counter (p->apvts, "live", [&calls] { ++calls; });
    HostListener host;
    p->addListener (&host);

    for (const float v : { 1.0f, 0.0f, 1.0f })
        setParam (*p, "live", v);
    EXPECT_EQ (calls, 0);
    ASSERT_TRUE (runMessagesUntil ([&] { return calls > 0; }));
    runMessagesForAWhile();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_TRUE (p->engine.live.load());

    // Back and forth to where it was before the message thread looked: nothing
    // changed, nothing to tell (the audio ran in the other mode meanwhile and is back).
    host.changes.clear();
    setParam (*p, "live", 0.0f);
    setParam (*p, "live", 1.0f);
    runMessagesForAWhile();
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (host.changes.empty());
    EXPECT_EQ (p->getLatencySamples(), 0);

    // A change that stays is told once, as a latency change.
    setParam (*p, "live", 0.0f);
    ASSERT_TRUE (runMessagesUntil ([&] { return calls > 1; }));
    runMessagesForAWhile();
    EXPECT_EQ (calls, 2);
    ASSERT_FALSE (host.changes.empty());
    for (const auto& change : host.changes)
        EXPECT_TRUE (change.latencyChanged);
    EXPECT_EQ (p->getLatencySamples(), p->engine.latency);
    p->removeListener (&host);
}

TEST (LiveMode, RestoredStateIsReportedAtPreparation)
{
    for (const bool liveOn : { true, false })
    {
        juce::MemoryBlock state;
        {
            ArdoAudioProcessor source;
            setParam (source, "live", liveOn ? 1.0f : 0.0f);
            source.getStateInformation (state);
        }
        ArdoAudioProcessor restored;
        restored.prepareToPlay (rate, blockSize);
        ASSERT_GT (restored.getLatencySamples(), 0);
        restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        restored.prepareToPlay (rate, blockSize); // no message loop in between
        EXPECT_EQ (restored.getLatencySamples(), liveOn ? 0 : restored.engine.latency) << liveOn;
        EXPECT_EQ (restored.engine.live.load(), liveOn);
    }
}

TEST (LiveMode, NothingReachesAWatcherThatIsGone)
{
    auto p = makeProcessor (false, 100.0f);
    int calls = 0;
    {
        family::LiveWatcher watcher (p->apvts, "live", [&calls] { ++calls; });
        setParam (*p, "live", 1.0f); // not yet looked at when the watcher goes
    }
    runMessagesForAWhile();
    EXPECT_EQ (calls, 0);
}

TEST (LiveMode, AProcessorBuiltOffTheMessageThreadReportsOnIt)
{
    // Some hosts build their plug-ins on a thread of their own. The watcher's timer
    // still calls back on the message thread, where the host is told the latency.
    std::unique_ptr<ArdoAudioProcessor> p;
    std::thread builder ([&p]
    {
        p = std::make_unique<ArdoAudioProcessor>();
        p->prepareToPlay (rate, blockSize);
        setParam (*p, "live", 1.0f);
    });
    builder.join();
    ASSERT_GT (p->engine.latency, 0);

    struct Reports : juce::AudioProcessorListener
    {
        int offMessageThread = 0, latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            offMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 0 : 1;
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
    } host;
    p->addListener (&host);
    EXPECT_TRUE (runMessagesUntil ([&] { return p->getLatencySamples() == 0; }));
    EXPECT_GT (host.latencyChanges, 0);
    EXPECT_EQ (host.offMessageThread, 0);
    p->removeListener (&host);
}
