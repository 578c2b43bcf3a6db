#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace family
{
/** Carries a change of one parameter, made on any thread, to a callback on the
    message thread. Repeated changes before the message thread runs coalesce into
    one callback. */
class LiveWatcher : public juce::AudioProcessorValueTreeState::Listener,
                    public juce::AsyncUpdater
{
public:
    LiveWatcher (juce::AudioProcessorValueTreeState& state, juce::String parameterId, std::function<void()> callback);
    ~LiveWatcher() override;

    void parameterChanged (const juce::String&, float) override;

    void handleAsyncUpdate() override;

private:
    juce::AudioProcessorValueTreeState& state;
    std::function<void()> callback;
    juce::String parameterId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveWatcher)
};
} // namespace family
