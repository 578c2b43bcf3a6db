#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (ProcessorShell, IdentityAndFixedAnswers)
{
    ArdoAudioProcessor p;
    EXPECT_EQ (p.getName(), "VA Saturator");
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), "Veltro Audio");
    EXPECT_EQ (juce::String (JucePlugin_VersionString), "1.8.5");
    EXPECT_EQ (JucePlugin_ManufacturerCode, 0x566c7472); // "Vltr"
    EXPECT_EQ (JucePlugin_PluginCode, 0x53617431);         // "Sat1"
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String ("Default")) << "hosts show the one program by this name";
    EXPECT_EQ (p.getProgramName (1), juce::String());
    EXPECT_EQ (p.getProgramName (5), juce::String());
    EXPECT_EQ (p.getProgramName (-1), juce::String());
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getProgramName (0), juce::String ("Default"));

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    ArdoAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ (p.isBusesLayoutSupported (layout (c.in, c.out)), c.accepted);
    }
}

TEST (ProcessorShell, BypassParameterIsTheTreesBypass)
{
    ArdoAudioProcessor p;
    auto* bypass = p.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, p.apvts.getParameter ("bypass"));
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (ProcessorShell, IoHostAnswers)
{
    testing_support::clearSettings();
    ArdoAudioProcessor p;
    auto* host = dynamic_cast<family::IoHost*> (static_cast<juce::AudioProcessor*> (&p));
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (&host->ioState(), &p.apvts);
    EXPECT_EQ (&host->ioStage(), &p.io);
    EXPECT_STREQ (host->ioOutputId(), "trim");
    EXPECT_TRUE (host->ioHasMatch());
    EXPECT_FALSE (host->ioDark());
}
