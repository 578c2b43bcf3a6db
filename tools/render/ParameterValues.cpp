#include "tools/render/ParameterValues.h"

#include "tools/render/NumberText.h"

#include <cmath>

namespace vahost
{
namespace
{
/** Stepped parameters with more steps than this are treated as numbers without listing them. */
constexpr int maximumListedSteps = 128;

juce::String withoutUnit (const juce::String& text, const juce::String& label)
{
    const auto trimmed = text.trim();
    if (label.isNotEmpty() && trimmed.endsWithIgnoreCase (label))
        return trimmed.dropLastCharacters (label.length()).trim();
    return trimmed;
}

juce::String listed (const juce::StringArray& names)
{
    if (names.size() < 2)
        return names.joinIntoString ("");
    return names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
}

std::optional<bool> switchWord (const juce::String& text)
{
    for (const auto* word : { "on", "true", "yes", "1" })
        if (text.equalsIgnoreCase (word))
            return true;
    for (const auto* word : { "off", "false", "no", "0" })
        if (text.equalsIgnoreCase (word))
            return false;
    return std::nullopt;
}
} // namespace

juce::String ValueRange::describe() const
{
    if (kind != Kind::number)
        return names.joinIntoString (", ");
    return lowestText + " to " + highestText + (label.isNotEmpty() ? " " + label : juce::String());
}

ValueRange rangeOf (const juce::AudioProcessorParameter& parameter)
{
    ValueRange range;
    range.label = parameter.getLabel().trim();

    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps >= 2 && steps <= maximumListedSteps)
    {
        juce::StringArray names;
        bool allNumbers = true;
        for (int k = 0; k < steps; ++k)
        {
            names.add (parameter.getText ((float) k / (float) (steps - 1), 128).trim());
            allNumbers = allNumbers && parseNumber (withoutUnit (names[k], range.label)).has_value();
        }

        if (! allNumbers)
        {
            const bool offOn = steps == 2 && names[0].equalsIgnoreCase ("off") && names[1].equalsIgnoreCase ("on");
            range.kind = parameter.isBoolean() || offOn ? ValueRange::Kind::toggle : ValueRange::Kind::choice;
            range.names = names;
            return range;
        }
    }

    range.kind = ValueRange::Kind::number;
    range.lowestText = withoutUnit (parameter.getText (0.0f, 128), range.label);
    range.highestText = withoutUnit (parameter.getText (1.0f, 128), range.label);
    range.lowest = parseNumber (range.lowestText);
    range.highest = parseNumber (range.highestText);
    return range;
}

juce::String valueText (const juce::AudioProcessorParameter& parameter, float normalised)
{
    const auto text = parameter.getText (normalised, 128).trim();
    const auto label = parameter.getLabel().trim();
    return label.isEmpty() || text.endsWithIgnoreCase (label) ? text : text + " " + label;
}

Outcome normalisedValue (const HostedParameter& hosted, const juce::String& text, float& normalised)
{
    const auto& parameter = *hosted.parameter;
    const auto range = rangeOf (parameter);
    const auto value = text.trim();
    const auto fail = [&] (const juce::String& why) { return Outcome::fail (ExitCode::badValue, why); };

    switch (range.kind)
    {
        case ValueRange::Kind::toggle:
        {
            const auto on = switchWord (value);
            if (! on.has_value())
                return fail ("'" + value + "' is not a value of " + hosted.id + ": use on or off");
            normalised = *on ? 1.0f : 0.0f;
            return Outcome::ok();
        }

        case ValueRange::Kind::choice:
        {
            const int index = range.names.indexOf (value, true);
            if (index < 0)
                return fail ("'" + value + "' is not a value of " + hosted.id + ": use " + listed (range.names));
            normalised = (float) index / (float) (range.names.size() - 1);
            return Outcome::ok();
        }

        case ValueRange::Kind::number:
            break;
    }

    const auto number = withoutUnit (value, range.label);
    const auto parsed = parseNumber (number);
    if (! parsed.has_value())
        return fail ("'" + value + "' is not a number (" + hosted.id + " takes " + range.describe() + ")");

    if (range.lowest.has_value() && range.highest.has_value())
    {
        // The ends are read back from texts that may be rounded to the parameter's step, so a
        // value within a millionth of the span of an end still counts as inside.
        const auto low = std::min (*range.lowest, *range.highest);
        const auto high = std::max (*range.lowest, *range.highest);
        const auto slack = 1.0e-6 * std::max (1.0, high - low);
        if (*parsed < low - slack || *parsed > high + slack)
            return fail (formatNumber (*parsed) + " is outside the range of " + hosted.id + " (" + range.describe() + ")");
    }

    normalised = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (number));
    return Outcome::ok();
}

Outcome applySettings (HostedPlugin& plugin, const std::vector<ParameterSetting>& settings)
{
    std::vector<std::pair<const HostedParameter*, float>> values;
    for (const auto& setting : settings)
    {
        const auto* hosted = plugin.find (setting.id);
        if (hosted == nullptr)
        {
            juce::StringArray ids;
            for (const auto& p : plugin.parameters())
                ids.add (p.id);
            return Outcome::fail (ExitCode::unknownParameter,
                                  "unknown parameter ID '" + setting.id + "' (known: " + ids.joinIntoString (", ") + ")");
        }

        float normalised = 0.0f;
        if (const auto outcome = normalisedValue (*hosted, setting.value, normalised); outcome.failed())
            return outcome;
        values.emplace_back (hosted, normalised);
    }

    for (const auto& [hosted, normalised] : values)
        plugin.setValue (*hosted, normalised);
    return Outcome::ok();
}
} // namespace vahost
