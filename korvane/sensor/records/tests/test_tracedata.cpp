/*
 * Checks the arithmetic, copying and bounds of a trace of three-valued float points, then the
 * history that stores such traces and derives holds and averages from them. Small traces with
 * hand-computed results come first, and the single-point rules are settled before the trace and
 * history cases that build on them. The last cases feed seeded random traces, with NaN and
 * infinities mixed in, through the in-place updates and compare the results bit for bit with the
 * same formulas written with plain operators. That comparison relies on the operators having been
 * checked on their own by the earlier cases.
 */
#include "sensor/records/ctracedata.h"
#include "sensor/records/ctracehistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Passes a single array, so values 1 and 2 of a point repeat value 0. A step of 0.0 gives a
// constant trace, which makes means easy to work out by hand.
CTraceData ramp(int n, double start, double step = 1.0)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = start + step * i;
    return CTraceData(n, v.data());
}

// The length comes from a alone, so b and c must hold at least as many entries.
CTraceData threeValues(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c)
{
    return CTraceData(int(a.size()), a.data(), b.data(), c.data());
}

TEST(TracePoint, ValueAndSetValueByIndex)
{
    CTracePoint p;
    EXPECT_EQ(p.value(0), 0.0);
    p.setValue(0, 1.5);
    p.setValue(1, 2.5);
    p.setValue(2, 3.5);
    // Writes at index 7 and -1 must leave the three values as they are, while reads outside 0 to 2
    // fall back to value 0, here 1.5.
    p.setValue(7, 9.0);
    p.setValue(-1, 9.0);
    EXPECT_EQ(p.value(0), 1.5);
    EXPECT_EQ(p.value(1), 2.5);
    EXPECT_EQ(p.value(2), 3.5);
    EXPECT_EQ(p.value(7), 1.5);
    EXPECT_EQ(p.value(-3), 1.5);
    p.set1(0.1);
    // 0.1 has no exact binary form, so its float and double roundings differ and this exact
    // comparison fails if the point stores doubles.
    EXPECT_EQ(p.value(1), double(0.1f)); // kept as float
}

TEST(TracePoint, CombinationsPerValue)
{
    const CTracePoint other(-5.0f, 2.0f, 3.0f);
    CTracePoint p(4.0f, -6.0f, -3.0f);
    CTracePoint q = p;
    q.maxWith(other);
    EXPECT_EQ(q, CTracePoint(4.0f, 2.0f, 3.0f));
    q = p;
    q.minWith(other);
    EXPECT_EQ(q, CTracePoint(-5.0f, -6.0f, -3.0f));
    q = p;
    // Magnitude decides but the sign is kept: 4 against -5 gives -5, and -6 against 2 gives -6.
    // For -3 against 3 neither wins, so the own -3 stays, in absMinWith as well.
    q.absMaxWith(other);
    EXPECT_EQ(q, CTracePoint(-5.0f, -6.0f, -3.0f)) << "equal magnitude keeps the own value";
    q = p;
    q.absMinWith(other);
    EXPECT_EQ(q, CTracePoint(4.0f, 2.0f, -3.0f));
}

TEST(TracePoint, RaiseValue1ToMax)
{
    CTracePoint a(1.0f, 2.0f, 3.0f);
    a.raiseValue1ToMax();
    EXPECT_EQ(a.value(1), 3.0);
    CTracePoint b(5.0f, 2.0f, 3.0f);
    b.raiseValue1ToMax();
    EXPECT_EQ(b.value(1), 5.0);
    CTracePoint c(1.0f, 4.0f, 3.0f);
    c.raiseValue1ToMax();
    EXPECT_EQ(c.value(1), 4.0);
}

TEST(TraceData, ConstructionBounds)
{
    // One entry more than the largest accepted length of 10000, so the array really holds the
    // 10001 values that the refused call claims.
    const std::vector<double> v(10001, 1.0);
    EXPECT_TRUE(CTraceData(0, v.data()).isEmpty());
    EXPECT_TRUE(CTraceData(-1, v.data()).isEmpty());
    EXPECT_TRUE(CTraceData(10001, v.data()).isEmpty());
    // A null first array gives an empty trace even when the other two are present, because it is
    // the one that missing arrays are filled from.
    EXPECT_TRUE(CTraceData(5, nullptr, v.data(), v.data()).isEmpty());
    EXPECT_EQ(CTraceData(10000, v.data()).size(), 10000);
}

TEST(TraceData, MissingArraysRepeatTheFirst)
{
    const double first[] = {1.0, 2.0};
    const double third[] = {7.0, 8.0};
    const CTraceData only(2, first);
    EXPECT_EQ(only.at(1), CTracePoint(2.0f, 2.0f, 2.0f));
    const CTraceData withThird(2, first, nullptr, third);
    EXPECT_EQ(withThird.at(0), CTracePoint(1.0f, 1.0f, 7.0f));
}

TEST(TraceData, ToArraysWritesGivenArraysOnlyWithinTheTrace)
{
    const CTraceData t = threeValues({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    // The -1 entries mark the space past the trace. Five points are asked for but three exist, so
    // a[3] must keep its marker.
    double a[5] = {0, 0, 0, -1, -1};
    double c[5] = {0, 0, 0, -1, -1};
    t.toArrays(5, a, nullptr, c); // more than the trace holds
    EXPECT_EQ(a[2], 3.0);
    EXPECT_EQ(c[0], 7.0);
    EXPECT_EQ(a[3], -1.0);
    // Counts of 0 and 10001 must write nothing. The array has a single entry, so a copy that went
    // by the count would run past it.
    double untouched[1] = {-1};
    t.toArrays(0, untouched, untouched, untouched);
    t.toArrays(10001, untouched, untouched, untouched);
    EXPECT_EQ(untouched[0], -1.0);
}

TEST(TraceData, CopiesShareUntilWritten)
{
    const CTraceData a = ramp(100, 0.0);
    CTraceData b = a;
    EXPECT_TRUE(b.isSharedWith(a));
    // Write access through the non-const operator[] is what separates b from a; until then both
    // use the same storage.
    b[0].set0(42.0);
    EXPECT_FALSE(b.isSharedWith(a));
    EXPECT_EQ(a.at(0).value(0), 0.0);
}

TEST(TraceData, ArithmeticKeepsTheLeftLength)
{
    const CTraceData five = ramp(5, 10.0);
    const CTraceData three = ramp(3, 1.0);
    const CTraceData sum = five + three;
    ASSERT_EQ(sum.size(), 5);
    // The ramps are 10 to 14 and 1 to 3, so point 2 sums to 12 + 3 = 15. Points 3 and 4 have no
    // partner and pass through unchanged.
    EXPECT_EQ(sum.at(0).value(0), 11.0);
    EXPECT_EQ(sum.at(2).value(2), 15.0);
    EXPECT_EQ(sum.at(3), five.at(3));
    EXPECT_EQ(sum.at(4), five.at(4));

    const CTraceData diff = three - five;
    ASSERT_EQ(diff.size(), 3);
    EXPECT_EQ(diff.at(1).value(1), -9.0);

    const CTraceData scaled = five * 0.5;
    EXPECT_EQ(scaled.size(), 5);
    EXPECT_EQ(scaled.at(4).value(2), 7.0);
}

TEST(TraceData, InPlaceCombinationsOverTheCommonLength)
{
    CTraceData t = threeValues({1, -9, 3}, {0, 0, 0}, {0, 0, 0});
    const CTraceData o = threeValues({2, 5}, {-1, -1}, {1, 1});
    CTraceData m = t;
    m.maxWith(o);
    EXPECT_EQ(m.at(0), CTracePoint(2, 0, 1));
    EXPECT_EQ(m.at(1), CTracePoint(5, 0, 1));
    EXPECT_EQ(m.at(2), t.at(2));
    m = t;
    m.absMaxWith(o);
    // Point 1 combines (-9, 0, 0) with (5, -1, 1). The larger magnitudes are -9, -1 and 1, the
    // smaller ones 5, 0 and 0.
    EXPECT_EQ(m.at(1), CTracePoint(-9, -1, 1));
    m = t;
    m.absMinWith(o);
    EXPECT_EQ(m.at(1), CTracePoint(5, 0, 0));
    m = t;
    m.minWith(o);
    EXPECT_EQ(m.at(0), CTracePoint(1, -1, 0));
}

TEST(TraceData, IndexOfMaxFindsTheFirstLargest)
{
    const CTraceData t = threeValues({1, 7, 7, 2}, {9, 0, 0, 0}, {0, 0, 0, 3});
    double max = 0;
    EXPECT_EQ(t.indexOfMax(0, &max), 1);
    EXPECT_EQ(max, 7.0);
    EXPECT_EQ(t.indexOfMax(1, &max), 0);
    EXPECT_EQ(t.indexOfMax(2, &max), 3);
    // An empty trace has no index to report, so the result is -1 and the output variable keeps
    // what it held.
    max = -1;
    EXPECT_EQ(CTraceData().indexOfMax(0, &max), -1);
    EXPECT_EQ(max, -1.0);
}

// --- history ---

void expectNear(const CTraceData& actual, const std::vector<double>& expected, double tol)
{
    // The fatal length check leaves this helper before expected is indexed past its end. One
    // expected number serves the three values of a point, which suits traces built by ramp.
    ASSERT_EQ(actual.size(), int(expected.size()));
    for (int i = 0; i < actual.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(actual.at(i).value(k), expected[size_t(i)], tol) << "point " << i << " value " << k;
    }
}

TEST(TraceHistory, StartsEmptyWithCapacity256)
{
    CTraceHistory h;
    EXPECT_EQ(h.getCapacity(), 256);
    EXPECT_EQ(h.getPointCount(), 0);
    EXPECT_TRUE(h.getMaxHold().isEmpty());
    EXPECT_TRUE(h.getTrace(0).isEmpty());
}

TEST(TraceHistory, AgesAndOutOfRangeAges)
{
    CTraceHistory h;
    h.addTrace(ramp(4, 0.0));
    h.addTrace(ramp(4, 10.0));
    h.addTrace(ramp(4, 20.0));
    EXPECT_EQ(h.getTrace(0).at(0).value(0), 20.0);
    EXPECT_EQ(h.getTrace(2).at(0).value(0), 0.0);
    EXPECT_TRUE(h.getTrace(-1).isEmpty());
    EXPECT_TRUE(h.getTrace(3).isEmpty());
    // Comparing addresses shows that getTrace returns a reference, and that a bad age yields a
    // lasting empty object instead of a temporary.
    EXPECT_EQ(&h.getTrace(-1), &h.getTrace(3)) << "one shared empty trace";
}

TEST(TraceHistory, HoldsArePointwiseOverStoredTraces)
{
    CTraceHistory h;
    h.addTrace(threeValues({1, -8, 3}, {1, 1, 1}, {0, 0, 0}));
    h.addTrace(threeValues({4, 2, -6}, {0, 2, 0}, {0, 0, 0}));
    h.addTrace(threeValues({0, 5, 1}, {0, 0, 3}, {0, 0, 0}));
    // The holds are read before the next addTrace, as that call invalidates the cached results.
    const CTraceData& max = h.getMaxHold();
    EXPECT_EQ(max.at(0), CTracePoint(4, 1, 0));
    EXPECT_EQ(max.at(1), CTracePoint(5, 2, 0));
    EXPECT_EQ(max.at(2), CTracePoint(3, 3, 0));
    const CTraceData& min = h.getMinHold();
    EXPECT_EQ(min.at(1), CTracePoint(-8, 0, 0));
    // With false the peak hold picks by magnitude and keeps the sign: value 0 of point 1 runs
    // through -8, 2 and 5, giving -8, and the peak minimum of the same values is 2.
    EXPECT_EQ(h.getPeakHold(false).at(1).value(0), -8.0);
    EXPECT_EQ(h.getPeakHold(false).at(2).value(0), -6.0);
    EXPECT_EQ(h.getPeakMinimum(false).at(1).value(0), 2.0);

    // A new trace empties the caches; they follow on the next request.
    h.addTrace(threeValues({9, 9, 9}, {0, 0, 0}, {0, 0, 0}));
    EXPECT_EQ(h.getMaxHold().at(1).value(0), 9.0);
    EXPECT_EQ(h.getPeakHold(true).at(1).value(0), 9.0);
}

TEST(TraceHistory, RunningMeanIsTheMeanOfStoredTraces)
{
    CTraceHistory h;
    h.addTrace(ramp(3, 1.0, 0.0));
    h.addTrace(ramp(3, 2.0, 0.0));
    h.addTrace(ramp(3, 6.0, 0.0));
    expectNear(h.getRunningMean(), {3.0, 3.0, 3.0}, 1e-6);
}

TEST(TraceHistory, RunningMeanSlidesOverTheLast256)
{
    CTraceHistory h;
    // Adds 0 to 256, one trace more than the capacity, so the trace of zeros drops out. Had it
    // stayed in the mean, the result would be 128 instead of 128.5, far outside the tolerance.
    for (int i = 0; i < 257; ++i)
        h.addTrace(ramp(2, double(i), 0.0));
    EXPECT_EQ(h.count(), 256);
    EXPECT_EQ(h.getTrace(255).at(0).value(0), 1.0) << "oldest dropped";
    // Mean of 1..256.
    expectNear(h.getRunningMean(), {128.5, 128.5}, 1e-3);
}

TEST(TraceHistory, SmallCapacitySlides)
{
    CTraceHistory h;
    h.setCapacity(3);
    for (double v : {10.0, 20.0, 30.0, 40.0, 50.0})
        h.addTrace(ramp(1, v, 0.0));
    EXPECT_EQ(h.count(), 3);
    // The remaining traces are 30, 40 and 50.
    expectNear(h.getRunningMean(), {40.0}, 1e-4);
}

TEST(TraceHistory, CapacityOneKeepsTheNewestAsMean)
{
    CTraceHistory h;
    h.setCapacity(1);
    h.addTrace(ramp(2, 1.0));
    h.addTrace(ramp(2, 5.0));
    EXPECT_EQ(h.count(), 1);
    expectNear(h.getRunningMean(), {5.0, 6.0}, 0.0);
}

TEST(TraceHistory, ExponentialAverageOfTwoTraces)
{
    CTraceHistory h;
    h.addTrace(ramp(2, 33.0, 33.0)); // a = 33, 66
    h.addTrace(ramp(2, 0.0, 0.0));   // b = 0
    // The first trace seeds the average unweighted, then the old average counts 32/33 and the new
    // trace 1/33: 33 becomes 32 and 66 becomes 64. The second history shows the other share, 33/33
    // = 1.
    expectNear(h.getExpAverage(), {32.0, 64.0}, 1e-4);

    CTraceHistory g;
    g.addTrace(ramp(1, 0.0, 0.0));
    g.addTrace(ramp(1, 33.0, 0.0));
    expectNear(g.getExpAverage(), {1.0}, 1e-5);
}

TEST(TraceHistory, OtherLengthRestartsWithThatTrace)
{
    CTraceHistory h;
    h.addTrace(ramp(4, 0.0));
    h.addTrace(ramp(4, 8.0));
    const CTraceData other = ramp(2, 100.0);
    h.addTrace(other);
    // Traces of different lengths cannot be averaged point by point, so the 2-point trace discards
    // the two 4-point ones and becomes the start of both averages.
    EXPECT_EQ(h.count(), 1);
    EXPECT_EQ(h.getPointCount(), 2);
    EXPECT_EQ(h.getRunningMean(), other);
    EXPECT_EQ(h.getExpAverage(), other);
    EXPECT_EQ(h.getMaxHold(), other);
}

TEST(TraceHistory, ClearAndKeepNewest)
{
    CTraceHistory h;
    // On an empty history this must do nothing, and the getters must still return empty traces.
    h.keepNewest();
    EXPECT_EQ(h.count(), 0);
    EXPECT_TRUE(h.getRunningMean().isEmpty());
    EXPECT_TRUE(h.getExpAverage().isEmpty());
    EXPECT_TRUE(h.getMaxHold().isEmpty());
    EXPECT_TRUE(h.getMinHold().isEmpty());

    h.addTrace(ramp(3, 0.0));
    h.addTrace(ramp(3, 9.0));
    h.keepNewest();
    EXPECT_EQ(h.count(), 1);
    const CTraceData newest = ramp(3, 9.0);
    EXPECT_EQ(h.getTrace(0), newest);
    // The averages have to be reset along with the stored traces; a leftover mean would be 4.5 at
    // point 0 instead of 9.
    EXPECT_EQ(h.getRunningMean(), newest);
    EXPECT_EQ(h.getExpAverage(), newest);
    EXPECT_EQ(h.getMaxHold(), newest);
    EXPECT_EQ(h.getMinHold(), newest);
    EXPECT_EQ(h.getPeakHold(false), newest);
    EXPECT_EQ(h.getPeakMinimum(false), newest);

    h.clear();
    EXPECT_EQ(h.count(), 0);
    EXPECT_TRUE(h.getRunningMean().isEmpty());
    EXPECT_TRUE(h.getExpAverage().isEmpty());
    EXPECT_TRUE(h.getPeakHold(false).isEmpty());
}

TEST(TraceHistory, StoredTracesAreIndependentOfTheCaller)
{
    CTraceHistory h;
    CTraceData t = ramp(2, 1.0);
    h.addTrace(t);
    // Writing to t detaches it from the stored trace, so the history keeps 1.0 even if both shared
    // storage until now.
    t[0].set0(99.0);
    EXPECT_EQ(h.getTrace(0).at(0).value(0), 1.0);
    CTraceHistory copy = h;
    copy.addTrace(ramp(2, 5.0));
    EXPECT_EQ(h.count(), 1);
    EXPECT_EQ(copy.count(), 2);
}

} // namespace

namespace {

// Traces of random floats, NaN and infinities among them.
CTraceData randomTrace(std::mt19937& random, int n)
{
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    std::vector<double> v[3];
    for (auto& values : v) {
        for (int i = 0; i < n; ++i) {
            // Four of the 50 kinds are special values. 3e38 still fits a float, but the sum of two
            // does not, so overflow to infinity is exercised too.
            const unsigned kind = random() % 50;
            values.push_back(kind == 0   ? std::numeric_limits<double>::quiet_NaN()
                             : kind == 1 ? std::numeric_limits<double>::infinity()
                             : kind == 2 ? -std::numeric_limits<double>::infinity()
                             : kind == 3 ? 3e38
                                         : value(random));
        }
    }
    return CTraceData(n, v[0].data(), v[1].data(), v[2].data());
}

// Equal to the bit, or NaN in both: which of two NaN operands an addition
// passes on depends on how the compiler orders them, in either code.
void expectSameBits(const CTraceData& got, const CTraceData& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const float a = float(got.at(i).value(k));
            const float b = float(expected.at(i).value(k));
            // NaN is settled first because its bit pattern may differ. The byte comparison below
            // then also tells 0.0 from -0.0, which == treats as equal.
            if (std::isnan(a) || std::isnan(b)) {
                ASSERT_TRUE(std::isnan(a) && std::isnan(b)) << "point " << i << " value " << k;
            } else {
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "point " << i << " value " << k;
            }
        }
    }
}

} // namespace

TEST(TraceData, InPlaceArithmeticMatchesTheOperators)
{
    std::mt19937 random(11);
    // The lengths of a, b and c, covering shorter, longer and empty operands. With {50, 30, 10}
    // the weighted sum blends points 0 to 29, while points 30 to 49 become a * keep, so the
    // in-place version must scale that tail too.
    const int sizes[][3] = {{50, 50, 50}, {50, 30, 10}, {30, 50, 40}, {50, 50, 0}, {0, 20, 20}, {40, 0, 0}};
    for (const auto& s : sizes) {
        const CTraceData a = randomTrace(random, s[0]);
        const CTraceData b = randomTrace(random, s[1]);
        const CTraceData c = randomTrace(random, s[2]);
        for (double keep : {CTraceHistory::expWeight, 0.75, 1.0 / 3.0}) {
            CTraceData inPlace = a;
            inPlace.scaleAndAdd(keep, b, 1.0 - keep);
            expectSameBits(inPlace, a * keep + b * (1.0 - keep));
            EXPECT_FALSE(a.isSharedWith(inPlace));
        }
        CTraceData inPlace = a;
        inPlace.addScaledDifference(b, c, 1.0 / 7.0);
        expectSameBits(inPlace, a + (b - c) * (1.0 / 7.0));
    }
    // A trace combined with itself.
    const CTraceData a = randomTrace(random, 50);
    CTraceData self = a;
    // Target and operand are the same object, so a point must be read in full before it is
    // overwritten. Scaling first and adding afterwards would give 0.75x + 0.25 * 0.75x = 0.9375x
    // instead of x.
    self.scaleAndAdd(0.75, self, 0.25);
    expectSameBits(self, a * 0.75 + a * 0.25);
    self = a;
    self.addScaledDifference(self, a * 0.5, 1.0 / 3.0);
    expectSameBits(self, a + (a - a * 0.5) * (1.0 / 3.0));
}

TEST(TraceHistory, AveragesMatchTheOperatorFormulas)
{
    std::mt19937 random(5);
    CTraceHistory history;
    history.setCapacity(5);
    CTraceData mean;
    CTraceData expAverage;
    std::vector<CTraceData> stored;
    for (int i = 0; i < 40; ++i) {
        // The switch to 48 points at step 25 forces a restart in mid-run. It also clears NaN from
        // the averages, which otherwise stays in a point once it has entered.
        const CTraceData trace = randomTrace(random, i < 25 ? 64 : 48);
        // Must come before the capacity check: with stored emptied, nothing is dropped and the
        // trace below starts both averages afresh.
        if (!stored.empty() && stored.front().size() != trace.size())
            stored.clear();
        CTraceData dropped;
        // The oldest trace is saved before it is erased, since the sliding mean has to subtract
        // it. Erasing before the push keeps the count at 5.
        if (int(stored.size()) >= history.getCapacity()) {
            dropped = stored.front();
            stored.erase(stored.begin());
        }
        stored.push_back(trace);
        const double n = double(stored.size());
        if (stored.size() == 1 && dropped.isEmpty()) {
            mean = trace;
            expAverage = trace;
        } else {
            expAverage = expAverage * CTraceHistory::expWeight + trace * (1.0 - CTraceHistory::expWeight);
            // While filling, the old mean is weighted by its count: 1.5 over two traces, then 6,
            // gives 1.5 * 2/3 + 6/3 = 3. When full, the difference between the new and the dropped
            // trace is spread over n. The order of operations matters, as another grouping could
            // round differently and fail the bit comparison.
            mean = dropped.isEmpty() ? mean * ((n - 1.0) / n) + trace * (1.0 / n)
                                     : mean + (trace - dropped) * (1.0 / n);
        }
        history.addTrace(trace);
        // Compared after every step, because a rounding difference could later be hidden once the
        // point turns to NaN in both results.
        expectSameBits(history.getRunningMean(), mean);
        expectSameBits(history.getExpAverage(), expAverage);
        // The caller's trace stays as it was.
        EXPECT_TRUE(history.getTrace(0).isSharedWith(trace));
    }
}
