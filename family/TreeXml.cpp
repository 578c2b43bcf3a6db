#include "family/TreeXml.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace family
{
namespace
{
/** In a quoted value the parser takes every character as it stands but the quote and '&'. */
juce::String quotedValue (const juce::String& value)
{
    return "\"" + value.replace ("&", "&amp;").replace ("\"", "&quot;") + "\"";
}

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
        out << ' ' << attribute.name.toString() << '=' << quotedValue (attribute.value.toString());
    }
    out << '>';
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            writeFirstAttributes (*child, out);
    out << "</" << element.getTagName() << '>';
}

/** Writes one node of a tree read from its binary form (ValueTree::writeToStream:
    type, property count, name and value of each, child count, children) as XML. */
void writeNodeAsXml (juce::InputStream& tree, juce::MemoryOutputStream& out)
{
    const auto type = tree.readString();
    std::vector<std::pair<juce::String, juce::String>> attributes;
    std::unordered_map<juce::String, std::size_t> placeOf;
    const int numProperties = tree.readCompressedInt();
    for (int i = 0; i < numProperties && ! tree.isExhausted(); ++i)
    {
        auto name = tree.readString();
        const auto value = juce::var::readFromStream (tree);
        const auto* data = value.getBinaryData();
        if (data != nullptr)
            name = "base64:" + name;
        auto text = data != nullptr ? data->toBase64Encoding() : value.toString();
        const auto [place, added] = placeOf.emplace (name, attributes.size());
        if (added)
            attributes.emplace_back (std::move (name), std::move (text));
        else
            attributes[place->second].second = std::move (text);
    }

    out << '<' << type;
    for (const auto& [name, text] : attributes)
        out << ' ' << name << '=' << quotedValue (text);
    out << '>';
    const int numChildren = tree.readCompressedInt();
    for (int i = 0; i < numChildren && ! tree.isExhausted(); ++i)
        writeNodeAsXml (tree, out);
    out << "</" << type << '>';
}
} // namespace

juce::ValueTree uniqueTreeFromXml (const juce::XmlElement& xml)
{
    juce::MemoryOutputStream text;
    writeFirstAttributes (xml, text);
    const auto unique = juce::parseXML (text.toUTF8());
    return unique != nullptr ? juce::ValueTree::fromXml (*unique) : juce::ValueTree();
}

std::unique_ptr<juce::XmlElement> xmlOfTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return nullptr;
    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);
    juce::MemoryInputStream in (binary.getData(), binary.getDataSize(), false);
    juce::MemoryOutputStream text;
    writeNodeAsXml (in, text);
    // A name the parser does not take (no tree read from XML has one) goes the
    // framework's own way.
    if (auto xml = juce::parseXML (text.toUTF8()))
        return xml;
    return tree.createXml();
}
} // namespace family
