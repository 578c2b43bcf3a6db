#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace host_testing
{
/** The LV2 bundle built with this tree, its folder and the plug-in's URI. */
juce::File builtLv2Bundle();
juce::File builtLv2Binary();
constexpr const char* lv2PluginUri = "https://veltro.audio/plugins/va-saturator";

/** Points LV2_PATH at the folder that holds the built LV2 bundle and nothing else, so the LV2 tools
    started afterwards find this plug-in and never the user's (HOME is a temporary folder anyway). */
void useBuiltLv2BundleOnly();

/** One RDF statement, with the object's text: a URI or blank node as written in N-Triples, or the
    value of a literal without its quotes and type. */
struct Triple
{
    juce::String subject, predicate, object;
};

/** Every statement of the bundle's Turtle files, as serdi (the reference Turtle reader of the
    LV2 libraries) reads them; blank nodes carry the file's name so that files never share one. */
std::vector<Triple> readBundleStatements (const juce::File& bundle);

/** The objects of every statement with this subject and predicate. */
juce::StringArray objectsOf (const std::vector<Triple>& triples, const juce::String& subject,
                             const juce::String& predicate);

/** The single object of this subject and predicate, or an empty string if there is none or many. */
juce::String objectOf (const std::vector<Triple>& triples, const juce::String& subject, const juce::String& predicate);
} // namespace host_testing
