#include "family/LiveWatcher.h"

#include <thread>

namespace family
{
LiveWatcher::LiveWatcher (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                          std::function<void()> cb)
    : callback (std::move (cb)), value (state.getRawParameterValue (parameterId))
{
    if (value != nullptr)
    {
        lastSeen = value->load();
        startTimer (pollIntervalMs);
    }
}

LiveWatcher::~LiveWatcher()
{
    stop();
}

void LiveWatcher::stop()
{
    stopped.store (true);
    stopTimer();
    // On the message thread no callback can be running beside this call.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    while (busy.load() != 0)
        std::this_thread::yield();
}

void LiveWatcher::handleUpdateNowIfNeeded()
{
    busy.fetch_add (1);
    if (value != nullptr && ! stopped.load())
        lookNow();
    busy.fetch_sub (1);
}

void LiveWatcher::lookNow()
{
    const float now = value->load();
    if (juce::exactlyEqual (now, lastSeen))
        return;
    lastSeen = now;
    if (callback)
        callback();
}

void LiveWatcher::timerCallback()
{
    handleUpdateNowIfNeeded();
}
} // namespace family
