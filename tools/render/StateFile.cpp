#include "tools/render/StateFile.h"

namespace vahost
{
namespace
{
/** The root of the XML that JUCE's VST3 host writes as an instance's state. */
constexpr const char* hostStateTag = "VST3PluginState";

/** Whether the bytes read as an LV2 state in Turtle, as lilv writes it: a preset that applies to
    the plug-in and holds a state (prefixed names or full URIs). */
bool isLv2State (const juce::MemoryBlock& state)
{
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (state.getData()), (int) state.getSize()))
        return false;
    const auto text = state.toString();
    const auto mentions = [&text] (const char* prefixed, const char* full)
    { return text.contains (prefixed) || text.contains (full); };
    return mentions ("lv2:appliesTo", "<http://lv2plug.in/ns/lv2core#appliesTo>")
           && mentions ("state:state", "<http://lv2plug.in/ns/ext/state#state>");
}
} // namespace

Outcome readStateFile (const juce::File& file, bool lv2, juce::MemoryBlock& state)
{
    const auto fail = [&] (const juce::String& why)
    { return Outcome::fail (ExitCode::stateFile, "cannot load the state file " + file.getFullPathName() + ": " + why); };

    if (file.isDirectory())
        return fail ("it is a folder");
    if (! file.existsAsFile())
        return fail ("no such file");
    if (! file.loadFileAsData (state))
        return fail ("it cannot be read");

    if (lv2)
        return isLv2State (state) ? Outcome::ok() : fail ("it is not an LV2 plug-in state saved with --save-state");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->hasTagName (hostStateTag) || xml->getChildByName ("IComponent") == nullptr)
        return fail ("it is not a plug-in state saved with --save-state");
    return Outcome::ok();
}

void loadState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

Outcome saveState (juce::AudioPluginInstance& plugin, PendingOutput& output)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    if (state.isEmpty())
        return Outcome::fail (ExitCode::plugin, "the plug-in gave no state to save");

    return output.writeAndCommit (state);
}
} // namespace vahost
