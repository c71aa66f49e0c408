// The measurement data file kinds: the checks in their order with the
// path in the error, the accessors, construction in a slot and the golden
// JSON texts of all five kinds.
#include "ferrolyn_test_support.h"

#include "measdatafile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

using namespace ferrolyn;
using namespace ferrolyn_test;

namespace {

// Entries of a file as (keyword, value text); written one per line.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Marker that with() reads as "delete this entry". It is compared by content, and the leading
// control character keeps it distinct from the value texts used in these tests.
const char* const kRemove = "\x01remove";

// Writes the section line and then one "keyword = value" line per entry, ended by CR LF. Values go
// in verbatim, so a list must bring its own DataBlockEnd and a quoted text its own quotes: {"FKF",
// "true"} becomes "FKF = true".
std::string fileText(const Entries& entries)
{
    std::string text = "[SENSOR-MEAS-DATA-FILE]\r\n";
    for (const auto& e : entries)
        text += e.first + " = " + e.second + "\r\n";
    return text;
}

// The entries with one replaced (or removed, or appended when absent).
Entries with(Entries entries, const std::string& keyword, const std::string& value)
{
    // Works on the by-value copy, so the shared lists below stay as they are and calls can be
    // nested to change several entries. The return right after the change matters: erase
    // invalidates the iterator that the loop would otherwise advance.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == keyword) {
            if (value == kRemove)
                entries.erase(it);
            else
                it->second = value;
            return entries;
        }
    }
    // Reached when the keyword is absent. Removing it is then a no-op, and a value is added at the
    // end.
    if (value != kRemove)
        entries.emplace_back(keyword, value);
    return entries;
}

// A complete absolute file that must load as it stands, because the failing cases are built by
// changing it. DataPoints 2 times ValuesPerPoint 3 gives the 6 numbers of Value, in rows that
// start with 1e9 and 2e9; that first column has to rise strictly.
const Entries kAbso = {
    {"CalDataType", "freq_response"}, {"Family", "WMX"},     {"RefUnit", "Hz"},
    {"ValueUnit", "W"},               {"RefValue", "1e-3"},  {"SubstrateTemperature", "23"},
    {"FKF", "true"},                  {"DataPoints", "2"},   {"ValuesPerPoint", "3"},
    {"Value", "1e9 1.01 0.01 2e9 1.02 0.01 DataBlockEnd"},
};
// One row of three numbers. ComplexData has to be true for this kind; false is refused with 309.
const Entries kRefl = {
    {"CalDataType", "reflection_data"}, {"Family", "WMX"}, {"ComplexData", "true"},
    {"DataPoints", "1"}, {"ValuesPerPoint", "3"}, {"Value", "1e9 0.1 0.2 DataBlockEnd"},
};
// Two rows of three. The cases below pin the column rules: the first column rises, a level of 0 in
// the second column gives 311, and a negative third column gives 312, while 0 is accepted there.
const Entries kLin = {
    {"CalDataType", "lin_response"}, {"Family", "all"},      {"RefUnit", "-1"},
    {"ValueUnit", "W"},              {"RefValue", "1"},      {"TestFrequency", "50e6"},
    {"DataPoints", "2"},             {"ValuesPerPoint", "3"},
    {"Value", "0.1 0.2 0.0 0.3 0.4 0.01 DataBlockEnd"},
};
// Two rows of two, with no units, reference value or FKF; this kind loads without them.
const Entries kSPar = {
    {"CalDataType", "s_para_data"}, {"Family", "WMX"}, {"DataPoints", "2"},
    {"ValuesPerPoint", "2"}, {"Value", "1e9 0.5 2e9 0.6 DataBlockEnd"},
};
// Kind and family are enough for this kind to load. The other entries are optional, which lets
// tests add just the one they look at.
const Entries kMisc = {{"CalDataType", "misc_data"}, {"Family", "WMX"}};

enum class Kind { Abso, Refl, Lin, SPar, Misc };

// The returned object keeps the path pointer it is given, so the caller's string has to outlive
// it. A kind that does not match the file's CalDataType makes the constructor throw 303.
std::unique_ptr<CMeasDataFile> load(Kind kind, const char* path)
{
    switch (kind) {
    case Kind::Abso:
        return std::make_unique<CAbsoMeasDataFile>(path);
    case Kind::Refl:
        return std::make_unique<CReflMeasDataFile>(path);
    case Kind::Lin:
        return std::make_unique<CLinMeasDataFile>(path);
    case Kind::SPar:
        return std::make_unique<CSParaMeasDataFile>(path);
    case Kind::Misc:
        // Breaks out instead of returning, so that the function ends in a return on every path and
        // needs no default label.
        break;
    }
    return std::make_unique<CMiscMeasDataFile>(path);
}

// One row of the check table: the entries are written to a file, loaded as the given kind, and the
// outcome is compared with the code.
struct CheckCase {
    const char* label;
    Kind kind;
    Entries entries;
    int32_t code;   // 0: loads
};

// Found by gtest through the parameter's type; a failing case is then shown by its label instead
// of a dump of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<CheckCase> checkCases()
{
    // Several rows carry two faults to pin which check comes first. With RefUnit MHz and FKF false
    // the answer is 308, not 307; a misc file without a family, loaded as absolute, gives 304, not
    // 303; and a linearity file with first column 0.3, 0.1 and a level of -0.4 gives 306.
    std::vector<CheckCase> cases = {
        {"absolute loads", Kind::Abso, kAbso, 0},
        {"reflection loads", Kind::Refl, kRefl, 0},
        {"linearity loads", Kind::Lin, kLin, 0},
        {"s-parameters load", Kind::SPar, kSPar, 0},
        {"misc loads", Kind::Misc, kMisc, 0},
        {"family all passes", Kind::Abso, with(kAbso, "Family", "all"), 0},
        {"misc data loaded as absolute", Kind::Abso, kMisc, 303},
        {"absolute loaded as misc", Kind::Misc, kAbso, 303},
        {"unknown kind", Kind::Misc, with(kMisc, "CalDataType", "temp_data"), 303},
        {"no family before the kind is compared", Kind::Abso, with(kMisc, "Family", kRemove), 304},
        {"no kind", Kind::Misc, with(kMisc, "CalDataType", kRemove), 304},
        {"unknown family", Kind::Misc, with(kMisc, "Family", "nrp"), 310},
        {"unit before fkf", Kind::Abso, with(with(kAbso, "RefUnit", "MHz"), "FKF", "false"), 308},
        {"unknown value unit", Kind::Abso, with(kAbso, "ValueUnit", "dBm"), 308},
        {"fkf false", Kind::Abso, with(kAbso, "FKF", "false"), 307},
        {"five values for 2 x 3", Kind::Abso,
         with(kAbso, "Value", "1e9 1 0.01 2e9 1 DataBlockEnd"), 305},
        {"equal first column", Kind::Abso,
         with(kAbso, "Value", "1.0 1 0.01 1.0 1 0.01 DataBlockEnd"), 306},
        {"descending first column", Kind::SPar,
         with(kSPar, "Value", "2e9 0.5 1e9 0.6 DataBlockEnd"), 306},
        // Not a number is no order problem: the value itself is refused.
        {"NaN in the first column", Kind::SPar,
         with(kSPar, "Value", "1e9 0.5 nan 0.6 DataBlockEnd"), 301},
        {"NaN in the first row", Kind::Abso,
         with(kAbso, "Value", "nan 1 0.01 2e9 1 0.01 DataBlockEnd"), 301},
        {"NaN frequency in a reflection file", Kind::Refl,
         with(with(kRefl, "DataPoints", "2"), "Value", "1e9 0.1 0.2 nan 0.1 0.2 DataBlockEnd"), 301},
        {"NaN level", Kind::Lin, with(kLin, "Value", "0.1 0.2 0.0 nan 0.4 0.0 DataBlockEnd"), 301},
        // 65536 × 65536 wraps to 0 in 32 bits and would match the empty table.
        {"wrapping product", Kind::SPar,
         with(with(with(kSPar, "DataPoints", "65536"), "ValuesPerPoint", "65536"), "Value",
              "DataBlockEnd"),
         305},
        {"no rows, no values", Kind::SPar,
         with(with(kSPar, "DataPoints", "0"), "Value", "DataBlockEnd"), 0},
        {"no values per point", Kind::SPar,
         with(with(kSPar, "ValuesPerPoint", "0"), "Value", "DataBlockEnd"), 0},
        {"reflection not complex", Kind::Refl, with(kRefl, "ComplexData", "false"), 309},
        {"linearity levels and zero uncertainty", Kind::Lin,
         with(kLin, "Value", "0.1 0.2 0.0 0.3 0.4 0.0 DataBlockEnd"), 0},
        {"linearity level 0", Kind::Lin,
         with(kLin, "Value", "0.1 0.0 0.1 0.3 0.4 0.0 DataBlockEnd"), 311},
        {"linearity negative uncertainty", Kind::Lin,
         with(kLin, "Value", "0.1 0.2 -0.01 0.3 0.4 0.0 DataBlockEnd"), 312},
        {"linearity unknown unit", Kind::Lin, with(kLin, "RefUnit", "Hz2"), 308},
        {"linearity first column before values", Kind::Lin,
         with(kLin, "Value", "0.3 0.2 0.0 0.1 -0.4 0.0 DataBlockEnd"), 306},
    };
    // Every entry that a kind requires, missing.
    const struct {
        Kind kind;
        // Points at the baseline list, so a change there carries over to the generated cases.
        const Entries* entries;
        std::vector<const char*> required;
    } required[] = {
        {Kind::Abso, &kAbso,
         {"RefUnit", "DataPoints", "ValuesPerPoint", "Value", "ValueUnit", "RefValue",
          "SubstrateTemperature", "FKF"}},
        {Kind::Refl, &kRefl, {"DataPoints", "ValuesPerPoint", "Value", "ComplexData"}},
        {Kind::Lin, &kLin,
         {"RefUnit", "DataPoints", "ValuesPerPoint", "Value", "ValueUnit", "RefValue",
          "TestFrequency"}},
        {Kind::SPar, &kSPar, {"DataPoints", "ValuesPerPoint", "Value"}},
    };
    // Adds one case per required keyword with just that entry taken out: 8 + 4 + 7 + 3 = 22 cases,
    // all expecting 304. They share one label; the file text printed on a failure shows which
    // keyword is gone.
    for (const auto& r : required) {
        for (const char* keyword : r.required)
            cases.push_back({"required entry missing", r.kind, with(*r.entries, keyword, kRemove), 304});
    }
    // A number given as nan counts as missing.
    cases.push_back({"reference value nan", Kind::Abso, with(kAbso, "RefValue", "nan"), 304});
    return cases;
}

class MeasDataFileChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(MeasDataFileChecks, CodeWithThePath)
{
    const CheckCase& c = GetParam();
    TempDir dir;
    // The path is part of the expected error text, so it is kept in a local that outlives the
    // load.
    const std::string path = dir.write("file.mdf", fileText(c.entries));
    // An error made with a path reads "code:path", for instance "304:" followed by the file's
    // path. Code 0 stands for a load that throws nothing, for which "none" is expected.
    const std::string expected = c.code ? std::to_string(c.code) + ":" + path : "none";
    EXPECT_EQ(thrownError([&] { load(c.kind, path.c_str()); }), expected) << fileText(c.entries);
}

// checkCases() reads the entry lists above, which are filled at run time. They must stay defined
// ahead of this line in the same source file, so that they are ready whenever the table is built.
INSTANTIATE_TEST_SUITE_P(Table, MeasDataFileChecks, ::testing::ValuesIn(checkCases()));

TEST(MeasDataFile, KeepsThePathPointerAndTheRecord)
{
    TempDir dir;
    const std::string path = dir.write("abs.mdf", fileText(kAbso));
    CAbsoMeasDataFile file(path.c_str());
    // Compares addresses, not text: the object hands back the very pointer it was given.
    EXPECT_EQ(file.GetPath(), path.c_str());
    EXPECT_EQ(file.GetExpectedKind(), &ferrolyn_kinds::kAbs);
    // A unit is identified by the address of its shared constant, so the parsed "Hz" has to
    // resolve to that one object.
    EXPECT_EQ(*file.GetData().ref_unit, &kUnitHz);
    EXPECT_EQ(file.GetData().ref_value, 1e-3);
}

TEST(MeasDataFile, ValueByRowAndColumn)
{
    TempDir dir;
    const std::string path = dir.write("abs.mdf", fileText(kAbso));
    CAbsoMeasDataFile file(path.c_str());
    EXPECT_EQ(file.GetValue(0, 0), 1e9);
    // Values lie row by row in one list: row 1, column 1 is index 1 * 3 + 1 = 4, which holds 1.02.
    EXPECT_EQ(file.GetValue(1, 1), 1.02);
    EXPECT_EQ(file.GetValue(1, 2), 0.01);
    // Only the list bounds are checked: column 3 of row 0 is row 1's first.
    EXPECT_EQ(file.GetValue(0, 3), 2e9);
    // With three columns these give index 6 twice (one past the end), then -3 and -1. The last
    // pair exceeds 32 bits when computed and must still be refused. The error is a bare 105
    // without the path, unlike the load errors.
    for (const auto& rc : {std::pair<int, int>{2, 0}, {1, 3}, {-1, 0}, {0, -1}, {INT_MAX, INT_MAX}})
        EXPECT_EQ(thrownError([&] { file.GetValue(rc.first, rc.second); }), "105");
}

TEST(MeasDataFile, ListAccessorsCheckTheirIndex)
{
    TempDir dir;
    // The lists are sized for easy bounds: two slopes, eight numbers for one diode record, five
    // for one model record and two for one zero default. Index 1 is therefore already past the end
    // for the three record lists, and index 2 for the slopes.
    const std::string path = dir.write(
        "misc.mdf", fileText(with(with(with(with(kMisc, "DitherSlopes", "5 6 DataBlockEnd"),
                                                 "DiodeParameters", "1 2 3 4 5 6 7 8 DataBlockEnd"),
                                            "PerChannelModelParameters", "1 2 3 4 5 DataBlockEnd"),
                                       "ZeroDefaults", "7 -8 DataBlockEnd")));
    CMiscMeasDataFile file(path.c_str());
    EXPECT_EQ(file.GetDitherSlope(1), 6);
    // Numbers fill a record in file order, so the last of the eight lands in c_j and, below, the
    // fourth of the five in r_a.
    EXPECT_EQ(file.GetDiodeParameters(0).c_j, 8.0);
    EXPECT_EQ(file.GetModelParameters(0).r_a, 4.0);
    EXPECT_EQ(file.GetZeroDefault(0), (mdf_zero_default_t{7, -8}));
    EXPECT_EQ(thrownError([&] { file.GetDitherSlope(2); }), "105");
    EXPECT_EQ(thrownError([&] { file.GetDitherSlope(-1); }), "105");
    EXPECT_EQ(thrownError([&] { file.GetDiodeParameters(1); }), "105");
    EXPECT_EQ(thrownError([&] { file.GetModelParameters(1); }), "105");
    EXPECT_EQ(thrownError([&] { file.GetZeroDefault(1); }), "105");
}

TEST(MeasDataFile, MeanDitherSlopeRoundsTowardZero)
{
    // Rounding toward zero shows in 3 / 2 = 1, -3 / 2 = -1 and -1 / 2 = 0, where rounding down
    // would give -2 and -1. The last two rows need a sum wider than 32 bits: 6442450939 / 3 gives
    // 2147483646. A single DitherPara value is its own mean, and no entry at all gives 0.
    const struct {
        const char* entry;   // null: no dither entry
        int32_t mean;
    } cases[] = {
        {nullptr, 0},
        {"DitherPara = -7", -7},
        {"DitherSlopes = 1 2 DataBlockEnd", 1},
        {"DitherSlopes = -1 -2 DataBlockEnd", -1},
        {"DitherSlopes = 7 -8 DataBlockEnd", 0},
        {"DitherSlopes = 2147483647 2147483647 2147483645 DataBlockEnd", 2147483646},
        {"DitherSlopes = -2147483648 -2147483647 DataBlockEnd", -2147483647},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The same file is rewritten in each pass; the object of the previous pass is gone by
        // then.
        const std::string path =
            dir.write("misc.mdf", fileText(kMisc) + (c.entry ? std::string(c.entry) + "\r\n" : ""));
        CMiscMeasDataFile file(path.c_str());
        EXPECT_EQ(file.GetMeanDitherSlope(), c.mean) << (c.entry ? c.entry : "none");
    }
}

TEST(MeasDataFile, ModelParametersPresentWithAnyOfTheirEntries)
{
    // What counts is that an entry is present, not its value: CouplingCapacitance = 0 is enough,
    // while a list with nothing before DataBlockEnd is not. NoiseVoltage does not belong to the
    // model entries.
    const struct {
        const char* entry;
        bool has;
    } cases[] = {
        {"NoiseVoltage = 1", false},
        {"PerChannelModelParameters = DataBlockEnd", false},
        {"PerChannelModelParameters = 1 2 3 4 5 DataBlockEnd", true},
        {"CouplingCapacitance = 0", true},
        {"ALin = 1", true},
        {"BLin = -1", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("misc.mdf", fileText(kMisc) + c.entry + "\r\n");
        EXPECT_EQ(CMiscMeasDataFile(path.c_str()).HasModelParameters(), c.has) << c.entry;
    }
}

TEST(MeasDataFile, ConstructionInASlot)
{
    TempDir dir;
    // Both path strings are declared ahead of the slot and so outlive the object in it, which
    // keeps only the pointer.
    const std::string good = dir.write("abs.mdf", fileText(kAbso));
    const std::string bad = dir.write("bad.mdf", fileText(with(kAbso, "FKF", "false")));
    std::optional<CAbsoMeasDataFile> slot;
    construct_in_place(slot, good.c_str());
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->GetPath(), good.c_str());
    // A failed load leaves the slot empty, the old object destroyed.
    EXPECT_EQ(thrownError([&] { construct_in_place(slot, bad.c_str()); }), "307:" + bad);
    EXPECT_FALSE(slot);
    // After the failed load the empty slot can be filled again.
    construct_in_place(slot, good.c_str());
    EXPECT_TRUE(slot);
}

// ------------------------------------------------------------ JSON

std::string jsonOf(const CMeasDataFile& file)
{
    // A fresh stream with default settings gives the reference form that the stream settings test
    // compares against.
    std::ostringstream os;
    os << file;
    return os.str();
}

struct GoldenCase {
    const char* name;   // data/<name>.mdf and data/<name>.json
    // Has to match the CalDataType of the data file, or the load throws before any JSON is
    // written.
    Kind kind;
};

void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeasDataFileJson : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(MeasDataFileJson, MatchesTheGoldenText)
{
    const GoldenCase& c = GetParam();
    const std::string mdf = dataPath(std::string(c.name) + ".mdf");
    const std::string golden = dataPath(std::string(c.name) + ".json");
    // The loaded object is a temporary that lives until the end of this statement, long enough for
    // the text to be made.
    const std::string json = jsonOf(*load(c.kind, mdf.c_str()));
    // With the variable set, to whatever value, the golden file is overwritten before it is read,
    // so the comparison below then checks the output against itself. Binary mode keeps CR LF
    // untranslated, and the temporary stream is closed at the end of the statement, ahead of the
    // read.
    if (std::getenv("FERROLYN_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << json;
    EXPECT_EQ(json, readFile(golden));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MeasDataFileJson,
                         ::testing::Values(GoldenCase{"golden_abs", Kind::Abso},
                                           GoldenCase{"golden_refl", Kind::Refl},
                                           GoldenCase{"golden_lin", Kind::Lin},
                                           GoldenCase{"golden_spar", Kind::SPar},
                                           GoldenCase{"golden_misc", Kind::Misc},
                                           GoldenCase{"golden_misc_plain", Kind::Misc}));

// Looks at line feeds and demands a carriage return before them; a carriage return on its own
// would go unnoticed.
TEST(MeasDataFileJsonForm, EveryLineEndsWithCrLf)
{
    const std::string mdf = dataPath("golden_misc.mdf");
    const std::string json = jsonOf(CMiscMeasDataFile(mdf.c_str()));
    ASSERT_GE(json.size(), 2u);
    EXPECT_EQ(json.substr(json.size() - 3), "}\r\n");
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '\n') {
            EXPECT_EQ(json[i - 1], '\r') << "at " << i;
        }
    }
}

// Absence has two forms in the JSON: temperature_offset and the model block are left out
// altogether, while noise_voltage stays as a member with null. A reader of the output has to cope
// with both.
TEST(MeasDataFileJsonForm, OptionalMembers)
{
    TempDir dir;
    const std::string noOffset = dir.write("abs.mdf", fileText(kAbso));
    const std::string withOffset =
        dir.write("abs2.mdf", fileText(with(kAbso, "TemperatureOffset", "0.5")));
    EXPECT_EQ(jsonOf(CAbsoMeasDataFile(noOffset.c_str())).find("temperature_offset"),
              std::string::npos);
    EXPECT_NE(jsonOf(CAbsoMeasDataFile(withOffset.c_str())).find("  \"temperature_offset\":0.5,\r\n"),
              std::string::npos);

    const std::string plain = dir.write("misc.mdf", fileText(kMisc));
    const std::string json = jsonOf(CMiscMeasDataFile(plain.c_str()));
    EXPECT_EQ(json.find("model_parameters"), std::string::npos);
    EXPECT_NE(json.find("  \"noise_voltage\":null,\r\n"), std::string::npos);
    // A model block with an absent number writes null for it.
    const std::string model = dir.write("misc2.mdf", fileText(with(kMisc, "BLin", "2")));
    // BLin alone makes the model block present, so all three global numbers are written and the
    // two that were not given become null.
    const std::string modelJson = jsonOf(CMiscMeasDataFile(model.c_str()));
    EXPECT_NE(modelJson.find("  \"coupling_capacitance\":null,\r\n  \"a_lin\":null,\r\n"
                             "  \"b_lin\":2,\r\n"),
              std::string::npos)
        << modelJson;
}

TEST(MeasDataFileJsonForm, TextsAreWrittenAsTheyAre)
{
    TempDir dir;
    // The quoted value contains a backslash and a line break. The parser must read on past the
    // line end up to the closing quote, and the writer puts the characters out unescaped.
    // SensorType appears under the member "name".
    const std::string path = dir.write("misc.mdf", fileText(with(kMisc, "SensorType", "\"a\\b\r\nc\"")));
    EXPECT_NE(jsonOf(CMiscMeasDataFile(path.c_str())).find("  \"name\":\"a\\b\r\nc\",\r\n"),
              std::string::npos);
}

TEST(MeasDataFileJsonForm, NumbersIgnoreTheCallersStreamSettings)
{
    TempDir dir;
    const std::string path = dir.write("abs.mdf", fileText(kAbso));
    CAbsoMeasDataFile file(path.c_str());
    std::ostringstream fancy;
    // Were these settings used, 1e9 would come out as 1000000000 with fifteen decimals. The
    // expected 1e+09 is the default form, so the writer must not take its number format from the
    // caller's stream.
    fancy.precision(15);
    fancy.setf(std::ios::fixed);
    fancy << file;
    EXPECT_EQ(fancy.str(), jsonOf(file));
    // Rows are written one per line with ValuesPerPoint numbers; the last row has no trailing
    // comma.
    EXPECT_NE(fancy.str().find("    1e+09,1.01,0.01,\r\n    2e+09,1.02,0.01\r\n  ]\r\n}\r\n"),
              std::string::npos)
        << fancy.str();
}

} // namespace
