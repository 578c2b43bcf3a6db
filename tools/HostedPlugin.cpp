#include "tools/HostedPlugin.h"

#include <functional>
#include <map>

namespace vahost
{
namespace
{
/** How long the message loop runs after preparing, for a latency report that a plug-in posts
    from its own message thread; in-process plug-ins deliver it within microseconds. */
constexpr int latencySettleMilliseconds = 50;

/** The plug-in's own parameter IDs keyed by VST3 parameter number. A JUCE plug-in keeps its
    parameter IDs as "id" attributes in the XML of its state chunk, which its VST3 component
    state carries; a candidate counts only if it hashes to one of the plug-in's VST3 numbers. */
std::map<juce::uint32, juce::String> recoverParameterIds (juce::AudioPluginInstance& plugin,
                                                          const std::vector<HostedParameter>& parameters)
{
    std::map<juce::uint32, juce::String> result;

    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return result;

    juce::MemoryBlock componentState;
    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return result;
    const auto chunk = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
    if (chunk == nullptr)
        return result;

    std::map<juce::uint32, bool> known;
    for (const auto& p : parameters)
        known[(juce::uint32) p.vst3Id.getLargeIntValue()] = true;

    const std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& element)
    {
        if (element.hasAttribute ("id"))
        {
            const auto candidate = element.getStringAttribute ("id");
            for (const bool studioOneCompatible : { true, false })
            {
                const auto number = juce::VST3ClientExtensions::convertJuceParameterId (candidate, studioOneCompatible);
                if (known.count (number) != 0 && result.count (number) == 0)
                    result[number] = candidate;
            }
        }
        for (const auto* child : element.getChildIterator())
            visit (*child);
    };
    visit (*chunk);
    return result;
}

bool matchesHash (const juce::String& id, const juce::String& vst3Id)
{
    for (const bool studioOneCompatible : { true, false })
        if (juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, studioOneCompatible)) == vst3Id)
            return true;
    return false;
}
} // namespace

HostedPlugin::~HostedPlugin()
{
    if (plugin != nullptr)
        release();
}

Outcome HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();
    const auto fail = [&] (const juce::String& why) { return Outcome::fail (ExitCode::plugin, why); };

    if (! bundle.exists())
        return fail ("no plug-in at " + path);
    if (! format.fileMightContainThisPluginType (path))
        return fail (path + " is not a VST3 bundle (a .vst3 bundle or file is needed)");

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    const auto* audioClass = found.isEmpty() ? nullptr : found.getFirst();
    if (audioClass == nullptr)
        return fail ("no loadable VST3 plug-in in " + path);

    juce::String error;
    plugin = format.createInstanceFromDescription (*audioClass, sampleRate, blockSize, error);
    if (plugin == nullptr)
        return fail ("cannot create the plug-in from " + path + (error.isNotEmpty() ? ": " + error : juce::String()));

    pluginDescription = *audioClass;
    indexParameters();
    return Outcome::ok();
}

void HostedPlugin::indexParameters()
{
    hostedParameters.clear();
    for (int i = 0; i < plugin->getParameters().size(); ++i)
    {
        auto* parameter = plugin->getHostedParameter (i);
        if (parameter != nullptr)
            hostedParameters.push_back ({ parameter, parameter->getParameterID(), parameter->getParameterID() });
    }

    const auto recovered = recoverParameterIds (*plugin, hostedParameters);
    for (auto& p : hostedParameters)
        if (const auto it = recovered.find ((juce::uint32) p.vst3Id.getLargeIntValue()); it != recovered.end())
            p.id = it->second;
}

const HostedParameter* HostedPlugin::find (const juce::String& id) const
{
    for (const auto& p : hostedParameters)
        if (p.id == id || p.vst3Id == id)
            return &p;

    // A plug-in whose state does not name its IDs: the hash still identifies a JUCE ID.
    for (const auto& p : hostedParameters)
        if (p.id == p.vst3Id && matchesHash (id, p.vst3Id))
            return &p;
    return nullptr;
}

const HostedParameter* HostedPlugin::bypass() const
{
    const auto* bypassParameter = plugin->getBypassParameter();
    for (const auto& p : hostedParameters)
        if (p.parameter == bypassParameter)
            return &p;
    return nullptr;
}

juce::StringArray HostedPlugin::acceptedLayouts()
{
    jassert (! prepared);
    // Only speaker arrangements are asked about: VST3 lets a host switch a bus off whatever the
    // plug-in prefers (JUCE's wrapper copes with any on/off pattern), so that is no layout choice.
    const juce::AudioChannelSet candidates[] = {
        juce::AudioChannelSet::mono(),          juce::AudioChannelSet::stereo(),
        juce::AudioChannelSet::createLCR(),     juce::AudioChannelSet::quadraphonic(),
        juce::AudioChannelSet::create5point0(), juce::AudioChannelSet::create5point1(),
        juce::AudioChannelSet::create7point1(),
    };

    juce::StringArray accepted;
    if (plugin->getBusCount (true) < 1 || plugin->getBusCount (false) < 1)
        return accepted;

    for (const auto& in : candidates)
    {
        for (const auto& out : candidates)
        {
            auto layout = plugin->getBusesLayout();
            layout.getChannelSet (true, 0) = in;
            layout.getChannelSet (false, 0) = out;
            if (plugin->checkBusesLayoutSupported (layout))
                accepted.add (layoutName (in) + "/" + layoutName (out));
        }
    }
    return accepted;
}

Outcome HostedPlugin::prepare (double sampleRate, int blockSize, int channels)
{
    if (plugin->getBusCount (true) < 1 || plugin->getBusCount (false) < 1)
        return Outcome::fail (ExitCode::render, "the plug-in has no audio input or output bus");

    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    auto layout = plugin->getBusesLayout();
    layout.getChannelSet (true, 0) = set;
    layout.getChannelSet (false, 0) = set;
    if (! plugin->setBusesLayout (layout))
        return Outcome::fail (ExitCode::render, "the plug-in does not accept " + juce::String (channels)
                                                    + "-channel audio (" + layoutName (set) + " in and out)");

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, blockSize);
    prepared = true;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (latencySettleMilliseconds);
    return Outcome::ok();
}

void HostedPlugin::release()
{
    if (prepared)
        plugin->releaseResources();
    prepared = false;
}

juce::String layoutName (const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "none";
    if (set == juce::AudioChannelSet::mono())
        return "mono";
    if (set == juce::AudioChannelSet::stereo())
        return "stereo";
    return set.getDescription();
}
} // namespace vahost
