#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace lv2ttl
{
/** The local name under which the framework's LV2 wrapper writes a parameter in the plug-in's
    Turtle, after the plug-in URI and a colon: the ID URL-escaped as a query parameter, then every
    character that a Turtle local name cannot hold (a leading one that cannot start a name, and the
    escapes' '%' among them) replaced by '_'. The wrapper's patch:Set messages use the same IRI. */
juce::String parameterLocalName (const juce::String& parameterId);

/** Text as the body of a double-quoted Turtle string: backslash, quote and the line-breaking
    and other control characters escaped, so that a reader gets the text back unchanged. */
juce::String turtleString (const juce::String& text);

/** A unit's label as text that hosts print with printf-style formatting (units:render): every '%'
    doubled, so that it shows as itself and never reads as a conversion. */
juce::String printfLiteral (const juce::String& text);

/** The LV2 unit for a parameter's label: one of the units extension's own units, or a unit
    described in place by its label and symbol. Empty for a parameter without a unit. */
juce::String unitFor (const juce::String& label);

struct ParameterUnit
{
    juce::String id, label;
};

/** units.ttl: one units:unit statement per parameter that has a unit, on the wrapper's IRI. */
juce::String unitsTurtle (const std::vector<ParameterUnit>& parameters, const juce::String& pluginUri);
} // namespace lv2ttl
