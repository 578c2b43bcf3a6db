#pragma once

#include "tools/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vahost
{
/** One parameter of the hosted plug-in as the host sees it through VST3. */
struct HostedParameter
{
    juce::HostedAudioProcessorParameter* parameter = nullptr;
    juce::String vst3Id; ///< the VST3 parameter ID, in decimal
    juce::String id;     ///< the plug-in's own ID where it can be recovered, else vst3Id
};

/** A VST3 plug-in loaded from its bundle through JUCE's VST3 hosting, with its parameters
    indexed by ID. Everything here runs on the message thread.

    VST3 gives a parameter a 32-bit number, not a name. A JUCE plug-in derives that number from
    its own string ID (juce::VST3ClientExtensions::convertJuceParameterId, a hash), so an ID typed
    by the user is found by hashing it the same way, and the string IDs that --info prints are
    read back from the plug-in's state chunk and kept only where the hash matches. A parameter
    whose string ID cannot be recovered this way is known by its VST3 number. */
class HostedPlugin
{
public:
    HostedPlugin() = default;
    ~HostedPlugin();

    /** Loads the first audio class of the bundle. A missing path, a path that is not a VST3 bundle,
        or one that yields no loadable class gives a plug-in failure. */
    Outcome load (const juce::File& bundle, double sampleRate, int blockSize);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }
    const std::vector<HostedParameter>& parameters() const noexcept { return hostedParameters; }

    /** The parameter with this ID (the plug-in's own string ID or the VST3 number), or nullptr. */
    const HostedParameter* find (const juce::String& id) const;

    /** The parameter the plug-in offers as the host's bypass switch, or nullptr. */
    const HostedParameter* bypass() const;

    /** The main-bus speaker arrangements the plug-in accepts, both buses on, among mono, stereo
        and the common surround sets, as "in/out" pairs ("mono/mono"). Only while the plug-in
        is not prepared. */
    juce::StringArray acceptedLayouts();

    /** Sets both main buses to the given number of channels and prepares the plug-in to run
        offline; fails with a render failure when the plug-in refuses the layout. Afterwards the
        message loop runs briefly so that a latency the plug-in reports asynchronously arrives. */
    Outcome prepare (double sampleRate, int blockSize, int channels);

    /** Ends processing (after prepare). */
    void release();

private:
    void indexParameters();

    juce::VST3PluginFormat format;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<HostedParameter> hostedParameters;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};

/** A channel set's short name as used in layout lists: "none", "mono", "stereo", or JUCE's
    speaker-arrangement name for larger sets. */
juce::String layoutName (const juce::AudioChannelSet& set);
} // namespace vahost
