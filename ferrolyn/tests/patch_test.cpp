/*
 * Checks that patching the working set changes the identity texts it is given, marks the
 * calibration lab and engineer of each measurement kind as modified on request, and leaves the
 * rest alone. The fixture fills the one working set behind ws() with known texts and dates, each
 * test patches it, and the result is read back through getters, through the printed set or from
 * the log file. The set keeps its state between the calls of a test, so the rows of the case
 * tables build on each other and depend on their order.
 */
#include "ferrolyn_test_support.h"
#include "measurement_kinds.h"

#include <sstream>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

std::vector<const CMeasurement*> tavendraKinds()
{
    // The kinds are translated by tavendraKind because the working set's own getters and setters
    // are called with the result.
    std::vector<const CMeasurement*> kinds;
    ferrolyn::forEachMeasurementKind([&](const CMeasurement* k) { kinds.push_back(ferrolyn::tavendraKind(k)); });
    return kinds;
}

std::string patchReport()
{
    std::ostringstream os;
    os << ws();
    return os.str();
}

class Patch : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ws().SetSensorName("FX-31");
        ws().SetStockNumber("1000.0031.02");
        ws().SetSerialNumber("100001");
        ws().SetSerialNumberInternal("int");
        // The digit comes from the kind's index: 0 gives 2025-01-01 and 5 gives 2025-01-06. An
        // index above 8 would leave the digits.
        for (const CMeasurement* k : tavendraKinds())
            ws().SetCalDate(k, std::string("2025-01-0") + char('1' + k->index));
    }
};

TEST_F(Patch, IdentityTexts)
{
    struct Case {
        const char* name;
        const char* stock;
        const char* serial;
        const char* expectedName;
        const char* expectedStock;
        const char* expectedSerial;
    };
    // A null argument keeps the present text while an empty string replaces it. The third row
    // passes no name and expects FX-32, which the second row left behind, so the rows cannot be
    // reordered.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "FX-31", "1000.0031.02", "100001"},
        {"FX-32", nullptr, nullptr, "FX-32", "1000.0031.02", "100001"},
        {nullptr, "", "200002", "FX-32", "", "200002"},
        {"", "9", "", "", "9", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FerrolynDLL_patch_buf(c.name, c.stock, c.serial, 0), kOk);
        EXPECT_EQ(ws().GetSensorName(), c.expectedName);
        EXPECT_EQ(ws().GetStockNumber(), c.expectedStock);
        EXPECT_EQ(ws().GetSerialNumber(), c.expectedSerial);
        EXPECT_EQ(ws().GetSerialNumberInternal(), "int");
    }
    // 70 characters go in and the first 63 are expected back, with the call still reporting
    // success.
    const std::string seventy(70, 'n');
    EXPECT_EQ(FerrolynDLL_patch_buf(seventy.c_str(), nullptr, nullptr, 0), kOk);
    EXPECT_EQ(ws().GetSensorName(), seventy.substr(0, 63));
}

TEST_F(Patch, NothingGivenChangesNothing)
{
    const std::string before = patchReport();
    EXPECT_EQ(FerrolynDLL_patch_buf(nullptr, nullptr, nullptr, 0), kOk);
    EXPECT_EQ(patchReport(), before);
}

TEST_F(Patch, MarkingModified)
{
    const std::string sixty(60, 'L');
    struct Case {
        std::string lab;        // before
        std::string once;       // after one mark
        std::string twice;      // after two
    };
    const Case cases[] = {
        {"", "(modified)", "(modified) (modified)"},
        {"Lab 7", "Lab 7 (modified)", "Lab 7 (modified) (modified)"},
        // The set keeps 63 characters.
        {sixty, sixty + " (m", sixty + " (m (modified)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lab);
        for (const CMeasurement* k : tavendraKinds()) {
            ws().SetCalLab(k, c.lab);
            // The engineer starts empty to show that the mark then stands without a leading space.
            ws().SetCalEng(k, "");
        }
        EXPECT_EQ(FerrolynDLL_patch_buf(nullptr, nullptr, nullptr, 1), kOk);
        for (const CMeasurement* k : tavendraKinds()) {
            EXPECT_EQ(ws().GetCalLab(k), c.once.substr(0, 63)) << k->name;
            EXPECT_EQ(ws().GetCalEng(k), "(modified)") << k->name;
        }
        // A negative flag has to mark just as 1 does, and this second call adds to the text the
        // first one left.
        EXPECT_EQ(FerrolynDLL_patch_buf(nullptr, nullptr, nullptr, -5), kOk);
        for (const CMeasurement* k : tavendraKinds()) {
            // For the 60 character lab the first mark already fills the 63 characters with " (m".
            // The second mark falls wholly behind the cut, so once and twice give the same
            // expected text.
            EXPECT_EQ(ws().GetCalLab(k), c.twice.substr(0, 63)) << k->name;
            EXPECT_EQ(ws().GetCalEng(k), "(modified) (modified)") << k->name;
            EXPECT_EQ(ws().GetCalDate(k), std::string("2025-01-0") + char('1' + k->index));
        }
    }
    EXPECT_EQ(tavendraKinds().size(), 6u);
}

TEST_F(Patch, LogShowsTheSetBeforeAndAfter)
{
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
    const std::string before = patchReport();
    ASSERT_EQ(FerrolynDLL_patch_buf("FX-99", "1", "2", 1), kOk);
    const std::string after = patchReport();
    // If both reports were equal, the comparison below could not tell whether the log prints them
    // in the right order.
    ASSERT_NE(before, after);
    EXPECT_EQ(readFile("logfile_patch.txt"),
              "Operation: Patch Name, Stock Number, and/or Serial Number\r\n"
              "*********************************************************\r\n\r\n"
              "Original Calibration Data Set:\r\n==============================\r\n\r\n"
                  + before + "\r\nPatched Calibration Data Set:\r\n=============================\r\n\r\n" + after
                  + "\r\n");
    // The next run replaces the log.
    ASSERT_EQ(FerrolynDLL_patch_buf(nullptr, nullptr, nullptr, 0), kOk);
    // This run changes nothing, so both sets it logs equal the patched one. Finding the older
    // report would mean that the log had been appended to.
    EXPECT_EQ(readFile("logfile_patch.txt").find(before), std::string::npos);
}

} // namespace
