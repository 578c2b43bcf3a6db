#include "family/IoStage.h"
#include "support/PlainTruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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
        { "three exactly at the threshold", { { 0.9995f, -0.9995f, 0.9995f } }, { true } },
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

TEST (MeterTap, SampleCountStopsAtTheLargestIntInsteadOfOverflowing)
{
    // Twelve hours at 48 kHz with no meter emptying the tap: the count stops at the
    // largest int, so that it still says that something was measured.
    constexpr int largest = std::numeric_limits<int>::max();
    family::IoStage io;
    io.inTap.samples = largest - 100;
    io.feedMeter (io.inTap, block (std::vector<float> (512, 0.5f)));
    EXPECT_EQ (io.inTap.samples.load(), largest);
    io.feedMeter (io.inTap, block (std::vector<float> (512, 0.5f)));
    EXPECT_EQ (io.inTap.samples.load(), largest);

    const auto r = refresh (io.inTap);
    EXPECT_EQ (r.samples, largest);
    EXPECT_EQ (r.peak0, 0.5f);
    io.feedMeter (io.inTap, block (std::vector<float> (64, 0.25f)));
    EXPECT_EQ (io.inTap.samples.load(), 64); // counting again from the meter's take
}

TEST (MeterTap, PeaksStayFiniteAtTheTopOfTheFloatRange)
{
    // Samples that alternate at the largest float: the interpolated true peak lies
    // beyond the float range; the tap holds the largest finite level instead.
    constexpr float top = std::numeric_limits<float>::max();
    for (const bool truePeak : { false, true })
    {
        SCOPED_TRACE (truePeak ? "true peak" : "sample peak");
        family::IoStage io;
        io.truePeak = truePeak;
        std::vector<float> samples (64);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 2) % 2 == 0 ? top : -top;
        io.feedMeter (io.outTap, block (samples, 2));
        const auto r = refresh (io.outTap);
        EXPECT_EQ (r.peak0, top);
        EXPECT_EQ (r.peak1, top);
        EXPECT_TRUE (r.clipped);
    }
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

namespace
{
/** A meter tap fed exactly as defined, one sample at a time: the reference for the
    product's block-wise feed. */
struct PlainTap
{
    std::array<float, 2> peak {};
    int samples = 0;
    int channels = 2;
    bool clipped = false;
    std::array<int, 2> flatRun {};
    std::array<testing_support::PlainTruePeak, 2> filter;

    void feed (const juce::AudioBuffer<float>& buffer, bool truePeak)
    {
        const int n = std::min (buffer.getNumChannels(), 2);
        channels = n;
        bool blockClipped = false;
        for (int c = 0; c < n; ++c)
        {
            float blockPeak = 0.0f;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample (c, i);
                const float level = truePeak ? filter[(size_t) c].push (x) : std::abs (x);
                blockPeak = std::max (blockPeak, level);
                if (std::abs (x) > 1.0f)
                    blockClipped = true;
                else if (std::abs (x) >= 0.9995f)
                    blockClipped = flatRun[(size_t) c]++ >= 2 || blockClipped;
                else
                    flatRun[(size_t) c] = 0;
            }
            // An infinite level (an infinite sample, or an interpolated peak beyond the
            // float range) is held as the largest finite one.
            peak[(size_t) c] = std::max (peak[(size_t) c], std::min (blockPeak, std::numeric_limits<float>::max()));
        }
        samples += buffer.getNumSamples();
        clipped = clipped || blockClipped;
    }
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** Programme material cut into segments: ordinary levels, quiet passages, runs at
    full scale of one to five samples, samples over, and the odd NaN or infinity. */
float nextMeterSample (std::mt19937& rng, int& segmentLeft, int& kind)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    if (segmentLeft <= 0)
    {
        kind = std::uniform_int_distribution<int> (0, 9) (rng);
        segmentLeft = kind < 4 ? std::uniform_int_distribution<int> (1, 300) (rng)
                               : std::uniform_int_distribution<int> (1, 5) (rng);
    }
    --segmentLeft;
    const float sign = unit (rng) < 0.5f ? -1.0f : 1.0f;
    switch (kind)
    {
        case 0: case 1: case 2: return sign * 0.9f * unit (rng);
        case 3: return sign * 1e-7f * unit (rng);
        case 4: case 5: case 6: return sign * (0.9995f + 0.0005f * unit (rng)); // flat at full scale
        case 7: return sign * (1.0f + unit (rng));
        case 8: return sign * (0.9990f + 0.0010f * unit (rng)); // either side of the clip threshold
        default: return unit (rng) < 0.5f ? std::numeric_limits<float>::quiet_NaN()
                                          : sign * std::numeric_limits<float>::infinity();
    }
}
} // namespace

TEST (MeterTap, BlockFeedMatchesTheSampleBySampleDefinitionExactly)
{
    // Long random material in blocks of awkward lengths, mono, stereo and six-channel
    // buffers, the meter mode switched now and then and the tap emptied now and then:
    // every reading and every piece of state must equal the plain definition's.
    family::IoStage io;
    PlainTap reference;
    for (size_t c = 0; c < 2; ++c)
        reference.filter[c].taps = io.inTap.truePeakFilter[c].taps;

    std::mt19937 rng (99);
    const int lengths[] { 0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 64, 255, 256, 257, 512, 1024, 1500 };
    const int channelCounts[] { 2, 2, 2, 1, 6 };
    std::array<int, 6> segmentLeft {}, kind {};

    for (int b = 0; b < 1500; ++b)
    {
        if (b % 17 == 0)
            io.truePeak = (rng() & 1) != 0;
        const int n = lengths[rng() % std::size (lengths)];
        const int numChannels = channelCounts[rng() % std::size (channelCounts)];
        juce::AudioBuffer<float> buffer (numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, nextMeterSample (rng, segmentLeft[(size_t) c], kind[(size_t) c]));

        io.feedMeter (io.inTap, buffer);
        reference.feed (buffer, io.truePeak);

        const auto where = ::testing::Message() << "block " << b << ", " << n << " samples, " << numChannels
                                                << " channels" << (io.truePeak ? ", true peak" : ", sample peak");
        ASSERT_EQ (io.inTap.channels, reference.channels) << where;
        ASSERT_EQ (io.inTap.samples.load(), reference.samples) << where;
        ASSERT_EQ (io.inTap.clipped.load(), reference.clipped) << where;
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_TRUE (sameBits (io.inTap.peak[c].load(), reference.peak[c])) << where << ", channel " << c;
            ASSERT_EQ (io.inTap.flatRun[c], reference.flatRun[c]) << where << ", channel " << c;
            ASSERT_EQ (io.inTap.truePeakFilter[c].writePos, reference.filter[c].writePos) << where;
            ASSERT_EQ (0, std::memcmp (io.inTap.truePeakFilter[c].history.data(), reference.filter[c].history.data(),
                                       sizeof reference.filter[c].history)) << where << ", channel " << c;
        }

        if (rng() % 4 == 0)
        {
            refresh (io.inTap);
            reference.peak = {};
            reference.samples = 0;
            reference.clipped = false;
        }
    }
}
