#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    enum Kind { floating, choice, toggle } kind;
    float start, end, step, defaultValue;
    const char* label;
};

// The parameter table in host order.
const ExpectedParameter expectedParameters[] = {
    { "drive", "Drive", ExpectedParameter::floating, 0, 100, 1, 30, "%" },
    { "tone", "Tone", ExpectedParameter::floating, -100, 100, 1, 0, "%" },
    { "shape", "Type", ExpectedParameter::choice, 0, 2, 1, 0, "" },
    { "mix", "Mix", ExpectedParameter::floating, 0, 100, 1, 100, "%" },
    { "h2", "2nd Harmonic", ExpectedParameter::floating, -60, 0, 0.1f, -30, "dB" },
    { "h2on", "2nd Harmonic By Hand", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "h3", "3rd Harmonic", ExpectedParameter::floating, -60, 0, 0.1f, -30, "dB" },
    { "h3on", "3rd Harmonic By Hand", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "h4", "4th Harmonic", ExpectedParameter::floating, -60, 0, 0.1f, -30, "dB" },
    { "h4on", "4th Harmonic By Hand", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "h5", "5th Harmonic", ExpectedParameter::floating, -60, 0, 0.1f, -30, "dB" },
    { "h5on", "5th Harmonic By Hand", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "h6", "6th Harmonic", ExpectedParameter::floating, -60, 0, 0.1f, -30, "dB" },
    { "h6on", "6th Harmonic By Hand", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "trim", "Output", ExpectedParameter::floating, -12, 12, 0.1f, 0, "dB" },
    { "inGain", "Input Gain", ExpectedParameter::floating, -24, 24, 0.1f, 0, "dB" },
    { "gainMatch", "Gain Match", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "bypass", "Bypass", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "delta", "Delta", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
    { "live", "Live", ExpectedParameter::toggle, 0, 1, 1, 0, "" },
};
} // namespace

TEST (ParameterLayout, TwentyParametersInHostOrderWithTheirRangesDefaultsAndLabels)
{
    ArdoAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 20);

    for (int i = 0; i < 20; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getLabel(), expected.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.step);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue);

        switch (expected.kind)
        {
            case ExpectedParameter::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
            case ExpectedParameter::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
            case ExpectedParameter::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
        }
    }
}

TEST (ParameterLayout, FrameworkDefaultValueTexts)
{
    ArdoAudioProcessor processor;
    auto text = [&] (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        return p->getText (p->convertTo0to1 (value), 1024);
    };

    EXPECT_EQ (text ("drive", 30.0f), "30");
    EXPECT_EQ (text ("tone", -45.0f), "-45");
    EXPECT_EQ (text ("h2", -12.3f), "-12.3");
    EXPECT_EQ (text ("trim", 0.0f), "0.0");
    EXPECT_EQ (text ("shape", 0.0f), "Soft");
    EXPECT_EQ (text ("shape", 1.0f), "Warm");
    EXPECT_EQ (text ("shape", 2.0f), "Hard");
    EXPECT_EQ (text ("bypass", 0.0f), "Off");
    EXPECT_EQ (text ("bypass", 1.0f), "On");
    EXPECT_EQ (processor.apvts.getParameter ("shape")->getDefaultValue(), 0.0f);
}
