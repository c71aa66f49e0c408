// The inner data blocks of the trace answer: good payloads and every kind of
// malformed block, with the message each gives.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Encodes each value as its four bytes in little-endian order, going through the bit pattern so
// that the host's own order does not matter. 1.0f has the pattern 0x3F800000 and becomes 00 00 80
// 3F.
QByteArray floats(const std::vector<float>& values)
{
    QByteArray out;
    for (float v : values) {
        char bytes[4];
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        qToLittleEndian(bits, bytes);
        out.append(bytes, 4);
    }
    return out;
}

// A block of n values v0, v0 + 1, ...
QByteArray block(const char* type, int n, float v0 = 1.0f)
{
    // The values rise by one, so an element tells both its block and its place: block("MAX", 3,
    // 200) holds 200, 201 and 202.
    std::vector<float> values;
    for (int i = 0; i < n; ++i)
        values.push_back(v0 + float(i));
    const QByteArray count = QByteArray::number(n);
    // The header is the three type letters, 'f', one digit for the length of the count, then the
    // count. block("AVG", 8192) starts with "AVGf48192" and carries 32768 data bytes.
    return QByteArray(type) + 'f' + QByteArray::number(count.size()) + count + floats(values);
}

class TraceBlocksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Entries left from before are taken out here, so that traces() later returns what the
        // test itself caused.
        m_tracer.setTraceMask(0x1F);
        m_tracer.takeTraceEntries();
        // The parser writes up to CTraceResult::maxPoints values to a destination, so the arrays
        // must be at least that long. No block in these tests holds -1.0, so it marks an element
        // that was not written.
        for (auto* a : {&a0, &a1, &a2})
            a->assign(8192, -1.0);
    }
    QStringList traces()
    {
        QStringList lines;
        // The first 14 characters of an entry are cut off and the bare message is compared. Taking
        // the entries also empties the list, on which the table of malformed blocks relies.
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }
    // The parser eats its payload from the front, so this takes a copy. With all set to false, the
    // second and third destinations are null and MAX or RND blocks are refused.
    int parse(QByteArray payload, bool all = true)
    {
        return CDeviceVisa::parseTraceBlocks(payload, a0.data(), all ? a1.data() : nullptr,
                                             all ? a2.data() : nullptr, &count);
    }

    Tracer m_tracer;
    std::vector<double> a0, a1, a2;
    int count = -1;
};

} // namespace

TEST_F(TraceBlocksTest, FullAverageBlockFillsEveryValue)
{
    // After this one block the payload is empty, which ends the parse with 0, so the two null
    // destinations do not matter.
    ASSERT_EQ(parse(block("AVG", 8192), false), 0);
    EXPECT_EQ(count, 8192);
    EXPECT_EQ(a0[0], 1.0);
    EXPECT_EQ(a0[8191], 8192.0);
    EXPECT_TRUE(traces().isEmpty());
}

TEST_F(TraceBlocksTest, TypesLandInTheirDestinationsInAnyOrder)
{
    ASSERT_EQ(parse(block("RND", 3, 300) + block("AVG", 3, 100) + block("MAX", 3, 200)), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(a0[2], 102.0);
    EXPECT_EQ(a1[0], 200.0);
    EXPECT_EQ(a2[1], 301.0);
    EXPECT_EQ(a0[3], -1.0) << "nothing beyond the count is written";

    // The arrays are not reset in between: a0[1] held 101 from the first parse and must now be 11.
    ASSERT_EQ(parse(block("C3A", 2, 30) + block("C1A", 2, 10) + block("C2A", 2, 20)), 0);
    EXPECT_EQ(a0[1], 11.0);
    EXPECT_EQ(a1[1], 21.0);
    EXPECT_EQ(a2[1], 31.0);
}

TEST_F(TraceBlocksTest, LongBlocksKeepTheFirst8192ValuesAndTrailingBytesAreIgnored)
{
    // A count of 10000 takes five digits ("AVGf510000"). All 40000 data bytes of a block must be
    // removed, though 8192 values are kept, or the next header would be looked for in the middle
    // of the data.
    QByteArray payload = block("AVG", 10000) + block("MAX", 10000) + block("RND", 10000) + "trailing";
    // Called without the parse() helper, because the bytes left in the payload are checked below
    // and the helper would change its own copy.
    ASSERT_EQ(CDeviceVisa::parseTraceBlocks(payload, a0.data(), a1.data(), a2.data(), &count), 0);
    // The count is the one the block states, not the number stored. Whoever reads the arrays by it
    // must limit it to their length.
    EXPECT_EQ(count, 10000);
    EXPECT_EQ(a2[8191], 8192.0);
    EXPECT_EQ(payload, QByteArray("trailing"));
}

TEST_F(TraceBlocksTest, ExactValuesAndSpecialFloats)
{
    // One count digit, then three values. Widening a float to double is exact, so the expected
    // value is double(1e-3f), which differs from the double 1e-3.
    ASSERT_EQ(parse(QByteArray("AVGf13") + floats({1e-3f, -0.0f, 3.4e38f})), 0);
    EXPECT_EQ(a0[0], double(1e-3f));
    EXPECT_EQ(a0[2], double(3.4e38f));
}

// One malformed payload: the name shown when its row fails, whether the second and third
// destinations are given, and the exact text of the single trace entry expected.
struct BadCase {
    const char* name;
    QByteArray payload;
    bool allDestinations;
    const char* message;
};

TEST_F(TraceBlocksTest, MalformedBlocksGiveTheirMessage)
{
    const QByteArray good = block("AVG", 4);
    // Each payload passes the checks before the one it is meant for. "AVGf31" has the six bytes of
    // a shortest header, but only one of its three count digits; "AVGf3100" with 396 bytes has 99
    // of its 100 values. Rows that begin with the good block move the failure to block 2 or 3.
    const BadCase cases[] = {
        {"empty", QByteArray(), true, "Header of data block 1 is incomplete."},
        {"five bytes", QByteArray("AVGf1"), true, "Header of data block 1 is incomplete."},
        {"unknown type", QByteArray("XYZf11") + floats({1}), true, "Unknown result type 'XYZ' in data block 1"},
        {"lower case", QByteArray("avgf11") + floats({1}), true, "Unknown result type 'avg' in data block 1"},
        {"null destination", good + block("MAX", 4), false, "Unknown result type 'MAX' in data block 2"},
        {"data type", QByteArray("AVGd11") + floats({1}), true, "Invalid data type in data block 1. Expected 'f'."},
        {"digit 0", QByteArray("AVGf01") + floats({1}), true,
         "Invalid number of length digits in data block 1. Expected 1 to 6 digits."},
        {"digit 7", QByteArray("AVGf71000000") + floats({1}), true,
         "Invalid number of length digits in data block 1. Expected 1 to 6 digits."},
        {"not a digit", QByteArray("AVGfx1") + floats({1}), true,
         "Invalid number of length digits in data block 1. Expected 1 to 6 digits."},
        {"missing length", QByteArray("AVGf31"), true,
         "Header of data block 1 is incomplete. Missing data block length."},
        {"count 0", QByteArray("AVGf10") + floats({1}), true,
         "Data length in block 1 is invalid. Expected 1 to 100000."},
        {"count not a number", QByteArray("AVGf2x1") + floats({1}), true,
         "Data length in block 1 is invalid. Expected 1 to 100000."},
        {"count too big", QByteArray("AVGf6100001") + floats({1}), true,
         "Data length in block 1 is invalid. Expected 1 to 100000."},
        {"missing data", QByteArray("AVGf3100") + QByteArray(396, '\0'), true,
         "Header of data block 1 is incomplete. Missing data."},
        {"second block short header", good + "MAXf", true, "Header of data block 2 is incomplete."},
        {"count disagrees", good + block("MAX", 5), true, "Data length in block 2 disagrees with block 1."},
        {"third block disagrees", good + block("MAX", 4) + block("RND", 3), true,
         "Data length in block 3 disagrees with block 1."},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.payload, c.allDestinations), 1);
        // The whole list is compared, so a second message for the same payload would fail too.
        EXPECT_EQ(traces(), QStringList{QLatin1String(c.message)});
    }
}

TEST_F(TraceBlocksTest, DisagreeingSecondBlockLeavesTheFirstWritten)
{
    // A refusal takes nothing back. Block 1 has already set the count to 4, and the fifth value of
    // block 2 (20 + 4) is in its array although the call returns 1.
    EXPECT_EQ(parse(block("AVG", 4, 10) + block("MAX", 5, 20)), 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(a0[3], 13.0);
    EXPECT_EQ(a1[4], 24.0) << "the values were converted before the count was compared";
}
