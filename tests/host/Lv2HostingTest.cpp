// The LV2 bundle run by an LV2 host: va-render's LV2 hosting (JUCE's, built on lilv) loads it from
// its folder, sets parameters with patch:Set messages, bypasses it through its lv2:enabled port,
// reads its latency port and saves and restores its state through the LV2 state interface. What
// comes out is compared with the VST3 bundle, which runs the same processor.
#include "HostProcess.h"
#include "Lv2Bundle.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace host_testing;

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = 61;          // oversampled, at 48 kHz
constexpr int bypassFade = 384;      // the bypass crossfade: 8 ms at 48 kHz

/** Renders the generated noise through a bundle in blocks of 512, latency compensated. */
juce::AudioBuffer<float> render (const ScratchFolder& scratch, const juce::File& bundle, const juce::StringArray& settings,
                                 int channels = 2, const char* seconds = "0.5")
{
    const auto output = scratch.file (bundle.getFileNameWithoutExtension() + "-" + juce::String (channels) + ".wav");
    juce::StringArray arguments { "--plugin", bundle.getFullPathName(), "--signal", "noise", "--level", "-6",
                                  "--length", seconds, "--channels", juce::String (channels), "--compensate",
                                  "--out", output.getFullPathName() };
    for (const auto& setting : settings)
        arguments.addArray ({ "--set", setting });
    const auto run = runForErrors (arguments);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    return readWav (output);
}

struct SettingsCase
{
    const char* what;
    juce::StringArray settings;
};

const SettingsCase settingsCases[] = {
    { "defaults", {} },
    { "curve and tone", { "drive=80", "shape=Warm", "tone=40", "mix=70" } },
    { "hand-set harmonics", { "drive=45", "h2on=on", "h2=-18", "h3on=on", "h3=-40.5", "shape=Hard" } },
    { "live", { "live=on", "drive=90", "tone=-60" } },
    { "gain match", { "gainMatch=on", "drive=65" } },
    { "delta", { "delta=on", "drive=75" } },
};

/** The --info report of the LV2 bundle after the given arguments. */
InfoReport lv2Info (const juce::StringArray& arguments)
{
    auto all = juce::StringArray { "--plugin", builtLv2Bundle().getFullPathName() };
    all.addArray (arguments);
    all.add ("--info");
    const auto run = runForOutput (all);
    EXPECT_EQ (run.exitCode, 0);
    return parseInfo (run.out);
}
} // namespace

TEST (Lv2Hosting, RendersMatchTheVst3SampleForSample)
{
    // The same processor code, prepared the same way and fed the same blocks: the two formats
    // must give the same samples, whatever is set (the LV2 receives the values as patch:Set
    // messages, the VST3 through its controller).
    ScratchFolder scratch;
    for (const auto& c : settingsCases)
    {
        SCOPED_TRACE (c.what);
        const auto vst3 = render (scratch, builtBundle(), c.settings);
        const auto lv2 = render (scratch, builtLv2Bundle(), c.settings);
        ASSERT_EQ (vst3.getNumSamples(), 24000);
        EXPECT_EQ (largestDifference (vst3, lv2), 0.0f);
    }

    // The settings reach the plug-in: a set render differs from the defaults.
    EXPECT_GT (largestDifference (render (scratch, builtLv2Bundle(), {}),
                                  render (scratch, builtLv2Bundle(), settingsCases[1].settings)),
               0.1f);
}

TEST (Lv2Hosting, ABundleInstalledPerUserLoadsQuietly)
{
    // As the main job installs it: in ~/.lv2 (HOME is the tests' temporary folder), a folder the
    // host scans by itself before it loads the bundle it was given.
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                               .getChildFile (".lv2").getChildFile (builtLv2Bundle().getFileName());
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    ASSERT_TRUE (builtLv2Bundle().copyDirectoryTo (installed));

    ScratchFolder scratch;
    const auto settings = settingsCases[1].settings;
    EXPECT_EQ (largestDifference (render (scratch, installed, settings), render (scratch, builtBundle(), settings)), 0.0f);
    EXPECT_TRUE (installed.getParentDirectory().deleteRecursively());
}

TEST (Lv2Hosting, SetGainsGlideInOverTheFirstBlock)
{
    // The I/O stage starts from the input and output gains it finds at preparation and glides to
    // a new value over one block. The framework's LV2 wrapper prepares the plug-in when the host
    // makes the instance, before the host hands it the settings, so set gains glide in from 0 dB
    // over the first block where the VST3, prepared with them, starts there. Afterwards the output
    // gain agrees at once; the input gain's first block also reaches the engine's slow level
    // match, whose memory of it fades (measured with these settings, against the output's RMS:
    // -15 dB after 10 ms, -34 dB after 100 ms, -58 dB after 1 s, -70 dB after 1.5 s).
    ScratchFolder scratch;
    const int firstBlock = 512 - latency;

    const juce::StringArray trim { "trim=-3.2", "drive=65" };
    const auto vst3Trim = render (scratch, builtBundle(), trim);
    const auto lv2Trim = render (scratch, builtLv2Bundle(), trim);
    EXPECT_GT (largestDifference (vst3Trim, lv2Trim), 0.01f) << "the glide is there";
    EXPECT_EQ (largestDifference (vst3Trim, lv2Trim, firstBlock), 0.0f);

    // From 1.5 s on the difference stays below 0.001, 57 dB under the output's RMS of about 0.69
    // (measured 0.00022).
    const juce::StringArray input { "inGain=7.5", "drive=65" };
    const auto vst3Input = render (scratch, builtBundle(), input, 2, "2");
    const auto lv2Input = render (scratch, builtLv2Bundle(), input, 2, "2");
    EXPECT_LT (largestDifference (vst3Input, lv2Input, 72000), 1.0e-3f);
}

TEST (Lv2Hosting, AMonoTrackOnBothInputsSoundsAsTheMonoLayout)
{
    // LV2 fixes the ports: the bundle has the stereo pair only, and hosts put a mono track on both
    // inputs. Each channel then runs as the VST3 does in its mono layout.
    ScratchFolder scratch;
    for (const auto& settings : { juce::StringArray(), juce::StringArray { "drive=70", "gainMatch=on", "shape=Warm" } })
    {
        SCOPED_TRACE (settings.joinIntoString (" "));
        const auto mono = render (scratch, builtBundle(), settings, 1);
        const auto lv2 = render (scratch, builtLv2Bundle(), settings, 2);
        ASSERT_EQ (mono.getNumChannels(), 1);
        ASSERT_EQ (lv2.getNumChannels(), 2);
        for (int channel = 0; channel < 2; ++channel)
        {
            juce::AudioBuffer<float> one (1, lv2.getNumSamples());
            one.copyFrom (0, 0, lv2, channel, 0, lv2.getNumSamples());
            EXPECT_EQ (largestDifference (mono, one), 0.0f) << "channel " << channel;
        }
    }

    const auto run = runForErrors ({ "--plugin", builtLv2Bundle().getFullPathName(), "--signal", "sine", "--channels", "1",
                                     "--out", scratch.file ("mono.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 9) << "the LV2 has no mono ports";
}

TEST (Lv2Hosting, ReportsTheBypassAndLatencyToTheHost)
{
    const auto info = lv2Info ({});
    EXPECT_EQ (info.fields.at ("Format"), "LV2");
    EXPECT_EQ (info.fields.at ("Name"), "VA Saturator");
    EXPECT_EQ (info.fields.at ("Layouts"), "stereo/stereo");
    EXPECT_EQ (info.fields.at ("Latency"), "61 samples at 48000 Hz");
    EXPECT_EQ (info.fields.at ("Bypass"), "sym:enabled (Bypass)") << "the host bypass is the lv2:enabled port";
    EXPECT_EQ (info.fields.at ("Parameters"), "21") << "the twenty and the host bypass";

    EXPECT_EQ (lv2Info ({ "--set", "live=on" }).fields.at ("Latency"), "0 samples at 48000 Hz");
}

TEST (Lv2Hosting, TheHostBypassFadesToTheAlignedInput)
{
    // Bypassed through the lv2:enabled port the plug-in crossfades to its input, delayed by its
    // latency, exactly as the VST3's bypass parameter does. The host sets the port after the
    // plug-in was prepared, so the LV2 starts with the 8 ms crossfade that the VST3, prepared
    // bypassed, skips; from the end of the fade on (less the compensated latency) they agree.
    ScratchFolder scratch;
    const auto vst3 = render (scratch, builtBundle(), { "bypass=on", "drive=100" });
    const auto lv2 = render (scratch, builtLv2Bundle(), { "sym:enabled=on", "drive=100" });
    const auto processed = render (scratch, builtLv2Bundle(), { "drive=100" });
    EXPECT_EQ (largestDifference (vst3, lv2, bypassFade - latency), 0.0f);
    EXPECT_GT (largestDifference (lv2, processed, bypassFade), 0.1f) << "bypassed output differs from processed";

    // Bypassed means the input itself, aligned: the generator's noise, as a mix of 0 gives once
    // the mix has glided there from fully wet (30 ms after preparation).
    const auto dry = render (scratch, builtLv2Bundle(), { "mix=0" });
    EXPECT_EQ (largestDifference (lv2, dry, 1440), 0.0f);
}

TEST (Lv2Hosting, AStateSavedByTheHostRestoresTheSameValues)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.file ("saved.lv2state");
    const juce::StringArray settings { "--set", "drive=55", "--set", "shape=Hard", "--set", "h3on=on", "--set", "h3=-20.5",
                                       "--set", "trim=-4", "--set", "live=on", "--set", "mix=35" };

    auto saveArguments = juce::StringArray { "--plugin", builtLv2Bundle().getFullPathName(), "--save-state",
                                             stateFile.getFullPathName() };
    saveArguments.addArray (settings);
    ASSERT_EQ (runForOutput (saveArguments).exitCode, 0);

    const auto asSet = lv2Info (settings);
    const auto restored = lv2Info ({ "--load-state", stateFile.getFullPathName() });
    ASSERT_EQ (restored.rows.size(), 21u);
    for (const auto& row : asSet.rows)
        EXPECT_EQ (restored.row (row[0])[5], row[5]) << row[0];
    EXPECT_EQ (restored.row ("drive")[5], "55");
    EXPECT_EQ (restored.row ("shape")[5], "Hard");
    EXPECT_EQ (restored.row ("h3")[5], "-20.5");
    EXPECT_EQ (restored.row ("live")[5], "On");
    EXPECT_EQ (restored.row ("tone")[5], "0") << "not set: the default";
    EXPECT_EQ (restored.fields.at ("Latency"), "0 samples at 48000 Hz") << "restored live mode reports no latency";

    // The LV2 state carries the plug-in's own chunk, as the VST3 state does: the framework's
    // base64 text of the "VC2!" chunk around the parameter tree.
    const auto text = stateFile.loadFileAsString();
    const auto encoded = text.fromFirstOccurrenceOf (juce::String (lv2PluginUri) + ":StateString> \"", false, false)
                             .upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock chunk;
    ASSERT_TRUE (chunk.fromBase64Encoding (encoded)) << text;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getChildByAttribute ("id", "drive")->getDoubleAttribute ("value"), 55.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "h3")->getDoubleAttribute ("value"), -20.5);
}

TEST (Lv2Hosting, RefusesAStateOfTheOtherFormatAndTheStressRun)
{
    ScratchFolder scratch;
    const auto lv2State = scratch.file ("lv2.state");
    const auto vst3State = scratch.file ("vst3.state");
    ASSERT_EQ (runForOutput ({ "--plugin", builtLv2Bundle().getFullPathName(), "--set", "drive=40", "--save-state",
                               lv2State.getFullPathName() })
                   .exitCode,
               0);
    ASSERT_EQ (runForOutput ({ "--set", "drive=40", "--save-state", vst3State.getFullPathName() }).exitCode, 0);

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        { "a VST3 state for the LV2", { "--plugin", builtLv2Bundle().getFullPathName(), "--load-state", vst3State.getFullPathName(), "--info" },
          8, "not an LV2 plug-in state" },
        { "an LV2 state for the VST3", { "--load-state", lv2State.getFullPathName(), "--info" }, 8, "not a plug-in state" },
        { "a stress run of the LV2", { "--plugin", builtLv2Bundle().getFullPathName(), "--stress" }, 2, "--stress runs a VST3 bundle" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runForErrors (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.contains (c.says)) << run.err;
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trim()).size(), 1) << run.err;
    }
}
