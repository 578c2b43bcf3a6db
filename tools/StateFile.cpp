#include "tools/StateFile.h"

namespace vahost
{
namespace
{
/** The root of the XML that JUCE's VST3 host writes as an instance's state. */
constexpr const char* hostStateTag = "VST3PluginState";
} // namespace

Outcome readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    const auto fail = [&] (const juce::String& why)
    { return Outcome::fail (ExitCode::stateFile, "cannot load the state file " + file.getFullPathName() + ": " + why); };

    if (file.isDirectory())
        return fail ("it is a folder");
    if (! file.existsAsFile())
        return fail ("no such file");
    if (! file.loadFileAsData (state))
        return fail ("it cannot be read");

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

    if (! output.outputStream()->write (state.getData(), state.getSize()))
        return Outcome::fail (ExitCode::output, "writing the state file " + output.target().getFullPathName() + " failed");
    return output.commit();
}
} // namespace vahost
