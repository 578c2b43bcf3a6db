#include "Lv2Bundle.h"

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace host_testing
{
juce::File builtLv2Bundle() { return juce::File (VA_LV2_BUNDLE_PATH); }
juce::File builtLv2Binary() { return juce::File (VA_LV2_BINARY_PATH); }

void useBuiltLv2BundleOnly()
{
    ::setenv ("LV2_PATH", builtLv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
}

namespace
{
/** One N-Triples term from the start of the text, which is advanced past it. */
juce::String takeTerm (juce::String& text)
{
    text = text.trimStart();
    if (text.startsWithChar ('"'))
    {
        // A literal, its escapes decoded, up to the closing quote; its type or language tag follows.
        juce::String value;
        int end = 1;
        for (; end < text.length() && text[end] != '"'; ++end)
        {
            if (text[end] != '\\' || end + 1 >= text.length())
            {
                value += text[end];
                continue;
            }
            const auto escaped = text[++end];
            switch (escaped)
            {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case 'b': value += '\b'; break;
                case 'f': value += '\f'; break;
                case 'u':
                case 'U':
                {
                    const int digits = escaped == 'u' ? 4 : 8;
                    value += (juce::juce_wchar) text.substring (end + 1, end + 1 + digits).getHexValue32();
                    end += digits;
                    break;
                }
                default: value += escaped; break; // \" and \\ stand for themselves
            }
        }
        text = text.substring (end + 1);
        if (text.startsWith ("^^"))
            text = text.fromFirstOccurrenceOf (">", false, false);
        else if (text.startsWithChar ('@'))
            text = text.fromFirstOccurrenceOf (" ", true, false);
        return value;
    }
    const auto term = text.upToFirstOccurrenceOf (" ", false, false);
    text = text.substring (term.length());
    return term;
}
} // namespace

std::vector<Triple> readBundleStatements (const juce::File& bundle)
{
    std::vector<Triple> triples;
    for (const auto& entry : juce::RangedDirectoryIterator (bundle, false, "*.ttl"))
    {
        const auto file = entry.getFile();
        juce::String out;
        const int exitCode = runCommand ({ "serdi", "-i", "turtle", "-o", "ntriples", "-p",
                                           file.getFileNameWithoutExtension(), file.getFullPathName() },
                                         juce::ChildProcess::wantStdOut, out);
        EXPECT_EQ (exitCode, 0) << "serdi cannot read " << file.getFullPathName();

        for (auto line : juce::StringArray::fromLines (out))
        {
            line = line.trim();
            if (! line.endsWith (" ."))
                continue;
            line = line.dropLastCharacters (2);
            Triple t;
            t.subject = takeTerm (line);
            t.predicate = takeTerm (line);
            t.object = takeTerm (line);
            triples.push_back (t);
        }
    }
    return triples;
}

juce::StringArray objectsOf (const std::vector<Triple>& triples, const juce::String& subject, const juce::String& predicate)
{
    juce::StringArray objects;
    for (const auto& t : triples)
        if (t.subject == subject && t.predicate == predicate)
            objects.add (t.object);
    return objects;
}

juce::String objectOf (const std::vector<Triple>& triples, const juce::String& subject, const juce::String& predicate)
{
    const auto objects = objectsOf (triples, subject, predicate);
    return objects.size() == 1 ? objects[0] : juce::String();
}
} // namespace host_testing
