// The versioned table of C entry points: the version check, both kinds of
// file read through it, the errors of the file classes passed on as
// records, and the entries that do not belong to a file's kind.
#include "testdatadir.h"
#include "sorrelby/sorrelby_entry_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string dataFile(const char* name)
{
    return std::string(kvntest::testDataDir()) + "/" + name;
}

// Dereferences the lookup's result directly, so the other tests depend on the match that
// OnlyTheirOwnVersion asserts: the version compiled into the test yields a table, not null.
const SorrelbyEntryPoints& api()
{
    return *sorrelby_entry_points(SORRELBY_ENTRY_POINTS_VERSION);
}

// An open file, closed at the end of the scope.
class Open {
public:
    // The path is kept as a member because an error record can hold the very pointer given to
    // open, as OpenFailures shows; error() then stays readable as long as this object lives.
    Open(int32_t kind, const std::string& path) : m_path(path)
    {
        m_error = api().open(kind, m_path.c_str(), &m_file);
    }
    // Runs after a failed open too. The handle is then still null, which close accepts.
    ~Open() { api().close(m_file); }
    // A copy would hold the same handle and close it a second time.
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

    SorrelbyFile* file() const { return m_file; }
    const FerrolynDLLError& error() const { return m_error; }

    // Copies the text out, so the result does not depend on the handle staying open. A null
    // pointer also becomes an empty string; the check on the code tells a refused selector from a
    // text that is really empty.
    std::string text(int32_t which) const
    {
        const char* t = nullptr;
        EXPECT_EQ(api().text(m_file, which, &t).code, 0) << which;
        return t ? t : "";
    }

    std::vector<double> list(int32_t which) const
    {
        const double* values = nullptr;
        int32_t count = -1;
        EXPECT_EQ(api().number_list(m_file, which, &values, &count).code, 0) << which;
        // Copies the values into a vector, so one comparison in a test covers both the length and
        // each number.
        return std::vector<double>(values, values + count);
    }

private:
    std::string m_path;
    SorrelbyFile* m_file = nullptr;
    FerrolynDLLError m_error{};
};

TEST(EntryPoints, OnlyTheirOwnVersion)
{
    const SorrelbyEntryPoints* table = sorrelby_entry_points(SORRELBY_ENTRY_POINTS_VERSION);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, SORRELBY_ENTRY_POINTS_VERSION);
    // The size the table reports has to equal the struct as this test was compiled, so both sides
    // agree on its layout.
    EXPECT_EQ(table->size, sizeof(SorrelbyEntryPoints));
    // Versions match exactly: neither a lower nor a higher one falls back to the nearest table.
    EXPECT_EQ(sorrelby_entry_points(0), nullptr);
    EXPECT_EQ(sorrelby_entry_points(SORRELBY_ENTRY_POINTS_VERSION + 1), nullptr);
}

TEST(EntryPoints, ReflectionFile)
{
    const std::string path = dataFile("refl_filled.xml");
    const Open f(SORRELBY_FILE_REFLECTION, path);
    ASSERT_EQ(f.error().code, 0);
    EXPECT_EQ(std::string(api().file_name(f.file())), path);
    EXPECT_EQ(api().measurement_kind(f.file()), 2);
    EXPECT_EQ(f.text(SORRELBY_TEXT_SENSOR_NAME), "WMX-Z51");
    EXPECT_EQ(f.text(SORRELBY_TEXT_SERIAL_NUMBER_INTERNAL), "");
    EXPECT_EQ(f.list(SORRELBY_LIST_CAL_FREQS), std::vector<double>{1e9});
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces; a list of one value needs none.
    EXPECT_EQ(f.list(SORRELBY_LIST_CAL_POWERS), (std::vector<double>{-20.0, 0.0}));
    // Starts at a value no count can have, so an entry that reports success without writing its
    // output fails the next check.
    int32_t slices = -1;
    ASSERT_EQ(api().freq_slice_count(f.file(), &slices).code, 0);
    EXPECT_EQ(slices, 1);
    const SorrelbyReflectionPoint* points = nullptr;
    int32_t count = -1;
    ASSERT_EQ(api().reflection_points(f.file(), 0, &points, &count).code, 0);
    // Stops the test here on a wrong count, since points[1] is read below.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0].real, 0.0125);
    EXPECT_EQ(points[0].imag, -0.003);
    EXPECT_EQ(points[1].unc, 0.002);
    const char* const* devices = nullptr;
    ASSERT_EQ(api().device_list(f.file(), &devices, &count).code, 0);
    // count still held 2 from the points, so a 1 here was written by device_list.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(devices[0]), "VNA");

    // A slice the file lacks is the file classes' error; entries of the
    // other kind and lists it does not hold are refused.
    EXPECT_EQ(api().reflection_points(f.file(), 1, &points, &count).code, 107);
    double value = 0.0;
    EXPECT_EQ(api().dut_temp(f.file(), 0, 0, 0, &value).code, 104);
    const double* values = nullptr;
    EXPECT_EQ(api().number_list(f.file(), SORRELBY_LIST_CAL_TEMPS, &values, &count).code, 104);
    const char* t = nullptr;
    // Selectors are refused on both sides of the range, above it and below zero.
    EXPECT_EQ(api().text(f.file(), 9, &t).code, 104);
    EXPECT_EQ(api().text(f.file(), -1, &t).code, 104);
}

TEST(EntryPoints, FreqTempLevelFile)
{
    const Open f(SORRELBY_FILE_FREQ_TEMP_LEVEL, dataFile("ftl_filled.xml"));
    ASSERT_EQ(f.error().code, 0);
    EXPECT_EQ(api().measurement_kind(f.file()), 3);
    EXPECT_EQ(f.text(SORRELBY_TEXT_CAL_LAB), "Lab <A> & B");
    EXPECT_EQ(f.text(SORRELBY_TEXT_HUMIDITY), "45 %");
    double refFreq = 0.0;
    double refTemp = 0.0;
    ASSERT_EQ(api().reference_values(f.file(), &refFreq, &refTemp).code, 0);
    EXPECT_EQ(refFreq, 5e7);
    EXPECT_EQ(refTemp, 296.15);
    EXPECT_EQ(f.list(SORRELBY_LIST_CAL_FREQS), (std::vector<double>{1e9, 3e10}));
    EXPECT_EQ(f.list(SORRELBY_LIST_CAL_TEMPS), std::vector<double>{273.15});
    EXPECT_EQ(f.list(SORRELBY_LIST_CAL_LEVELS), (std::vector<double>{-30.0, 0.001}));
    int32_t count = -1;
    ASSERT_EQ(api().temp_slice_count(f.file(), 0, &count).code, 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(api().channel_count(f.file(), 0, 0, &count).code, 0);
    EXPECT_EQ(count, 2);
    double temp = 0.0;
    ASSERT_EQ(api().dut_temp(f.file(), 0, 0, 1, &temp).code, 0);
    EXPECT_EQ(temp, 296.15);
    const SorrelbyLevelPoint* points = nullptr;
    // Channel 1 has two points and channel 0 has none. An empty channel is a success with count 0,
    // not an error, and the 0 has to replace the 2 left by the first call.
    ASSERT_EQ(api().level_points(f.file(), 0, 0, 1, &points, &count).code, 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[1].power, 0.002);
    EXPECT_EQ(points[1].level, -27.0);
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(points[1].temp));
    ASSERT_EQ(api().level_points(f.file(), 0, 0, 0, &points, &count).code, 0);
    EXPECT_EQ(count, 0);
    // Frequency slice 0 has one temperature slice, so index 1 is the first past the end. That
    // gives 107, while an entry of the other file kind gives 104 below.
    EXPECT_EQ(api().channel_count(f.file(), 0, 1, &count).code, 107);
    const SorrelbyReflectionPoint* refl = nullptr;
    EXPECT_EQ(api().reflection_points(f.file(), 0, &refl, &count).code, 104);
}

TEST(EntryPoints, OpenFailures)
{
    // Shared by the failing calls below, none of which may store a handle in it; the null check
    // after them covers them together.
    SorrelbyFile* file = nullptr;
    const std::string missing = dataFile("missing.xml");
    FerrolynDLLError e = api().open(SORRELBY_FILE_REFLECTION, missing.c_str(), &file);
    EXPECT_EQ(e.code, 1);
    // Compares addresses, not text: the record carries the caller's own pointer. The path is
    // therefore a named string that outlives the record, not a temporary.
    EXPECT_EQ(e.file, missing.c_str());
    // The file classes' type check: a frequency-temperature-level file is
    // no reflection file.
    const std::string ftl = dataFile("ftl_filled.xml");
    EXPECT_EQ(api().open(SORRELBY_FILE_REFLECTION, ftl.c_str(), &file).code, 303);
    // The kind passed to open is not the number measurement_kind returns: this same file reports 3
    // once open, yet 3 is refused as a kind to open.
    EXPECT_EQ(api().open(3, ftl.c_str(), &file).code, 104);
    EXPECT_EQ(api().open(SORRELBY_FILE_REFLECTION, nullptr, &file).code, 104);
    EXPECT_EQ(api().open(SORRELBY_FILE_REFLECTION, ftl.c_str(), nullptr).code, 104);
    EXPECT_EQ(file, nullptr);
    // A null handle is accepted by the entries that return no error record: close does nothing
    // visible, the name is null and the kind is -1.
    api().close(nullptr);
    EXPECT_EQ(api().file_name(nullptr), nullptr);
    EXPECT_EQ(api().measurement_kind(nullptr), -1);
}

} // namespace
