/*
 * Checks that value trees go out to XML and come back as expected. For writing, the framework's
 * own output is the yardstick: both results are turned into text and must match character for
 * character. For reading, a hand-written element with repeated attributes is turned into a tree,
 * whose properties and children are then checked one by one.
 */
#include "family/TreeXml.h"

#include <gtest/gtest.h>

namespace
{
/** The framework's own XML of a tree, as text. */
juce::String frameworkXml (const juce::ValueTree& tree)
{
    // Needs a valid tree: createXml gives null for an invalid one, which is why that case is
    // checked apart from the loop.
    return tree.createXml()->toString();
}
} // namespace

TEST (TreeXml, WritesWhatTheFrameworkWrites)
{
    // Properties of every kind a state tree can hold, values with every character
    // that needs escaping, nested children, and two properties that give one
    // attribute name (the binary "x" becomes "base64:x").
    juce::ValueTree root ("STATE");
    root.setProperty ("darkMode", true, nullptr);
    // fromUTF8 is needed because the text holds a two-byte and a four-byte character, which a
    // plain char literal passed to juce::String must not.
    root.setProperty ("text", juce::String::fromUTF8 ("& \" ' < > \t\n\r \xc3\xbc\xf0\x9f\x98\x80"), nullptr);
    root.setProperty ("number", 0.1, nullptr);
    root.setProperty ("whole", -7, nullptr);
    root.setProperty ("x", juce::var (juce::MemoryBlock ("\x01\x02\xff", 3)), nullptr);
    root.setProperty ("base64:x", "plain", nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "drive", nullptr);
    param.setProperty ("value", 30.0, nullptr);
    root.appendChild (param, nullptr);
    juce::ValueTree other ("Other");
    other.appendChild (juce::ValueTree ("Inner"), nullptr);
    root.appendChild (other, nullptr);

    // The param tree already sits inside root, so it also shows that a child can be written by
    // itself, without its parent.
    for (const auto& tree : { root, param, juce::ValueTree ("Empty") })
    {
        const auto xml = family::xmlOfTree (tree);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->toString(), frameworkXml (tree));
    }
    EXPECT_EQ (family::xmlOfTree (juce::ValueTree()), nullptr);
}

TEST (TreeXml, ReadsTheFirstOfEachAttributeAsTheFrameworkReadsIt)
{
    // Five attributes give three properties: the second "a" is dropped, and "base64:c" takes the
    // name "c" before the plain c="3" comes.
    const auto xml = juce::parseXML ("<A a=\"1\" b=\"&amp;&quot;\" a=\"2\" base64:c=\""
                                     + juce::MemoryBlock ("z", 1).toBase64Encoding()
                                     + "\" c=\"3\"><B k=\"x\" k=\"y\"/>text<C/></A>");
    ASSERT_NE (xml, nullptr);
    const auto tree = family::uniqueTreeFromXml (*xml);
    ASSERT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getProperty ("a").toString(), "1");
    EXPECT_EQ (tree.getProperty ("b").toString(), "&\"");
    ASSERT_TRUE (tree.getProperty ("c").isBinaryData());
    EXPECT_EQ (*tree.getProperty ("c").getBinaryData(), juce::MemoryBlock ("z", 1));
    // The loose "text" between B and C becomes no child, so C has index 1.
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getNumProperties(), 1);
    EXPECT_EQ (tree.getChild (0).getProperty ("k").toString(), "x");
    EXPECT_TRUE (tree.getChild (1).hasType ("C"));
}
