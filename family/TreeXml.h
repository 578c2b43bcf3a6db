#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace family
{
/** The value tree of an XML element, as juce::ValueTree::fromXml makes it, except
    that each element's properties are taken once each, the first of every name as
    given. (The framework keeps every repeat of an attribute in the tree; reading
    finds the first, and writing keeps one place with the last one's value, so a
    save would change what was loaded.)

    The time is linear in the size of the XML. The framework can drop a property
    only by name and adds one only after searching all the others, which takes time
    quadratic in the number of properties of an element; so the first-given
    attributes are written out as XML text once and that is parsed again.
    The recursion is as deep as the XML: give it only XML whose nesting is limited
    (xmlSafeToParse). */
juce::ValueTree uniqueTreeFromXml (const juce::XmlElement& xml);

/** The XML of a value tree, as juce::ValueTree::createXml makes it (a binary
    property becomes a "base64:" attribute; should two properties give one attribute
    name, it stands where the first was, with the last one's value), in time linear
    in the size of the tree. The framework adds every attribute only after searching
    all the element's others, which takes time quadratic in their number; here the
    tree is written out in the framework's own binary form, whose properties can be
    read in order, as XML text, and that is parsed. Nullptr for an invalid tree. */
std::unique_ptr<juce::XmlElement> xmlOfTree (const juce::ValueTree& tree);
} // namespace family
