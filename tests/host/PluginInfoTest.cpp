// The built bundle as a VST3 host sees it: va-render loads it through JUCE's VST3 hosting and
// reports what the plug-in told it over the VST3 interface.
#include "HostProcess.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* range;
    const char* defaultText;
};

// The twenty parameters in the order hosts list them, with the value texts JUCE's defaults give
// (no decimals for a step of 1, one decimal for a step of 0.1, "On"/"Off", the choice names).
const ExpectedParameter expectedParameters[] = {
    { "drive", "Drive", "0 to 100 %", "30 %" },
    { "tone", "Tone", "-100 to 100 %", "0 %" },
    { "shape", "Type", "Soft, Warm, Hard", "Soft" },
    { "mix", "Mix", "0 to 100 %", "100 %" },
    { "h2", "2nd Harmonic", "-60.0 to 0.0 dB", "-30.0 dB" },
    { "h2on", "2nd Harmonic By Hand", "Off, On", "Off" },
    { "h3", "3rd Harmonic", "-60.0 to 0.0 dB", "-30.0 dB" },
    { "h3on", "3rd Harmonic By Hand", "Off, On", "Off" },
    { "h4", "4th Harmonic", "-60.0 to 0.0 dB", "-30.0 dB" },
    { "h4on", "4th Harmonic By Hand", "Off, On", "Off" },
    { "h5", "5th Harmonic", "-60.0 to 0.0 dB", "-30.0 dB" },
    { "h5on", "5th Harmonic By Hand", "Off, On", "Off" },
    { "h6", "6th Harmonic", "-60.0 to 0.0 dB", "-30.0 dB" },
    { "h6on", "6th Harmonic By Hand", "Off, On", "Off" },
    { "trim", "Output", "-12.0 to 12.0 dB", "0.0 dB" },
    { "inGain", "Input Gain", "-24.0 to 24.0 dB", "0.0 dB" },
    { "gainMatch", "Gain Match", "Off, On", "Off" },
    { "bypass", "Bypass", "Off, On", "Off" },
    { "delta", "Delta", "Off, On", "Off" },
    { "live", "Live", "Off, On", "Off" },
};

class PluginInfoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto run = runForOutput ({ "--info" });
        exitCode = run.exitCode;
        report = parseInfo (run.out);
    }

    static inline int exitCode = -1;
    static inline InfoReport report;
};
} // namespace

TEST_F (PluginInfoTest, BinariesWereBuilt)
{
    EXPECT_TRUE (renderTool().existsAsFile()) << renderTool().getFullPathName();
    EXPECT_TRUE (builtBundle().isDirectory()) << builtBundle().getFullPathName();
    EXPECT_EQ (builtBundle().getFileName(), "VA Saturator.vst3");
}

TEST_F (PluginInfoTest, ReportsTheIdentity)
{
    ASSERT_EQ (exitCode, 0);
    EXPECT_EQ (report.fields["Name"], "VA Saturator");
    EXPECT_EQ (report.fields["Vendor"], "Veltro Audio");
    EXPECT_EQ (report.fields["Version"], "1.8.5");
    EXPECT_EQ (report.fields["Category"], "Fx");
    EXPECT_EQ (report.fields["Format"], "VST3");
    EXPECT_EQ (juce::File (report.fields["Bundle"]), builtBundle());
}

TEST_F (PluginInfoTest, AcceptsMonoAndStereoLayoutsOnly)
{
    // Probed over mono, stereo, LCR, quad, 5.0, 5.1 and 7.1 on each side. (Switching a bus off
    // is not a layout a VST3 plug-in can refuse: the wrapper accepts any bus activation.)
    EXPECT_EQ (report.fields["Layouts"], "mono/mono, stereo/stereo");
}

TEST_F (PluginInfoTest, OffersTheBypassParameterAsTheHostBypass)
{
    EXPECT_EQ (report.fields["Bypass"], "bypass (Bypass)");
}

TEST_F (PluginInfoTest, ListsTwentyParametersWithIdsNamesRangesAndDefaults)
{
    EXPECT_EQ (report.fields["Parameters"], "20");
    ASSERT_EQ (report.rows.size(), std::size (expectedParameters));

    for (size_t i = 0; i < report.rows.size(); ++i)
    {
        const auto& row = report.rows[i];
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        ASSERT_EQ (row.size(), 6) << row.joinIntoString (" | ");
        EXPECT_EQ (row[0], expected.id);
        EXPECT_EQ (row[2], expected.name);
        EXPECT_EQ (row[3], expected.range);
        EXPECT_EQ (row[4], expected.defaultText);
        EXPECT_EQ (row[5], expected.defaultText) << "a fresh instance holds its defaults";
    }
}

TEST_F (PluginInfoTest, Vst3ParameterNumbersAreJuceHashesOfTheIds)
{
    // With JUCE_VST3_CAN_REPLACE_VST2=0 the wrapper numbers a parameter by the 31-bit hash of its
    // string ID (juce::String::hashCode with the top bit cleared), which is what --set relies on.
    for (const auto& row : report.rows)
    {
        const auto expectedNumber = (juce::uint32) row[0].hashCode() & 0x7fffffffu;
        EXPECT_EQ (row[1], juce::String (expectedNumber)) << row[0];
    }
}

TEST_F (PluginInfoTest, SetValuesShowInTheirOwnUnits)
{
    const auto run = runForOutput ({ "--set", "drive=60", "--set", "shape=warm", "--set", "live=on",
                                     "--set", "trim=-3.5 dB", "--set", "tone=-100", "--set", "h4=-12.34",
                                     "--info" });
    ASSERT_EQ (run.exitCode, 0);
    const auto info = parseInfo (run.out);
    EXPECT_EQ (info.row ("drive")[5], "60 %");
    EXPECT_EQ (info.row ("shape")[5], "Warm");
    EXPECT_EQ (info.row ("live")[5], "On");
    EXPECT_EQ (info.row ("trim")[5], "-3.5 dB");
    EXPECT_EQ (info.row ("tone")[5], "-100 %");
    EXPECT_EQ (info.row ("h4")[5], "-12.3 dB") << "snapped to the 0.1 dB step";
    EXPECT_EQ (info.row ("mix")[5], "100 %") << "untouched parameters keep their defaults";
    EXPECT_EQ (info.fields.at ("Latency"), "0 samples at 48000 Hz") << "live mode reports no latency";
}
