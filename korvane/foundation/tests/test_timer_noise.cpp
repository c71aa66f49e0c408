/*
 * Checks the precision timer against a counter the tests move by hand, and the shift register and
 * noise generator against known seeds. Since the timer's counter source is global, a guard object
 * installs the fake one and takes it away again, so the test of the real clock is not affected.
 */
#include "foundation/cnoisegenerator.h"
#include "foundation/cprecisiontimer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

qint64 g_fakeCounter = 0;
qint64 g_fakeFrequency = 0;
// The lambdas read the globals at each call, so assigning g_fakeCounter is how a test lets time
// pass.
const CounterSource kFake = {[] { return g_fakeFrequency; }, [] { return g_fakeCounter; }};

// Must be created before the timer, whose start is taken from the counter in force at that moment.
// The destructor returns to the built-in source.
struct FakeClock {
    FakeClock(qint64 frequency, qint64 counter)
    {
        g_fakeFrequency = frequency;
        g_fakeCounter = counter;
        CPrecisionTimer::setCounterSource(&kFake);
    }
    ~FakeClock() { CPrecisionTimer::setCounterSource(nullptr); }
};

TEST(PrecisionTimer, ZeroFrequencyGivesZeros)
{
    FakeClock clock(0, 12345);
    CPrecisionTimer t;
    g_fakeCounter = 99999;
    // With no frequency there is nothing to divide by, so the results are zero however far the
    // counter moves.
    EXPECT_EQ(t.elapsedSeconds(), 0.0);
    EXPECT_EQ(t.counterNanoseconds(), 0u);
    EXPECT_EQ(t.resolution(), 0.0);
}

TEST(PrecisionTimer, RestartMovesStartButNotCounterTime)
{
    FakeClock clock(1000, 5000);   // 1 kHz counter
    CPrecisionTimer t;
    g_fakeCounter = 7500;
    // (7500 - 5000) / 1000 gives 2.5 s since the start. The nanoseconds count from counter zero
    // instead, 7500 / 1000 = 7.5 s, so restart() leaves them alone.
    EXPECT_DOUBLE_EQ(t.elapsedSeconds(), 2.5);
    EXPECT_EQ(t.counterNanoseconds(), 7500000000ull);
    EXPECT_DOUBLE_EQ(t.resolution(), 0.001);
    t.restart();
    EXPECT_DOUBLE_EQ(t.elapsedSeconds(), 0.0);
    EXPECT_EQ(t.counterNanoseconds(), 7500000000ull);
}

TEST(PrecisionTimer, MonotonicClockAdvances)
{
    CPrecisionTimer t;
    EXPECT_DOUBLE_EQ(t.resolution(), 1e-9);
    const quint64 a = t.counterNanoseconds();
    const quint64 b = t.counterNanoseconds();
    EXPECT_LE(a, b);
    EXPECT_GE(t.elapsedSeconds(), 0.0);
}

TEST(Lfsr32, KnownSequenceFromOne)
{
    CLfsr32 lfsr;
    lfsr.seed(1);
    // The word is not simply the register: after this call the register holds 0xB9399999, yet the
    // next word is 0x3333393B.
    EXPECT_EQ(lfsr.nextWord(), 0x00000001u);
    EXPECT_EQ(lfsr.registerValue(), 0xB9399999u);
    EXPECT_EQ(lfsr.nextWord(), 0x3333393Bu);
}

TEST(Lfsr32, ZeroRegisterStaysZero)
{
    CLfsr32 lfsr;
    lfsr.seed(0);
    // Zero is a state the register cannot leave, so noise needs a nonzero seed.
    EXPECT_EQ(lfsr.nextWord(), 0u);
    EXPECT_EQ(lfsr.registerValue(), 0u);
}

TEST(NoiseGenerator, GaussianFromKnownWords)
{
    CNoiseGenerator gen;
    gen.generator().seed(1);
    // Words 0x00000001 and 0x3333393B: u1 = 2/1001, u2 = (859963707 % 1000 + 1)/1001.
    const double u1 = 2.0 / 1001.0;
    const double u2 = double(0x3333393Bu % 1000u + 1u) / 1001.0;
    // u1 is at most 1000/1001, so the logarithm never sees zero. The factor is 6.28, not a more
    // exact two pi, and must match the generator's for this comparison to hold.
    const double expected = std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(u2 * 6.28);
    EXPECT_DOUBLE_EQ(gen.gaussianSample(), expected);
}

TEST(NoiseGenerator, GaussianIsFiniteAndRoughlyStandard)
{
    CNoiseGenerator gen;
    gen.generator().seed(0x12345678u);
    double sum = 0, sum2 = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double x = gen.gaussianSample();
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        sum2 += x * x;
    }
    // The fixed seed makes the run repeatable. With a mean near zero, the root of the mean square
    // serves as the standard deviation.
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(sum2 / n), 1.0, 0.1);
}

TEST(NoiseGenerator, PinkFilterWorkedValues)
{
    CNoiseGenerator gen;
    EXPECT_NEAR(gen.pinkFilter(1.0), 1.6471856, 1e-12);
    // With zero as second input, what remains is each stored term times its own decay factor, plus
    // 0.115926 carried over from the first input of 1.
    const double decayed = 0.99886 * 0.0555179 + 0.99332 * 0.0750759 + 0.969 * 0.153852
                           + 0.8665 * 0.3104856 + 0.55 * 0.5329522 + 0.7616 * 0.016898 + 0.115926;
    const double second = gen.pinkFilter(0.0);
    EXPECT_DOUBLE_EQ(second, decayed);
    EXPECT_NEAR(second, 0.9700666, 1e-6);
}

} // namespace
