#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vahost
{
/** The whole text read as a finite decimal number ("60", "-12.5", "+3", "1e3"), or nothing
    when it is anything else: empty, hexadecimal, "inf", "nan", or a number followed by more. */
std::optional<double> parseNumber (const juce::String& text);

/** The whole text read as a decimal integer within [minimum, maximum], or nothing. */
std::optional<int> parseInteger (const juce::String& text, int minimum, int maximum);

/** A number written with up to six significant decimals and no trailing zeros ("48000", "0.5"). */
juce::String formatNumber (double value);
} // namespace vahost
