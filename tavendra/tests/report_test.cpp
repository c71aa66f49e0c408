/*
 * Checks the text report of a set: which sections appear, which stay out while their data is
 * unset, and how numbers are written. Most tests build a set, call Visualize and search the
 * result, where a find at position 0 also proves that nothing comes before the text. The golden
 * test compares a whole report with a stored file, first in the current locale and then under a
 * global locale with other punctuation. That locale is installed by a guard object and taken back
 * at the end of its scope, so later tests don't inherit it.
 */
#include "fixtures.h"
#include "test_helpers.h"
#include "testdatadir.h"

#include <locale>
#include <sstream>

namespace {

// A locale that writes numbers with a decimal comma and digit grouping.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds group sizes as character values, not digits: \3 is the number three, so
    // 1234567 would print as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

class GlobalLocaleGuard {
public:
    // std::locale::global returns the locale it replaces, which the destructor needs to put back.
    explicit GlobalLocaleGuard(const std::locale& l) : m_old(std::locale::global(l)) {}
    ~GlobalLocaleGuard() { std::locale::global(m_old); }
private:
    std::locale m_old;
};

} // namespace

TEST(Report, NewSet)
{
    const std::string r = CTavendra().Visualize();
    EXPECT_EQ(0u, r.find("Sensor Identification\r\n---------------------\r\nSensor Name:        \"\"\r\n"));
    EXPECT_NE(std::string::npos, r.find("S-Par. Correction Default: 00000000H\r\n"));
    EXPECT_NE(std::string::npos, r.find("Number of S-Par. Devices:  0\r\n"));
    EXPECT_EQ(std::string::npos, r.find("S-Parameter Calibration Data"));
    EXPECT_EQ(std::string::npos, r.find("Expiry Date"));
    EXPECT_EQ(std::string::npos, r.find("Properties"));
    EXPECT_EQ(std::string::npos, r.find("Temperature Offset"));
    // Counts the procedure blocks: a set with no data at all still lists all six.
    size_t blocks = 0;
    for (size_t p = 0; (p = r.find("[Calibration procedure: ", p)) != std::string::npos; ++p)
        ++blocks;
    EXPECT_EQ(6u, blocks);
    // Every line ends with CR LF.
    for (size_t p = 0; (p = r.find('\n', p)) != std::string::npos; ++p)
        ASSERT_EQ('\r', r[p - 1]) << p;
}

TEST(Report, WarningsSourceVersionAndExpiry)
{
    CTavendra set;
    set.SetClipInsteadOfFailForFixedPointConversions(true);
    set.SetCertificateNo("C-1");
    const std::string r = set.Visualize();
    EXPECT_EQ(0u, r.find("Warning: Debug flag m_clipInsteadOfFailForFixedPointConversions is set!\r\n\r\n"
                         "Sensor Identification"));
    // Setting just the certificate number brings in the expiry line too, with an empty text.
    EXPECT_NE(std::string::npos, r.find("\r\nExpiry Date:     \"\"\r\nCertificate No.: \"C-1\"\r\n"));
}

// Global model parameters and miscellaneous numbers stay out of the report while the set has no
// channels, even though they were set. The temperature offset does not depend on channels.
TEST(Report, ChannelsGateParameterSections)
{
    CTavendra set;
    set.SetGlobalModelParam(GlobalModelParam{1, 2, 3});
    set.SetMiscNum(MiscNum{0, 1, 2, 3, 4});
    set.SetTempOffset(std::numeric_limits<float>::infinity());
    const std::string r = set.Visualize();
    EXPECT_EQ(std::string::npos, r.find("Global Model Parameters"));
    EXPECT_EQ(std::string::npos, r.find("Miscellaneous"));
    EXPECT_NE(std::string::npos, r.find("Temperature Offset\r\n------------------\r\ninf K\r\n"));
}

TEST(Report, GoldenSmallSetInAnyLocale)
{
    const std::string golden = readTextFile(std::string(kvntest::testDataDir()) + "/report_small.txt");
    ASSERT_FALSE(golden.empty());
    const CTavendra set = makeSmallSet();
    EXPECT_EQ(golden, set.Visualize());
    {
        // The locale object takes ownership of the new facet and deletes it with its last
        // reference.
        GlobalLocaleGuard guard(std::locale(std::locale::classic(), new CommaPunct));
        std::ostringstream os;   // takes the comma locale; the report must not
        os << set;
        EXPECT_EQ(golden, os.str());
        EXPECT_EQ(golden, set.Visualize());
    }
}

TEST(Report, RecordStreamOperators)
{
    std::ostringstream os;
    // The integer records print as value / 2^30: 536870912 gives 0.5 and 3221225472 gives 3.0.
    // Float records print their value unscaled.
    os << Sclr<int32_t, float>{536870912, 0.25f} << '|' << Sclr<uint32_t, float>{3221225472u, 0.5f} << '|'
       << Sclr<float, float>{1.5f, 0.125f} << '|' << Cplx<float, float>{0.5f, -0.25f, 0.01f};
    EXPECT_EQ("{0.500000, 0.2500}|{3.000000, 0.5000}|{1.500000, 0.1250}|{  5.0000e-01,  -2.5000e-01, 0.0100}",
              os.str());
}
