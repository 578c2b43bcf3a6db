#include "family/TreeXml.h"

#include <unordered_set>

namespace family
{
namespace
{
/** Writes an element with the first of each of its attributes and, the same way,
    its child elements (text is left out, as ValueTree::fromXml leaves it out). */
void writeFirstAttributes (const juce::XmlElement& element, juce::MemoryOutputStream& out)
{
    // The attributes as the framework reads them into a tree (a "base64:" attribute
    // becomes binary data under the rest of its name), here in an array: the
    // element's own list can only be walked from its start for every index.
    juce::NamedValueSet attributes;
    attributes.setFromXmlAttributes (element);

    // Names are pooled: one text, one address.
    std::unordered_set<const void*> written;
    written.reserve ((std::size_t) attributes.size());

    out << '<' << element.getTagName();
    for (const auto& attribute : attributes)
    {
        if (! written.insert (attribute.name.getCharPointer().getAddress()).second)
            continue;
        if (const auto* data = attribute.value.getBinaryData())
        {
            out << " base64:" << attribute.name.toString() << "=\"" << data->toBase64Encoding() << '"';
            continue;
        }
        // In a quoted value the parser takes every character as it stands but the
        // quote and '&'.
        out << ' ' << attribute.name.toString() << "=\""
            << attribute.value.toString().replace ("&", "&amp;").replace ("\"", "&quot;") << '"';
    }
    out << '>';
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            writeFirstAttributes (*child, out);
    out << "</" << element.getTagName() << '>';
}
} // namespace

juce::ValueTree uniqueTreeFromXml (const juce::XmlElement& xml)
{
    juce::MemoryOutputStream text;
    writeFirstAttributes (xml, text);
    const auto unique = juce::parseXML (text.toUTF8());
    return unique != nullptr ? juce::ValueTree::fromXml (*unique) : juce::ValueTree();
}
} // namespace family
