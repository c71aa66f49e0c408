// The API object on its own: the bounded queue between two threads, number
// formats, files and the checks that need no device.
#include "scriptingtestsupport.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

using scripttest::describe;

namespace {

// Shared fixture. Both device maps stay empty in the tests here, so any lookup by device ID ends
// in "unknown device". GoogleTest builds a new fixture for each test, so queue contents and the
// abort flag do not carry over.
class ApiObjectTest : public ::testing::Test
{
protected:
    ApiObjectTest() : api(nullptr, &sensors, &visas) {}

    // Empties the queue without waiting: takeResult answers false once nothing is left. Since the
    // records are consumed, a second call sees only what was posted in between, which lets tests
    // check messages step by step.
    QStringList take()
    {
        QStringList lines;
        CScriptResult r;
        while (api.takeResult(r, nullptr))
            lines << describe(r);
        return lines;
    }

    // The maps must stay declared before api, which holds their addresses. Members are destroyed
    // in reverse order, so the maps outlive the object.
    QHash<int, CDeviceVisa*> sensors;
    QHash<int, VisaDevice*> visas;
    CScriptExtension api;
};

using ScriptQueueTest = ApiObjectTest;

// Builds a block as a device would send it, most significant byte first. The shifts work on the
// integer value, so the result does not depend on the byte order of the host: 1.0 has the bits
// 3FF0000000000000 and yields the bytes 3F F0 followed by six zeros.
QByteArray bigEndian(std::initializer_list<double> values)
{
    QByteArray out;
    for (double v : values) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 7; b >= 0; --b)
            out.append(char((bits >> (8 * b)) & 0xFF));
    }
    return out;
}

// A file that cannot be opened gives a marker text, so a comparison can tell it from a file that
// exists but is empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// ---- queue ----

TEST_F(ScriptQueueTest, RecordBeyondTheBoundWaitsUntilOneIsTaken)
{
    // Counts the posts that have returned, not those begun, so a producer stuck inside postResult
    // does not show up in it. The loop below makes one post more than there are slots.
    std::atomic<int> posted{0};
    std::thread producer([&] {
        for (int i = 0; i <= CScriptExtension::kQueueSlots; ++i) {
            CScriptResult r(i);
            r.text = QString::number(i);
            api.postResult(r);
            ++posted;
        }
    });
    // Waits for the queue to fill first, so that the pause below only has to show that the last
    // post does not return.
    while (posted < CScriptExtension::kQueueSlots)
        std::this_thread::yield();
    // The 2049th stays blocked while nothing is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(posted.load(), CScriptExtension::kQueueSlots);

    CScriptResult r;
    int pending = 0;
    ASSERT_TRUE(api.takeResult(r, &pending));
    EXPECT_EQ(r.text, QStringLiteral("0"));
    EXPECT_EQ(pending, CScriptExtension::kQueueSlots) << "the count includes the record taken";
    // Taking one record freed the slot the producer was waiting for, so the join can end. It also
    // puts the last record into the queue before the drain below, which makes the pending counts
    // there exact.
    producer.join();
    EXPECT_EQ(posted.load(), CScriptExtension::kQueueSlots + 1);
    EXPECT_EQ(api.queueStatistics().blockedPosts, 1);
    EXPECT_GT(api.queueStatistics().blockedNanoseconds, 0);

    // Record "0" is already gone. With 2048 slots, record "1" reports 2048 pending and record
    // "2048" reports 1, which checks order and count together; expected then ends at 2049.
    int expected = 1;
    while (api.takeResult(r, &pending)) {
        EXPECT_EQ(r.text, QString::number(expected));
        EXPECT_EQ(pending, CScriptExtension::kQueueSlots + 1 - expected);
        ++expected;
    }
    EXPECT_EQ(expected, CScriptExtension::kQueueSlots + 1);
}

TEST_F(ScriptQueueTest, AbortReleasesABlockedProducerAndDropsItsRecord)
{
    // Exactly as many posts as there are slots, so none of them blocks the test thread, which has
    // no consumer to help it.
    for (int i = 0; i < CScriptExtension::kQueueSlots; ++i)
        ASSERT_TRUE(api.postResult(CScriptResult()));
    std::atomic<bool> done{false};
    // A plain bool is enough here: the producer writes it and the test reads it only after join,
    // which orders the two accesses. The flag done is read while the thread still runs and
    // therefore has to be atomic.
    bool result = true;
    std::thread producer([&] {
        CScriptResult r;
        r.text = QStringLiteral("dropped");
        result = api.postResult(r);
        done = true;
    });
    // Either blocked already or about to be: both end on the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    api.setAbortRequested(true);
    producer.join();
    EXPECT_FALSE(result);
    // The request stays set until it is withdrawn, and the refill further down expects its posts
    // to be accepted.
    api.setAbortRequested(false);

    int count = 0;
    CScriptResult r;
    while (api.takeResult(r, nullptr)) {
        EXPECT_NE(r.text, QStringLiteral("dropped"));
        ++count;
    }
    // The abort costs only the record that was waiting. Everything accepted before it can still be
    // taken.
    EXPECT_EQ(count, CScriptExtension::kQueueSlots);
    // The slots are all free again.
    for (int i = 0; i < CScriptExtension::kQueueSlots; ++i)
        ASSERT_TRUE(api.postResult(CScriptResult()));
    api.clearResults();
    EXPECT_FALSE(api.takeResult(r, nullptr));
}

TEST_F(ScriptQueueTest, TwoConsumersAndOneProducerKeepEveryRecordOnce)
{
    // Roughly ten times the number of slots, so slots have to be reused many times while three
    // threads work on the queue.
    constexpr int kRecords = 20000;
    std::atomic<int> taken{0};
    std::atomic<long long> sum{0};
    auto consume = [&] {
        CScriptResult r;
        // Both consumers watch one shared counter, because neither can know how many records the
        // other took. A consumer that finds the queue empty yields and looks again, also while the
        // other has taken the last record but not yet counted it.
        while (taken < kRecords) {
            if (api.takeResult(r, nullptr)) {
                sum += qRound64(r.value);
                ++taken;
            } else {
                std::this_thread::yield();
            }
        }
    };
    std::thread producer([&] {
        for (int i = 1; i <= kRecords; ++i) {
            CScriptResult r;
            r.value = i;
            api.postResult(r);
        }
    });
    std::thread first(consume), second(consume);
    producer.join();
    first.join();
    second.join();
    EXPECT_EQ(taken.load(), kRecords);
    // The count alone would miss one record lost and another delivered twice; the sum of the
    // values 1 to 20000, which is 200010000, reveals such a swap.
    EXPECT_EQ(sum.load(), 1LL * kRecords * (kRecords + 1) / 2);
}

TEST_F(ScriptQueueTest, DestroyingTheObjectDrainsItsQueue)
{
    // Slots are per object: a second object starts with all of them free.
    {
        // Goes out of scope with 100 records still queued. If these held slots of api, the loop
        // below would run out of slots 100 posts early and block, as nothing takes records here.
        CScriptExtension other(nullptr, &sensors, &visas);
        for (int i = 0; i < 100; ++i)
            other.postResult(CScriptResult());
    }
    for (int i = 0; i < CScriptExtension::kQueueSlots; ++i)
        ASSERT_TRUE(api.postResult(CScriptResult()));
    api.clearResults();
}

// ---- number formats ----

TEST(ScriptFormatTest, NumbersAreWrittenLikePercentG)
{
    // The values sit around the points where %g changes its form. It keeps six significant digits
    // and decides after rounding: 100000 stays as it is, 999999.5 rounds up to 1e+06, and
    // 9.9999995e-5 rounds up to 0.0001 and so needs no exponent. Negative zero keeps its sign.
    const double values[] = {0,       1e-5,  0.001,   1e9,          -2.5,     100000,   1e6,
                             123456.7, 0.1,  1.0 / 3, -99.99,       1e-300,   DBL_MAX,  DBL_MIN,
                             5e-324,  12345678, 0.000123456789, -0.0, 999999.5, 9.9999995e-5};
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", v);
        EXPECT_EQ(CScriptExtension::formatNumber(v), QLatin1String(expected)) << expected;
    }
}

TEST(ScriptFormatTest, DoubleBlocksAreBigEndianAndWrittenWithThreeDecimals)
{
    struct Case {
        QByteArray block;
        bool ok;
        const char* text;
    };
    // A block is valid when its length is a multiple of eight bytes. Zero bytes pass and give an
    // empty text, while 20 bytes hold two values and a rest of four and are refused as a whole.
    // 123456.0 shows the rounding to 1.235e+05.
    const Case cases[] = {
        {bigEndian({1.0, -2.5}), true, "1.000e+00,-2.500e+00"},
        {bigEndian({1e-12, 123456.0, 0.0}), true, "1.000e-12,1.235e+05,0.000e+00"},
        {bigEndian({1e300}), true, "1.000e+300"},
        {QByteArray(), true, ""},
        {QByteArray(20, '\0'), false, ""},
        {QByteArray(7, '\x7f'), false, ""},
    };
    for (const Case& c : cases) {
        // The preset text shows two things: a refused block leaves the output alone, and an empty
        // block really overwrites it with an empty text.
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(CScriptExtension::formatDoubleBlock(c.block, &text), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(text, QLatin1String(c.text));
        else
            EXPECT_EQ(text, QStringLiteral("unchanged"));
    }
}

// ---- files ----

class ScriptFileTest : public ApiObjectTest
{
protected:
    // A failed assertion in SetUp keeps the test body from running, so no test writes to a path
    // built from an invalid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

// Each call adds one line end, so even a null text leaves a file with a single newline. Writing
// replaces the content, and appending creates a missing file. Text goes out as UTF-8: the micro
// sign U+00B5 becomes the bytes C2 B5.
TEST_F(ScriptFileTest, WriteAppendAndRemove)
{
    const QString file = path("out.txt");
    EXPECT_TRUE(api.writeToFile(file, QStringLiteral("1,2,3")));
    EXPECT_EQ(readFile(file), QByteArray("1,2,3\n"));
    EXPECT_TRUE(api.appendToFile(file, QStringLiteral("4,5")));
    EXPECT_TRUE(api.appendToFile(path("new.txt"), QStringLiteral("\u00b5W")));
    EXPECT_EQ(readFile(file), QByteArray("1,2,3\n4,5\n"));
    EXPECT_EQ(readFile(path("new.txt")), QByteArray("\xc2\xb5W\n"));
    EXPECT_TRUE(api.writeToFile(file, QString()));
    EXPECT_EQ(readFile(file), QByteArray("\n"));
    EXPECT_TRUE(take().isEmpty());

    EXPECT_TRUE(api.removeFile(file));
    EXPECT_FALSE(QFile::exists(file));
    // Removing a file that is already gone answers false but posts no message, unlike the failed
    // writes tested further down.
    EXPECT_FALSE(api.removeFile(file));
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(ScriptFileTest, ReplacingKeepsModeAndFollowsLinks)
{
    const QString target = path("target.txt");
    ASSERT_TRUE(api.writeToFile(target, QStringLiteral("old")));
    // A mode that a new file would not get under the common mask 022, so a replacement that
    // created the file afresh without copying the mode would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString link = path("link.txt");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(api.writeToFile(link, QStringLiteral("new")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("new\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The mask can only be read by setting one, so the next call puts the old value straight back.
    // A new file is expected to have 0666 less the mask, for example 0644 with 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(api.writeToFile(path("fresh.txt"), QStringLiteral("x")));
    ASSERT_EQ(::stat(QFile::encodeName(path("fresh.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(ScriptFileTest, FailuresAnswerFalseWithTheirMessage)
{
    struct Case {
        bool append;
        QString file;
        const char* reason;
    };
    const QString fifo = path("fifo.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO or a device would hold the script; neither is opened.
    const Case cases[] = {
        {false, path("missing/dir/out.txt"), "it does not exist"},
        {true, path("missing/dir/out.txt"), "its folder does not exist"},
        {false, dir.path(), "it is a folder"},
        {true, dir.path(), "it is a folder"},
        {false, fifo, "it is no regular file"},
        {true, fifo, "it is no regular file"},
        {false, QStringLiteral("/dev/full"), "it is no regular file"},
        {true, QStringLiteral("/dev/full"), "it is no regular file"},
    };
    // Every failure has to post exactly one message. take() empties the queue in each round, so a
    // surplus message is reported with the case that caused it.
    for (const Case& c : cases) {
        const bool ok = c.append ? api.appendToFile(c.file, QStringLiteral("values"))
                                 : api.writeToFile(c.file, QStringLiteral("values"));
        EXPECT_FALSE(ok) << c.file.toStdString();
        EXPECT_EQ(take(), QStringList{QStringLiteral("error: Cannot open output file '%1': %2.").arg(c.file, QLatin1String(c.reason))})
            << c.file.toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    // The path must still be a FIFO: a write that put a new file in its place would have destroyed
    // it.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ScriptFileTest, FailedWriteKeepsTheOldContent)
{
    const QString file = path("kept.txt");
    ASSERT_TRUE(api.writeToFile(file, QStringLiteral("old content")));
    // The file size limit stands in for a full disk.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are only stored here and checked once the limit is lifted, because it applies to
    // the whole process and would also hit a report file written by the test program.
    const bool ok = api.writeToFile(file, QString(100000, QLatin1Char('x')));
    const bool appended = api.appendToFile(file, QString(100000, QLatin1Char('y')));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(appended);
    const QString tooLarge = QStringLiteral("error: Cannot write output file '%1': it is too large for the file system.").arg(file);
    EXPECT_EQ(take(), (QStringList{tooLarge, tooLarge}));
    // Compares the beginning only: the failed append may have added some characters before it
    // reached the limit, but the first line has to survive both calls.
    EXPECT_TRUE(readFile(file).startsWith("old content\n"));
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{QStringLiteral("kept.txt")}) << "no temporary file is left behind";
}

// ---- checks before any device ----

TEST_F(ApiObjectTest, DeviceIdAndTimeoutChecks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString invalidDefine = QStringLiteral("error: Invalid device ID specified. Expected positive number or zero.");
    const QString invalidScpi = QStringLiteral("error: Invalid device ID. Expected positive value or zero.");
    const QString unknown = QStringLiteral("error: Unknown device ID specified. Use DEVICE instruction first.");
    const QString badTimeout = QStringLiteral("error: Invalid timeout specified. Expected positive number.");
    // The call is kept as a function, so it runs in the loop and not while the table is built.
    // Otherwise the messages of all cases would be queued together.
    struct Case {
        const char* what;
        std::function<QVariant()> call;
        QVariant result;
        QString message;
    };
    // The table also fixes the order of the checks. Device 1 is unknown, yet a timeout of 0 is
    // what gets reported, so the timeout is checked before the lookup. 1e300 is finite and
    // therefore passes on to the lookup. SCPI calls answer a null string, the others false.
    const Case cases[] = {
        {"define -1", [&] { return QVariant(api.defineDevice(-1, QStringLiteral("x"))); }, false, invalidDefine},
        {"timeout -1", [&] { return QVariant(api.setDeviceTimeout(-1, 1)); }, false, invalidDefine},
        {"timeout 0 s", [&] { return QVariant(api.setDeviceTimeout(1, 0)); }, false, badTimeout},
        {"timeout -1 s", [&] { return QVariant(api.setDeviceTimeout(1, -1)); }, false, badTimeout},
        {"timeout NaN", [&] { return QVariant(api.setDeviceTimeout(1, nan)); }, false, badTimeout},
        {"timeout inf", [&] { return QVariant(api.setDeviceTimeout(1, inf)); }, false, badTimeout},
        {"timeout unknown", [&] { return QVariant(api.setDeviceTimeout(1, 1)); }, false, unknown},
        {"sync -1", [&] { return QVariant(api.sync(-1, 1)); }, false, invalidDefine},
        {"sync inf", [&] { return QVariant(api.sync(0, inf)); }, false, badTimeout},
        {"sync NaN", [&] { return QVariant(api.sync(0, nan)); }, false, badTimeout},
        {"sync unknown", [&] { return QVariant(api.sync(3, 1e300)); }, false, unknown},
        {"scpi -1", [&] { return QVariant(api.scpi(-1, QStringLiteral("*IDN?"))); }, QString(), invalidScpi},
        {"scpi unknown", [&] { return QVariant(api.scpi(0, QStringLiteral("*RST"))); }, QString(), unknown},
        {"block -2", [&] { return QVariant(api.scpiReadDblBlock(-2, QStringLiteral("X?"))); }, QString(),
         invalidScpi},
        {"block unknown", [&] { return QVariant(api.scpiReadDblBlock(9, QStringLiteral("X?"))); }, QString(),
         unknown},
        {"checkError unknown", [&] { return QVariant(api.checkError(9)); }, false, unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(take(), QStringList{c.message}) << c.what;
    }
}

TEST_F(ApiObjectTest, SleepOfTwoMillisecondsWaits)
{
    api.resetTimers();
    const double start = api.time();
    api.sleep(2);
    // time() counts in seconds and sleep() takes milliseconds, so 2 becomes 0.002. Only the lower
    // bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(api.time() - start, 0.002);
    api.setAbortRequested(true);
    const double before = api.time();
    api.sleep(600000);   // an abort request ends sleeps at once
    // The full sleep would take 600 seconds. The wide limit of 60 still tells an ended sleep from
    // a completed one, even on a slow machine.
    EXPECT_LT(api.time() - before, 60.0);
}
