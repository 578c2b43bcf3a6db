// Gain-match tracking of the I/O stage, fed with block powers directly.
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
}
