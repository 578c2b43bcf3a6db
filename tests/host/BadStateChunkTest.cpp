// Broken plug-in chunks inside a well-formed host state, loaded through the bundle: the plug-in
// survives every one, takes what is sound in it and keeps its defaults for the rest.
#include "HostProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

using namespace host_testing;

namespace
{
/** The plug-in chunk format: "VC2!", the byte count of the text with its terminating zero
    (little endian), the text, a zero. */
juce::MemoryBlock chunkWithText (const void* text, size_t numBytes)
{
    juce::MemoryBlock chunk;
    chunk.append ("VC2!", 4);
    const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (numBytes + 1));
    chunk.append (&size, 4);
    chunk.append (text, numBytes);
    chunk.append ("", 1);
    return chunk;
}

juce::MemoryBlock chunkWithText (const juce::String& text)
{
    return chunkWithText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A copy of a host state saved by va-render with the plug-in's own chunk replaced; whatever the
    wrapper keeps after the chunk stays. */
bool replacePluginChunk (const juce::File& saved, const juce::MemoryBlock& chunk, const juce::File& result)
{
    const auto head = readHostState (saved);
    juce::MemoryBlock stored;
    if (head == nullptr || ! componentState (*head, stored))
        return false;
    const auto ownSize = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (stored.getData()) + 4);
    if (ownSize > stored.getSize())
        return false;

    juce::MemoryBlock replaced (chunk);
    replaced.append (static_cast<const char*> (stored.getData()) + ownSize, stored.getSize() - ownSize);
    auto* component = head->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (replaced.toBase64Encoding());

    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary (*head, rebuilt);
    return result.replaceWithData (rebuilt.getData(), rebuilt.getSize());
}

juce::String stateWith (const char* drive, const char* shape, const juce::String& extra = {})
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + extra + "<STATE><PARAM id=\"drive\" value=\""
           + drive + "\"/><PARAM id=\"shape\" value=\"" + shape + "\"/></STATE>";
}

struct BadChunk
{
    const char* name;
    juce::MemoryBlock chunk;
    std::map<juce::String, juce::String> shown; ///< values --info shows afterwards; the rest keep their defaults
};

std::vector<BadChunk> badChunks()
{
    const auto sound = stateWith ("60", "1");
    const char brokenUtf8[] = "<STATE><PARAM id=\"drive\" value=\"60\"/><!-- \xf0\x9f -->";
    juce::MemoryBlock garbage;
    juce::Random random (11);
    for (int i = 0; i < 600; ++i)
    {
        const auto c = (char) (1 + random.nextInt (126));
        garbage.append (&c, 1);
    }

    return {
        { "sound chunk (control)", chunkWithText (sound), { { "drive", "60 %" }, { "shape", "Warm" } } },
        { "XML cut off", chunkWithText (sound.substring (0, sound.length() / 2)), {} },
        { "another root element", chunkWithText (sound.replace ("STATE", "OTHER")), {} },
        { "values that are no finite numbers", chunkWithText (stateWith ("nan", "inf")), {} },
        { "values outside their ranges", chunkWithText (stateWith ("1e9", "7")), { { "drive", "100 %" }, { "shape", "Hard" } } },
        { "a recursive entity", chunkWithText (stateWith ("60", "1", "<!DOCTYPE STATE [<!ENTITY x \"&x;\">]>")), {} },
        { "nesting deep enough to exhaust the parser's stack",
          chunkWithText ("<STATE>" + juce::String::repeatedString ("<a>", 100000)), {} },
        { "broken UTF-8", chunkWithText (brokenUtf8, sizeof (brokenUtf8) - 1), {} },
        { "garbage text", chunkWithText (garbage.getData(), garbage.getSize()), {} },
        { "a length beyond the data", [] {
              auto chunk = chunkWithText (juce::String ("<STATE/>"));
              const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
              chunk.copyFrom (&size, 4, 4);
              return chunk;
          }(), {} },
    };
}
} // namespace

TEST (BadStateChunkTest, TheBundleTakesWhatIsSoundAndKeepsDefaultsForTheRest)
{
    ScratchFolder scratch;
    const auto saved = scratch.file ("saved.vststate");
    ASSERT_EQ (runForOutput ({ "--set", "mix=40", "--save-state", saved.getFullPathName() }).exitCode, 0);

    for (const auto& bad : badChunks())
    {
        SCOPED_TRACE (bad.name);
        const auto state = scratch.file ("bad.vststate");
        ASSERT_TRUE (replacePluginChunk (saved, bad.chunk, state));

        const auto run = runForOutput ({ "--load-state", state.getFullPathName(), "--info" });
        ASSERT_EQ (run.exitCode, 0);
        const auto info = parseInfo (run.out);
        ASSERT_EQ (info.rows.size(), 20u);
        for (const auto& row : info.rows)
        {
            const auto expected = bad.shown.find (row[0]);
            EXPECT_EQ (row[5], expected != bad.shown.end() ? expected->second : row[4]) << row[0];
        }
    }
}
