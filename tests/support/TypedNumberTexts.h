#pragma once

// Texts a user may type into a knob's box, or a host hand to the plug-in's string
// conversion, and what each must do to the five knobs' parameters: shared by the
// editor's text-box test and the test through the bundle's VST3 controller.

#include <algorithm>
#include <cmath>
#include <optional>

namespace testing_support
{
struct TypedText
{
    const char* text;
    std::optional<double> number; ///< nothing: not a number, the value stays as it was
};

inline const TypedText typedTexts[] = {
    { "nan", std::nullopt },
    { "-nan", std::nullopt },
    { "NaN", std::nullopt },
    { "inf", std::nullopt },
    { "-inf", std::nullopt },
    { "loud", std::nullopt },
    { "", std::nullopt },
    { "12 dB", 12.0 },
    { "50%", 50.0 },
    { "-3.5", -3.5 },
    { "+7", 7.0 },
    { "1e4520034367", 1.0e300 },   // far beyond the top of every range
    { "-1e4520034367", -1.0e300 }, // and below the bottom
};

struct Knob
{
    const char* id;
    const char* name; ///< the parameter's name, as hosts list it
    float start, end, step;
};

/** Drive, Tone and Mix in the editor; In and Out in the I/O strip. */
inline const Knob fiveKnobs[] = {
    { "drive", "Drive", 0.0f, 100.0f, 1.0f },
    { "tone", "Tone", -100.0f, 100.0f, 1.0f },
    { "mix", "Mix", 0.0f, 100.0f, 1.0f },
    { "inGain", "Input Gain", -24.0f, 24.0f, 0.1f },
    { "trim", "Output", -12.0f, 12.0f, 0.1f },
};

/** The value a knob holds after the text is typed over `before`: unchanged for text
    that is not a number; else the number snapped to the step (as the framework snaps
    it) and limited to the range. */
inline double valueAfterTyping (const Knob& knob, const TypedText& typed, double before)
{
    if (! typed.number.has_value())
        return before;
    const double limited = std::clamp (*typed.number, (double) knob.start - knob.step, (double) knob.end + knob.step);
    const double snapped = knob.start + knob.step * std::floor ((limited - knob.start) / knob.step + 0.5);
    return std::clamp (snapped, (double) knob.start, (double) knob.end);
}
} // namespace testing_support
