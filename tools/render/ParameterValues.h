#pragma once

#include "tools/render/CommandLine.h"
#include "tools/render/HostedPlugin.h"

#include <optional>

namespace vahost
{
/** How a hosted parameter's values are written, as read from the plug-in's own value texts. */
struct ValueRange
{
    enum class Kind
    {
        number, ///< continuous, or stepped with numeric texts: a number in the parameter's unit
        choice, ///< a few named values ("Soft", "Warm", "Hard")
        toggle  ///< two values named "Off" and "On"
    };

    Kind kind = Kind::number;
    juce::String label;                      ///< the unit ("%", "dB"), may be empty
    juce::StringArray names;                 ///< choice and toggle: the value names in order
    juce::String lowestText, highestText;    ///< number: the texts at both ends of the range
    std::optional<double> lowest, highest;   ///< number: the ends, where the texts read as numbers

    /** "0 to 100 %", "Soft, Warm, Hard", "Off, On". */
    juce::String describe() const;
};

/** The parameter's range, read through its value texts (the plug-in's own conversions). */
ValueRange rangeOf (const juce::AudioProcessorParameter& parameter);

/** A value as the plug-in writes it, with the unit: "30 %", "-30.0 dB", "Soft". */
juce::String valueText (const juce::AudioProcessorParameter& parameter, float normalised);

/** The normalised value for a value typed in the parameter's own units: a number within the
    range (the unit may follow: "60", "60%", "-3 dB"), one of the choice names (any case), or for
    a switch on/off, true/false, yes/no, 1/0. Anything else is a bad-value failure that names
    the accepted values. The number is converted by the plug-in itself (getValueForText). */
Outcome normalisedValue (const HostedParameter& parameter, const juce::String& text, float& normalised);

/** Sets every --set parameter in order, after checking all of them: an unknown ID is an
    unknown-parameter failure that lists the known IDs; nothing is set when any is bad. */
Outcome applySettings (HostedPlugin& plugin, const std::vector<ParameterSetting>& settings);
} // namespace vahost
