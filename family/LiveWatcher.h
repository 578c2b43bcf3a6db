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

    The timer is started in the constructor and stopped in the destructor. Like
    every juce::Timer it may be started on any thread and always calls back on the
    message thread; it must be destroyed on the message thread (or while that
    thread is held), as must the framework's parameter tree, which runs a timer of
    its own in the same way. */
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
        last look (the timer does this every pollIntervalMs). */
    void handleUpdateNowIfNeeded();

private:
    void timerCallback() override;

    std::function<void()> callback;
    const std::atomic<float>* value = nullptr; // the parameter's raw value
    float lastSeen = 0.0f;                      // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveWatcher)
};
} // namespace family
