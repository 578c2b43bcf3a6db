#pragma once

#include <juce_core/juce_core.h>

namespace family
{
/** The deepest element nesting a text may reach before the framework's XML parser
    is given it. Our own files nest two or three levels; the limit leaves room for
    other products' XML values and keeps the parser's recursion (one set of stack
    frames per level) far from any thread's stack limit. */
constexpr int maxXmlDepth = 64;

/** Whether the framework's XML parser (juce::parseXML, juce::XmlDocument) may be
    given this text. Refused are a document type declaration, whose entities the
    parser expands without limit (an entity that refers to itself recurses until
    the stack overflows); a processing instruction inside an element, on which the
    parser loops forever when text follows it; and elements that may nest deeper
    than maxDepth.

    The text is read as the parser would read it, up to its first zero. Where it is
    well-formed the nesting is counted exactly; from the first thing that is not
    (an unknown entity, a broken tag), every '<' left is counted as a further level,
    since the parser carries on after some errors and each level takes one '<'
    (and any processing instruction left is refused).
    Nothing the framework's writers produce is refused. */
bool xmlSafeToParse (const juce::String& text, int maxDepth = maxXmlDepth) noexcept;

/** Whether the bytes, up to numBytes or a zero between characters, are valid UTF-8
    (no stray or missing continuation bytes, no overlong forms, no surrogates,
    nothing above U+10FFFF). The framework's strings and XML parser assume valid
    UTF-8: its decoder steps over as many bytes as a lead byte announces, past the
    end of the text when they are missing. */
bool isValidUtf8 (const char* bytes, std::size_t numBytes) noexcept;

/** The same for the raw bytes of an XML file, as juce::XmlDocument reads a file:
    a UTF-8 byte order mark is skipped; text in UTF-16 or not valid UTF-8 (isValidUtf8)
    is refused. */
bool xmlFileSafeToParse (const void* data, std::size_t numBytes, int maxDepth = maxXmlDepth);
} // namespace family
