/*
 * Pins down which input counts as safe to hand to the XML parser. Text is judged by
 * xmlSafeToParse, raw file bytes by xmlFileSafeToParse and the encoding by isValidUtf8. The tables
 * pair each input with its expected verdict, and the name in each row is printed when that row
 * fails. Safe does not mean well formed: several broken inputs must pass, because only nesting
 * depth and certain constructs lead to refusal.
 */
#include "family/XmlSafety.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const juce::String& s, int times)
{
    juce::String out;
    for (int i = 0; i < times; ++i)
        out << s;
    return out;
}

// All opening tags come first, so depth 2 gives "<a><a></a></a>" and the innermost element lies
// exactly depth levels down.
juce::String nested (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}
} // namespace

TEST (XmlSafety, RefusesWhatCouldTakeTheParserDownAndNothingElse)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    struct Case
    {
        const char* name;
        juce::String text;
        bool safe;
    };
    // Shallow and deep versions of the same fault stand side by side, to show that an unknown
    // entity or broken tag is not refused for itself, only when deep nesting follows. The fixed
    // counts of 100 and 200 do not move with maxXmlDepth: if that limit were raised to 100, the
    // case with "/>" hidden in quotes, which opens 100 levels, would no longer exceed it.
    const Case cases[] = {
        { "a state as the framework writes it",
          header + "<STATE darkMode=\"1\"><PARAM id=\"drive\" value=\"30.0\"/><PARAM id=\"mix\" value=\"100.0\"/></STATE>", true },
        { "many siblings", header + "<STATE>" + repeated ("<PARAM id=\"x\" value=\"1\"/>", 500) + "</STATE>", true },
        { "nesting at the limit", nested (family::maxXmlDepth), true },
        { "nesting one past the limit", nested (family::maxXmlDepth + 1), false },
        { "document type declaration", header + "<!DOCTYPE x [<!ENTITY a \"&a;\">]><STATE>&a;</STATE>", false },
        { "document type declaration in lower case", "<!doctype x><STATE/>", false },
        { "markup inside comments, CDATA and quotes",
          "<r a=\"" + repeated ("<b>", 200) + "\"><!--" + repeated ("<c>", 200) + "--><![CDATA[" + repeated ("<d>", 200)
              + "]]></r>", true },
        { "escaped markup", "<r a=\"&amp;&lt;&#60;&#x3C;&QUOT;\">" + repeated ("&lt;a&gt;", 200) + "</r>", true },
        { "end of empty tags hidden in quotes", repeated ("<a x=\"/>\">", 100), false },
        { "unknown entity, then deep", "<r>&foo;" + nested (100) + "</r>", false },
        { "unknown entity, shallow", "<r>&foo;<a/></r>", true },
        { "broken tag, then deep", "<r><a b\"" + nested (100) + "</r>", false },
        { "broken tag, shallow", "<r><a b\"<x/></r>", true },
        { "processing instruction inside an element", "<r><?x?>text</r>", false },
        { "processing instructions before the root", header + "<?other data?><r/>", true },
        { "broken tag, then a processing instruction", "<r><a b\"<x/><?x?>text</r>", false },
        { "text after the root is never read", "<r/>" + nested (100), true },
        { "a space beyond ASCII before the root, then deep", juce::String::fromUTF8 ("\xe2\x80\x83") + nested (100), false },
        { "a space beyond ASCII before the root, shallow", juce::String::fromUTF8 ("\xe2\x80\x83") + "<r/>", true },
        { "hex character reference cut off by the end", "<r>&#x", false },
        { "hex character reference cut off in a value", "<r a=\"&#x3", false },
        { "decimal character reference without its semicolon", "<r>&#60 <a/></r>", false },
        { "not XML", "just words", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (family::xmlSafeToParse (c.text), c.safe) << c.name;
}

TEST (XmlSafety, FilesAreReadAsTheParserReadsThem)
{
    const auto check = [] (const juce::MemoryBlock& bytes) { return family::xmlFileSafeToParse (bytes.getData(), bytes.getSize()); };
    const juce::String good = "<PROPERTIES><VALUE name=\"help\" val=\"1\"/></PROPERTIES>";

    juce::MemoryBlock plain (good.toRawUTF8(), good.getNumBytesAsUTF8());
    EXPECT_TRUE (check (plain));

    // These three bytes are the UTF-8 byte order mark, which must not make a good file fail.
    juce::MemoryBlock withMark ("\xef\xbb\xbf", 3);
    withMark.append (good.toRawUTF8(), good.getNumBytesAsUTF8());
    EXPECT_TRUE (check (withMark));

    // UTF-16 and broken UTF-8 are never written by the framework; the parser would
    // read them differently from the bytes, so they are refused.
    juce::MemoryBlock utf16 ("\xff\xfe<\0r\0/\0>\0", 10);
    EXPECT_FALSE (check (utf16));
    // 0xf0 announces a four-byte character, but "<" follows where a continuation byte is due.
    juce::MemoryBlock broken ("<r>\xf0</r>", 8);
    EXPECT_FALSE (check (broken));

    // The file check has to apply the depth limit as well, not just look at the encoding.
    const auto deep = nested (family::maxXmlDepth + 1);
    EXPECT_FALSE (check (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8())));
}

TEST (XmlSafety, Utf8MustBeValid)
{
    struct Case
    {
        const char* name;
        // A std::string, since some cases hold zero bytes and a plain C string would end at the
        // first one.
        std::string bytes;
        bool valid;
    };
    // A zero between characters ends the check, so the 0xff after "ok" does no harm, while a zero
    // in place of a continuation byte is an error. Both overlong forms would decode to 0x3c, the
    // "<" character: for 0xc0 0xbc, the lead byte adds nothing and 0xbc leaves 0x3c. The last two
    // rows decode to U+D800 and U+110000, one a surrogate and the other just past the highest code
    // point.
    const Case cases[] = {
        { "ASCII", "<r a=\"1\"/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true },
        { "stops at a zero between characters", std::string ("ok\0\xff", 4), true },
        { "stray continuation byte", "a\x80", false },
        { "lead byte 0xff", "\xff\xff\xff", false },
        { "missing continuation", "\xe2\x82<", false },
        { "zero inside a character", std::string ("\xc3\0", 2), false },
        { "cut off by the end", "\xe2\x82", false },
        { "overlong", "\xc0\xbc", false },
        { "overlong three bytes", "\xe0\x80\xbc", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (family::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.name;
}
