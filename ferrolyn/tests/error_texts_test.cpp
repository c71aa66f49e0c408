/*
 * Checks the texts FerrolynDLL_error_text gives for error codes, and the table behind them. A
 * caller first asks for the size, which includes the terminating null, and then passes a buffer of
 * at least that size; checkSizeProtocol tries this and its edge cases for one code, while message
 * makes the plain pair of calls. The first test takes its expected texts from the table itself and
 * so cannot notice a changed wording. The second one therefore compares chosen rows with literals.
 */
#include "error_texts.h"
#include "ferrolyn_test_support.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string message(int32_t code, const char* file)
{
    const uint32_t size = FerrolynDLL_error_text(code, file, 0, nullptr);
    // The filler is not a null, so a missing terminator would not go unnoticed as a short text.
    std::vector<char> buffer(size, '#');
    EXPECT_EQ(FerrolynDLL_error_text(code, file, size, buffer.data()), size);
    return std::string(buffer.data());
}

// Every row and the fallback, each with and without a file name, through an
// exact-size buffer, one a byte short, and dstLen 0 with a buffer.
void checkSizeProtocol(int32_t code, const char* file, const std::string& expected)
{
    SCOPED_TRACE("code " + std::to_string(code) + (file ? std::string(" file ") + file : std::string()));
    const uint32_t needed = static_cast<uint32_t>(expected.size() + 1);
    EXPECT_EQ(FerrolynDLL_error_text(code, file, 0, nullptr), needed);
    // Without a buffer the length is ignored and the call remains a question for the size.
    EXPECT_EQ(FerrolynDLL_error_text(code, file, 1000, nullptr), needed);

    std::vector<char> exact(needed, '#');
    EXPECT_EQ(FerrolynDLL_error_text(code, file, needed, exact.data()), needed);
    // Building the string with an explicit length takes in the last byte, so the comparison covers
    // the terminator as well.
    EXPECT_EQ(std::string(exact.data(), needed), expected + '\0');

    // The buffer has the full size although the call is told one byte less. A write past the
    // stated length would thus show as a changed '#' instead of damaging other memory.
    std::vector<char> tooShort(needed, '#');
    EXPECT_EQ(FerrolynDLL_error_text(code, file, needed - 1, tooShort.data()), 0u);
    EXPECT_EQ(std::string(tooShort.data(), needed), std::string(needed, '#'));

    char untouched[4] = {'#', '#', '#', '#'};
    // Length 0 is a question even with a buffer: the answer is the size, not the 0 of a buffer
    // that is too short, and nothing is written.
    EXPECT_EQ(FerrolynDLL_error_text(code, file, 0, untouched), needed);
    EXPECT_EQ(std::string(untouched, 4), "####");
}

TEST(ErrorTexts, EveryRowAndTheFallbackThroughTheSizeProtocol)
{
    // The count is fixed on purpose: whoever adds or removes a row must change it here, and the
    // index of the last row in the next test too.
    ASSERT_EQ(ferrolyn::kErrorTextRowCount, 64u);
    std::set<int32_t> codes;
    for (const ferrolyn::ErrorTextRow& row : ferrolyn::kErrorTextRows) {
        // insert reports false in second when the code is already in the set, so a duplicate code
        // fails here.
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        checkSizeProtocol(row.code, nullptr, row.text);
        checkSizeProtocol(row.code, "cal/a.cal", std::string("\"cal/a.cal\": ") + row.text);
    }
    // Codes outside the table: below it, above it, and in the gaps, such as 116 right after 115.
    // An unknown code still yields a text and a size, not a failure.
    for (int32_t code : {-1, 3, 99, 116, 216, 1000}) {
        checkSizeProtocol(code, nullptr, "An unknown error occured!");
        checkSizeProtocol(code, "x", "\"x\": An unknown error occured!");
    }
    // An empty file name differs from null: the quotes and the colon still appear.
    checkSizeProtocol(1, "", "\"\": File read access failed!");
}

TEST(ErrorTexts, RowsKeepTheirCodesNamesAndWording)
{
    struct Row {
        int32_t code;
        const char* name;
        const char* text;
    };
    // First and last row of each group, and the texts with odd punctuation.
    const Row rows[] = {
        {0, "no_error", "No error occurred."},
        {1, "file_r_error", "File read access failed!"},
        {2, "file_w_error", "File write access failed!"},
        {101, "memory_error", "Memory allocation failed!"},
        {102, "unmatched_error", "You can't mix measurement data files for different sensors!"},
        {104, "argument_error", "Missing or wrong argument(s)!"},
        {115, "property_name_error", "Illegal property name!"},
        {201, "tvd_parse_error", "Calibration data set could not be parsed!"},
        {207, "tvd_checksum_error", "Calibration data set checksum test failed!"},
        {210, "tvd_s_para_uncal_error",
         "You must add at least one s-parameter device and one calibration point per device! Storing was "
         "cancelled!"},
        {214, "tvd_double2float_error",
         "Conversion from double-precision to single-precision floating-point format failed."},
        {215, "tvd_sanitized_error", "Sensor has been sanitized, missing indispensable data. Contact backup service!"},
        {301, "mdf_parse_error", "Measurement data file could not be parsed!"},
        {305, "mdf_table_size_error", "Number of elements in value table does not match (DataPoints * ValuesPerPoint)!"},
        {315, "mdf_encoding_error", "Wrong encoding, UTF-8 or UTF-16 format is not supported."},
        {401, "s2p_option_line_error", "S2P file option line corrupt or not found!"},
        {402, "s2p_parameter_error", "S2P file contains wrong parameter type!"},
        {501, "sensordb_argument_error", "Missing sensor database name!"},
        {504, "sensordb_incon_error", "Sensor database contains inconsistent data!"},
        {601, "ftl_cal_error_level_0", "Frequency/temperature/level calibration factor for level = 0 is undefined!"},
        {603, "ftl_cal_error_no_caldata",
         "No calibration data is available for a particular frequency/temperature/channel combination!"},
        {701, "interpolator_input_error", "Too few points for interpolation with given degree!"},
        {702, "interpolator_error", "Interpolation failed!"},
        {801, "user_script_error_syntax", "Syntax error in user script!"},
        {803, "user_script_error_trace", "Error in user script error handler!"},
        {901, "regex_error_invalid_regex", "Invalid regular expression!"},
        {902, "regex_error_stack", "Regular expression matching caused stack exhaustion!"},
    };
    for (const Row& expected : rows) {
        const ferrolyn::ErrorTextRow* found = nullptr;
        // Rows are found by code, not by position, so this loop does not depend on their order.
        for (const ferrolyn::ErrorTextRow& row : ferrolyn::kErrorTextRows) {
            if (row.code == expected.code)
                found = &row;
        }
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(found, nullptr) << expected.code;
        EXPECT_STREQ(found->luaName, expected.name);
        EXPECT_STREQ(found->text, expected.text);
    }
    // The first and last positions are pinned separately: with 64 rows the last index is 63.
    EXPECT_EQ(ferrolyn::kErrorTextRows[0].code, 0);
    EXPECT_EQ(ferrolyn::kErrorTextRows[63].code, 902);
    // The named constants are declared apart from the literals above and must agree with the
    // codes.
    EXPECT_EQ(ferrolyn::errc::tvd_checksum_error, 207);
    EXPECT_EQ(ferrolyn::errc::argument_error, 104);
}

TEST(ErrorTexts, CodeZeroNeedsNineteenBytes)
{
    // The text has 18 characters, and the terminating null makes 19.
    EXPECT_EQ(FerrolynDLL_error_text(0, nullptr, 0, nullptr), 19u);
    EXPECT_EQ(message(0, nullptr), "No error occurred.");
    // The quoted name with colon and blank takes 9 characters and the text 24, so this message
    // needs 34 bytes with its null.
    EXPECT_EQ(message(1, "a.cal"), "\"a.cal\": File read access failed!");
    EXPECT_EQ(message(2, "out.cal"), "\"out.cal\": File write access failed!");
}

} // namespace
