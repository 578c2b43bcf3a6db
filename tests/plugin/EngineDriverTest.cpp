// The processor's engine driver: parameters into the engine, the published input
// peak and block counter.

#include "plugin/PluginProcessor.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;

void setParam (ArdoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

juce::AudioBuffer<float> sineBlock (int numSamples, long start, double freq, float amplitude)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * static_cast<float> (std::sin (2.0 * 3.14159265358979 * freq * (start + i) / rate)));
    return b;
}
} // namespace

TEST (EngineDriver, PublishesThePeakAndCountsBlocks)
{
    ArdoAudioProcessor p;
    p.prepareToPlay (rate, 512);
    juce::MidiBuffer midi;
    EXPECT_EQ (p.blocksProcessed.load(), 0);

    auto loud = sineBlock (512, 0, 1000.0, 0.6f);
    p.processBlock (loud, midi);
    EXPECT_EQ (p.blocksProcessed.load(), 1);
    EXPECT_NEAR (p.engine.inputPeak.load(), 0.6f, 1.0e-3f);

    // A quieter block does not lower the published peak; the editor takes it with
    // an exchange for 0, after which the next block sets it again.
    auto quiet = sineBlock (512, 512, 1000.0, 0.1f);
    p.processBlock (quiet, midi);
    EXPECT_NEAR (p.engine.inputPeak.load(), 0.6f, 1.0e-3f);
    EXPECT_NEAR (p.engine.inputPeak.exchange (0.0f), 0.6f, 1.0e-3f);
    quiet = sineBlock (512, 1024, 1000.0, 0.1f);
    p.processBlock (quiet, midi);
    EXPECT_NEAR (p.engine.inputPeak.load(), 0.1f, 1.0e-3f);

    // An empty block still counts and leaves the peak alone.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.blocksProcessed.load(), 4);
    EXPECT_NEAR (p.engine.inputPeak.load(), 0.1f, 1.0e-3f);

    // No channel at all: nothing happens, not even the count.
    juce::AudioBuffer<float> noChannels (0, 512);
    p.processMain (noChannels, midi);
    EXPECT_EQ (p.blocksProcessed.load(), 4);
}

TEST (EngineDriver, HandsTheHarmonicParametersToTheirHarmonics)
{
    // Each by-hand switch and level reaches its own harmonic: with Soft (no even
    // harmonics of its own) and only harmonic n set by hand at -20 dB, a steady sine
    // comes out with harmonic n at -20 dB re the fundamental (within 1 dB), and the
    // other even harmonics far below it (they only get what the envelope's ripple
    // between peaks leaks from harmonic n, 40 dB or more down here).
    for (const int n : { 2, 4, 6 })
    {
        ArdoAudioProcessor p;
        const juce::String id = "h" + juce::String (n);
        setParam (p, (id + "on").toRawUTF8(), 1.0f);
        setParam (p, id.toRawUTF8(), -20.0f);
        p.prepareToPlay (rate, 512);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> last;
        for (int b = 0; b < 120; ++b)
        {
            last = sineBlock (512, 512L * b, 750.0, 0.5f);
            p.processBlock (last, midi);
        }
        // 512 samples are exactly 8 periods of 750 Hz.
        const double fundamental = testing_support::toneAmplitude (last.getReadPointer (0), 512, 750.0, rate);
        for (const int k : { 2, 4, 6 })
        {
            const double level = testing_support::toDb (
                testing_support::toneAmplitude (last.getReadPointer (0), 512, 750.0 * k, rate) / fundamental);
            if (k == n)
                EXPECT_NEAR (level, -20.0, 1.0) << "h" << n << " set, harmonic " << k;
            else
                EXPECT_LT (level, -35.0) << "h" << n << " set, harmonic " << k;
        }
    }
}

TEST (EngineDriver, ChoiceAndPercentParametersReachTheEngine)
{
    ArdoAudioProcessor p;
    setParam (p, "shape", 2.0f);
    setParam (p, "drive", 100.0f);
    setParam (p, "mix", 100.0f);
    p.prepareToPlay (rate, 512);
    EXPECT_EQ (p.engine.getShape(), 2);

    // Hard at drive 100 clips a -6 dBFS sine nearly square: its crest factor drops
    // from a sine's 1.41 to about 1.1 (the band limit's overshoot).
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block;
    for (int b = 0; b < 100; ++b)
    {
        block = sineBlock (480, 480L * b, 100.0, 0.5f);
        p.processBlock (block, midi);
    }
    const double crest = block.getMagnitude (0, 0, 480) / testing_support::rms (block.getReadPointer (0), 480);
    EXPECT_LT (crest, 1.2);

    setParam (p, "shape", 0.0f);
    p.processBlock (block, midi);
    EXPECT_EQ (p.engine.getShape(), 0);
}
