// Gain-match tracking of the I/O stage, fed with block powers directly: its limits,
// its floor, when it starts measuring, and what it makes of powers that are not numbers.
#include "family/IoStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** Feeds `seconds` of blocks of n samples, every one with the same powers. */
void track (family::IoStage& io, double inPower, double outPower, double seconds, int n = 480)
{
    for (int i = 0; i < (int) (seconds * rate) / n; ++i)
        io.trackMatch (inPower, outPower, n);
}
} // namespace

TEST (IoStageMatch, CorrectionSettlesAtTheLoudnessRatioWithinPlusMinus24dB)
{
    struct Case
    {
        double in, out, settledDb;
    };
    const Case cases[] = {
        { 1.0, 0.01, 20.0 },  // inside the limits either way
        { 1.0, 100.0, -20.0 },
        { 1.0, 1e-3, 24.0 },  // 30 dB asked for, 24 given
        { 1.0, 1e3, -24.0 },
        { 1.0, 0.0, 24.0 },   // a silent processed signal: the limit, and no further
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.in << " in, " << c.out << " out");
        family::IoStage io;
        io.prepare (rate, false);
        // Twenty seconds: the 1 s power smoothers and the 0.25 s correction are settled
        // far below the tolerance (e^-20 of the start).
        track (io, c.in, c.out, 20.0);
        EXPECT_NEAR (io.matchDb, c.settledDb, 1e-3);
    }
}

TEST (IoStageMatch, AProcessedPowerBelow1e12CountsAs1e12)
{
    // Straight after the start the powers hold one short block's share of the input
    // power (1 - e^-0.001 of 1e-7, about 1e-10) and none of the output's: the floor
    // alone decides the correction, 10 log10 (1e-10 / 1e-12) = 20 dB, of which the
    // 0.25 s smoother takes 1 - e^-0.004 in this block.
    family::IoStage io;
    io.prepare (rate, false);
    track (io, 1.0, 0.0, 0.1, 48); // the settling tenth of a second
    ASSERT_FALSE (io.matchPrimed);
    io.trackMatch (1e-7, 0.0, 48);
    ASSERT_TRUE (io.matchPrimed);

    const double inPower = (1.0 - std::exp (-0.001)) * 1e-7;
    const double d = 10.0 * std::log10 (inPower / 1e-12);
    EXPECT_NEAR (io.matchDb, d * (1.0 - std::exp (-0.004)), 1e-5);
}

TEST (IoStageMatch, MeasuresFromTheFirstBlockAfterATenthOfASecondOfSound)
{
    family::IoStage io;
    io.prepare (rate, false);

    // Silence does not count towards the tenth of a second.
    track (io, 0.0, 0.0, 1.0, 512);
    EXPECT_FALSE (io.matchPrimed);

    // Blocks that start within the first 4800 samples of sound are start-up: whatever
    // they measure (here the output 20 dB up) is not taken.
    for (int start = 0; start < 4800; start += 512)
    {
        io.trackMatch (1.0, 100.0, 512);
        ASSERT_FALSE (io.matchPrimed) << start;
    }
    EXPECT_EQ (io.inPower, 0.0);
    EXPECT_EQ (io.outPower, 0.0);
    EXPECT_EQ (io.matchDb, 0.0f);

    // The next one is measured, and weighs by its length, not as a whole second.
    io.trackMatch (0.5, 0.25, 512);
    EXPECT_TRUE (io.matchPrimed);
    const double share = 1.0 - std::exp (-512.0 / rate);
    EXPECT_DOUBLE_EQ (io.inPower, share * 0.5);
    EXPECT_DOUBLE_EQ (io.outPower, share * 0.25);
    EXPECT_NEAR (io.matchDb, 3.0103 * (1.0 - std::exp (-4.0 * 512.0 / rate)), 1e-4);

    // Each preparation starts the count again.
    io.prepare (rate, false);
    io.trackMatch (1.0, 100.0, 512);
    EXPECT_FALSE (io.matchPrimed);
}

TEST (IoStageMatch, UntilItMeasuresTheCorrectionUndoesTheInputGain)
{
    family::IoStage io;
    io.prepare (rate, false);
    for (const float gainDb : { 12.0f, -7.5f, 24.0f })
    {
        io.followInputGain (juce::Decibels::decibelsToGain (gainDb));
        EXPECT_NEAR (io.matchDb, -gainDb, 1e-4f);
    }

    // Measuring, it moves from there; a change of the input gain then moves the
    // target (through the output power), and the correction follows it smoothly.
    io.followInputGain (juce::Decibels::decibelsToGain (12.0f));
    io.inGainNow = juce::Decibels::decibelsToGain (12.0f); // as the input gain leaves it
    track (io, 1.0, 16.0, 0.2); // the processed signal 12.04 dB up
    ASSERT_TRUE (io.matchPrimed);
    EXPECT_NEAR (io.matchDb, -12.02f, 0.01f); // a tenth of a second from -12 towards -12.04
    const float before = io.matchDb;
    const double outPower = io.outPower;
    io.followInputGain (juce::Decibels::decibelsToGain (18.0f));
    EXPECT_EQ (io.matchDb, before);
    EXPECT_NEAR (io.outPower / outPower, 3.98, 0.01);
}

TEST (IoStageMatch, BlocksWhosePowersAreNoNumbersLeaveTheMatchAsItWas)
{
    family::IoStage io;
    io.prepare (rate, false);
    track (io, 1.0, 0.5, 2.0);
    const double inPower = io.inPower, outPower = io.outPower;
    const float matchDb = io.matchDb;
    ASSERT_TRUE (io.matchPrimed);

    const std::pair<double, double> bad[] = { { notANumber, 0.5 }, { infinity, 0.5 }, { 1.0, notANumber },
                                              { 1.0, infinity }, { 1.0, -infinity } };
    for (const auto& [in, out] : bad)
    {
        SCOPED_TRACE (::testing::Message() << in << " in, " << out << " out");
        io.trackMatch (in, out, 480);
        EXPECT_EQ (io.inPower, inPower);
        EXPECT_EQ (io.outPower, outPower);
        EXPECT_EQ (io.matchDb, matchDb);
    }

    // And they do not count towards the start-up tenth of a second either.
    io.prepare (rate, false);
    const int left = io.primeDelayLeft;
    for (const auto& [in, out] : bad)
        io.trackMatch (in, out, 480);
    EXPECT_EQ (io.primeDelayLeft, left);
}
