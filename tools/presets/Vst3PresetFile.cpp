#include "tools/presets/Vst3PresetFile.h"

#include <cstring>

namespace vapresets
{
namespace
{
constexpr int classIdLength = 32;
constexpr int headerSize = 4 + 4 + classIdLength + 8;
constexpr int listEntrySize = 4 + 8 + 8;

bool isHexDigits (const juce::String& text)
{
    return text.length() == classIdLength && text.containsOnly ("0123456789ABCDEFabcdef");
}
} // namespace

juce::String classIdText (const void* sixteenBytes)
{
    return juce::String::toHexString (sixteenBytes, 16, 0).toUpperCase();
}

juce::MemoryBlock vst3PresetBytes (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    jassert (isHexDigits (classId));
    juce::MemoryOutputStream out;
    const auto listOffset = (juce::int64) headerSize + (juce::int64) componentState.getSize();

    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toUpperCase().toRawUTF8(), classIdLength);
    out.writeInt64 (listOffset);
    out.write (componentState.getData(), componentState.getSize());

    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

bool readVst3Preset (const juce::MemoryBlock& bytes, Vst3Preset& preset, juce::String& error)
{
    preset = {};
    const auto fail = [&error] (const juce::String& why)
    {
        error = why;
        return false;
    };

    const auto size = (juce::int64) bytes.getSize();
    if (size < headerSize || std::memcmp (bytes.getData(), "VST3", 4) != 0)
        return fail ("it is not a VST3 preset file");

    juce::MemoryInputStream in (bytes, false);
    in.skipNextBytes (4);
    const auto version = in.readInt();
    char classId[classIdLength + 1] = {};
    in.read (classId, classIdLength);
    const auto listOffset = in.readInt64();
    preset.classId = juce::String (classId).toUpperCase();

    if (version < 1)
        return fail ("its header is damaged (format version " + juce::String (version) + ")");
    if (! isHexDigits (preset.classId))
        return fail ("its header is damaged (no class ID)");
    if (listOffset < headerSize || listOffset > size - 8)
        return fail ("it is damaged (its chunk list lies outside the file)");

    in.setPosition (listOffset);
    char listId[4] = {};
    in.read (listId, 4);
    const auto count = in.readInt();
    if (std::memcmp (listId, "List", 4) != 0 || count < 1 || (juce::int64) count * listEntrySize > size - listOffset - 8)
        return fail ("it is damaged (no chunk list where the header points)");

    bool hasComponent = false;
    for (int i = 0; i < count; ++i)
    {
        char id[4] = {};
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto chunkSize = in.readInt64();
        // Compared without adding, so that no field, however large, can overflow.
        if (offset < headerSize || offset > listOffset || chunkSize < 0 || chunkSize > listOffset - offset)
            return fail ("it is damaged (a chunk lies outside the file)");

        const auto* data = static_cast<const char*> (bytes.getData()) + offset;
        if (std::memcmp (id, "Comp", 4) == 0)
        {
            preset.componentState.replaceAll (data, (size_t) chunkSize);
            hasComponent = true;
        }
        else if (std::memcmp (id, "Cont", 4) == 0)
        {
            preset.controllerState.replaceAll (data, (size_t) chunkSize);
        }
    }

    if (! hasComponent || preset.componentState.isEmpty())
        return fail ("it holds no plug-in state");
    return true;
}
} // namespace vapresets
