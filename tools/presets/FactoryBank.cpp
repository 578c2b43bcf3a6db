#include "tools/presets/FactoryBank.h"

namespace vapresets
{
namespace
{
bool isNameCharacter (juce::juce_wchar c)
{
    // ASCII only: the name also makes the LV2 preset's URI and file name.
    return (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == ' ' || c == '-';
}
} // namespace

const PresetValue* Preset::find (const juce::String& id) const
{
    for (const auto& value : values)
        if (value.id == id)
            return &value;
    return nullptr;
}

const Preset* Bank::find (const juce::String& name) const
{
    for (const auto& preset : presets)
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;
    return nullptr;
}

juce::StringArray Bank::names() const
{
    juce::StringArray result;
    for (const auto& preset : presets)
        result.add (preset.name);
    return result;
}

bool parseBank (const juce::String& text, Bank& bank, juce::String& error)
{
    bank = {};
    const auto lines = juce::StringArray::fromLines (text);
    const auto fail = [&error] (int lineIndex, const juce::String& why)
    {
        error = "line " + juce::String (lineIndex + 1) + ": " + why;
        return false;
    };
    const auto lastIsComplete = [&bank] { return bank.presets.empty() || bank.presets.back().use.isNotEmpty(); };
    int lastOpened = 0; // the line of the last preset's name

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('['))
        {
            if (! lastIsComplete())
                return fail (i, "the preset before, \"" + bank.presets.back().name + "\", has no use");
            if (! line.endsWithChar (']'))
                return fail (i, "a preset's name is written [Name]");
            const auto name = line.substring (1, line.length() - 1).trim();
            if (name.isEmpty())
                return fail (i, "a preset needs a name");
            for (auto c : name)
                if (! isNameCharacter (c))
                    return fail (i, "\"" + name + "\": a name holds only letters, digits, spaces and hyphens");
            if (bank.find (name) != nullptr)
                return fail (i, "\"" + name + "\" is named twice");
            bank.presets.push_back ({ name, {}, {} });
            lastOpened = i;
            continue;
        }

        if (bank.presets.empty())
            return fail (i, "a value before the first [Name]");
        if (! line.containsChar ('='))
            return fail (i, "expected ID = value, not \"" + line + "\"");

        auto& preset = bank.presets.back();
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        if (key.isEmpty() || value.isEmpty())
            return fail (i, "expected ID = value, not \"" + line + "\"");

        if (key == "use")
        {
            if (preset.use.isNotEmpty())
                return fail (i, "\"" + preset.name + "\" has two uses");
            preset.use = value;
            continue;
        }
        if (preset.find (key) != nullptr)
            return fail (i, "\"" + preset.name + "\" names " + key + " twice");
        preset.values.push_back ({ key, value });
    }

    if (! lastIsComplete())
        return fail (lastOpened, "the last preset, \"" + bank.presets.back().name + "\", has no use");
    if (bank.presets.empty())
    {
        error = "no presets";
        return false;
    }
    return true;
}
const Bank& builtInBank()
{
    static const Bank bank = []
    {
        Bank parsed;
        juce::String error;
        if (! parseBank (builtInBankText(), parsed, error))
            parsed = {};
        return parsed;
    }();
    return bank;
}
} // namespace vapresets
