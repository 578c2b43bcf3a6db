#pragma once

#include <juce_core/juce_core.h>

namespace vapresets
{
/** A VST3 preset file (".vstpreset", the VST3 SDK's PresetFile format): a 48-byte header ("VST3",
    format version 1, the component's class ID as 32 hexadecimal digits, the offset of the chunk
    list), the chunks' data, and the chunk list ("List", a count, then each chunk's four-letter ID,
    offset and size; all numbers little-endian). A preset holds the component state ("Comp") and
    may hold a controller state ("Cont") and meta information ("Info"). */
struct Vst3Preset
{
    juce::String classId;           ///< 32 upper-case hexadecimal digits
    juce::MemoryBlock componentState;
    juce::MemoryBlock controllerState; ///< empty where the file has none
};

/** The file's bytes for a class ID (32 hexadecimal digits) and a component state: the header,
    the one "Comp" chunk and the list, as the SDK's PresetFile::savePreset lays them out. */
juce::MemoryBlock vst3PresetBytes (const juce::String& classId, const juce::MemoryBlock& componentState);

/** Reads a preset file's bytes as the SDK's reader does, and checks what it leaves to its caller:
    every listed chunk lies inside the file and there is a component state. False, with what is
    wrong in a few words, for anything else. */
bool readVst3Preset (const juce::MemoryBlock& bytes, Vst3Preset& preset, juce::String& error);

/** The class ID of 16 bytes as the SDK writes it into a preset file (Linux: the bytes in order,
    two upper-case hexadecimal digits each). */
juce::String classIdText (const void* sixteenBytes);
} // namespace vapresets
