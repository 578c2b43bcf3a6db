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
} // namespace family
