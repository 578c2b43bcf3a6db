#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vapresets
{
/** One "ID = value" line of a preset, the value as written (in the parameter's own units). */
struct PresetValue
{
    juce::String id;
    juce::String text;
};

/** One factory preset: the name hosts show, a one-line use and the values it names. Parameters
    it does not name take their defaults. */
struct Preset
{
    juce::String name;
    juce::String use;
    std::vector<PresetValue> values;

    /** The value the preset gives this parameter, or nullptr when it leaves it at its default. */
    const PresetValue* find (const juce::String& id) const;

    /** The preset's file name: its name and ".vstpreset". */
    juce::String vst3FileName() const { return name + ".vstpreset"; }
};

/** The factory bank, in the order of its data file. */
struct Bank
{
    std::vector<Preset> presets;

    /** The preset of this name (case ignored), or nullptr. */
    const Preset* find (const juce::String& name) const;

    juce::StringArray names() const;
};

/** Reads the bank's data file format: "#" comments and blank lines, "[Name]" opening each
    preset, then "use = ..." and "ID = value" lines. A name must be made of ASCII letters,
    digits, spaces and hyphens (it becomes a file name and an LV2 label), unique regardless of case;
    each preset needs a use; an ID may be named once per preset. The syntax is all this checks:
    whether an ID and a value fit the plug-in is for whoever applies the preset. False, with one
    line that names the line number and the fault, when the text breaks a rule. */
bool parseBank (const juce::String& text, Bank& bank, juce::String& error);

/** The text of the bank's data file as this program was built with. */
juce::String builtInBankText();

/** That text parsed, once per program. The build refuses a bank that does not parse, so it
    is never empty in a program that was built; were it, this would be the empty bank. */
const Bank& builtInBank();
} // namespace vapresets
