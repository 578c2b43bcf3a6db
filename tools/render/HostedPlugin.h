#pragma once

#include "tools/render/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vahost
{
/** One parameter of the hosted plug-in as the host sees it. */
struct HostedParameter
{
    juce::HostedAudioProcessorParameter* parameter = nullptr;
    juce::String hostId; ///< the format's own ID: the VST3 parameter number in decimal, or the LV2 property
    juce::String id;     ///< the plug-in's own ID where it can be recovered, else hostId
};

/** A VST3 plug-in, or an LV2 plug-in where this program is built with LV2 hosting, loaded from
    its bundle through JUCE's hosting, with its parameters indexed by ID. Everything here runs on
    the message thread.

    VST3 gives a parameter a 32-bit number, not a name. A JUCE plug-in derives that number from
    its own string ID (juce::VST3ClientExtensions::convertJuceParameterId, a hash), so an ID typed
    by the user is found by hashing it the same way, and the string IDs that --info prints are
    read back from the plug-in's state chunk and kept only where the hash matches. A parameter
    whose string ID cannot be recovered this way is known by its VST3 number.

    LV2 names a parameter by a property URI. A JUCE plug-in's is its plug-in URI, a colon and its
    (URL-escaped) string ID, so the ID is read from the URI. JUCE's LV2 hosting lists these
    parameters in the order of their URIs, and hands a changed value to the plug-in as a patch:Set
    message in the next run call. */
class HostedPlugin
{
public:
    HostedPlugin() = default;
    ~HostedPlugin();

    /** Loads the first audio class of the bundle (.vst3) or the bundle's plug-in (.lv2). A missing
        path, a path that is no bundle of a format this program hosts, or one that yields no
        loadable plug-in gives a plug-in failure. */
    Outcome load (const juce::File& bundle, double sampleRate, int blockSize);

    /** Whether the path names an LV2 bundle (which this program may or may not host). */
    static bool isLv2Bundle (const juce::File& bundle);

    /** Whether the loaded plug-in is an LV2 plug-in. */
    bool isLv2() const noexcept { return lv2; }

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
        message loop runs briefly so that a latency the plug-in reports asynchronously arrives; an
        LV2 plug-in reports its latency through an output port, which is read after a run call,
        so it also runs one empty block. */
    Outcome prepare (double sampleRate, int blockSize, int channels);

    /** Sets a parameter to a normalised value, as a host's user does. */
    void setValue (const HostedParameter& parameter, float normalised);

    /** Makes sure the plug-in itself holds every value set with setValue, as a saved state must:
        an LV2 plug-in receives them only in a run call, so it is prepared, runs an empty block and
        is released. A VST3 plug-in has them at once: nothing to do. */
    Outcome deliverParameterChanges (double sampleRate, int blockSize);

    /** Ends processing (after prepare). */
    void release();

private:
    void indexParameters();

    /** Runs one block of no samples (after prepare). */
    void runEmptyBlock();

    std::unique_ptr<juce::AudioPluginFormat> format;
    bool lv2 = false;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<HostedParameter> hostedParameters;
    std::vector<std::pair<const HostedParameter*, float>> valuesToDeliver;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};

/** A channel set's short name as used in layout lists: "none", "mono", "stereo", or JUCE's
    speaker-arrangement name for larger sets. */
juce::String layoutName (const juce::AudioChannelSet& set);
} // namespace vahost
