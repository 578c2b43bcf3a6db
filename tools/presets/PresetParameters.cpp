#include "tools/presets/PresetParameters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vapresets
{
std::optional<float> plainValueOf (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto value = text.trim();

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (value == "on" || value == "off")
            return value == "on" ? 1.0f : 0.0f;
        return std::nullopt;
    }

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        const int index = choice->choices.indexOf (value);
        if (index < 0)
            return std::nullopt;
        return (float) index;
    }

    // A plain decimal number: an optional sign, digits, at most one point, nothing else.
    const auto digits = value.trimCharactersAtStart ("+-");
    if (value.length() - digits.length() > 1 || ! digits.containsOnly (".0123456789")
        || digits.removeCharacters (".").isEmpty() || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.'))
        return std::nullopt;
    const auto number = (float) value.getDoubleValue();
    const auto& range = parameter.getNormalisableRange();
    if (number < range.start || number > range.end)
        return std::nullopt;
    // On the parameter's step, within what float rounding leaves of a decimal step.
    if (std::abs (range.snapToLegalValue (number) - number) > 1.0e-4f * std::max (range.interval, 1.0e-3f))
        return std::nullopt;
    return number;
}

bool applyPreset (juce::AudioProcessor& processor, const Preset& preset, juce::String& error)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> normalised;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            normalised.emplace_back (ranged, ranged->getDefaultValue());

    for (const auto& value : preset.values)
    {
        auto found = std::find_if (normalised.begin(), normalised.end(),
                                   [&value] (const auto& entry) { return entry.first->getParameterID() == value.id; });
        if (found == normalised.end())
        {
            error = "\"" + preset.name + "\": no parameter " + value.id;
            return false;
        }
        const auto plain = plainValueOf (*found->first, value.text);
        if (! plain.has_value())
        {
            error = "\"" + preset.name + "\": " + value.id + " cannot be " + value.text;
            return false;
        }
        found->second = found->first->convertTo0to1 (*plain);
    }

    for (const auto& [parameter, value] : normalised)
        parameter->setValueNotifyingHost (value);
    return true;
}
} // namespace vapresets
