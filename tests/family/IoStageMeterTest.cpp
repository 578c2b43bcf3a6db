#include "family/IoStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using MeterTap = family::IoStage::MeterTap;

/** What a level meter takes on one refresh. */
struct Reading
{
    int samples = 0;
    bool clipped = false;
    float peak0 = 0.0f, peak1 = 0.0f;
    int channels = 0;
};

Reading refresh (MeterTap& tap)
{
    Reading r;
    r.samples = tap.samples.exchange (0);
    r.clipped = tap.clipped.exchange (false);
    r.peak0 = tap.peak[0].exchange (0.0f);
    r.peak1 = tap.peak[1].exchange (0.0f);
    r.channels = tap.channels;
    return r;
}

juce::AudioBuffer<float> block (const std::vector<float>& samples, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) samples.size());
    for (int c = 0; c < numChannels; ++c)
        for (size_t i = 0; i < samples.size(); ++i)
            buffer.setSample (c, (int) i, samples[i]);
    return buffer;
}

/** Stereo sine at a quarter of the sample rate with a 45 degree phase: every sample is +-0.7071,
    the waveform between them reaches +-1. */
juce::AudioBuffer<float> quarterRateSine (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) std::sin (1.5707963267948966 * i + 0.7853981633974483));
    return buffer;
}
} // namespace

TEST (MeterTap, QuarterRateSineReadsItsSampleOrTruePeak)
{
    for (const bool truePeak : { false, true })
    {
        family::IoStage io;
        io.truePeak = truePeak;
        io.feedMeter (io.outTap, quarterRateSine (256)); // fills the interpolator's history
        refresh (io.outTap);
        io.feedMeter (io.outTap, quarterRateSine (256));
        const auto r = refresh (io.outTap);

        RecordProperty (truePeak ? "true_peak" : "sample_peak", std::to_string (r.peak0));
        // The interpolated points fall exactly on the crests; the 127-tap filter is flat
        // to well within 0.5 % at a quarter of the rate.
        EXPECT_NEAR (r.peak0, truePeak ? 1.0f : 0.70710677f, truePeak ? 0.005f : 1e-6f);
        EXPECT_EQ (r.peak1, r.peak0);
        EXPECT_EQ (r.samples, 256);
        EXPECT_FALSE (r.clipped);
    }
}

TEST (MeterTap, ClipMarksOversAndFlatRuns)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> blocks;
        std::vector<bool> clippedAfterBlock;
    };
    const std::vector<Case> cases {
        { "one sample over", { { 0.1f, 1.2f, 0.1f } }, { true } },
        { "one negative sample over", { { -1.0001f } }, { true } },
        { "three at full scale", { { 0.5f, 1.0f, 1.0f, 1.0f, 0.5f } }, { true } },
        { "three just below full scale", { { -0.9995f, 0.9995f, -0.9996f } }, { true } },
        { "two at full scale", { { 0.5f, 1.0f, 1.0f, 0.5f } }, { false } },
        { "three under the threshold", { { 0.9994f, 0.9994f, 0.9994f } }, { false } },
        { "run interrupted", { { 1.0f, 1.0f, 0.9f, 1.0f, 1.0f } }, { false } },
        { "run across blocks", { { 0.2f, 1.0f, 1.0f }, { 1.0f, 0.2f } }, { false, true } },
        { "run across blocks, interrupted", { { 1.0f, 1.0f }, { 0.0f, 1.0f, 1.0f } }, { false, false } },
        // A sample over full scale neither counts towards a run nor breaks it.
        { "over inside a run", { { 1.0f, 1.0f, 1.5f }, { 1.0f } }, { true, true } },
        { "over then two", { { 1.5f }, { 1.0f, 1.0f } }, { true, false } },
    };

    for (const bool truePeak : { false, true })
        for (const auto& c : cases)
        {
            family::IoStage io;
            io.truePeak = truePeak;
            for (size_t b = 0; b < c.blocks.size(); ++b)
            {
                io.feedMeter (io.inTap, block (c.blocks[b]));
                EXPECT_EQ (refresh (io.inTap).clipped, c.clippedAfterBlock[b])
                    << c.name << ", block " << b << (truePeak ? ", true peak" : ", sample peak");
            }
        }
}

TEST (MeterTap, ClipRunsAreCountedPerChannel)
{
    family::IoStage io;
    juce::AudioBuffer<float> buffer (2, 4);
    const float left[] = { 1.0f, 1.0f, 0.0f, 1.0f };
    const float right[] = { 0.0f, 1.0f, 1.0f, 0.0f };
    buffer.copyFrom (0, 0, left, 4);
    buffer.copyFrom (1, 0, right, 4);

    io.feedMeter (io.inTap, buffer);
    EXPECT_FALSE (refresh (io.inTap).clipped); // neither channel has three in a row
    EXPECT_EQ (io.inTap.flatRun[0], 1);
    EXPECT_EQ (io.inTap.flatRun[1], 0);
}

TEST (MeterTap, ChannelsPeaksAndSampleCounts)
{
    family::IoStage io;

    io.feedMeter (io.outTap, block ({ 0.25f, -0.5f, 0.125f }, 1));
    auto r = refresh (io.outTap);
    EXPECT_EQ (r.channels, 1);
    EXPECT_EQ (r.peak0, 0.5f);
    EXPECT_EQ (r.peak1, 0.0f);
    EXPECT_EQ (r.samples, 3);

    // Six channels: only the first two are measured, samples are counted once per block.
    juce::AudioBuffer<float> six (6, 10);
    six.clear();
    six.setSample (0, 3, 0.3f);
    six.setSample (1, 7, -0.6f);
    for (int c = 2; c < 6; ++c)
        six.setSample (c, 5, 0.9f);
    io.feedMeter (io.outTap, six);
    io.feedMeter (io.outTap, block ({ 0.1f, 0.2f }, 2));
    r = refresh (io.outTap);
    EXPECT_EQ (r.channels, 2);
    EXPECT_EQ (r.peak0, 0.3f); // the highest since the last refresh
    EXPECT_EQ (r.peak1, 0.6f);
    EXPECT_EQ (r.samples, 12);

    // A block without samples leaves the levels alone.
    io.feedMeter (io.outTap, juce::AudioBuffer<float> (2, 0));
    EXPECT_EQ (refresh (io.outTap).samples, 0);
}

TEST (MeterTap, SecondRefreshWithoutABlockReadsNothing)
{
    family::IoStage io;
    io.feedMeter (io.inTap, block ({ 0.8f, 1.5f }, 2));
    const auto first = refresh (io.inTap);
    EXPECT_EQ (first.samples, 2);
    EXPECT_TRUE (first.clipped);
    EXPECT_EQ (first.peak0, 1.5f);

    const auto second = refresh (io.inTap);
    EXPECT_EQ (second.samples, 0);
    EXPECT_FALSE (second.clipped);
    EXPECT_EQ (second.peak0, 0.0f);
    EXPECT_EQ (second.peak1, 0.0f);
}

TEST (MeterTap, SamplePeakModeLeavesTheInterpolatorAlone)
{
    family::IoStage io;
    io.truePeak = true;
    io.feedMeter (io.inTap, quarterRateSine (40));
    const auto history = io.inTap.truePeakFilter[0].history;
    const int writePos = io.inTap.truePeakFilter[0].writePos;

    io.truePeak = false;
    io.feedMeter (io.inTap, block ({ 0.3f, 0.1f, 0.2f }, 2));
    EXPECT_EQ (io.inTap.truePeakFilter[0].history, history);
    EXPECT_EQ (io.inTap.truePeakFilter[0].writePos, writePos);
}
