#pragma once

#include <juce_core/juce_core.h>

namespace vahost
{
/** va-render's exit codes: each kind of bad input has its own (the help text lists them). */
enum class ExitCode
{
    ok = 0,
    usage = 2,
    plugin = 3,
    inputAudio = 4,
    unknownParameter = 5,
    badValue = 6,
    output = 7,
    stateFile = 8,
    render = 9,
    stress = 10,
    unknownPreset = 11,
    presetFile = 12,
    presetForAnotherPlugin = 13
};

/** What a step of the program came to: success, or an exit code with one line that says why. */
struct Outcome
{
    ExitCode code = ExitCode::ok;
    juce::String message;

    bool failed() const noexcept { return code != ExitCode::ok; }

    static Outcome ok() { return {}; }
    static Outcome fail (ExitCode failureCode, const juce::String& why) { return { failureCode, why }; }
};
} // namespace vahost
