#include "tools/lv2ttl/Lv2Turtle.h"

namespace lv2ttl
{
namespace
{
// The name characters of the Turtle grammar (PN_CHARS_BASE and PN_CHARS), which the wrapper
// keeps in a local name.
bool isNameStartChar (juce::juce_wchar c)
{
    return ('A' <= c && c <= 'Z') || c == '_' || ('a' <= c && c <= 'z') || (0x000c0 <= c && c <= 0x000d6)
           || (0x000d8 <= c && c <= 0x000f6) || (0x000f8 <= c && c <= 0x000ff) || (0x00370 <= c && c <= 0x0037d)
           || (0x0037f <= c && c <= 0x01fff) || (0x0200c <= c && c <= 0x0200d) || (0x02070 <= c && c <= 0x0218f)
           || (0x02c00 <= c && c <= 0x02fef) || (0x03001 <= c && c <= 0x0d7ff) || (0x0f900 <= c && c <= 0x0fdcf)
           || (0x0fdf0 <= c && c <= 0x0fffd) || (0x10000 <= c && c <= 0xeffff);
}

bool isNameChar (juce::juce_wchar c)
{
    return isNameStartChar (c) || c == '-' || ('0' <= c && c <= '9') || c == 0x000b7 || (0x00300 <= c && c <= 0x0036f)
           || (0x0203f <= c && c <= 0x02040);
}
} // namespace

juce::String parameterLocalName (const juce::String& parameterId)
{
    const auto escaped = juce::URL::addEscapeChars (parameterId, true);
    juce::String name;
    for (auto p = escaped.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        name += (name.isEmpty() ? isNameStartChar (c) : isNameChar (c)) ? c : (juce::juce_wchar) '_';
    }
    return name;
}

juce::String turtleString (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        switch (c)
        {
            case '\\': out << "\\\\"; break;
            case '"': out << "\\\""; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4).toUpperCase();
                else
                    out += c;
        }
    }
    return out;
}

juce::String printfLiteral (const juce::String& text)
{
    return text.replace ("%", "%%");
}

juce::String unitFor (const juce::String& label)
{
    struct KnownUnit
    {
        const char* label;
        const char* unit;
    };
    static const KnownUnit known[] = {
        { "%", "units:pc" }, { "dB", "units:db" }, { "Hz", "units:hz" }, { "kHz", "units:khz" },
        { "ms", "units:ms" }, { "s", "units:s" },
    };

    const auto trimmed = label.trim();
    if (trimmed.isEmpty())
        return {};
    for (const auto& k : known)
        if (trimmed == k.label)
            return k.unit;

    const auto quoted = turtleString (trimmed);
    return "[ a units:Unit ; rdfs:label \"" + quoted + "\" ; units:symbol \"" + quoted + "\" ; units:render \"%f "
           + turtleString (printfLiteral (trimmed)) + "\" ]";
}

juce::String unitsTurtle (const std::vector<ParameterUnit>& parameters, const juce::String& pluginUri)
{
    juce::String text;
    text << "# The parameters' units, written after every link by va-lv2-ttl; dsp.ttl describes the rest.\n"
         << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
         << "@prefix plug:  <" << pluginUri << ":> .\n\n";

    for (const auto& parameter : parameters)
        if (const auto unit = unitFor (parameter.label); unit.isNotEmpty())
            text << "plug:" << parameterLocalName (parameter.id) << "\n\tunits:unit " << unit << " .\n\n";
    return text;
}
} // namespace lv2ttl
