// What the monitor server makes of a client's reads: lines, held text and
// the two oversize errors.
#include "datasink/monitorinput.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

using Result = MonitorInputBuffer::Result;

// Each case starts with an empty buffer, feeds its chunks in order and checks only the outcome of
// the last one, so earlier chunks serve to build up held text.
TEST(MonitorInput, ChunksToLines)
{
    // Two limits meet here. A single read of 1024 bytes is refused before it is added, so text
    // already held survives. Held text may reach 1024 characters, which takes at least two reads,
    // and one more character empties the buffer: 1000 + 24 stays, 1000 + 25 goes.
    const struct {
        const char* what;
        QList<QByteArray> chunks;
        Result last;
        const char* line; // of the last chunk
        int pending;      // after the last chunk
    } cases[] = {
        {"login with CR LF", {"kelp\r\n"}, Result::Line, "kelp", 0},
        {"split over three reads, the last only a line feed", {"ke", "lp\r", "\n"}, Result::Line, "kelp", 0},
        {"two lines in one read are one line", {"kelp\nsecret\n"}, Result::Line, "kelp secret", 0},
        {"inner white space simplified", {"  a \t b  \r\n"}, Result::Line, "a b", 0},
        {"an empty line", {"\n"}, Result::Line, "", 0},
        {"text held", {"abc"}, Result::Nothing, "", 3},
        {"a NUL ends the read's text", {QByteArray("ab\0cd\n", 6)}, Result::Nothing, "", 2},
        {"a NUL first: nothing", {QByteArray("\0abc\n", 5)}, Result::Nothing, "", 0},
        {"the text before a NUL joins the next line", {QByteArray("ab\0cd\n", 6), "ef\n"}, Result::Line, "abef", 0},
        {"Latin-1", {"gr\xfc\xdf\n"}, Result::Line, "gr\xc3\xbc\xc3\x9f", 0},
        {"a read of 1024 bytes is dropped", {QByteArray(1024, 'x')}, Result::ChunkTooLarge, "", 0},
        {"held text stays after a dropped read", {"ab", QByteArray(1024, 'x')}, Result::ChunkTooLarge, "", 2},
        {"1023 bytes are held", {QByteArray(1023, 'x')}, Result::Nothing, "", 1023},
        {"1024 characters may be held", {QByteArray(1000, 'x'), QByteArray(24, 'y')}, Result::Nothing, "", 1024},
        {"the 1025th character drops everything", {QByteArray(1000, 'x'), QByteArray(25, 'y')}, Result::LineTooLong,
         "", 0},
        {"1024 held, then the line feed", {QByteArray(1000, 'x'), QByteArray(24, 'y'), "\n"}, Result::Line, nullptr,
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        MonitorInputBuffer b;
        MonitorInputBuffer::Outcome out;
        for (const QByteArray& chunk : k.chunks)
            out = b.take(chunk);
        EXPECT_EQ(int(out.result), int(k.last));
        // A null line leaves the text unchecked, as in the last case, where only the result and
        // the emptied buffer count. An empty string is still compared.
        if (k.line) {
            EXPECT_EQ(out.line, QString::fromUtf8(k.line));
        }
        EXPECT_EQ(b.pendingSize(), k.pending);
    }
}

// Packets 1 to 10 fill the buffer to 1000 characters and packet 11 empties it. Packet 12 then
// starts afresh with 100, and packet 13 adds the last 50 and the line feed, which gives a line of
// 150.
TEST(MonitorInput, ALongLineInHundredBytePacketsFailsOnceAndItsRestArrivesAsALine)
{
    // 1250 bytes and a line feed in 100-byte packets: after the 11th packet
    // 1100 characters would be held.
    const QByteArray line = QByteArray(1250, 'a') + '\n';
    MonitorInputBuffer b;
    QList<Result> results;
    QString last;
    for (int at = 0; at < line.size(); at += 100) {
        // The last packet has only 51 bytes, since mid() stops at the end of the array.
        const MonitorInputBuffer::Outcome out = b.take(line.mid(at, 100));
        results << out.result;
        last = out.line;
        EXPECT_LE(b.pendingSize(), MonitorInputBuffer::kMaxPending);
    }
    // The loop below reads results by index up to 12, so a wrong count has to end the test here.
    ASSERT_EQ(results.size(), 13);
    for (int i = 0; i < 13; ++i) {
        const Result want = i == 10 ? Result::LineTooLong : i == 12 ? Result::Line : Result::Nothing;
        EXPECT_EQ(int(results.at(i)), int(want)) << "packet " << i + 1;
    }
    EXPECT_EQ(last, QString(150, QLatin1Char('a')));
}

TEST(MonitorInput, ClearForgetsHeldText)
{
    MonitorInputBuffer b;
    // Without the clear, the next line would come out as "partialx".
    b.take("partial");
    b.clear();
    EXPECT_EQ(b.take("x\n").line, QStringLiteral("x"));
}

} // namespace
