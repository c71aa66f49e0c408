// Display conversion, level crossings and point access of a trace.
#include "sensor/records/ctracedata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

double dbm(double watts) { return 10 * std::log10(watts) + 30; }

CTraceData trace(const std::vector<double>& v0, const std::vector<double>& v1 = {},
                 const std::vector<double>& v2 = {})
{
    return CTraceData(int(v0.size()), v0.data(), v1.empty() ? nullptr : v1.data(),
                      v2.empty() ? nullptr : v2.data());
}

std::vector<double> column(const CTraceData& t, int k)
{
    std::vector<double> out;
    for (int i = 0; i < t.size(); ++i)
        out.push_back(t.at(i).value(k));
    return out;
}

void expectLevels(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << "point " << i;
}

} // namespace

// Gaps (|v| <= 1e-12) take the next later valid point, else the nearest
// earlier one, else the floor; negative powers count by magnitude.
TEST(TraceDataDisplay, ConversionZeroFillsGapsFromLaterThenEarlierPoints)
{
    const CTraceData t = trace({0, 1e-3, 0, 0, -1e-5, 1e-13, 0}, {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6});
    const CTraceData d = t.toDbmDisplay(-90, true, 0);
    expectLevels(column(d, 0), {0, 0, -20, -20, -20, -20, -20});
    expectLevels(column(d, 1), {-30, -30, -30, -30, -30, -30, -30});

    const CTraceData empty = trace({1e-15, 0, -1e-13}, {1e-3, 1e-3, 1e-3});
    expectLevels(column(empty.toDbmDisplay(-90, true, 0), 0), {-90, -90, -90});
}

TEST(TraceDataDisplay, ConversionOtherThanZeroClipsAtTheFloor)
{
    // Floor -40 dBm is 1e-7 W: that and anything below (negatives too) give
    // the floor; no magnitude is taken.
    const CTraceData t = trace({1e-7, 2e-7, -1e-3, 0, 1e-3}, {1e-3, 1e-3, 1e-3, 1e-3, 1e-3});
    const CTraceData d = t.toDbmDisplay(-40, true, 1);
    expectLevels(column(d, 0), {-40, dbm(2e-7), -40, -40, 0});
}

TEST(TraceDataDisplay, AllZeroColumnStaysAndPeakIsRaisedWithoutKeepPeak)
{
    const CTraceData t = trace({1e-3, 1e-4}, {1e-5, 1e-3}, {0, 0});
    const CTraceData kept = t.toDbmDisplay(-90, true, 0);
    expectLevels(column(kept, 2), {0, 0});
    expectLevels(column(kept, 1), {-20, 0});

    const CTraceData raised2 = trace({1e-3, 1e-4}, {1e-5, 1e-3}, {1e-9, 1e-9}).toDbmDisplay(-90, false, 0);
    expectLevels(column(raised2, 1), {0, 0});
    expectLevels(column(raised2, 0), {0, -10});
}

TEST(TraceDataDisplay, NonFiniteValuesStayNonFiniteAndFillNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const CTraceData d = trace({0, nan, 0, inf, 0, 1e-3}).toDbmDisplay(-90, true, 0);
    const std::vector<double> v = column(d, 0);
    EXPECT_NEAR(v[0], 0, 1e-5) << "filled from the next finite point";
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_NEAR(v[2], 0, 1e-5);
    EXPECT_TRUE(std::isinf(v[3]));
    EXPECT_NEAR(v[4], 0, 1e-5);
}

TEST(TraceDataDisplay, EmptyTraceConvertsToEmpty) { EXPECT_TRUE(CTraceData().toDbmDisplay(-90, false).isEmpty()); }

TEST(TraceDataDisplay, PointAtCopiesOrGivesZeros)
{
    const CTraceData t = trace({1, 2}, {3, 4}, {5, 6});
    EXPECT_EQ(t.pointAt(1), CTracePoint(2, 4, 6));
    for (int i : {-1, 2, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
        EXPECT_EQ(t.pointAt(i), CTracePoint(0, 0, 0)) << i;
}

TEST(TraceDataDisplay, CrossingsReturnThePairAndTheFractionalPosition)
{
    //                 0  1  2  3  4  5
    const CTraceData t = trace({0, 1, 3, 3, 1, 0});
    double pos = -1;
    // Forward from 0: the first pair (i, i+1) with v[i] < L <= ... rising
    // through 2 between points 1 and 2.
    EXPECT_EQ(t.findCrossingForward(0, 2, 0, &pos), 1);
    EXPECT_DOUBLE_EQ(pos, 1.5);
    // Forward from 2: falling through 2 between points 3 and 4.
    EXPECT_EQ(t.findCrossingForward(0, 2, 2, &pos), 3);
    EXPECT_DOUBLE_EQ(pos, 3.5);
    // Backward from 5: the pair (4, 3).
    EXPECT_EQ(t.findCrossingBackward(0, 2, 5, &pos), 4);
    EXPECT_DOUBLE_EQ(pos, 3.5);
    // Backward from 2: the pair (1, 2).
    EXPECT_EQ(t.findCrossingBackward(0, 2, 2, &pos), 2);
    EXPECT_DOUBLE_EQ(pos, 1.5);
    // A level never reached, and starts at the ends.
    EXPECT_EQ(t.findCrossingForward(0, 5, 0, &pos), -1);
    EXPECT_EQ(t.findCrossingBackward(0, 2, 0, &pos), -1);
    EXPECT_EQ(t.findCrossingForward(0, 2, 5, &pos), -1);
    EXPECT_EQ(CTraceData().findCrossingForward(0, 1, 0, &pos), -1);
    EXPECT_EQ(CTraceData().findCrossingBackward(0, 1, 0, &pos), -1);
}
