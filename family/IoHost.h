#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
struct IoStage;

/** What the maker's shared widgets (level meters, I/O strip) need from a processor,
    without knowing its class. Obtained with a dynamic_cast of the juce::AudioProcessor;
    every call is made on the message thread. */
class IoHost
{
public:
    virtual ~IoHost() = default;

    virtual juce::AudioProcessorValueTreeState& ioState() = 0;
    virtual IoStage& ioStage() = 0;
    /** ID of the parameter the output fader of the I/O strip controls. */
    virtual const char* ioOutputId() const = 0;
    /** True when the product offers gain match (the strip then shows its control and amount). */
    virtual bool ioHasMatch() const = 0;
    virtual bool ioDark() const = 0;
};
} // namespace family
