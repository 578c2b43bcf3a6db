#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace family
{
/** Carries a change of one parameter, made on any thread, to a callback on the
    message thread. Changes made before the message thread looks again coalesce
    into one callback, for the value the parameter has then.

    A timer on the message thread compares the parameter's raw value with the one
    it last saw, every pollIntervalMs. Nothing listens to the parameter, so a
    change costs the thread that makes it (the audio thread, under host
    automation) exactly what a change of any other parameter costs: no lock,
    allocation or message of ours. A burst of changes that ends on the value it
    started from is no change at all.

    The timer is started in the constructor and stopped by stop() or the destructor.
    Like every juce::Timer it may be started on any thread and always calls back on
    the message thread. A plug-in format may destroy its processor on a thread of
    the host's while the framework's own message thread keeps running timers (LV2
    does): stop() may be called there, and waits for a callback that is already
    running to finish, so that once it returns nothing the callback uses is touched
    again. The owner declares the watcher after everything its callback uses, or
    calls stop() first in its destructor. */
class LiveWatcher : private juce::Timer
{
public:
    /** How often the message thread looks: the host hears of a new latency within
        this time. Twenty looks a second, each one atomic load, keep an idle
        instance cheap. */
    static constexpr int pollIntervalMs = 50;

    /** The value the parameter has now counts as seen: its first change calls back.
        Without such a parameter nothing ever calls back. */
    LiveWatcher (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, std::function<void()> callback);
    ~LiveWatcher() override;

    /** Message thread: runs the callback at once if the parameter changed since the
        last look (the timer does this every pollIntervalMs). Does nothing once stopped. */
    void handleUpdateNowIfNeeded();

    /** Any thread: no callback starts after this returns, and one that is running on
        the message thread meanwhile has finished (off the message thread this waits
        for it). Called again, or by the destructor, it does nothing more. */
    void stop();

private:
    void timerCallback() override;
    void lookNow();

    std::function<void()> callback;
    const std::atomic<float>* value = nullptr; // the parameter's raw value
    float lastSeen = 0.0f;                      // message thread only

    // Sequentially consistent pair: a callback raises busy before it looks at
    // stopped, stop() raises stopped before it looks at busy, so either the
    // callback sees the stop or stop() sees the callback and waits for it.
    std::atomic<bool> stopped { false };
    std::atomic<int> busy { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveWatcher)
};
} // namespace family
