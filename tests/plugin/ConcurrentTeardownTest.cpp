// Instances made, switched and removed on threads other than the message thread, as an LV2
// host does (the framework's LV2 wrapper runs a message thread of its own, whose timers keep
// going while the host's thread destroys an instance). A change of "live" just before the
// removal must never let the live watcher's callback, on the message thread, run into an
// instance that is being destroyed: the removal waits for a callback that is already running.
//
// "Concurrent" in the name: the ThreadSanitizer build runs this too; the AddressSanitizer build
// catches a callback that reaches a destroyed instance.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** A host that takes its time to hear of a new latency: while it is told, the instance's live
    callback is running on the message thread. */
struct SlowHost final : juce::AudioProcessorListener
{
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        entered = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        left = true;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    std::atomic<bool> entered { false }, left { false };
};

bool waitFor (const std::atomic<bool>& flag, int milliseconds)
{
    for (int waited = 0; ! flag && waited < milliseconds; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return flag;
}
} // namespace

TEST (ConcurrentTeardown, RemovingAnInstanceWaitsForItsLiveCallback)
{
    constexpr int threads = 4;
    constexpr int rounds = 6;
    std::atomic<int> finished { 0 }, removedDuringCallback { 0 }, callbacksCaught { 0 };

    std::vector<std::thread> hosts;
    for (int t = 0; t < threads; ++t)
        hosts.emplace_back ([&, t]
        {
            for (int round = 0; round < rounds; ++round)
            {
                SlowHost host;
                auto processor = std::make_unique<ArdoAudioProcessor>();
                processor->prepareToPlay (48000.0, 512);
                processor->addListener (&host);
                auto* live = processor->apvts.getParameter ("live");
                live->setValueNotifyingHost (1.0f);

                // Every other instance goes while the message thread is inside its callback; the
                // rest go at once, less than one look of the watcher after the switch.
                if ((round + t) % 2 == 0 && waitFor (host.entered, 2000))
                {
                    ++callbacksCaught;
                    processor.reset();
                    if (! host.left)
                        ++removedDuringCallback;
                }
                processor.reset();
                waitFor (host.left, host.entered ? 2000 : 0); // the listener outlives any callback
            }
            ++finished;
        });

    // This thread is the message thread: it runs the watchers' timers until the hosts are done.
    while (finished < threads)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    for (auto& h : hosts)
        h.join();

    EXPECT_GE (callbacksCaught.load(), threads * rounds / 4) << "the callbacks were running when removed";
    EXPECT_EQ (removedDuringCallback.load(), 0) << "an instance was destroyed under its running callback";
}
