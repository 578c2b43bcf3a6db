#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace family
{
/** The number a typed text starts with, read as the framework's number reader reads
    it: after any white space, an optional sign, decimal digits with at most one
    decimal point (at least one digit), and an optional exponent ("e" or "E", an
    optional sign, digits); whatever follows is ignored, so "12 dB" reads as 12 and
    "50%" as 50. Read in the "C" locale whatever the host's locale, exactly (the
    exponent may have any number of digits: "1e4520034367" is a very large number,
    given as infinity). Nothing when the text does not start with a number: no
    "nan", "inf" or hexadecimal, no empty text. Allocates (a copy of the digits). */
std::optional<double> leadingNumber (const juce::String& text);

/** A juce::AudioParameterFloat whose text reader takes only numbers: text that does
    not start with a number leaves the parameter as it is (the reader gives its
    current value), and a number outside the range is limited to the range, as
    before. The text shown for a value is the framework's, unchanged.

    Every text a user types into a knob's box (through the slider attachment) and
    every string a host converts (the VST3 controller's getParamValueByString) goes
    through getValueForText, so "nan", "inf" or "1e4520034367" can no longer put a
    value that is not a finite number into the parameter. */
class CheckedFloatParameter : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

private:
    float getValueForText (const juce::String& text) const override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedFloatParameter)
};
} // namespace family
