// The factory bank: its data file, how a preset reaches the processor, what every preset does
// to the loudness, and what switching presets does while audio plays.
#include "plugin/PluginProcessor.h"
#include "support/PresetMaterial.h"
#include "tools/presets/PresetParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testing_support;

namespace
{
float rawValue (ArdoAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (FactoryBank, EveryPresetFitsTheProcessorAndLeavesBypassAndDeltaOff)
{
    const auto& bank = sourceBank();
    ASSERT_GE (bank.presets.size(), 12u) << "the bank does not parse or is too small";

    for (const auto& preset : bank.presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_FALSE (preset.use.isEmpty());

        ArdoAudioProcessor processor;
        juce::String error;
        ASSERT_TRUE (vapresets::applyPreset (processor, preset, error)) << error;

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (ranged, nullptr);
            const auto id = ranged->getParameterID();
            const auto* named = preset.find (id);
            const auto expected = named != nullptr ? *vapresets::plainValueOf (*ranged, named->text)
                                                   : ranged->convertFrom0to1 (ranged->getDefaultValue());
            EXPECT_FLOAT_EQ (rawValue (processor, id), expected) << id;
        }
        EXPECT_EQ (rawValue (processor, "bypass"), 0.0f);
        EXPECT_EQ (rawValue (processor, "delta"), 0.0f);
    }
}

TEST (FactoryBank, BrokenTextIsRefusedWithItsLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        { "drive = 10\n", "line 1: a value before the first [Name]" },
        { "[A]\nuse = x\n[a]\nuse = y\n", "line 3: \"a\" is named twice" },
        { "[A/B]\nuse = x\n", "line 1: \"A/B\": a name holds only letters, digits, spaces and hyphens" },
        { "[Caf\xc3\xa9]\nuse = x\n", "line 1: \"Caf\xc3\xa9\": a name holds only letters, digits, spaces and hyphens" },
        { "[A]\ndrive = 10\n[B]\nuse = y\n", "line 3: the preset before, \"A\", has no use" },
        { "[A]\nuse = x\ndrive = 10\ndrive = 20\n", "line 4: \"A\" names drive twice" },
        { "[A]\nuse = x\ndrive 10\n", "line 3: expected ID = value, not \"drive 10\"" },
        { "[A\nuse = x\n", "line 1: a preset's name is written [Name]" },
        { "[A]\nuse = x\n\n[B]\ndrive = 3\n", "line 4: the last preset, \"B\", has no use" },
        { "# nothing\n", "no presets" },
    };
    for (const auto& c : cases)
    {
        vapresets::Bank bank;
        juce::String error;
        EXPECT_FALSE (vapresets::parseBank (juce::String::fromUTF8 (c.text), bank, error)) << c.text;
        EXPECT_EQ (error, juce::String::fromUTF8 (c.error)) << c.text;
    }
}

TEST (FactoryBank, ValuesTheParameterCannotTakeAreRefusedAndNothingChanges)
{
    struct Case
    {
        const char* id;
        const char* text;
    };
    const Case cases[] = {
        { "drive", "101" },   { "drive", "-1" },   { "drive", "50%" },     { "drive", "1e1" },  { "drive", "5.5" },
        { "h2", "-12.05" },   { "h2", "--12" },    { "shape", "warm" },    { "shape", "3" },    { "gainMatch", "yes" },
        { "live", "1" },      { "trim", "12.1" },  { "colour", "10" },
    };
    for (const auto& c : cases)
    {
        vapresets::Preset preset { "Broken", "for the test", { { "tone", "50" }, { c.id, c.text } } };
        ArdoAudioProcessor processor;
        juce::String error;
        EXPECT_FALSE (vapresets::applyPreset (processor, preset, error)) << c.id << " = " << c.text;
        EXPECT_TRUE (error.contains (c.id)) << error;
        EXPECT_EQ (rawValue (processor, "tone"), 0.0f) << "a refused preset changed the tone";
    }

    // The forms the bank does use are taken.
    vapresets::Preset good { "Good", "for the test", { { "drive", "100" }, { "h2", "-12.1" }, { "shape", "Hard" },
                                                       { "trim", "-0.5" }, { "live", "on" }, { "tone", "+5" } } };
    ArdoAudioProcessor processor;
    juce::String error;
    ASSERT_TRUE (vapresets::applyPreset (processor, good, error)) << error;
    EXPECT_EQ (rawValue (processor, "drive"), 100.0f);
    EXPECT_NEAR (rawValue (processor, "h2"), -12.1f, 1.0e-5f);
    EXPECT_EQ (rawValue (processor, "shape"), 2.0f);
    EXPECT_NEAR (rawValue (processor, "trim"), -0.5f, 1.0e-5f);
    EXPECT_EQ (rawValue (processor, "live"), 1.0f);
    EXPECT_EQ (rawValue (processor, "tone"), 5.0f);
}

// Every preset, on each kind of material at -18 dBFS RMS, gives an output whose K-weighted
// loudness is within 1 dB of the input's: measured over the second half of 12 s, when the gain
// match (1 s power smoothing, 0.25 s correction) has long settled.
TEST (FactoryPresetLoudness, EveryPresetKeepsTheLoudnessWithinOneDecibel)
{
    const auto& bank = sourceBank();
    ASSERT_FALSE (bank.presets.empty());

    constexpr double seconds = 12.0;
    const int from = (int) (6.0 * materialRate), to = (int) (seconds * materialRate);
    for (const auto& material : materials())
    {
        const auto input = material.make (seconds);
        const auto inputLoudness = kWeightedLoudness (input, from, to);
        for (const auto& preset : bank.presets)
        {
            juce::String error;
            const auto output = renderWithPreset (preset, input, error);
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples()) << error;
            const auto change = kWeightedLoudness (output, from, to) - inputLoudness;
            EXPECT_LE (std::abs (change), 1.0) << preset.name << " on the " << material.name << ": " << change << " dB";
        }
    }
}

// A host that loads a preset while audio plays hands the processor the preset's state between
// two blocks. The parameters then move as if the user had turned every control at once: the
// output steps no more than when the same values are set through the parameters, whose changes
// glide over 30 ms in the engine.
TEST (PresetSwitch, LoadingAPresetMidStreamStepsNoMoreThanTheParametersOwnGlides)
{
    const auto& bank = sourceBank();
    const std::pair<const char*, const char*> switches[] = {
        { "Mix Bus Glue", "Hard Fuzz" },          { "Hard Fuzz", "Even Harmonics Only" },
        { "Parallel Drum Grit", "Odd Harmonics Only" }, { "Console Colour", "Dark Lo-Fi" },
        { "Tape Warmth", "Vocal Air" },           { "Synth Bite", "Bass On Small Speakers" },
        { "Vocal Air", "Live Guitar Edge" }, // into Live mode: the engine leaves its oversampler mid-stream
    };

    constexpr int blockSize = 256;
    const auto input = sustainedChord (1.5);
    const int switchBlock = (int) (0.75 * materialRate) / blockSize;

    // The largest step from one output sample to the next, over the 100 ms after the switch.
    const auto largestStepAfterSwitch = [&] (const vapresets::Preset& first, const std::function<void (ArdoAudioProcessor&)>& change)
    {
        ArdoAudioProcessor processor;
        juce::String error;
        EXPECT_TRUE (vapresets::applyPreset (processor, first, error)) << error;
        processor.prepareToPlay (materialRate, blockSize);

        juce::AudioBuffer<float> work (input);
        juce::MidiBuffer midi;
        float largest = 0.0f;
        float last[2] = {};
        const int end = switchBlock * blockSize + (int) (0.1 * materialRate);
        for (int block = 0; block * blockSize + blockSize <= work.getNumSamples(); ++block)
        {
            if (block == switchBlock)
                change (processor);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
            processor.processBlock (view, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto n = block * blockSize + i;
                    const auto y = view.getSample (c, i);
                    if (n >= switchBlock * blockSize && n < end)
                        largest = std::max (largest, std::abs (y - last[c]));
                    last[c] = y;
                }
        }
        return largest;
    };

    for (const auto& [fromName, toName] : switches)
    {
        const auto* from = bank.find (fromName);
        const auto* to = bank.find (toName);
        ASSERT_TRUE (from != nullptr && to != nullptr) << fromName << ", " << toName;

        // The state a host loads: what the processor writes with the second preset's values.
        juce::MemoryBlock state;
        {
            ArdoAudioProcessor source;
            juce::String error;
            ASSERT_TRUE (vapresets::applyPreset (source, *to, error)) << error;
            source.getStateInformation (state);
        }

        const auto byState = largestStepAfterSwitch (*from, [&state] (ArdoAudioProcessor& p)
                                                     { p.setStateInformation (state.getData(), (int) state.getSize()); });
        const auto byParameters = largestStepAfterSwitch (*from, [to] (ArdoAudioProcessor& p)
                                                          {
                                                              juce::String error;
                                                              vapresets::applyPreset (p, *to, error);
                                                          });
        // Both routes set the same parameter values before the same block; the bound leaves room
        // only for the rounding of a value that went through the state's text.
        EXPECT_LE (byState, byParameters * 1.01f + 1.0e-6f) << fromName << " to " << toName;
    }
}
