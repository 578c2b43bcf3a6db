/*
 * Checks how typed text becomes a parameter value, at two levels. A table pairs texts with the
 * number family::leadingNumber must find, or with none, and one loop runs through it. The second
 * test asks the parameter itself through its host interface, where answers are normalised from 0
 * to 1.
 */
#include "family/CheckedFloatParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

struct ReadCase
{
    const char* text;
    // Empty means no number; an infinity still counts as one, so 1e400 must read differently from
    // the word inf.
    std::optional<double> number;
};

// What a typed text reads as. Everything the framework's reader took as a finite
// number reads the same; what it took as NaN or infinity, or as 0 for want of a
// number, reads as nothing.
const ReadCase readCases[] = {
    { "12", 12.0 },
    { "12 dB", 12.0 },
    { "50%", 50.0 },
    { "+12 %", 12.0 },
    { "  -3.5", -3.5 },
    { "\t7\n", 7.0 },
    { ".5", 0.5 },
    { "-.25", -0.25 },
    { "5.", 5.0 },
    { "007", 7.0 },
    { "0", 0.0 },
    { "1,5", 1.0 },
    { "0x10", 0.0 },
    { "1e2", 100.0 },
    { "2.5E-1 dB", 0.25 },
    { "1e", 1.0 },
    { "1e+", 1.0 },
    { "3e-x", 3.0 },
    { "1e400", infinity },
    { "1e4520034367", infinity },
    { "-1e4520034367", -infinity },
    { "1e-4520034367", 0.0 },
    { "123456789012345678901234567890", 123456789012345678901234567890.0 },
    { "nan", std::nullopt },
    { "-nan", std::nullopt },
    { "NaN", std::nullopt },
    { "inf", std::nullopt },
    { "-inf", std::nullopt },
    { "Infinity", std::nullopt },
    { "", std::nullopt },
    { "   ", std::nullopt },
    { "loud", std::nullopt },
    { "-", std::nullopt },
    { ".", std::nullopt },
    { "+-5", std::nullopt },
    { "- 5", std::nullopt },
    { "e5", std::nullopt },
    { "\xe2\x88\x92" "5", std::nullopt }, // a typographic minus
};
} // namespace

TEST (CheckedFloatParameter, ReadsTheLeadingNumberAsTheFrameworkDidAndNothingElse)
{
    for (const auto& c : readCases)
    {
        SCOPED_TRACE (c.text);
        // The typographic minus is three bytes for one character, hence fromUTF8.
        const auto number = family::leadingNumber (juce::String::fromUTF8 (c.text));
        // A mismatch ends the whole test; past this line both sides are filled or both empty, so
        // one check guards both dereferences.
        ASSERT_EQ (number.has_value(), c.number.has_value());
        if (number.has_value())
        {
            // Exact equality also holds for infinities of the same sign, where a tolerance would
            // compare against NaN.
            EXPECT_EQ (*number, *c.number);
        }
    }
}

TEST (CheckedFloatParameter, TextThatIsNoNumberLeavesTheValueAndNumbersAreLimitedToTheRange)
{
    family::CheckedFloatParameter parameter (juce::ParameterID { "trim", 1 }, "Output",
                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
                                             juce::AudioParameterFloatAttributes().withLabel ("dB"));
    juce::AudioProcessorParameter& asHostSeesIt = parameter;
    // (-4.5 + 12) / 24 = 0.3125, away from both ends and from the default's 0.5, so a text wrongly
    // taken as 0 or infinity would show.
    asHostSeesIt.setValue (parameter.convertTo0to1 (-4.5f));
    const float current = asHostSeesIt.getValue();

    for (const auto* text : { "nan", "-nan", "inf", "-inf", "loud", "", "." })
        EXPECT_EQ (asHostSeesIt.getValueForText (text), current) << text;

    // Numbers, also beyond the range or beyond float, as before.
    EXPECT_FLOAT_EQ (asHostSeesIt.getValueForText ("6 dB"), parameter.convertTo0to1 (6.0f));
    EXPECT_EQ (asHostSeesIt.getValueForText ("40"), 1.0f);
    // Finite as a double but above the largest float, about 3.4e38.
    EXPECT_EQ (asHostSeesIt.getValueForText ("1e39"), 1.0f);
    EXPECT_EQ (asHostSeesIt.getValueForText ("1e4520034367"), 1.0f);
    EXPECT_EQ (asHostSeesIt.getValueForText ("-1e4520034367"), 0.0f);

    // The value shown is the framework's.
    EXPECT_EQ (asHostSeesIt.getText (parameter.convertTo0to1 (-4.5f), 1024), "-4.5");
    // A whole value keeps its one decimal.
    EXPECT_EQ (asHostSeesIt.getText (parameter.convertTo0to1 (12.0f), 1024), "12.0");
}
