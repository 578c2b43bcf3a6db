// The I/O stage's delay lines and gain ramps work on whole stretches of samples;
// each must leave exactly what its sample-by-sample definition leaves.

#include "family/IoStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
juce::AudioBuffer<float> noise (int numChannels, int numSamples, std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

constexpr int bypassSize = family::IoStage::bypassRingSize;
constexpr int deltaSize = family::DeltaStage::ringSize;
} // namespace

TEST (IoStageLines, GainRampsEqualTheFrameworksRampOnEveryChannel)
{
    // Lengths around the stretch the gains are worked out in (256), one to six channels.
    std::mt19937 rng (5);
    for (const int n : { 1, 2, 255, 256, 257, 512, 1000 })
        for (const int numChannels : { 1, 2, 6 })
            for (const auto& [from, to] : { std::pair { 1.0f, 1.9952623f }, std::pair { 0.5011872f, 0.0631f },
                                            std::pair { 0.7f, 0.7f } })
            {
                family::IoStage io;
                io.inGainNow = from;
                auto block = noise (numChannels, n, rng);
                auto expected = block;
                for (int c = 0; c < numChannels; ++c)
                    expected.applyGainRamp (c, 0, n, from, to);

                io.applyInputGain (block, to);
                EXPECT_TRUE (sameSamples (block, expected)) << n << " samples, " << numChannels << " channels, " << from
                                                            << " to " << to;
                EXPECT_EQ (io.inGainNow, to);
            }
}

TEST (IoStageLines, GainRampsEqualTheFrameworksRampAtBinadeEdgesAndHalfwayIncrements)
{
    // The ramp's gains are written down at once inside one binade and added one by one
    // elsewhere: ramps inside a binade both ways, across one, starting or ending on a
    // power of two, increments far below an ulp, increments exactly halfway between
    // two multiples of the ulp (from an odd and from an even last bit), and gains that
    // are zero, negative or denormal.
    const float ulpAtOne = 0x1p-23f;
    const float oddAtOneAndAHalf = std::nextafter (1.5f, 2.0f);
    struct Case
    {
        float from, to;
        int n;
    };
    const Case cases[] {
        { 1.01f, 1.02f, 512 },  { 0.26f, 0.49f, 1000 }, { 3.9f, 2.1f, 4096 },  { 0.9f, 1.1f, 512 },
        { 1.5f, 2.0f, 300 },    { 2.0f, 3.0f, 257 },    { 1.999f, 1.0f, 256 }, { 1.3f, std::nextafter (1.3f, 2.0f), 1000 },
        { oddAtOneAndAHalf, oddAtOneAndAHalf + 10.0f * ulpAtOne, 4 },
        { 1.5f, 1.5f + 10.0f * ulpAtOne, 4 }, { oddAtOneAndAHalf, oddAtOneAndAHalf - 6.0f * ulpAtOne, 4 },
        { 0.0f, 0.5f, 100 },    { -0.5f, -0.7f, 100 },  { 1e-40f, 1e-39f, 100 }, { 1.2f, 1.2f, 3 },
    };

    std::mt19937 rng (9);
    for (const auto& c : cases)
    {
        family::IoStage io;
        io.inGainNow = c.from;
        auto block = noise (2, c.n, rng);
        auto expected = block;
        for (int ch = 0; ch < 2; ++ch)
            expected.applyGainRamp (ch, 0, c.n, c.from, c.to);

        io.applyInputGain (block, c.to);
        EXPECT_TRUE (sameSamples (block, expected)) << c.n << " samples, " << c.from << " to " << c.to;
    }
}

TEST (IoStageLines, BypassLineHoldsAndReturnsTheInputOfLSamplesEarlier)
{
    // A plain ring written and read one sample at a time beside the stage's, across
    // the ring's end, with blocks longer than the ring itself.
    family::IoStage io;
    std::vector<std::vector<float>> plain (2, std::vector<float> ((size_t) bypassSize, 0.0f));
    int plainWrite = 0;

    std::mt19937 rng (6);
    const int lengths[] { 512, 40000, 1, 70000, 333, 65536, 7 };
    const int latencies[] { 0, 1, 100, 32768, 40000 };
    int round = 0;
    for (const int n : lengths)
        for (const int numChannels : { 2, 1 })
        {
            const int latency = latencies[round++ % (int) std::size (latencies)];
            auto block = noise (numChannels, n, rng);
            const int readBase = io.writeBypassLine (block, latency);

            const int w = plainWrite;
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    plain[(size_t) c][(size_t) ((w + i) & (bypassSize - 1))] = block.getSample (c, i);
            plainWrite = (w + n) & (bypassSize - 1);
            const int plainBase = w - juce::jlimit (0, 32768, latency);

            ASSERT_EQ (readBase, plainBase);
            ASSERT_EQ (io.ringWrite, plainWrite);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (io.bypassRing[(size_t) c], plain[(size_t) c]) << n << " samples, channel " << c;

            io.passDelayedInput (block, readBase);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (block.getSample (c, i), plain[(size_t) c][(size_t) ((plainBase + i) & (bypassSize - 1))])
                        << n << " samples, channel " << c << ", sample " << i;
        }
}

TEST (IoStageLines, DeltaDryCopyEqualsTheSampleBySampleLine)
{
    // Write first, then read L2 samples back, one sample at a time: with L2 = 0 the dry
    // sample is the sample itself, and a block so long that it overwrites what it still
    // has to read (n + L2 above the line's length) reads the old contents as defined.
    family::DeltaStage stage;
    stage.prepare();
    std::vector<std::vector<float>> plain (2, std::vector<float> ((size_t) deltaSize, 0.0f));
    int plainWrite = 0;

    std::mt19937 rng (8);
    const int lengths[] { 512, 1, 9000, 300, 16384, 5000, 12000, 777 };
    const int latencies[] { 0, 1, 600, 8192, 9000, 4000 };
    int round = 0;
    for (const int n : lengths)
        for (const int numChannels : { 2, 1 })
        {
            const int latency = latencies[round++ % (int) std::size (latencies)];
            const auto block = noise (numChannels, n, rng);
            ASSERT_TRUE (stage.captureDry (block, latency));

            const int delay = juce::jlimit (0, 8192, latency);
            std::vector<std::vector<float>> dry (2, std::vector<float> ((size_t) n));
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    auto& line = plain[(size_t) c];
                    line[(size_t) ((plainWrite + i) & (deltaSize - 1))] = block.getSample (c, i);
                    dry[(size_t) c][(size_t) i] = line[(size_t) ((plainWrite + i - delay) & (deltaSize - 1))];
                }
            plainWrite = (plainWrite + n) & (deltaSize - 1);

            ASSERT_EQ (stage.writePos, plainWrite);
            for (int c = 0; c < numChannels; ++c)
            {
                ASSERT_EQ (stage.ring[(size_t) c], plain[(size_t) c]) << n << " samples, delay " << delay;
                ASSERT_EQ (0, std::memcmp (stage.dry[(size_t) c].data(), dry[(size_t) c].data(), sizeof (float) * (size_t) n))
                    << n << " samples, delay " << delay << ", channel " << c;
            }
        }
}
