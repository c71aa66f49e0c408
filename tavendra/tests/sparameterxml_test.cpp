/*
 * Exercises the export of S-parameter data to XML and its import into another set. Export is
 * compared byte for byte with a stored file, then fed back through a string stream to see what
 * survives the trip. Hand-written documents cover the import's defaults and refusals, each against
 * a set that already has a device, so that a refused import can be seen to change nothing. The
 * last test exports into a stream that has already failed.
 */
#include "fixtures.h"
#include "test_helpers.h"
#include "testdatadir.h"

#include <sstream>

using namespace tavendra;

namespace {

// Builds the set whose export is stored as spara_small.xml, so a change here needs a matching
// change in that file. The device count comes before the device fields and the frequency count
// before the frequencies, since the later calls index into what the earlier ones size.
CTavendra goldenSet()
{
    CTavendra s;
    s.SetSParaCorrDef(5);
    s.SetSParaDeviceNumber(2);
    s.SetSPDMnemonic(0, "ATT <10>");
    s.SetSParaDeviceFlags(0, 3);
    s.SetSParaMinPower(0, 1e-6);
    s.SetSParaMaxPower(0, 0.1);
    s.SetSParaFreqNumber(0, 2);
    s.SetSParaFreq(0, 0, 1e9);
    s.SetSParaFreq(0, 1, 1.5e9);
    s.SetSParaValue(0, 1, &kS12, CTavendra::ValueTriple(0.1, -1e-12, 0.5));
    s.SetSParaDefaultDevice(1);
    return s;
}

std::string exported(const CTavendra& s)
{
    std::ostringstream os;
    s.ExportSPara(os);
    return os.str();
}

const char* const kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

} // namespace

TEST(SParameterXml, GoldenExport)
{
    EXPECT_EQ(readTextFile(std::string(kvntest::testDataDir()) + "/spara_small.xml"), exported(goldenSet()));
    EXPECT_EQ(std::string(kHead) +
                  "<s_parameter_data active_after_reset=\"false\" state_locked=\"false\" device_locked=\"false\" "
                  "default_device=\"0\"/>\n",
              exported(CTavendra()));
}

// Numbers are compared exactly and not within a tolerance, so the export has to write enough
// digits to restore each double.
TEST(SParameterXml, RoundTrip)
{
    CTavendra source = makeSmallSet();
    // 1/3 and 2/7 have no finite decimal form and 1e-300 lies far outside the float range, so
    // shortened digits or a detour through float would show.
    source.SetSParaValue(1, 0, &kS22, CTavendra::ValueTriple(1.0 / 3, -2.0 / 7, 1e-300));
    // 6 is 4 + 2 and leaves out bit 1, the write protection, so device 1 has to arrive with flags
    // 0.
    source.SetSParaDeviceFlags(1, 6);
    std::istringstream in(exported(source));
    CTavendra target;
    target.ImportSPara(in);
    ASSERT_EQ(2, target.GetSParaDeviceNumber());
    EXPECT_EQ(1, target.GetSParaDefaultDevice());
    EXPECT_EQ(CTavendra::sParaCorr_activeAfterReset, target.GetSParaCorrDef());   // only the three bits travel
    EXPECT_EQ(0, target.GetSParaDeviceFlags(1));                                  // only write protection travels
    EXPECT_EQ(1, target.GetSParaDeviceFlags(0));
    for (int32_t d = 0; d < 2; ++d) {
        EXPECT_EQ(source.GetSPDMnemonic(d), target.GetSPDMnemonic(d));
        EXPECT_EQ(source.GetSParaMinPower(d), target.GetSParaMinPower(d));
        EXPECT_EQ(source.GetSParaMaxPower(d), target.GetSParaMaxPower(d));
        ASSERT_EQ(source.GetSParaFreqNumber(d), target.GetSParaFreqNumber(d));
        for (int32_t i = 0; i < source.GetSParaFreqNumber(d); ++i) {
            EXPECT_EQ(source.GetSParaFreq(d, i), target.GetSParaFreq(d, i));
            for (const SParaType<1>* k : {&kS11, &kS12, &kS21, &kS22})
                EXPECT_EQ(source.GetSParaValue(d, i, k), target.GetSParaValue(d, i, k)) << d << i << k->name;
        }
    }
}

TEST(SParameterXml, ImportRules)
{
    // The tag is left open without default_device, so a case can close it as it is or add the
    // attribute first.
    const std::string root = "<s_parameter_data active_after_reset=\"1\" state_locked=\"0\" device_locked=\"false\" ";
    // Code 0 marks an import that must succeed, and only then is the check called; refused cases
    // can therefore leave it null.
    struct Case { const char* what; std::string doc; int32_t code; void (*check)(const CTavendra&); } cases[] = {
        {"default device missing", std::string(kHead) + root + "/>", 107, nullptr},
        {"bad flag", std::string(kHead) + "<s_parameter_data active_after_reset=\"yes\" state_locked=\"0\" "
                                          "device_locked=\"0\" default_device=\"0\"/>", 107, nullptr},
        {"not XML", "<s_parameter_data", 107, nullptr},
        {"other root", std::string(kHead) + "<other/>", 107, nullptr},
        {"device without attributes", std::string(kHead) + root + "default_device=\"0\"><device/></s_parameter_data>", 107, nullptr},
        {"mnemonic default and no frequencies",
         std::string(kHead) + root + "default_device=\"5\"><device write_protected=\"true\"/>"
                                     "<device write_protected=\"0\" p_min=\"x\"><cp>1e9 0.5</cp></device></s_parameter_data>",
         0, [](const CTavendra& s) {
             ASSERT_EQ(2, s.GetSParaDeviceNumber());
             // A device without a mnemonic is named after its position counted from one: index 0
             // becomes device1.
             EXPECT_EQ("device1", s.GetSPDMnemonic(0));
             EXPECT_EQ(0, s.GetSParaFreqNumber(0));
             EXPECT_EQ(1, s.GetSParaDeviceFlags(0));
             EXPECT_EQ("device2", s.GetSPDMnemonic(1));
             // The numbers of a cp element are read in order: 1e9 is the frequency and 0.5 the
             // first component of S11.
             EXPECT_EQ(1e9, s.GetSParaFreq(1, 0));
             EXPECT_EQ(0.5, std::get<0>(s.GetSParaValue(1, 0, &kS11)));
             EXPECT_TRUE(std::isnan(s.GetSParaMinPower(1)));   // the set's unset p_min
             // The document asks for default device 5 but holds two devices, so the import falls
             // back to 0.
             EXPECT_EQ(0, s.GetSParaDefaultDevice());
             EXPECT_EQ(CTavendra::sParaCorr_activeAfterReset, s.GetSParaCorrDef());
         }},
    };
    for (const Case& c : cases) {
        CTavendra s;
        // The device named "old" must outlive each refused document and be replaced by an accepted
        // one.
        s.SetSParaDeviceNumber(1);
        s.SetSPDMnemonic(0, "old");
        std::istringstream in(c.doc);
        EXPECT_FERROLYN(c.code, s.ImportSPara(in)) << c.what;
        if (c.code) {
            ASSERT_EQ(1, s.GetSParaDeviceNumber()) << c.what;
            EXPECT_EQ("old", s.GetSPDMnemonic(0)) << c.what;
        } else {
            c.check(s);
        }
    }
}

TEST(SParameterXml, FailingStream)
{
    std::ostringstream os;
    // The stream is bad before the first write, so the export must report the failure with 107 and
    // not return as if it had written.
    os.setstate(std::ios::badbit);
    EXPECT_FERROLYN(107, goldenSet().ExportSPara(os));
}
