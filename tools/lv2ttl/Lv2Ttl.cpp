// va-lv2-ttl: completes the LV2 bundle's description after the framework's helper has written it.
//
//   va-lv2-ttl LV2_BINARY PLUGIN_URI
//
// - Units. The framework's LV2 wrapper declares every parameter (name, range, default, scale
//   points) in the bundle's dsp.ttl but leaves out its unit, so hosts show "60" where the plug-in
//   means 60 %. This program builds the processor, reads each parameter's unit label and writes
//   units.ttl beside the binary: one units:unit statement per parameter that has a unit, on the
//   property URI that the wrapper uses (the plug-in URI, a colon and the parameter ID as the
//   wrapper turns it into a Turtle name), every label escaped for Turtle and, where hosts format
//   it printf-style (units:render), for that too. manifest.ttl, which the helper writes anew
//   after every link, gets an rdfs:seeAlso to the file, so hosts read both descriptions of the
//   plug-in together.
// - The maintainer's mailbox. The wrapper writes the company e-mail as foaf:mbox even when it is
//   empty, and an empty IRI, <>, stands for the document itself: hosts then show dsp.ttl's own
//   path as the author's e-mail. The empty statement is taken out of dsp.ttl.
//
// Exit codes: 0 written, 1 bad command line, 3 a file cannot be read or written.
#include "plugin/PluginProcessor.h"
#include "tools/lv2ttl/Lv2Turtle.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
std::vector<lv2ttl::ParameterUnit> parameterUnits (juce::AudioProcessor& processor)
{
    std::vector<lv2ttl::ParameterUnit> units;
    for (auto* parameter : processor.getParameters())
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
            units.push_back ({ withId->getParameterID(), parameter->getLabel() });
    return units;
}

/** Takes the empty foaf:mbox statement out of dsp.ttl (the only statement the wrapper writes with
    an empty IRI as its object); a file without one is left as it is. */
bool dropEmptyMailbox (const juce::File& dsp)
{
    const auto text = dsp.loadFileAsString();
    if (text.isEmpty())
        return false;

    juce::StringArray kept;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.trim() != "foaf:mbox <> ;")
            kept.add (line);
    const auto mended = kept.joinIntoString ("\n");
    return mended == text.trimCharactersAtEnd ("\n") || dsp.replaceWithText (mended + "\n", false, false, "\n");
}

bool addSeeAlso (const juce::File& manifest, const juce::String& pluginUri)
{
    const auto text = manifest.loadFileAsString();
    if (text.isEmpty())
        return false;
    if (text.contains ("<units.ttl>"))
        return true;
    return manifest.appendText ("\n<" + pluginUri + ">\n\trdfs:seeAlso <units.ttl> .\n", false, false, "\n");
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: va-lv2-ttl LV2_BINARY PLUGIN_URI\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])).getParentDirectory();
    const auto pluginUri = juce::String::fromUTF8 (argv[2]);

    const auto units = bundle.getChildFile ("units.ttl");
    {
        ArdoAudioProcessor processor;
        if (! units.replaceWithText (lv2ttl::unitsTurtle (parameterUnits (processor), pluginUri), false, false, "\n"))
        {
            std::cerr << "va-lv2-ttl: cannot write " << units.getFullPathName() << "\n";
            return 3;
        }
    }

    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! addSeeAlso (manifest, pluginUri))
    {
        std::cerr << "va-lv2-ttl: cannot add units.ttl to " << manifest.getFullPathName() << "\n";
        return 3;
    }

    const auto dsp = bundle.getChildFile ("dsp.ttl");
    if (! dropEmptyMailbox (dsp))
    {
        std::cerr << "va-lv2-ttl: cannot mend " << dsp.getFullPathName() << "\n";
        return 3;
    }
    return 0;
}
