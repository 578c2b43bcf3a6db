#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace
{
float raw (ArdoAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

void set (ArdoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** A chunk as the framework writes it: "VC2!", the text length, the text and a zero byte. */
juce::MemoryBlock chunkOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

juce::String stateXml (const juce::String& children, const juce::String& tag = "STATE")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + ">" + children + "</" + tag + ">";
}

const char* const sortedIds[] = { "bypass", "delta", "drive", "gainMatch", "h2", "h2on", "h3", "h3on", "h4", "h4on",
                                  "h5", "h5on", "h6", "h6on", "inGain", "live", "mix", "shape", "tone", "trim" };

class StatePersistence : public ::testing::Test
{
protected:
    void SetUp() override { testing_support::clearSettings(); }
};
} // namespace

TEST_F (StatePersistence, FreshChunkLayout)
{
    ArdoAudioProcessor p;
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);

    ASSERT_GT (chunk.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (chunk.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.contains ("darkMode"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 20);
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("id"), sortedIds[i++]);
    }
    // Values go through the parameters' normalised form, so they are exact to single precision only.
    EXPECT_NEAR (xml->getChildByAttribute ("id", "drive")->getDoubleAttribute ("value"), 30.0, 1e-4);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 100.0, 1e-4);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "h4")->getDoubleAttribute ("value"), -30.0, 1e-4);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "live")->getDoubleAttribute ("value"), 0.0, 1e-9);
}

TEST_F (StatePersistence, RoundTripRestoresEveryParameterAndTheTheme)
{
    ArdoAudioProcessor source;
    const std::pair<const char*, float> values[] = {
        { "drive", 73 }, { "tone", -42 }, { "shape", 2 }, { "mix", 55 }, { "h2", -12.5f }, { "h2on", 1 },
        { "h3", -59.9f }, { "h4on", 1 }, { "h6", 0 }, { "trim", 3.7f }, { "inGain", -18.2f }, { "gainMatch", 1 },
        { "bypass", 1 }, { "delta", 1 }, { "live", 1 },
    };
    for (const auto& [id, v] : values)
        set (source, id, v);
    source.theme.toggle(); // dark, stored in the tree
    testing_support::clearSettings();

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    ArdoAudioProcessor restored;
    ASSERT_FALSE (restored.ioDark());
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (auto* param : source.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        SCOPED_TRACE (id);
        EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue (id)->load(), source.apvts.getRawParameterValue (id)->load());
    }
    EXPECT_TRUE (restored.ioDark());
}

TEST_F (StatePersistence, BadChunksAreIgnored)
{
    const auto valid = chunkOf (stateXml ("<PARAM id=\"drive\" value=\"99\"/>"));
    auto withLength = [] (juce::MemoryBlock block, int length)
    {
        auto* bytes = static_cast<char*> (block.getData());
        bytes[4] = (char) (length & 0xff);
        bytes[5] = (char) ((length >> 8) & 0xff);
        bytes[6] = (char) ((length >> 16) & 0xff);
        bytes[7] = (char) ((length >> 24) & 0xff);
        return block;
    };
    auto withMagic = [] (juce::MemoryBlock block)
    {
        static_cast<char*> (block.getData())[3] = '?';
        return block;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };
    const Case cases[] = {
        { "empty", {} },
        { "magic and length only", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withMagic (valid) },
        { "zero length", withLength (valid, 0) },
        { "negative length", withLength (valid, -5) },
        { "not XML", chunkOf ("this is not xml <<<") },
        { "other root", chunkOf (stateXml ("<PARAM id=\"drive\" value=\"99\"/>", "OTHER")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArdoAudioProcessor p;
        set (p, "drive", 12);
        set (p, "mix", 40);
        p.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        EXPECT_FLOAT_EQ (raw (p, "drive"), 12.0f);
        EXPECT_FLOAT_EQ (raw (p, "mix"), 40.0f);
    }
}

TEST_F (StatePersistence, LoadingRules)
{
    // Lower-case root accepted; a missing "mix" takes its default; out-of-range values are
    // limited; unknown children and attributes are kept and written again.
    const auto chunk = chunkOf (stateXml ("<PARAM id=\"drive\" value=\"250\"/>"
                                          "<PARAM id=\"tone\" value=\"-33\" extra=\"kept\"/>"
                                          "<PARAM id=\"future\" value=\"7\"/>",
                                          "state"));
    ArdoAudioProcessor p;
    set (p, "mix", 20);
    set (p, "tone", 50);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_FLOAT_EQ (raw (p, "drive"), 100.0f);
    EXPECT_FLOAT_EQ (raw (p, "tone"), -33.0f);
    EXPECT_FLOAT_EQ (raw (p, "mix"), 100.0f);
    EXPECT_FLOAT_EQ (raw (p, "h2"), -30.0f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "future"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "tone")->getStringAttribute ("extra"), "kept");
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 100.0);
}

TEST_F (StatePersistence, LengthLargerThanTheDataIsCutToTheData)
{
    auto chunk = chunkOf (stateXml ("<PARAM id=\"drive\" value=\"64\"/>"));
    chunk.setSize (chunk.getSize() - 1); // drop the zero byte
    auto* bytes = static_cast<char*> (chunk.getData());
    bytes[4] = 0x10;
    bytes[5] = 0x27; // 10000 bytes claimed
    ArdoAudioProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (raw (p, "drive"), 64.0f);
}

TEST_F (StatePersistence, NonFiniteOrTextValuesTakeTheDefault)
{
    const auto chunk = chunkOf (stateXml ("<PARAM id=\"drive\" value=\"nan\"/>"
                                          "<PARAM id=\"tone\" value=\"inf\"/>"
                                          "<PARAM id=\"mix\" value=\"loud\"/>"
                                          "<PARAM id=\"trim\" value=\"-inf\"/>"
                                          "<PARAM id=\"inGain\" value=\"\"/>"
                                          "<PARAM id=\"h3\" value=\"1e999\"/>"
                                          "<PARAM id=\"h2\" value=\" -6.5 \"/>"
                                          // exponents too long for the framework's reader
                                          "<PARAM id=\"h4\" value=\"-5e-4520034367\"/>"
                                          "<PARAM id=\"h5\" value=\"5e4520034367\"/>"));
    ArdoAudioProcessor p;
    for (const char* id : { "drive", "tone", "mix", "trim", "inGain", "h3", "h5" })
        set (p, id, 1.0f);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (auto* param : p.getParameters())
        ASSERT_TRUE (std::isfinite (param->getValue()));
    EXPECT_FLOAT_EQ (raw (p, "drive"), 30.0f);
    EXPECT_FLOAT_EQ (raw (p, "tone"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "mix"), 100.0f);
    EXPECT_FLOAT_EQ (raw (p, "trim"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "inGain"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "h3"), -30.0f);
    EXPECT_FLOAT_EQ (raw (p, "h2"), -6.5f);
    EXPECT_FLOAT_EQ (raw (p, "h4"), 0.0f); // -0 after underflow, inside the range
    EXPECT_FLOAT_EQ (raw (p, "h5"), -30.0f);
}

TEST_F (StatePersistence, ValuesReadTheSameInAHostWithACommaLocale)
{
    // A host may set a locale of its own for the whole process (toolkits do, from
    // the user's environment), where the decimal point is a comma. A German one is
    // compiled into a private folder, so the test needs no locale installed.
    const auto folder = juce::File::createTempFile ("locales");
    ASSERT_TRUE (folder.createDirectory());
    const auto localeName = "de_DE.UTF-8";
    juce::ChildProcess localedef;
    if (! localedef.start (juce::StringArray { "localedef", "-c", "-i", "de_DE", "-f", "UTF-8",
                                               folder.getChildFile (localeName).getFullPathName() })
        || ! localedef.waitForProcessToFinish (120000) || ! folder.getChildFile (localeName).isDirectory())
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "localedef cannot build " << localeName << " (Debian package \"locales\")";
    }

    const std::string previous = std::setlocale (LC_ALL, nullptr);
    setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
    const bool switched = std::setlocale (LC_ALL, localeName) != nullptr;
    unsetenv ("LOCPATH");
    ASSERT_TRUE (switched);
    EXPECT_EQ (std::strtod ("0.5", nullptr), 0.0); // the comma locale is in force

    ArdoAudioProcessor p;
    set (p, "drive", 12.0f);
    set (p, "h2", -6.5f);
    set (p, "trim", 7.5f);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    ArdoAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto fromText = chunkOf (stateXml ("<PARAM id=\"h3\" value=\"-12.5\"/>"));
    again.setStateInformation (fromText.getData(), (int) fromText.getSize());
    ArdoAudioProcessor third;
    third.setStateInformation (saved.getData(), (int) saved.getSize());

    std::setlocale (LC_ALL, previous.c_str());
    folder.deleteRecursively();

    for (const char* id : sortedIds)
        EXPECT_EQ (raw (third, id), raw (p, id)) << id;
    EXPECT_FLOAT_EQ (raw (third, "drive"), 12.0f);
    EXPECT_FLOAT_EQ (raw (third, "h2"), -6.5f);
    EXPECT_FLOAT_EQ (raw (third, "trim"), 7.5f);
    EXPECT_FLOAT_EQ (raw (again, "h3"), -12.5f);
}

TEST_F (StatePersistence, FirstChildWithAnIdWins)
{
    const auto chunk = chunkOf (stateXml ("<PARAM id=\"drive\" value=\"11\"/><PARAM id=\"drive\" value=\"88\"/>"));
    ArdoAudioProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (raw (p, "drive"), 11.0f);
}

TEST_F (StatePersistence, ThemeFallsBackWhenTheChunkHasNoDarkMode)
{
    ArdoAudioProcessor p;
    p.theme.toggle(); // dark in the tree and as the fallback
    p.apvts.state.setProperty ("darkMode", false, nullptr);
    ASSERT_FALSE (p.ioDark());

    const auto chunk = chunkOf (stateXml ("<PARAM id=\"drive\" value=\"40\"/>"));
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (p.ioDark()); // the tree has no "darkMode" now: the fallback (last switch) applies
}

TEST_F (StatePersistence, OnlyTheFirstParamChildSetsAParameter)
{
    // The parameter tree binds a parameter to the last child of any type carrying its
    // ID; those children once overrode the "PARAM" value (a "nan" even made the
    // parameter non-finite) or received later saves in its place.
    const char* const children[] = {
        "<PARAM id=\"drive\" value=\"40\"/><VALUE id=\"drive\" value=\"90\"/>",
        "<PARAM id=\"drive\" value=\"40\"/><VALUE id=\"drive\" value=\"nan\"/>",
        "<VALUE id=\"drive\" value=\"90\"/><PARAM id=\"drive\" value=\"40\"/>",
        "<PARAM id=\"drive\" value=\"40\"/><PARAM id=\"drive\" value=\"90\"/><X id=\"drive\"/>",
    };
    for (const char* c : children)
    {
        SCOPED_TRACE (c);
        const auto chunk = chunkOf (stateXml (c));
        ArdoAudioProcessor p;
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (raw (p, "drive"), 40.0f);

        // Saved and loaded again, the value stays, held by one child.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        ArdoAudioProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (raw (again, "drive"), 40.0f);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        int withId = 0;
        for (auto* child : xml->getChildIterator())
            withId += child->getStringAttribute ("id") == "drive" ? 1 : 0;
        EXPECT_EQ (withId, 1);
    }
}

TEST_F (StatePersistence, ChunksThatWouldTakeTheParserDownAreIgnored)
{
    // Each of these once crashed, hung or steered the framework's XML parser: an entity
    // that refers to itself recursed until the stack overflowed, a declared entity could
    // inject elements, a processing instruction followed by text inside an element made
    // it loop forever, and elements nested a hundred thousand deep overflowed the stack.
    const auto deep = juce::String::repeatedString ("<a>", 100000);
    const juce::String texts[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"x&a;\">]><STATE><PARAM id=\"drive\" value=\"&a;\"/></STATE>",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY b \"<PARAM id='drive' value='77'/>\">]><STATE>&b;</STATE>",
        "<?xml version=\"1.0\"?> <STATE><PARAM id=\"drive\" value=\"50\"/><?x?>text</STATE>",
        "<?xml version=\"1.0\"?> <STATE>" + deep + "</STATE>",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 100));
        const auto chunk = chunkOf (text);
        ArdoAudioProcessor p;
        set (p, "drive", 12);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (raw (p, "drive"), 12.0f);
    }
}

TEST_F (StatePersistence, TextThatIsNotUtf8IsIgnored)
{
    // Bytes that are not UTF-8 once made the framework's decoder read past the end of
    // the text (its decoder steps over as many bytes as a lead byte announces).
    const std::string text = "<?xml version=\"1.0\"?> <STATE><PARAM id=\"drive\" value=\"50\"/><X a=\"\xff\xff\"/></STATE>";
    juce::MemoryBlock chunk;
    {
        juce::MemoryOutputStream out (chunk, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    ArdoAudioProcessor p;
    set (p, "drive", 12);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (raw (p, "drive"), 12.0f);
}

TEST_F (StatePersistence, SavingAgainKeepsWhatWasLoaded)
{
    // A property given twice is read from its first occurrence but written from its
    // last; a "base64:" attribute becomes a binary property. Both once made a save
    // differ from what was loaded (a value moved to another parameter or onto one
    // whose ID came second in a child kept as unknown, the theme flipped).
    struct Case
    {
        juce::String children;
        const char* rootAttributes;
        const char* id;
        float expected;
    };
    const auto binary = juce::MemoryBlock ("12", 2).toBase64Encoding(); // the framework's own form
    const Case cases[] = {
        { "<PARAM id=\"delta\" id=\"h2\" value=\"1\"/><PARAM id=\"h2\" value=\"-12\"/>", "", "delta", 1.0f },
        { "<PARAM id=\"delta\" id=\"h2\" value=\"1\"/><PARAM id=\"h2\" value=\"-12\"/>", "", "h2", -12.0f },
        { "<PARAM id=\"deltc\" id=\"h2\" value=\"-.3\"/>", "", "h2", -30.0f }, // an unknown first ID
        { "<PARAM id=\"drive\" value=\"40\" value=\"90\"/>", "", "drive", 40.0f },
        { "<PARAM id=\"drive\" base64:value=\"" + binary + "\" value=\"44\"/>", "", "drive", 30.0f },
        { "<PARAM id=\"drive\" value=\"40\"/>", " darkMode=\"1\" darkMode=\"0\"", "drive", 40.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.children + c.rootAttributes);
        const auto chunk = chunkOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE" + juce::String (c.rootAttributes) + ">"
                                    + c.children + "</STATE>");
        ArdoAudioProcessor p;
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (raw (p, c.id), c.expected);

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        ArdoAudioProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        for (const char* id : sortedIds)
            EXPECT_EQ (raw (again, id), raw (p, id)) << id;
        EXPECT_EQ (again.ioDark(), p.ioDark());
    }
}

TEST_F (StatePersistence, UnknownAttributesComeBackExactlyAsFirstGiven)
{
    // Every attribute the product does not know stays, once, with the value the
    // framework's reader gives its first occurrence, whatever characters it holds;
    // a save and a load later the tree is still the same.
    const auto binary = juce::MemoryBlock ("\x01\x02\xff", 3).toBase64Encoding();
    const juce::String text = juce::String::fromUTF8 (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
        "<STATE a=\"&amp; &quot; &apos; &lt; &gt; &#9;&#10;&#13; raw\ttab <>' \xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\" a=\"second\" "
        "b='single \"quoted\"' base64:c=\"") + binary + "\" c=\"later\" base64:d=\"not base64\" darkMode=\"1\">"
        "<PARAM id=\"drive\" value=\"40\" note=\"x &amp;amp; y\" note=\"z\"/>"
        "<Extra k=\"1\" k=\"2\" empty=\"\"><Inner z=\"&#x41;\" z=\"B\"/>text between<Inner/></Extra></STATE>";

    // What the framework's own reading makes of each node, first value of each name kept.
    const auto firstValues = [] (const juce::ValueTree& node)
    {
        std::vector<std::pair<juce::String, juce::var>> values;
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i).toString();
            if (std::none_of (values.begin(), values.end(), [&] (const auto& v) { return v.first == name; }))
                values.emplace_back (name, node.getProperty (name));
        }
        return values;
    };
    const auto reference = juce::ValueTree::fromXml (*juce::parseXML (text));
    ASSERT_TRUE (reference.isValid());
    const std::pair<const char*, std::function<juce::ValueTree (const juce::ValueTree&)>> nodes[] = {
        { "root", [] (const juce::ValueTree& t) { return t; } },
        { "Extra", [] (const juce::ValueTree& t) { return t.getChildWithName ("Extra"); } },
        { "first Inner", [] (const juce::ValueTree& t) { return t.getChildWithName ("Extra").getChild (0); } },
        { "second Inner", [] (const juce::ValueTree& t) { return t.getChildWithName ("Extra").getChild (1); } },
    };

    const auto chunk = chunkOf (text);
    ArdoAudioProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    ArdoAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());

    for (auto* loaded : { &p, &again })
    {
        const auto state = loaded->apvts.copyState();
        EXPECT_EQ (state.getChildWithName ("Extra").getNumChildren(), 2);
        for (const auto& [name, find] : nodes)
        {
            SCOPED_TRACE (name);
            const auto expected = firstValues (find (reference));
            const auto node = find (state);
            ASSERT_EQ (node.getNumProperties(), (int) expected.size());
            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                EXPECT_EQ (node.getPropertyName (i).toString(), expected[(size_t) i].first);
                const auto& value = node.getProperty (node.getPropertyName (i));
                const auto& want = expected[(size_t) i].second;
                if (want.isBinaryData())
                    EXPECT_TRUE (value.isBinaryData() && *value.getBinaryData() == *want.getBinaryData());
                else
                    EXPECT_EQ (value.toString(), want.toString()) << expected[(size_t) i].first;
            }
        }
        const auto param = state.getChildWithProperty ("id", "drive");
        EXPECT_EQ (param.getProperty ("note").toString(), "x &amp; y");
        EXPECT_FLOAT_EQ (raw (*loaded, "drive"), 40.0f);
        EXPECT_TRUE (loaded->ioDark());
    }
}
