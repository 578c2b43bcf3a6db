#include "tools/render/NumberText.h"

#include <charconv>
#include <cmath>

namespace vahost
{
std::optional<double> parseNumber (const juce::String& text)
{
    auto utf8 = text.trim().toStdString();
    if (! utf8.empty() && utf8.front() == '+')
        utf8.erase (0, 1);
    if (utf8.empty())
        return std::nullopt;

    // from_chars takes no leading sign other than '-', no white space and no hexadecimal
    // without being asked; it still reads "inf" and "nan", which the finiteness check refuses.
    double value = 0.0;
    const auto* first = utf8.data();
    const auto* last = first + utf8.size();
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<int> parseInteger (const juce::String& text, int minimum, int maximum)
{
    const auto value = parseNumber (text);
    if (! value.has_value() || ! juce::exactlyEqual (*value, std::floor (*value)) || *value < minimum || *value > maximum)
        return std::nullopt;
    return (int) *value;
}

juce::String formatNumber (double value)
{
    auto text = juce::String (value, 6);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}
} // namespace vahost
