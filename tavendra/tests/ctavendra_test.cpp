/*
 * Exercises the calibration set CTavendra through its public accessors: initial values, text
 * limits, table sizes, S-parameter devices, properties and refused setters. A size setter such as
 * SetChannelNumber or SetAbsoCalPointNumber has to come before the element accessors, because an
 * index outside the current size answers 105. Each test that needs a set builds its own, so no
 * calibration data passes between tests. What outlives a set is static: the text of the last
 * refusal, and the step counter of the property tree, which is therefore read as a difference.
 */
#include "test_helpers.h"

#include <kvn_common/propertytree.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace tavendra;

namespace {
const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Recognises a parameter record that reads as not set: a single number among the eight members
// makes it false.
bool allNaN(const DiodeParam& p)
{
    const float v[] = {p.r_null, p.r_ser, p.n_ref, p.a_therm, p.b_therm, p.c_therm, p.d_therm, p.c_j};
    for (float f : v)
        if (!std::isnan(f))
            return false;
    return true;
}
// NaN differs from 0.0f, so a record that reads as not set fails here. That lets the tests tell a
// zeroed channel from an unset one.
bool allZero(const DiodeParam& p)
{
    const float v[] = {p.r_null, p.r_ser, p.n_ref, p.a_therm, p.b_therm, p.c_therm, p.d_therm, p.c_j};
    for (float f : v)
        if (f != 0.0f)
            return false;
    return true;
}
} // namespace

TEST(CTavendraObject, NewSetHasInitialValues)
{
    CTavendra set;
    // Quantities without a value read as NaN, but a_dither is compared with -1 as its unset mark.
    EXPECT_EQ(-1, set.GetMiscNum().a_dither);
    EXPECT_TRUE(std::isnan(set.GetMiscNum().t_ref));
    EXPECT_TRUE(std::isnan(set.GetMiscNum().p_max));
    EXPECT_TRUE(std::isnan(set.GetNoise().voltage));
    EXPECT_TRUE(std::isnan(set.GetNoise().f_c));
    EXPECT_TRUE(std::isnan(set.GetTempOffset()));
    EXPECT_EQ(0, set.GetChannelNumber());
    EXPECT_TRUE(std::isnan(set.GetGlobalModelParam().c_k));
    EXPECT_EQ("", set.GetPropertyValue(""));
    EXPECT_TRUE(set.GetPropertiesFlattened().empty());
    EXPECT_EQ('2', CTavendra::latestTVDVersion);
    EXPECT_EQ('4', CTavendra::latestTVDRevision);
}

TEST(CTavendraObject, InfoStringsAreCutTo63Bytes)
{
    CTavendra set;
    // Text that is too long is cut silently, not refused: 100 bytes become 63, 63 stay whole, and
    // 64 lose the last one.
    set.SetSensorName(std::string(100, 'a'));
    EXPECT_EQ(std::string(63, 'a'), set.GetSensorName());
    set.SetSerialNumber(std::string(63, 'b'));
    EXPECT_EQ(std::string(63, 'b'), set.GetSerialNumber());
    set.SetCalEng(&kTemp, std::string(64, 'c'));
    EXPECT_EQ(std::string(63, 'c'), set.GetCalEng(&kTemp));
}

TEST(CTavendraObject, CalInfoPerKindAndBadKinds)
{
    CTavendra set;
    set.SetCalLab(&kAbs, "Lab A");
    EXPECT_EQ("Lab A", set.GetCalLab(&kAbs));
    // Calibration information is kept per kind, so a laboratory set for one kind must not show up
    // under another.
    EXPECT_EQ("", set.GetCalLab(&kRefl));
    // Valid indices run from 0 to 5. A null descriptor, kUnknown with index -1 and a foreign
    // descriptor with index 6 all fall outside, although the last one carries the known name
    // "abs".
    EXPECT_FERROLYN(105, set.GetCalDate(nullptr));
    EXPECT_FERROLYN(105, set.GetCalDate(&kUnknown));
    EXPECT_FERROLYN(105, set.SetCalDate(&kUnknown, "x"));
    const CMeasurement foreign = {"abs", 6, nullptr};
    EXPECT_FERROLYN(105, set.SetCalLab(&foreign, "x"));
    // A descriptor of another library with a valid index works: only the index counts.
    const CMeasurement other = {"s-par", 5, nullptr};
    set.SetCalDate(&other, "2026-01-01");
    EXPECT_EQ("2026-01-01", set.GetCalDate(&kSPar));
}

TEST(CTavendraObject, RegistriesAreChained)
{
    const char* names[] = {"misc", "abs", "refl", "temp", "lin", "s-par"};
    // Walking the next pointers must meet the kinds in index order, since the index selects the
    // storage. The chain ends at kUnknown, which points to itself, so a walk beyond the last kind
    // never reaches a null pointer.
    const CMeasurement* k = &kMisc;
    for (int i = 0; i < 6; ++i, k = k->next) {
        EXPECT_STREQ(names[i], k->name);
        EXPECT_EQ(i, k->index);
    }
    EXPECT_EQ(&kUnknown, k);
    EXPECT_EQ(&kUnknown, kUnknown.next);
    EXPECT_EQ(-1, kUnknown.index);
    EXPECT_EQ(&kS12, kS11.next);
    EXPECT_EQ(&kSParaUnknown, kS22.next);
    EXPECT_EQ(&kSParaUnknown, kSParaUnknown.next);
    EXPECT_STREQ("unknown s-parameter", kSParaUnknown.name);
}

TEST(CTavendraObject, DiodeParamSetFlag)
{
    CTavendra set;
    set.SetChannelNumber(2);
    // Before any complete record is set, a valid channel reads as NaN in every member.
    EXPECT_TRUE(allNaN(set.GetDiodeParam(0)));
    const DiodeParam p = {1, 2, 3, 4, 5, 6, 7, 8e-12f};
    set.SetDiodeParam(0, p);
    EXPECT_EQ(1.0f, set.GetDiodeParam(0).r_null);
    // Channel 1 was never written, yet it reads zeros instead of NaN: one flag covers the whole
    // set, and writing channel 0 raised it.
    EXPECT_TRUE(allZero(set.GetDiodeParam(1)));
    DiodeParam q = p;
    // One NaN among the eight members is enough to lower the flag, and then channel 0 reads as
    // unset too, although only channel 1 was written.
    q.c_therm = kFloatNaN;
    set.SetDiodeParam(1, q);
    EXPECT_TRUE(allNaN(set.GetDiodeParam(0)));
    EXPECT_FERROLYN(105, set.GetDiodeParam(-1));
    EXPECT_FERROLYN(105, set.GetDiodeParam(2));
    EXPECT_FERROLYN(105, set.SetDiodeParam(2, p));
}

TEST(CTavendraObject, ModelParamSetFlag)
{
    CTavendra set;
    set.SetChannelNumber(1);
    set.SetPerChannelModelParam(0, PerChannelModelParam{1, 2, 3, 4, 5});
    // The per-channel values are stored but stay hidden: they read as NaN until the global
    // parameters are set without a NaN.
    EXPECT_TRUE(std::isnan(set.GetPerChannelModelParam(0).c_a));
    set.SetGlobalModelParam(GlobalModelParam{1e-12f, 0.5f, 0.25f});
    EXPECT_EQ(1.0f, set.GetPerChannelModelParam(0).c_a);
    EXPECT_EQ(0.5f, set.GetGlobalModelParam().a_lin);
    // A NaN in a_lin alone makes the whole global record read as unset, c_k included, and hides
    // the per-channel values again.
    set.SetGlobalModelParam(GlobalModelParam{1e-12f, kFloatNaN, 0.25f});
    EXPECT_TRUE(std::isnan(set.GetPerChannelModelParam(0).r_b));
    EXPECT_TRUE(std::isnan(set.GetGlobalModelParam().c_k));
    // Infinity is not NaN: it counts as set.
    set.SetGlobalModelParam(GlobalModelParam{std::numeric_limits<float>::infinity(), 0, 0});
    // The per-channel record from the start of the test reappears unchanged, so hiding it did not
    // erase it.
    EXPECT_EQ(2.0f, set.GetPerChannelModelParam(0).c_b);
    EXPECT_FERROLYN(105, set.GetPerChannelModelParam(1));
}

TEST(CTavendraObject, ReinitializeKeepsClipFlagsAndPropertiesNode)
{
    CTavendra set;
    set.SetClipInsteadOfFailForFixedPointConversions(true);
    set.SetClipInsteadOfFailForFloatingPointConversions(true);
    set.SetChannelNumber(2);
    set.SetAbsoCalPointNumber(3, 1);
    set.SetSParaDeviceNumber(2);
    set.SetPropertyValue("a.b", "c");
    set.SetSensorName("X");
    set.Reinitialize();
    // The clip flags are settings for conversions, not calibration data, and survive. Sizes, texts
    // and properties below go back to those of a new set.
    EXPECT_TRUE(set.GetClipInsteadOfFailForFixedPointConversions());
    EXPECT_TRUE(set.GetClipInsteadOfFailForFloatingPointConversions());
    EXPECT_EQ(0, set.GetChannelNumber());
    EXPECT_EQ(0, set.GetAbsoFreqNumber());
    EXPECT_EQ(0, set.GetSParaDeviceNumber());
    EXPECT_EQ("", set.GetSensorName());
    EXPECT_TRUE(set.GetPropertiesFlattened().empty());
    EXPECT_EQ("", set.GetPropertyValue(""));
}

TEST(CTavendraObject, CopiesAreIndependent)
{
    CTavendra a;
    a.SetSParaDeviceNumber(1);
    a.SetSPDMnemonic(0, "dev");
    a.SetPropertyValue("x", "1");
    a.SetClipInsteadOfFailForFloatingPointConversions(true);
    // The copy must own its devices and its property tree. If it shared either one with the
    // original, the two changes below would show up in a.
    CTavendra b(a);
    b.SetSPDMnemonic(0, "changed");
    b.SetPropertyValue("x", "2");
    EXPECT_EQ("dev", a.GetSPDMnemonic(0));
    EXPECT_EQ("1", a.GetPropertyValue("x"));
    EXPECT_TRUE(b.GetClipInsteadOfFailForFloatingPointConversions());
    CTavendra c;
    c = b;
    c.SetPropertyValue("x", "3");
    EXPECT_EQ("2", b.GetPropertyValue("x"));
    EXPECT_EQ("changed", c.GetSPDMnemonic(0));
    // Assigning through a reference to the same object makes this a self-assignment. An operator
    // that released its own tree before copying would lose the value "3" here.
    const CTavendra& self = c;
    c = self;
    EXPECT_EQ("3", c.GetPropertyValue("x"));
}

// ------------------------------------------------------------------ tables

TEST(CTavendraTables, AbsoluteTableWithoutLevelAxisHasOneSlot)
{
    CTavendra set;
    set.SetChannelNumber(2);
    // A level count of 0 still leaves one value per frequency and channel, reached with level
    // index 0. The indices are frequency, level, channel, so (2, 0, 1) is the last valid element.
    set.SetAbsoCalPointNumber(3, 0);
    EXPECT_EQ(0, set.GetAbsoLevelNumber());
    EXPECT_EQ(CTavendra::ValuePair(0, 0), set.GetAbsoCF(2, 0, 1));
    EXPECT_FERROLYN(105, set.GetAbsoCF(0, 1, 0));
    EXPECT_FERROLYN(105, set.GetAbsoCF(3, 0, 0));
    EXPECT_FERROLYN(105, set.GetAbsoCF(0, 0, 2));
    // Reading level 0 must not throw even though the level count is 0, in step with the single
    // slot of the table.
    EXPECT_NO_THROW(set.GetAbsoLevel(0));
    set.SetAbsoLevel(0, 5.0);   // no level is stored; must not write past the axis
    EXPECT_EQ(0, set.GetAbsoLevelNumber());
}

TEST(CTavendraTables, TemperatureTableNeedsLevels)
{
    CTavendra set;
    set.SetChannelNumber(1);
    // Unlike the absolute table, a level count of 0 leaves no element here at all, so even index 0
    // on every axis answers 105.
    set.SetTempCalPointNumber(2, 2, 0);
    EXPECT_FERROLYN(105, set.GetTempCF(0, 0, 0, 0));
    set.SetTempCalPointNumber(2, 2, 1);
    set.SetTempCF(1, 1, 0, 0, {0.5, 0.1});
    EXPECT_EQ(CTavendra::ValuePair(0.5, 0.1), set.GetTempCF(1, 1, 0, 0));
}

TEST(CTavendraTables, GrowingKeepsValues)
{
    CTavendra set;
    set.SetReflCalPointNumber(2, 1);
    set.SetReflCoeff(0, 0, CTavendra::ValueTriple(1, 2, 3));
    set.SetReflCoeff(1, 0, CTavendra::ValueTriple(4, 5, 6));
    // Both axes grow, so an element's place in a flat table can change. Values must follow their
    // index pair: (1, 0) still gives (4, 5, 6), and each new slot reads zero.
    set.SetReflCalPointNumber(3, 2);
    EXPECT_EQ(CTavendra::ValueTriple(1, 2, 3), set.GetReflCoeff(0, 0));
    EXPECT_EQ(CTavendra::ValueTriple(4, 5, 6), set.GetReflCoeff(1, 0));
    EXPECT_EQ(CTavendra::ValueTriple(0, 0, 0), set.GetReflCoeff(2, 1));
    EXPECT_EQ(CTavendra::ValueTriple(0, 0, 0), set.GetReflCoeff(0, 1));
}

TEST(CTavendraTables, ChannelNumberResizesEveryTable)
{
    CTavendra set;
    set.SetChannelNumber(2);
    set.SetAbsoCalPointNumber(2, 2);
    set.SetTempCalPointNumber(1, 1, 2);
    set.SetZeroDefaultConfigNumber(1);
    set.SetLinCalPointNumber(2);
    set.SetAbsoCF(1, 1, 1, {0.9, 0.01});
    // The channel is one of the dimensions in each of these tables, so a new count has to resize
    // them all while the existing elements keep their values.
    set.SetChannelNumber(3);
    EXPECT_EQ(CTavendra::ValuePair(0.9, 0.01), set.GetAbsoCF(1, 1, 1));
    EXPECT_EQ(CTavendra::ValuePair(0, 0), set.GetAbsoCF(1, 1, 2));
    // The channel comes third and the level fourth here, whereas GetAbsoCF takes the level before
    // the channel.
    EXPECT_EQ(CTavendra::ValuePair(0, 0), set.GetTempCF(0, 0, 2, 1));
    EXPECT_EQ(CTavendra::ValuePair(0, 0), set.GetZeroDefault(0, 2));
    EXPECT_EQ(0.0, set.GetLinLevel(2, 1));
    EXPECT_EQ(0.0, set.GetDitherParam(2));
    // A refused count must leave the old one in force, or the tables and the count would disagree.
    EXPECT_FERROLYN(105, set.SetChannelNumber(-1));
    EXPECT_EQ(3, set.GetChannelNumber());
}

TEST(CTavendraTables, NegativeSizes)
{
    CTavendra set;
    set.SetAbsoCalPointNumber(2, 0);
    // These size setters ignore a negative number without an error, and the frequency count stays
    // 2.
    EXPECT_NO_THROW(set.SetAbsoCalPointNumber(-1, 5));
    EXPECT_EQ(2, set.GetAbsoFreqNumber());
    EXPECT_NO_THROW(set.SetReflCalPointNumber(1, -1));
    // One negative size drops the whole call: the frequency count is still 0 afterwards, not the 1
    // that was asked for.
    EXPECT_NO_THROW(set.SetTempCalPointNumber(1, -1, 1));
    EXPECT_NO_THROW(set.SetLinCalPointNumber(-3));
    // The number of zero default configurations and the polynomial degree are stricter: a negative
    // value answers 105.
    EXPECT_FERROLYN(105, set.SetZeroDefaultConfigNumber(-1));
    EXPECT_FERROLYN(105, set.SetIntPolyDegree(-1));
    EXPECT_EQ(0, set.GetReflFreqNumber());
    EXPECT_EQ(0, set.GetTempFreqNumber());
}

TEST(CTavendraTables, PolynomialDegreeSizesCoefficients)
{
    CTavendra set;
    set.SetChannelNumber(1);
    set.SetLinCalPointNumber(2);
    set.SetLinCoeff(0, 1, 0, 0.5);
    // Degree 2 means three coefficients per point, indices 0 to 2. Raising the degree keeps
    // coefficient 0 and fills the new ones with zero, and index 3 is refused.
    set.SetIntPolyDegree(2);
    EXPECT_EQ(0.5, set.GetLinCoeff(0, 1, 0));
    EXPECT_EQ(0.0, set.GetLinCoeff(0, 1, 2));
    EXPECT_FERROLYN(105, set.GetLinCoeff(0, 1, 3));
    EXPECT_FERROLYN(105, set.GetLinCoeff(0, 2, 0));
    EXPECT_FERROLYN(105, set.GetLinSigma(1, 0));
}

TEST(CTavendraTables, AxisLookups)
{
    CTavendra set;
    set.SetAbsoCalPointNumber(4, 0);
    const double axis[] = {1, 2, 2, 5};
    for (int i = 0; i < 4; ++i)
        set.SetAbsoFreq(i, axis[i]);
    // The lookup gives the last index whose axis value is not above x. On the axis 1, 2, 2, 5 the
    // value 2 therefore finds index 2, the later of the equal entries, and 4.9 finds the same.
    // Below the axis the answer is -1, and NaN ends at the last index.
    struct { double x; int32_t index; } cases[] = {
        {2, 2}, {0.5, -1}, {7, 3}, {1, 0}, {4.9, 2}, {std::nan(""), 3}};
    for (const auto& c : cases)
        EXPECT_EQ(c.index, set.GetAbsoFreqIndex(c.x)) << c.x;
    // An empty axis is no error and answers -1. The linearity lookup below has no valid channel at
    // all, so it answers 105 instead.
    EXPECT_EQ(-1, set.GetReflFreqIndex(1.0));
    EXPECT_FERROLYN(105, set.GetLinLevelIndex(0, 1.0));
}

TEST(CTavendraTables, Monotonicity)
{
    CTavendra set;
    set.SetChannelNumber(1);
    set.SetAbsoCalPointNumber(2, 3);
    // Equal neighbours are allowed: only a falling step counts as a violation.
    set.SetAbsoFreq(0, 1e9);
    set.SetAbsoFreq(1, 1e9);
    EXPECT_NO_THROW(set.CheckMonotonicity());
    set.SetAbsoLevel(0, 1);
    set.SetAbsoLevel(1, 3);
    set.SetAbsoLevel(2, 2);
    set.SetTempCalPointNumber(1, 2, 1);
    set.SetTempTemp(0, 300);
    set.SetTempTemp(1, 290);
    // Two axes fall at this point, the levels from 3 to 2 and the temperatures from 300 to 290.
    // Code 111 shows that the absolute levels are checked before the temperatures, and 110 follows
    // once the levels are mended.
    EXPECT_FERROLYN(111, set.CheckMonotonicity());
    set.SetAbsoLevel(2, 4);
    EXPECT_FERROLYN(110, set.CheckMonotonicity());
    // NaN compares false with everything, so a step to it does not count as falling.
    set.SetTempTemp(1, std::nan(""));
    EXPECT_NO_THROW(set.CheckMonotonicity());
    set.SetSParaDeviceNumber(1);
    set.SetSParaFreqNumber(0, 2);
    set.SetSParaFreq(0, 0, 2e9);
    set.SetSParaFreq(0, 1, 1e9);
    EXPECT_FERROLYN(109, set.CheckMonotonicity());
    set.SetReflCalPointNumber(2, 0);
    set.SetReflFreq(0, 5);
    set.SetReflFreq(1, 6);
    set.SetLinCalPointNumber(2);
    // Only point 0 gets a level. Point 1 keeps its initial 0.0, so the axis falls from 1.0 to 0.0.
    // The S-parameter frequencies are put in order below, which leaves this as the one remaining
    // violation.
    set.SetLinLevel(0, 0, 1.0);
    set.SetSParaFreq(0, 1, 3e9);
    EXPECT_FERROLYN(111, set.CheckMonotonicity());
}

// ------------------------------------------------------------- S-parameters

TEST(CTavendraSPara, NewDevice)
{
    CTavendra set;
    set.SetSParaDeviceNumber(1);
    // A new device acts as an ideal through connection: one point at frequency 0 with S21 and S12
    // equal to 1 and both reflections 0.
    EXPECT_EQ(1, set.GetSParaFreqNumber(0));
    EXPECT_EQ(0.0, set.GetSParaFreq(0, 0));
    EXPECT_EQ(CTavendra::ValueTriple(1, 0, 0), set.GetSParaValue(0, 0, &kS21));
    EXPECT_EQ(CTavendra::ValueTriple(1, 0, 0), set.GetSParaValue(0, 0, &kS12));
    EXPECT_EQ(CTavendra::ValueTriple(0, 0, 0), set.GetSParaValue(0, 0, &kS11));
    EXPECT_EQ(CTavendra::ValueTriple(0, 0, 0), set.GetSParaValue(0, 0, &kS22));
    EXPECT_EQ(0, set.GetSParaDeviceFlags(0));
    EXPECT_EQ(0.0, set.GetSParaMinPower(0));
    EXPECT_EQ(0.0, set.GetSParaMaxPower(0));
    EXPECT_EQ("", set.GetSPDMnemonic(0));
    // The unknown parameter and a null pointer are refused alike, as is frequency index 1 on a
    // device with a single point.
    EXPECT_FERROLYN(105, set.GetSParaValue(0, 0, &kSParaUnknown));
    EXPECT_FERROLYN(105, set.GetSParaValue(0, 0, nullptr));
    EXPECT_FERROLYN(105, set.SetSParaValue(0, 1, &kS11, CTavendra::ValueTriple(0, 0, 0)));
    // Mnemonics have a longer limit than the information strings: 127 bytes, not 63.
    set.SetSPDMnemonic(0, std::string(200, 'm'));
    EXPECT_EQ(std::string(127, 'm'), set.GetSPDMnemonic(0));
    // A negative device count is ignored without an error and the device stays.
    set.SetSParaDeviceNumber(-1);
    EXPECT_EQ(1, set.GetSParaDeviceNumber());
}

TEST(CTavendraSPara, DefaultDeviceFollowsInsertDeleteSwap)
{
    // The default is an index that has to follow its device. Inserting at or below it moves it up,
    // so 1 becomes 2, and deleting below it moves it down, from 2 to 1. Deleting the default
    // device itself resets the index to 0. A swap leaves the index alone, so it then refers to the
    // other device. Insertion needs an existing device to go before, so the device count itself is
    // refused.
    struct Case {
        const char* what;
        int32_t count, def;
        char op;   // i insert, d delete, s swap(0,1)
        int32_t arg, expectDefault, expectError;
    } cases[] = {
        {"insert into empty", 0, 0, 'i', 0, 0, 105},
        {"insert at default", 2, 1, 'i', 1, 2, 0},
        {"insert above default", 2, 0, 'i', 1, 0, 0},
        {"append refused", 2, 0, 'i', 2, 0, 105},
        {"delete default", 2, 1, 'd', 1, 0, 0},
        {"delete device 0 as default", 2, 0, 'd', 0, 0, 0},
        {"delete below default", 3, 2, 'd', 0, 1, 0},
        {"delete above default", 3, 0, 'd', 2, 0, 0},
        {"delete out of range", 2, 1, 'd', 2, 1, 105},
        {"swap keeps index", 2, 0, 's', 0, 0, 0},
    };
    for (const Case& c : cases) {
        CTavendra set;
        set.SetSParaDeviceNumber(c.count);
        // Each device carries its original index as its mnemonic, so the checks below can tell
        // which device ended up where.
        for (int32_t i = 0; i < c.count; ++i)
            set.SetSPDMnemonic(i, std::to_string(i));
        set.SetSParaDefaultDevice(c.def);
        int32_t code = errorCode([&] {
            if (c.op == 'i')
                set.InsertSParaDeviceBefore(c.arg);
            else if (c.op == 'd')
                set.DeleteSParaDevice(c.arg);
            else
                set.SwapSParaDevices(0, 1);
        });
        EXPECT_EQ(c.expectError, code) << c.what;
        EXPECT_EQ(c.expectDefault, set.GetSParaDefaultDevice()) << c.what;
        // The new device has no mnemonic and the values of a through connection, and the one
        // formerly at this index must have moved up by one.
        if (c.op == 'i' && code == 0) {
            EXPECT_EQ("", set.GetSPDMnemonic(c.arg)) << c.what;
            EXPECT_EQ(CTavendra::ValueTriple(1, 0, 0), set.GetSParaValue(c.arg, 0, &kS21));
            EXPECT_EQ(std::to_string(c.arg), set.GetSPDMnemonic(c.arg + 1)) << c.what;
        }
        if (c.op == 's') {
            EXPECT_EQ("1", set.GetSPDMnemonic(0));
            EXPECT_EQ("0", set.GetSPDMnemonic(1));
        }
        if (c.op == 'd' && code == 0) {
            EXPECT_EQ(c.count - 1, set.GetSParaDeviceNumber()) << c.what;
        }
    }
}

TEST(CTavendraSPara, Frequencies)
{
    CTavendra set;
    set.SetSParaDeviceNumber(1);
    set.SetSParaFreqNumber(0, 2);
    set.SetSParaFreq(0, 0, 1e9);
    set.SetSParaFreq(0, 1, 2e9);
    set.SetSParaValue(0, 0, &kS11, CTavendra::ValueTriple(0.1, 0.2, 0.3));
    // The inserted point is zero throughout. Its S21 is 0, unlike the 1 in the first point of a
    // new device, and the old values move up together with their frequency.
    set.InsertSParaFreqBefore(0, 0);
    EXPECT_EQ(3, set.GetSParaFreqNumber(0));
    EXPECT_EQ(0.0, set.GetSParaFreq(0, 0));
    EXPECT_EQ(1e9, set.GetSParaFreq(0, 1));
    EXPECT_EQ(CTavendra::ValueTriple(0, 0, 0), set.GetSParaValue(0, 0, &kS21));
    EXPECT_EQ(CTavendra::ValueTriple(0.1, 0.2, 0.3), set.GetSParaValue(0, 1, &kS11));
    // Insertion goes before an existing point, so index 3 with three points is refused.
    EXPECT_FERROLYN(105, set.InsertSParaFreqBefore(0, 3));
    set.DeleteSParaFreq(0, 0);

    set.SetSParaFreqNumber(0, 3);
    set.SetSParaFreq(0, 2, 3e9);
    // The axis is now 1e9, 2e9, 3e9. The lookup gives the last point not above f, so 2.5e9 finds
    // index 1 and 5e8, below the first point, finds -1.
    struct { double f; int32_t index; } cases[] = {{2e9, 1}, {2.5e9, 1}, {5e8, -1}, {4e9, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(c.index, set.GetSParaFreqIndex(0, c.f)) << c.f;

    // The remaining points move down after each deletion, so deleting index 0 three times empties
    // the list.
    for (int i = 0; i < 3; ++i)
        set.DeleteSParaFreq(0, 0);
    EXPECT_EQ(0, set.GetSParaFreqNumber(0));
    EXPECT_FERROLYN(105, set.GetSParaFreq(0, 0));
    // An emptied list cannot be refilled by insertion, because there is no point left to insert
    // before. The lookup on it answers -1, while a device that does not exist answers 105.
    EXPECT_FERROLYN(105, set.InsertSParaFreqBefore(0, 0));
    EXPECT_EQ(-1, set.GetSParaFreqIndex(0, 1.0));
    EXPECT_FERROLYN(105, set.GetSParaFreqIndex(1, 1.0));
    EXPECT_FERROLYN(105, set.GetSParaMinPower(-1));
}

// --------------------------------------------------------------- properties

TEST(CTavendraProperties, ListingAndPaths)
{
    CTavendra set;
    // The setter strips white space around the path. The intermediate step "cal" exists after this
    // call but has no value of its own, so the listing leaves it out.
    set.SetPropertyValue("  cal.site  ", "A");
    CTavendra::PropertyList expected = {{"cal.site", "A"}};
    EXPECT_EQ(expected, set.GetPropertiesFlattened());
    // Once the intermediate step has a value it is listed as well, ahead of its child.
    set.SetPropertyValue("cal", "B");
    expected = {{"cal", "B"}, {"cal.site", "A"}};
    EXPECT_EQ(expected, set.GetPropertiesFlattened());
    set.SetPropertyValue("empty", "");
    set.SetPropertyValue("cal.site", "C");
    expected = {{"cal", "B"}, {"cal.site", "C"}, {"empty", ""}};
    EXPECT_EQ(expected, set.GetPropertiesFlattened());
    EXPECT_EQ("C", set.GetPropertyValue("cal.site"));
    // The getter does not strip the path as the setter does: " cal" is looked up as it stands and
    // counts as missing.
    EXPECT_FERROLYN(113, set.GetPropertyValue(" cal"));
    EXPECT_FERROLYN(113, set.GetPropertyValue("nothing"));

    // Stripping comes before the check, so " \t.a.b \r\n" is judged as ".a.b" and refused for its
    // leading dot.
    for (const char* bad : {".a", "a.", "   ", "", " \t.a.b \r\n"})
        EXPECT_FERROLYN(115, set.SetPropertyValue(bad, "x")) << '"' << bad << '"';
    EXPECT_EQ(expected, set.GetPropertiesFlattened());

    set.DeleteProperties();
    EXPECT_TRUE(set.GetPropertiesFlattened().empty());
    // Deleting the properties must leave a tree that still accepts new ones.
    set.SetPropertyValue("z", "1");
    EXPECT_EQ("1", set.GetPropertyValue("z"));
}

// A setter finds each step of its path by name: n properties set and read
// cost about n search steps in all, not the n * n / 2 of a walk each time.
TEST(CTavendraProperties, SettingManyPropertiesIsLinear)
{
    CTavendra set;
    const std::size_t n = 20000;
    const std::uint64_t before = kvn::PropertyTree::longWalkSteps();
    for (std::size_t i = 0; i < n; ++i)
        set.SetPropertyValue("list.k" + std::to_string(i), "v");
    // Every third value is overwritten, which must find the existing node. A second node of the
    // same name would raise the final count above n.
    for (std::size_t i = 0; i < n; i += 3)
        set.SetPropertyValue("list.k" + std::to_string(i), "w");
    // The sample mixes both kinds: index 15 was overwritten and reads "w", index 5 was not and
    // reads "v".
    for (std::size_t i = 0; i < n; i += 5)
        ASSERT_EQ(set.GetPropertyValue("list.k" + std::to_string(i)), i % 3 == 0 ? "w" : "v");
    const std::uint64_t steps = kvn::PropertyTree::longWalkSteps() - before;
    // The three loops make 20000 + 6667 + 4000 = 30667 calls, so about one step per call stays
    // below the limit of 40000.
    EXPECT_LT(steps, 2 * n) << "a walk each time would take about " << n * n << " steps";
    EXPECT_EQ(set.GetPropertiesFlattened().size(), n);
}

// Every text setter that refuses a value answers its code, keeps the old
// value and names the field and the cause; one that takes a value clears
// the refusal.
TEST(CTavendraObject, RefusedSettersNameFieldAndCauseAndKeepTheValue)
{
    // The name is the exact text expected at the start of the refusal, so it has to match the
    // wording used by the setter. std::function lets plain member functions and lambdas that fix a
    // kind, device or path share one table.
    struct Field {
        const char* name;
        std::function<void(CTavendra&, const std::string&)> set;
        std::function<std::string(const CTavendra&)> get;
    };
    const Field fields[] = {
        {"Sensor name", &CTavendra::SetSensorName, &CTavendra::GetSensorName},
        {"Stock number", &CTavendra::SetStockNumber, &CTavendra::GetStockNumber},
        {"Attribute", &CTavendra::SetAttribute, &CTavendra::GetAttribute},
        {"Serial number", &CTavendra::SetSerialNumber, &CTavendra::GetSerialNumber},
        {"Internal serial number", &CTavendra::SetSerialNumberInternal, &CTavendra::GetSerialNumberInternal},
        {"Expiry date", &CTavendra::SetExpiryDate, &CTavendra::GetExpiryDate},
        {"Certificate number", &CTavendra::SetCertificateNo, &CTavendra::GetCertificateNo},
        {"Calibration date (abs)", [](CTavendra& s, const std::string& t) { s.SetCalDate(&kAbs, t); },
         [](const CTavendra& s) { return s.GetCalDate(&kAbs); }},
        {"Calibration laboratory (abs)", [](CTavendra& s, const std::string& t) { s.SetCalLab(&kAbs, t); },
         [](const CTavendra& s) { return s.GetCalLab(&kAbs); }},
        {"Calibration engineer (abs)", [](CTavendra& s, const std::string& t) { s.SetCalEng(&kAbs, t); },
         [](const CTavendra& s) { return s.GetCalEng(&kAbs); }},
        {"Mnemonic of S-parameter device 0", [](CTavendra& s, const std::string& t) { s.SetSPDMnemonic(0, t); },
         [](const CTavendra& s) { return s.GetSPDMnemonic(0); }},
        {"Property \"cal.site\"", [](CTavendra& s, const std::string& t) { s.SetPropertyValue("cal.site", t); },
         [](const CTavendra& s) { return s.GetPropertyValue("cal.site"); }},
    };
    const struct {
        std::string text;
        const char* cause;
    } refused[] = {
        {"A\1B", "control character 0x01 at byte 2, which no store holds"},
        {std::string("A\0B", 3), "control character 0x00 at byte 2, which no store holds"},
        {"\x1b[0m", "control character 0x1B at byte 1, which no store holds"},
    };
    for (const Field& f : fields) {
        CTavendra s;
        // The mnemonic field needs device 0 to exist, or its setter would fail on the index
        // instead of the text.
        s.SetSParaDeviceNumber(1);
        f.set(s, "old");
        EXPECT_STREQ("", CTavendra::LastSetterRefusal()) << f.name;
        for (const auto& r : refused) {
            SCOPED_TRACE(std::string(f.name) + " = " + ::testing::PrintToString(r.text));
            EXPECT_FERROLYN(213, f.set(s, r.text));
            EXPECT_EQ(std::string(f.name) + " refused: " + r.cause, CTavendra::LastSetterRefusal());
            // The refused text must not be stored even in part, so the getter still answers the
            // earlier value.
            EXPECT_EQ("old", f.get(s));
        }
        f.set(s, "new");
        EXPECT_STREQ("", CTavendra::LastSetterRefusal()) << f.name;
        EXPECT_EQ("new", f.get(s));
    }

    // The path of a property: its refusals say what is wrong with it.
    const struct {
        const char* path;
        int32_t code;
        const char* refusal;
    } paths[] = {
        {"cal.1a", 213, "Property \"cal.1a\" refused: path step \"1a\" is no XML name (it begins with \"1\", not a "
                        "letter, '_' or ':')"},
        {"a b", 213, "Property \"a b\" refused: path step \"a b\" is no XML name"},
        {"a..b", 213, "Property \"a..b\" refused: path step \"\" is no XML name"},
        {" ", 115, "Property refused: empty path"},
        {"a.", 115, "Property \"a.\" refused: the path begins or ends with a dot"},
        {"a.<xmlcomment>", 115, "Property \"a.<xmlcomment>\" refused: a path step begins with '<', the tree's mark "
                                "of no property"},
    };
    CTavendra s;
    // One stored property gives the comparison after each refusal something that could be lost.
    s.SetPropertyValue("kept", "yes");
    const CTavendra::PropertyList before = s.GetPropertiesFlattened();
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        EXPECT_FERROLYN(p.code, s.SetPropertyValue(p.path, "v"));
        EXPECT_STREQ(p.refusal, CTavendra::LastSetterRefusal());
        EXPECT_TRUE(before == s.GetPropertiesFlattened());
    }
    // One step and 254 appended ones make 255 levels, just one above the limit.
    std::string deep = "a";
    for (int i = 0; i < 254; ++i)
        deep += ".a";
    EXPECT_FERROLYN(115, s.SetPropertyValue(deep, "v"));
    EXPECT_STREQ("Property refused: the path has more than 254 levels, which no store reads back",
                 CTavendra::LastSetterRefusal());
}

// The properties may take 2 MiB of text, what every store holds beside the
// set's other records: a value that would pass it is refused, the set
// unchanged, and one that replaces a value of the same size still fits.
TEST(CTavendraProperties, TextBeyondWhatTheStoresHoldIsRefused)
{
    const std::string mebibyte(std::size_t(1) << 20, 'x');
    CTavendra s;
    s.SetPropertyValue("a", mebibyte);
    const CTavendra::PropertyList before = s.GetPropertiesFlattened();
    // The two values alone make exactly 2097152 bytes, so the refusal shows that more than the
    // values is counted.
    EXPECT_FERROLYN(213, s.SetPropertyValue("b.c", mebibyte));
    EXPECT_STREQ("Property \"b.c\" refused: the properties would take more than 2097152 bytes of text, which no "
                 "store holds beside the set's records",
                 CTavendra::LastSetterRefusal());
    EXPECT_TRUE(before == s.GetPropertiesFlattened());
    EXPECT_NO_THROW(s.SetPropertyValue("b", mebibyte.substr(200)));
    // Replacing must discount the old value of "b". Adding the new one on top of it would come to
    // almost 3 MiB and be refused.
    EXPECT_NO_THROW(s.SetPropertyValue("b", mebibyte.substr(100)));
    std::string stored;
    // A set this close to the limit must still be accepted by the store.
    EXPECT_NO_THROW(CTavendraUtil::StoreTVDToBuffer2(s, stored, '3', '0'));
}
