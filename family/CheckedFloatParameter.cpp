#include "family/CheckedFloatParameter.h"

#include <clocale>
#include <cstdlib>
#include <string>

namespace family
{
namespace
{
bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Appends the run of ASCII digits at p to out, moving p past it; returns how many. */
int takeDigits (juce::String::CharPointerType& p, std::string& out)
{
    int count = 0;
    for (; isAsciiDigit (*p); ++p, ++count)
        out += (char) *p;
    return count;
}
} // namespace

std::optional<double> leadingNumber (const juce::String& text)
{
    // The number is first copied out in the shape strtod reads, so that nothing it
    // would take beyond the framework's reader ("nan", "inf", "0x1p3") gets through.
    const auto trimmed = text.trimStart();
    auto p = trimmed.getCharPointer();
    std::string number;

    if (*p == '-' || *p == '+')
    {
        if (*p == '-')
            number += '-';
        ++p;
    }

    int digits = takeDigits (p, number);
    if (*p == '.')
    {
        number += '.';
        ++p;
        digits += takeDigits (p, number);
    }
    if (digits == 0)
        return std::nullopt;

    // An "e" without digits after it (and its sign) is not part of the number.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        std::string exponent = "e";
        if (*q == '-' || *q == '+')
        {
            exponent += (char) *q;
            ++q;
        }
        if (takeDigits (q, exponent) > 0)
            number += exponent;
    }

    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return cLocale != nullptr ? strtod_l (number.c_str(), nullptr, cLocale) : std::strtod (number.c_str(), nullptr);
}

float CheckedFloatParameter::getValueForText (const juce::String& text) const
{
    const auto number = leadingNumber (text);
    if (! number.has_value())
        return convertTo0to1 (get());

    // Limited in double precision first, so that a number beyond the float range (or
    // read as infinity) comes to the nearer end as it always has.
    const auto& limits = getNormalisableRange();
    return convertTo0to1 ((float) juce::jlimit ((double) limits.start, (double) limits.end, *number));
}
} // namespace family
