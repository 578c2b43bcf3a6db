#include "family/LiveWatcher.h"

namespace family
{
LiveWatcher::LiveWatcher (juce::AudioProcessorValueTreeState& s, juce::String id, std::function<void()> cb)
    : state (s), callback (std::move (cb)), parameterId (std::move (id))
{
    state.addParameterListener (parameterId, this);
}

LiveWatcher::~LiveWatcher()
{
    state.removeParameterListener (parameterId, this);
    cancelPendingUpdate();
}

void LiveWatcher::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

void LiveWatcher::handleAsyncUpdate()
{
    if (callback)
        callback();
}
} // namespace family
