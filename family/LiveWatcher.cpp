#include "family/LiveWatcher.h"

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
    stopTimer();
}

void LiveWatcher::handleUpdateNowIfNeeded()
{
    if (value == nullptr)
        return;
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
