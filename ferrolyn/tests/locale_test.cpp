/*
 * Checks that library calls write and read numbers with decimal points while the calling program
 * runs under a decimal-comma locale, and that the caller's locale is back afterwards. The fixture
 * installs such a locale for C++ and C alike, the tests run library operations and search their
 * log files for "295.5" against "295,5", and expectCallersLocale looks at both locales after a
 * call. Failing operations and an exception thrown past the guard are covered too. Because the
 * locale belongs to the whole process, it has to be put back at the end of a test.
 */
#include "testdatadir.h"
#include "ferrolyn_test_support.h"
#include "locale_guard.h"
#include "misc_recal.h"

#include <marlowan/debug_output.h>

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

using namespace ferrolyn_test;

namespace {

// A null argument makes setlocale answer without changing anything. The name is copied because a
// later call may overwrite the storage behind the pointer.
std::string cLocale()
{
    const char* name = std::setlocale(LC_ALL, nullptr);
    return name ? name : "";
}

class DecimalCommaLocale : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_name = decimalCommaLocale();
        ASSERT_FALSE(m_name.empty()) << "no decimal-comma locale installed (Debian package locales-all)";
        // Installing a named C++ locale sets the C locale as well, which the check of localeconv
        // relies on.
        m_previous = std::locale::global(std::locale(m_name.c_str()));
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        useFixtureDatabase(0, 1);
    }

    void TearDown() override
    {
        std::locale::global(m_previous);
        // std::locale::global touches the C locale only when the new locale has a name, so the C
        // side is reset on its own.
        std::setlocale(LC_ALL, "C");
        LibraryTest::TearDown();
    }

    void expectCallersLocale() const
    {
        EXPECT_EQ(std::locale().name(), m_name);
        EXPECT_EQ(cLocale(), m_name);
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }

    std::string m_name;
    std::locale m_previous;
};

TEST_F(DecimalCommaLocale, GenerateAndPatchLogsUseDecimalPoints)
{
    char major = 0, minor = 0;
    // Generating and patching write separate logs, each read after its own call.
    ASSERT_EQ(FerrolynDLL_generate_buf4("FX-31", nullptr, nullptr, &major, &minor), kOk);
    expectCallersLocale();
    const std::string generated = readFile("logfile_generate_new.txt");
    // The reference temperature and a diode parameter, in the database
    // output and in the set's report.
    EXPECT_NE(generated.find("295.5"), std::string::npos);
    EXPECT_EQ(generated.find("295,5"), std::string::npos);
    EXPECT_NE(generated.find("1.25"), std::string::npos);

    ASSERT_EQ(FerrolynDLL_patch_buf("FX-31b", nullptr, nullptr, 1), kOk);
    expectCallersLocale();
    const std::string patched = readFile("logfile_patch.txt");
    EXPECT_NE(patched.find("295.5"), std::string::npos);
    EXPECT_EQ(patched.find("295,5"), std::string::npos);
}

TEST_F(DecimalCommaLocale, RestoredAfterFailures)
{
    char major = 0, minor = 0;
    EXPECT_EQ(FerrolynDLL_generate_buf4("FX-POLY13", nullptr, nullptr, &major, &minor), err(106));
    expectCallersLocale();
    EXPECT_EQ(FerrolynDLL_generate_user_buf2("FX-22", nullptr, nullptr, &major, &minor), err(213));
    expectCallersLocale();
    EXPECT_EQ(FerrolynDLL_generate_buf4("nobody", nullptr, nullptr, &major, &minor), err(503));
    expectCallersLocale();
}

TEST_F(DecimalCommaLocale, ClassicWhileTheOperationRuns)
{
    // A database with a syntax error makes the parser report to the
    // debugger output in the middle of the operation.
    writeFile("broken.xml", "<?xml version=\"1.0\"?>\n<sensordb><sensorlist><sensor><hardware><paths>x</paths>");
    FerrolynDLL_set_config("broken.xml", 0, 0, 0, 0, 0);
    std::string seen;
    marlowan::DebugOutputSink previous = marlowan::setDebugOutputSink([&](const std::string&) {
        // Keeps the state at the first message. The sink runs inside the library call, so "C|C"
        // shows that both locales were switched by then.
        if (seen.empty())
            seen = std::locale().name() + "|" + cLocale();
    });
    char major = 0, minor = 0;
    EXPECT_EQ(FerrolynDLL_generate_buf4("FX-31", nullptr, nullptr, &major, &minor), err(502));
    // Put back before the function ends, since the sink refers to the local variable seen.
    marlowan::setDebugOutputSink(previous);
    EXPECT_EQ(seen, "C|C");
    expectCallersLocale();
}

TEST_F(DecimalCommaLocale, ACLocaleSetWithoutTheCppLocaleIsKept)
{
    // A C caller sets its locale through setlocale alone.
    std::locale::global(std::locale::classic());
    // Has to come after the line above, because installing the classic C++ locale also resets the
    // C locale. Now numbers have a comma in C and a point in C++, and the call must keep both as
    // they are.
    ASSERT_NE(std::setlocale(LC_NUMERIC, m_name.c_str()), nullptr);
    const std::string callers = cLocale();
    ASSERT_EQ(FerrolynDLL_patch_buf("x", nullptr, nullptr, 0), kOk);
    EXPECT_EQ(cLocale(), callers);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(std::locale().name(), "C");
}

TEST_F(DecimalCommaLocale, ReportsImportsAndTestPowerUseDecimalPoints)
{
    char major = 0, minor = 0;
    ASSERT_EQ(FerrolynDLL_generate_buf4("FX-31", nullptr, nullptr, &major, &minor), kOk);
    // The sensitivity takes the linearity slope at level 0.
    ferrolyn::workingSet().SetLinLevel(0, 0, 0.0);
    ASSERT_EQ(FerrolynDLL_visualize_buf("report.txt", "factors.txt"), kOk);
    expectCallersLocale();
    const std::string factors = readFile("factors.txt");
    EXPECT_NE(factors.find("5.000000e+07  100.00  100.00\r\n"), std::string::npos) << factors;
    EXPECT_EQ(factors.find(','), std::string::npos);
    EXPECT_NE(readFile("report.txt").find("295.5"), std::string::npos);

    const std::string s2p = std::string(kvntest::testDataDir()) + "/import.s2p";
    ASSERT_EQ(FerrolynDLL_recal_s_para_buf(s2p.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              kOk);
    expectCallersLocale();
    const std::string log = readFile("logfile_recal_s_para.txt");
    EXPECT_NE(log.find("0.316"), std::string::npos);
    EXPECT_EQ(log.find("0,316"), std::string::npos);

    // The float nearest to 0.001 is about 0.00100000004750, which nine significant digits round to
    // 0.00100000005.
    EXPECT_EQ(ferrolyn::test_power_text(0.001f), "0.00100000005");
    double sensitivity = 0;
    ASSERT_EQ(FerrolynDLL_low_level_sens_buf(&sensitivity, 1), kOk);
    expectCallersLocale();
}

TEST(LocaleRestorer, RestoresOnEveryWayOut)
{
    const std::string name = decimalCommaLocale();
    ASSERT_FALSE(name.empty());
    const std::locale previous = std::locale::global(std::locale(name.c_str()));
    try {
        ferrolyn::locale_restorer guard;
        EXPECT_EQ(std::locale().name(), "C");
        EXPECT_STREQ(std::localeconv()->decimal_point, ".");
        // Leaves the block by stack unwinding, so the guard's destructor has to restore both
        // locales.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(std::locale().name(), name);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

} // namespace
