#include "tools/render/HostedPlugin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

namespace vahost
{
namespace
{
/** How long the message loop runs after preparing, for a latency report that a plug-in makes
    from its own message thread: a posted one arrives within microseconds, but a plug-in may
    also look for the change on a timer (VA Saturator looks every 50 ms, and an LV2 instance
    gets its state, "live" with it, only after it is prepared). */
constexpr int latencySettleMilliseconds = 250;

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
        known[(juce::uint32) p.hostId.getLargeIntValue()] = true;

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

/** The plug-in's own ID in a JUCE plug-in's LV2 parameter: JUCE's LV2 hosting names a parameter
    "des:" and its property URI, which a JUCE plug-in makes of its plug-in URI, a colon and the
    URL-escaped ID. Empty when the parameter is not named so. */
juce::String idFromLv2Property (const juce::String& hostId, const juce::String& pluginUri)
{
    const auto prefix = "des:" + pluginUri + ":";
    if (! hostId.startsWith (prefix))
        return {};
    return juce::URL::removeEscapeChars (hostId.substring (prefix.length()));
}

/** Runs fn with the process's standard error caught, then passes on what it printed except the
    lines that contain one of the given texts. */
template <typename Function>
void dropFromStandardError (std::initializer_list<const char*> texts, Function&& fn)
{
    std::fflush (stderr);
    FILE* capture = std::tmpfile();
    const int original = capture != nullptr ? ::dup (STDERR_FILENO) : -1;
    if (original < 0 || ::dup2 (::fileno (capture), STDERR_FILENO) < 0)
    {
        if (original >= 0)
            ::close (original);
        if (capture != nullptr)
            std::fclose (capture);
        fn();
        return;
    }

    fn();

    std::fflush (stderr);
    ::dup2 (original, STDERR_FILENO);
    ::close (original);
    std::rewind (capture);
    char line[4096];
    while (std::fgets (line, sizeof (line), capture) != nullptr)
        if (std::none_of (texts.begin(), texts.end(), [&line] (const char* text) { return std::strstr (line, text) != nullptr; }))
            std::fputs (line, stderr);
    std::fclose (capture);
}
} // namespace

HostedPlugin::~HostedPlugin()
{
    if (plugin != nullptr)
        release();
}

bool HostedPlugin::isLv2Bundle (const juce::File& bundle) { return bundle.hasFileExtension (".lv2"); }

Outcome HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();
    const auto fail = [&] (const juce::String& why) { return Outcome::fail (ExitCode::plugin, why); };

    if (! bundle.exists())
        return fail ("no plug-in at " + path);

    lv2 = isLv2Bundle (bundle);
#if JUCE_PLUGINHOST_LV2
    if (lv2)
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        format = std::make_unique<juce::VST3PluginFormat>();
    const juce::String kinds = "a .vst3 bundle or file, or an .lv2 bundle, is needed";
#else
    format = std::make_unique<juce::VST3PluginFormat>();
    const juce::String kinds = lv2 ? "this build of va-render hosts no LV2; a .vst3 bundle or file is needed"
                                   : "a .vst3 bundle or file is needed";
#endif
    const auto formatName = format->getName();

    if (! format->fileMightContainThisPluginType (path) || (lv2 && formatName != "LV2"))
        return fail (path + " is not a VST3 bundle (" + kinds + ")");

    // An LV2 bundle is loaded by its absolute folder path, and its plug-in found by that path.
    // JUCE's LV2 hosting first tries the path as a plug-in URI, which lilv reports as an invalid
    // URI, and loads the bundle again when it lies in a folder that it has scanned already, which
    // lilv reports as a reload: those lines say nothing about the bundle and are left out.
    juce::OwnedArray<juce::PluginDescription> found;
    if (lv2)
        dropFromStandardError ({ "attempt to map invalid URI", "warning: Reloading plugin <" },
                               [&] { format->findAllTypesForFile (found, juce::File::addTrailingSeparator (path)); });
    else
        format->findAllTypesForFile (found, path);
    const auto* audioClass = found.isEmpty() ? nullptr : found.getFirst();
    if (audioClass == nullptr)
        return fail ("no loadable " + formatName + " plug-in in " + path
                     + (lv2 ? " (a plug-in URI is loaded once: a bundle with the same URI in ~/.lv2, /usr/lib/lv2 or "
                              "/usr/local/lib/lv2 comes first)"
                            : ""));

    juce::String error;
    plugin = format->createInstanceFromDescription (*audioClass, sampleRate, blockSize, error);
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

    if (lv2)
    {
        for (auto& p : hostedParameters)
            if (const auto id = idFromLv2Property (p.hostId, pluginDescription.fileOrIdentifier); id.isNotEmpty())
                p.id = id;
        return;
    }

    const auto recovered = recoverParameterIds (*plugin, hostedParameters);
    for (auto& p : hostedParameters)
        if (const auto it = recovered.find ((juce::uint32) p.hostId.getLargeIntValue()); it != recovered.end())
            p.id = it->second;
}

const HostedParameter* HostedPlugin::find (const juce::String& id) const
{
    for (const auto& p : hostedParameters)
        if (p.id == id || p.hostId == id)
            return &p;

    // A plug-in whose state does not name its IDs: the hash still identifies a JUCE ID.
    for (const auto& p : hostedParameters)
        if (! lv2 && p.id == p.hostId && matchesHash (id, p.hostId))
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
    if (lv2)
        runEmptyBlock();
    return Outcome::ok();
}

void HostedPlugin::setValue (const HostedParameter& parameter, float normalised)
{
    parameter.parameter->setValue (normalised);
    if (lv2)
        valuesToDeliver.emplace_back (&parameter, normalised);
}

Outcome HostedPlugin::deliverParameterChanges (double sampleRate, int blockSize)
{
    if (valuesToDeliver.empty())
        return Outcome::ok();

    // JUCE's LV2 hosting makes a new instance at every preparation and hands it the old one's
    // state, in which a control port (the host bypass, lv2:enabled) still holds the value it had
    // before the set value reached it. So the set values are given once more after preparing.
    if (const auto outcome = prepare (sampleRate, blockSize, plugin->getMainBusNumInputChannels()); outcome.failed())
        return outcome;
    for (const auto& [parameter, normalised] : valuesToDeliver)
        parameter->parameter->setValue (normalised);
    runEmptyBlock();
    release();
    valuesToDeliver.clear();
    return Outcome::ok();
}

void HostedPlugin::runEmptyBlock()
{
    juce::AudioBuffer<float> nothing (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 0);
    juce::MidiBuffer midi;
    plugin->processBlock (nothing, midi);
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
