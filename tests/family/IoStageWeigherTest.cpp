#include "family/IoStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Weigher = family::IoStage::Weigher;

constexpr double rate48k = 48000.0;
constexpr double twoPi = 6.283185307179586;

/** numChannels channels of a sine of the given amplitude, starting at sample `offset`. */
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double frequency, float amplitude = 1.0f,
                               int offset = 0, double sampleRate = rate48k)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (twoPi * frequency * (offset + i) / sampleRate));
    return buffer;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

/** Level of a settled sine of amplitude 1 after weighting, in dB relative to the
    unweighted sine's mean square of 0.5. One second settles the 38 Hz high-pass
    many times over; the measuring second holds whole periods of every test tone. */
double weightingDb (double frequency)
{
    Weigher weigher;
    weigher.power (sine (1, 48000, frequency), rate48k);
    const double p = weigher.power (sine (1, 48000, frequency, 1.0f, 48000), rate48k);
    return 10.0 * std::log10 (p / 0.5);
}
} // namespace

TEST (Weigher, CoefficientsAt48kHzComeOutAsDesigned)
{
    Weigher weigher;
    juce::AudioBuffer<float> empty (1, 0);
    weigher.power (empty, rate48k);

    // Figures quoted to three significant digits: tolerance half a unit of the last digit.
    EXPECT_NEAR (weigher.shelf.b0, 1.53, 0.005);
    EXPECT_NEAR (weigher.shelf.b1, -2.64, 0.005);
    EXPECT_NEAR (weigher.shelf.b2, 1.16, 0.005);
    EXPECT_NEAR (weigher.shelf.a1, -1.65, 0.005);
    EXPECT_NEAR (weigher.shelf.a2, 0.705, 0.0005);
    EXPECT_NEAR (weigher.highPass.b0, 0.995, 0.0005);
    EXPECT_NEAR (weigher.highPass.b1, -1.99, 0.005);
    EXPECT_NEAR (weigher.highPass.b2, 0.995, 0.0005);
    EXPECT_NEAR (weigher.highPass.a1, -1.99, 0.005);
    EXPECT_NEAR (weigher.highPass.a2, 0.990, 0.0005);
    EXPECT_EQ (weigher.rate, rate48k);
}

TEST (Weigher, ResponseAt48kHzMatchesTheWeightingCurve)
{
    struct Case
    {
        double frequency, expectedDb;
    };
    const Case cases[] = { { 20.0, -13.3 }, { 100.0, -1.2 }, { 1000.0, 0.4 }, { 2000.0, 2.7 }, { 10000.0, 4.0 } };

    for (const auto& c : cases)
    {
        const double measured = weightingDb (c.frequency);
        RecordProperty ("response_" + std::to_string ((int) c.frequency) + "Hz_dB", std::to_string (measured));
        EXPECT_NEAR (measured, c.expectedDb, 0.1) << c.frequency << " Hz";
    }
}

TEST (Weigher, SteadySinesMeasureTheirWeightedPower)
{
    // A 1 kHz sine of amplitude 1 is 0.5 in mean square, raised by about 0.4 dB.
    Weigher weigher;
    weigher.power (sine (1, 48000, 1000.0), rate48k);
    EXPECT_NEAR (weigher.power (sine (1, 4800, 1000.0, 1.0f, 48000), rate48k), 0.55, 0.005);

    // 10 kHz against 100 Hz: about 5.2 dB, within the 0.1 dB of the rounded figures.
    EXPECT_NEAR (weightingDb (10000.0) - weightingDb (100.0), 5.2, 0.1);
}

TEST (Weigher, AveragesOverSamplesAndTheFirstTwoChannels)
{
    // Settled 1 kHz sines (48 samples per period), measured over 10 and 100 periods.
    auto settled = [] (int numChannels, int numSamples, bool silenceSecond)
    {
        Weigher weigher;
        auto warm = sine (numChannels, 48000, 1000.0);
        auto block = sine (numChannels, numSamples, 1000.0, 1.0f, 48000);
        if (silenceSecond)
        {
            warm.clear (1, 0, warm.getNumSamples());
            block.clear (1, 0, block.getNumSamples());
        }
        for (int c = 2; c < numChannels; ++c) // loud extra channels, which must be ignored
        {
            warm.applyGain (c, 0, warm.getNumSamples(), 8.0f);
            block.applyGain (c, 0, block.getNumSamples(), 8.0f);
        }
        weigher.power (warm, rate48k);
        return weigher.power (block, rate48k);
    };

    const double mono = settled (1, 4800, false);
    EXPECT_NEAR (mono, 0.5527, 0.001);
    EXPECT_NEAR (settled (1, 480, false), mono, 1e-9 * mono); // divides by n, whatever n is
    EXPECT_NEAR (settled (2, 4800, false), mono, 1e-12);     // two equal channels: divides by 2n
    EXPECT_NEAR (settled (2, 4800, true), 0.5 * mono, 1e-12); // one silent channel still counts
    EXPECT_EQ (settled (6, 4800, false), settled (2, 4800, false));
}

TEST (Weigher, EmptyBlocksGiveZeroAndKeepTheState)
{
    const auto first = noise (2, 1000, 1);
    const auto second = noise (2, 700, 2);

    Weigher a, b;
    a.power (first, rate48k);
    b.power (first, rate48k);

    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    EXPECT_EQ (a.power (noSamples, rate48k), 0.0);
    EXPECT_EQ (a.power (noChannels, rate48k), 0.0);

    EXPECT_EQ (a.power (second, rate48k), b.power (second, rate48k));
}

TEST (Weigher, StateCarriesAcrossBlocks)
{
    // The same signal in one block and in uneven chunks: the chunks' sums add up to the whole.
    const auto signal = noise (2, 6000, 3);
    Weigher whole, chunked;
    const double total = whole.power (signal, rate48k) * 2 * 6000;

    double sum = 0.0;
    for (int start = 0, length = 1; start < 6000; start += length, length = length * 3 + 7)
    {
        length = std::min (length, 6000 - start);
        juce::AudioBuffer<float> chunk (2, length);
        for (int c = 0; c < 2; ++c)
            chunk.copyFrom (c, 0, signal, c, start, length);
        sum += chunked.power (chunk, rate48k) * 2 * length;
    }
    EXPECT_NEAR (sum, total, 1e-9 * total);
}

TEST (Weigher, TwoWeighersOnOneSignalAgreeExactly)
{
    Weigher a, b;
    for (int block = 0; block < 20; ++block)
    {
        const auto signal = noise (2, 37 + 61 * block, 10u + (unsigned) block);
        EXPECT_EQ (a.power (signal, rate48k), b.power (signal, rate48k));
    }
}

TEST (Weigher, ConstantInputDecaysToNothing)
{
    juce::AudioBuffer<float> dc (1, 48000);
    for (int i = 0; i < dc.getNumSamples(); ++i)
        dc.setSample (0, i, 1.0f);

    Weigher weigher;
    const double first = weigher.power (dc, rate48k);
    const double second = weigher.power (dc, rate48k);
    RecordProperty ("dc_first_second", std::to_string (first));
    RecordProperty ("dc_second_second", std::to_string (second));

    // Unweighted the block measures 1.0. Only the high-pass's start-up transient
    // (a few milliseconds) is left in the first second, and nothing after.
    EXPECT_LT (first, 2e-3);
    EXPECT_LT (second, 1e-12);
}

TEST (Weigher, RateChangeRecomputesCoefficientsAndKeepsTheState)
{
    Weigher weigher, reference;
    weigher.power (noise (2, 2000, 4), rate48k);
    const auto before = weigher;

    juce::AudioBuffer<float> empty (2, 0);
    weigher.power (empty, 44100.0);
    reference.power (empty, 44100.0);

    EXPECT_EQ (weigher.rate, 44100.0);
    EXPECT_EQ (weigher.shelf.b0, reference.shelf.b0);
    EXPECT_EQ (weigher.highPass.a1, reference.highPass.a1);
    EXPECT_NE (weigher.shelf.b0, before.shelf.b0);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_NE (weigher.shelf.state[c].s1, 0.0);
        EXPECT_EQ (weigher.shelf.state[c].s1, before.shelf.state[c].s1);
        EXPECT_EQ (weigher.shelf.state[c].s2, before.shelf.state[c].s2);
        EXPECT_EQ (weigher.highPass.state[c].s1, before.highPass.state[c].s1);
        EXPECT_EQ (weigher.highPass.state[c].s2, before.highPass.state[c].s2);
    }

    // Clearing the memory keeps coefficients and rate.
    weigher.clearState();
    EXPECT_EQ (weigher.shelf.state[0].s1, 0.0);
    EXPECT_EQ (weigher.highPass.state[1].s2, 0.0);
    EXPECT_EQ (weigher.shelf.b0, reference.shelf.b0);
    EXPECT_EQ (weigher.rate, 44100.0);
}

namespace
{
/** The weighting written out as defined, channel 0 then channel 1, sample by sample,
    on a weigher's own coefficients and state: the reference for the product's
    channel-paired filtering. */
double plainPower (Weigher& w, const juce::AudioBuffer<float>& buffer)
{
    const auto section = [] (Weigher::Biquad& q, int c, double x)
    {
        auto& s = q.state[(size_t) c];
        const double y = q.b0 * x + s.s1;
        s.s1 = q.b1 * x - q.a1 * y + s.s2;
        s.s2 = q.b2 * x - q.a2 * y;
        return y;
    };

    const int n = buffer.getNumSamples();
    const int channels = std::min (2, buffer.getNumChannels());
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double y = section (w.highPass, c, section (w.shelf, c, (double) buffer.getSample (c, i)));
            sum += y * y;
        }
    return channels == 0 || n == 0 ? 0.0 : sum / (double) (channels > 1 ? 2 * n : n);
}

/** The same double to the bit, or both NaN: which NaN a sum of NaN and infinities ends
    in depends on the operand order the compiler picked, and no NaN result is ever used. */
bool sameResult (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof a) == 0;
}

bool sameState (const Weigher& a, const Weigher& b)
{
    return std::memcmp (&a.shelf.state, &b.shelf.state, sizeof a.shelf.state) == 0
           && std::memcmp (&a.highPass.state, &b.highPass.state, sizeof a.highPass.state) == 0;
}
} // namespace

TEST (Weigher, ResultsAndStateEqualTheChannelByChannelDefinitionExactly)
{
    // Blocks below and above the length the two channels are filtered together for
    // (1024), mono, stereo and six channels, loud and near-silent material.
    Weigher weigher;
    weigher.power (juce::AudioBuffer<float> (2, 0), rate48k); // coefficients for 48 kHz
    Weigher reference = weigher;

    const int lengths[] { 1, 2, 3, 64, 511, 512, 1023, 1024, 1025, 2048, 3000, 0 };
    const int channelCounts[] { 2, 1, 6 };
    unsigned seed = 100;
    for (const int numChannels : channelCounts)
        for (const int n : lengths)
        {
            auto block = noise (numChannels, n, seed++);
            if (seed % 3 == 0)
                block.applyGain (1e-4f);
            const double expected = plainPower (reference, block);
            const double measured = weigher.power (block, rate48k);
            EXPECT_EQ (0, std::memcmp (&expected, &measured, sizeof expected))
                << numChannels << " channels, " << n << " samples: " << measured << " vs " << expected;
            EXPECT_TRUE (sameState (weigher, reference)) << numChannels << " channels, " << n << " samples";
        }
}

TEST (Weigher, ABlockThatBreaksTheFiltersClearsThemForTheNext)
{
    // A sample that is not a number, or one whose filtered square overflows: that
    // block's result is no number, and the next block measures as a fresh weigher
    // would, instead of the filters holding infinity or NaN for good.
    const float breakers[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (const int numChannels : { 1, 2 })
        for (const float bad : breakers)
        {
            SCOPED_TRACE (::testing::Message() << numChannels << " channels, " << bad);
            Weigher weigher;
            weigher.power (sine (numChannels, 4800, 1000.0), rate48k);
            auto broken = sine (numChannels, 512, 1000.0, 1.0f, 4800);
            broken.setSample (numChannels - 1, 100, bad);
            EXPECT_FALSE (std::isfinite (weigher.power (broken, rate48k)));

            const auto next = sine (numChannels, 512, 1000.0, 1.0f, 5312);
            Weigher fresh;
            EXPECT_EQ (weigher.power (next, rate48k), fresh.power (next, rate48k));
        }
}

TEST (Weigher, TwoMeasuredTogetherGiveWhatTwoCallsGiveExactly)
{
    // Pairs of blocks of many lengths (below, at and beyond the 1024 samples the two
    // channels are filtered together for), blocks that break the filters, silence and
    // a change of rate in the middle; in the four-lane form where the processor has
    // it and in the two-lane form. Results and memories are compared to the bit.
    const int lengths[] { 1, 2, 3, 7, 64, 511, 512, 1023, 1024, 1025, 2047, 4096 };
    const float breakers[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             3.0e38f }; // the last is finite, but its weighted square overflows
    std::vector<bool> laneForms { false };
    if (Weigher::fourLanesAvailable())
        laneForms.push_back (true);
    RecordProperty ("four_lanes_tested", Weigher::fourLanesAvailable() ? "yes" : "no");

    for (const bool fourLanes : laneForms)
        for (const int numChannels : { 2, 1 })
        {
            SCOPED_TRACE (::testing::Message() << (fourLanes ? "four lanes, " : "two lanes, ") << numChannels
                                               << " channels");
            Weigher a, b, apart, bApart;
            unsigned seed = 500;
            for (int step = 0; step < 3 * (int) std::size (lengths); ++step)
            {
                const int n = lengths[(size_t) step % std::size (lengths)];
                const double sampleRate = step < (int) std::size (lengths) + 5 ? rate48k : 44100.0;
                auto x = noise (numChannels, n, seed++);
                auto y = noise (numChannels, n, seed++);
                if (step % 4 == 1)
                    y.applyGain (1e-5f);
                if (step % 7 == 3)
                    x.clear();
                if (step % 5 == 2)
                    x.setSample (numChannels - 1, n / 2, breakers[(size_t) (step / 5) % std::size (breakers)]);
                if (step % 6 == 4)
                    y.setSample (0, n - 1, breakers[(size_t) (step / 6) % std::size (breakers)]);

                const double expectedA = apart.power (x, sampleRate);
                const double expectedB = bApart.power (y, sampleRate);
                double measuredA = -1.0, measuredB = -1.0;
                Weigher::powerTogether (a, x, b, y, sampleRate, measuredA, measuredB, fourLanes);

                EXPECT_TRUE (sameResult (expectedA, measuredA))
                    << "step " << step << ", " << n << " samples: " << measuredA << " vs " << expectedA;
                EXPECT_TRUE (sameResult (expectedB, measuredB))
                    << "step " << step << ", " << n << " samples: " << measuredB << " vs " << expectedB;
                EXPECT_TRUE (sameState (a, apart)) << "step " << step;
                EXPECT_TRUE (sameState (b, bApart)) << "step " << step;
                EXPECT_EQ (a.rate, sampleRate);
                EXPECT_EQ (b.rate, sampleRate);
            }
        }
}

TEST (Weigher, BlocksThatDoNotMatchAreMeasuredApart)
{
    // Different lengths or channel counts, and empty blocks: each weigher as its own call.
    struct Case
    {
        int channelsX, samplesX, channelsY, samplesY;
    };
    const Case cases[] { { 2, 512, 2, 511 }, { 2, 512, 1, 512 }, { 1, 300, 2, 300 }, { 2, 0, 2, 0 }, { 0, 64, 0, 64 } };

    unsigned seed = 900;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.channelsX << "x" << c.samplesX << " with " << c.channelsY << "x"
                                           << c.samplesY);
        Weigher a, b, apart, bApart;
        for (int block = 0; block < 3; ++block)
        {
            const auto x = noise (c.channelsX, c.samplesX, seed++);
            const auto y = noise (c.channelsY, c.samplesY, seed++);
            double measuredA = -1.0, measuredB = -1.0;
            Weigher::powerTogether (a, x, b, y, rate48k, measuredA, measuredB);
            EXPECT_EQ (measuredA, apart.power (x, rate48k));
            EXPECT_EQ (measuredB, bApart.power (y, rate48k));
            EXPECT_TRUE (sameState (a, apart));
            EXPECT_TRUE (sameState (b, bApart));
            EXPECT_EQ (a.rate, rate48k); // coefficients follow the rate in every case
        }
    }
}
