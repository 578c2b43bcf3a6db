// The latency a bundle reports to its host is the delay its dry path really has: with the
// mix at 0 the output is the input delayed by exactly the reported number of samples,
// in both modes, and --compensate lines the output up with the input. The VST3 reports it over
// the VST3 interface, the LV2 through its latency output port.
#include "HostProcess.h"
#ifdef VA_LV2_BUNDLE_PATH
 #include "Lv2Bundle.h"
#endif

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 12000;
constexpr int glide = 1440; // the mix glides from fully wet for 30 ms after preparation

juce::AudioBuffer<float> noise()
{
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (1234);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < length; ++n)
            audio.setSample (channel, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

int reportedLatency (const juce::File& bundle, const juce::String& live)
{
    const auto run = runForOutput ({ "--plugin", bundle.getFullPathName(), "--set", "live=" + live, "--info" });
    EXPECT_EQ (run.exitCode, 0);
    return parseInfo (run.out).fields["Latency"].upToFirstOccurrenceOf (" ", false, false).getIntValue();
}
} // namespace

TEST (LatencyThroughTheBundle, DryPathDelayEqualsTheReportedLatencyInBothModes)
{
    ScratchFolder scratch;
    const auto input = noise();
    writeFloatWav (scratch.file ("in.wav"), input, rate);

    juce::Array<juce::File> bundles { builtBundle() };
#ifdef VA_LV2_BUNDLE_PATH
    bundles.add (builtLv2Bundle());
#endif

    for (const auto& bundle : bundles)
    {
        SCOPED_TRACE (bundle.getFileName());
        const int oversampledLatency = reportedLatency (bundle, "off");
        EXPECT_EQ (oversampledLatency, 61) << "the 4x oversampler's filters at 48 kHz";
        EXPECT_EQ (reportedLatency (bundle, "on"), 0);

        for (const auto* live : { "off", "on" })
        {
            SCOPED_TRACE (live);
            const int latency = juce::String (live) == "on" ? 0 : oversampledLatency;

            for (const bool compensate : { false, true })
            {
                SCOPED_TRACE (compensate ? "compensated" : "raw");
                juce::StringArray args { "--plugin", bundle.getFullPathName(), "--in", scratch.file ("in.wav").getFullPathName(),
                                         "--out", scratch.file ("out.wav").getFullPathName(), "--block", "256",
                                         "--set", "mix=0", "--set", juce::String ("live=") + live };
                if (compensate)
                    args.add ("--compensate");
                ASSERT_EQ (runForErrors (args).exitCode, 0);

                const auto output = readWav (scratch.file ("out.wav"));
                ASSERT_EQ (output.getNumChannels(), 2);
                ASSERT_EQ (output.getNumSamples(), length);

                const int delay = compensate ? 0 : latency;
                float worst = 0.0f;
                for (int channel = 0; channel < 2; ++channel)
                    for (int n = glide + latency; n < length; ++n)
                        worst = std::max (worst, std::abs (output.getSample (channel, n)
                                                           - input.getSample (channel, n - delay)));
                EXPECT_EQ (worst, 0.0f) << "the dry path is the input, delayed by exactly " << delay;
            }
        }
    }
}
