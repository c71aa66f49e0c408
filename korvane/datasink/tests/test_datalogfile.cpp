// The data log file on its own: the line of every closed step in the system
// locale (the ctest entries datasink_logfile_C and datasink_logfile_de_DE run
// the line cases under LC_ALL=C.UTF-8 and LC_ALL=de_DE.UTF-8), the name
// placeholders, the opening checks and writes that fail.
#include "datasink/datalogfile.h"
#include "datasinktestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

#include <sys/stat.h>
#include <limits>
#include <memory>

using datasinktest::FillingDisk;
using datasinktest::readLines;
using datasinktest::TraceLines;

namespace {

// Number texts as the system locale writes them; the cases run where the
// table knows the locale.
struct LocaleNumbers {
    // Compared with the full name from QLocale, so language and territory must both match: de_AT
    // finds no row although its language is German.
    const char* locale;
    const char* oneAndHalf;
    const char* twoAndHalf;
    // The value is 1.25e-05. Only the decimal mark differs between the rows; the exponent part is
    // written the same way in both.
    const char* small;
    // Used for the step time of 1000 seconds, so the group separator of the locale is part of the
    // expected text.
    const char* thousand;
    const char* tenth;
    const char* threeTenths;
};
const LocaleNumbers kLocales[] = {
    {"C", "1.5", "2.5", "1.25e-05", "1,000", "0.1", "0.3"},
    {"de_DE", "1,5", "2,5", "1,25e-05", "1.000", "0,1", "0,3"},
};

// Looks up the row for the locale the process runs under. A null result means there are no
// expected texts, and the fixture then skips its tests instead of failing them.
const LocaleNumbers* systemNumbers()
{
    for (const LocaleNumbers& l : kLocales)
        if (QLocale::system().name() == QLatin1String(l.locale))
            return &l;
    return nullptr;
}

// The program's default locale is C; the file must not follow it.
class ProgramDefaultLocale
{
public:
    // The default locale is shared by the whole process, so the destructor has to set it back to
    // the system locale or tests that run later would inherit C.
    ProgramDefaultLocale() { QLocale::setDefault(QLocale::c()); }
    ~ProgramDefaultLocale() { QLocale::setDefault(QLocale::system()); }
};

// Every field followed by " ; ", the old-data field last.
QString line(const QStringList& fields)
{
    // The separator also follows the last field, so an empty old-data field still leaves its mark:
    // the fields "a" and "" give "a ;  ; ".
    QString s;
    for (const QString& f : fields)
        s += f + QStringLiteral(" ; ");
    return s;
}

// Fixture for the cases whose expected text depends on the system locale. It keeps the program
// default at C while a test runs, so a log that formatted with the default locale would fail under
// de_DE, where 1.5 has to appear as 1,5.
class DataLogFileLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once and keeps the test body from running, so the bodies may
        // use numbers without a null check.
        numbers = systemNumbers();
        if (!numbers)
            GTEST_SKIP() << "no expected texts for the locale " << QLocale::system().name().toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    // Time stamp expected in the first column, written in the short format of the system locale.
    // For example, at(1000) is 10:37:10 on the start day, shown as precisely as that format
    // allows.
    QString at(int seconds) const
    {
        return QLocale::system().toString(start.addSecs(seconds), QLocale::ShortFormat);
    }

    const LocaleNumbers* numbers = nullptr;
    // Built together with the fixture, so the C default is in force before SetUp and stays until
    // the fixture is destroyed, also when the test is skipped.
    ProgramDefaultLocale programLocale;
    QTemporaryDir dir;
    // A fixed start keeps the expected stamps the same on each run.
    const QDateTime start{QDate(2024, 3, 5), QTime(10, 20, 30)};
};

// Follows two active channels through steps of one second. A step takes in its end but not its
// start, so a value at 1000 ms counts for step 1 and one at 1500 ms for step 2. A line holds the
// stamp, the elapsed seconds, then minimum, maximum and mean of each active channel, and last the
// channels that had no new value.
TEST_F(DataLogFileLines, HandMadeValuesGiveOneLinePerClosedStep)
{
    if (QLocale::system().name() == QLatin1String("de_DE")) {
        EXPECT_EQ(QLocale::system().decimalPoint(), QLatin1Char(',')) << "the German run is German";
    }
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    DataLogFile file;
    QVector<bool> active(8, false);
    // Indices count from 0 while the old-data field counts from 1, so these two channels appear
    // there as 1 and 3.
    active[0] = active[2] = true;
    ASSERT_TRUE(file.open(path, QStringLiteral("Continuous"), 1.0, start, active));

    ASSERT_TRUE(file.add(1.5, 500, 0));
    ASSERT_TRUE(file.add(2.5, 1000, 0)) << "the end of a step belongs to it";
    ASSERT_TRUE(file.add(1.25e-05, 800, 2));
    ASSERT_TRUE(file.add(4, 1500, 0));
    // Jumps from step 2 to step 4 and so closes steps 2 and 3. Channel 2 has no value in either,
    // and channel 0 has none in step 3, which gives "3" and then "1 3" as old data.
    ASSERT_TRUE(file.add(7, 3500, 2));
    // Falls into step 1001 and closes steps 4 to 1000 in one call. The gap is filled with a line
    // per step that repeats the last values, so the file has no holes in time.
    ASSERT_TRUE(file.add(0.25, qint64(1000500), 0));
    ASSERT_TRUE(file.add(9, qint64(1000600), 1)) << "an inactive channel has no columns";
    // Indices outside the eight channels are refused, unlike the inactive channel above, whose
    // value is accepted and left out.
    EXPECT_FALSE(file.add(1, 1000700, 8));
    EXPECT_FALSE(file.add(1, 1000700, -1));
    ASSERT_TRUE(file.close());

    const QString small = QLatin1String(numbers->small);
    const QStringList smalls{small, small, small};
    const QStringList fours{"4", "4", "4"};
    const QStringList sevens{"7", "7", "7"};
    const QStringList lines = readLines(path);
    // Steps 1 to 1000 are closed, and step 1001 with the value 0.25 is still running at the close,
    // so 0.25 never reaches the file.
    ASSERT_EQ(lines.size(), 1000) << "the running step is not written at the stop";
    EXPECT_EQ(lines.at(0), line(QStringList{at(1), "1", QLatin1String(numbers->oneAndHalf),
                                            QLatin1String(numbers->twoAndHalf), "2"}
                                + smalls + QStringList{""}));
    EXPECT_EQ(lines.at(1), line(QStringList{at(2), "2"} + fours + smalls + QStringList{"Old Data 3 "}));
    EXPECT_EQ(lines.at(2), line(QStringList{at(3), "3"} + fours + smalls + QStringList{"Old Data 1 3 "}));
    EXPECT_EQ(lines.at(3), line(QStringList{at(4), "4"} + fours + sevens + QStringList{"Old Data 1 "}));
    EXPECT_EQ(lines.at(999), line(QStringList{at(1000), QLatin1String(numbers->thousand)} + fours + sevens
                                  + QStringList{"Old Data 1 3 "}));
    EXPECT_FALSE(lines.at(0).contains(QStringLiteral("Old Data"))) << "no header line";
}

// Steps shorter than a second, an active channel that never gets a value, and a separator changed
// while the log is open.
TEST_F(DataLogFileLines, TenthSecondStepsNeverValuedChannelAndANewSeparator)
{
    const QString path = dir.filePath(QStringLiteral("tenths.csv"));
    DataLogFile file;
    QVector<bool> active(8, false);
    active[1] = active[4] = true;
    ASSERT_TRUE(file.open(path, QString(), 0.1, start, active));
    ASSERT_TRUE(file.add(1, 50, 1));
    // 250 ms lies in step 3, so steps 1 and 2 are written here, still with the old separator.
    ASSERT_TRUE(file.add(1, 250, 1));
    // Takes effect from the next written line on; 350 ms then closes step 3, the first line to use
    // it.
    file.setSeparator(QStringLiteral("|"));
    ASSERT_TRUE(file.add(1, 350, 1));
    file.close();
    const QStringList ones{"1", "1", "1"};
    // The channel that never gave a value has none: empty, as on the plot
    // and in the plot's own export, never a 0 that reads as a value.
    const QStringList none{"", "", ""};
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 3);
    // The stamp is still that of the start, since 0.1 s does not reach the next second. Channel
    // index 4 is listed as old data 5 although it has no earlier value to repeat.
    EXPECT_EQ(lines.at(0), line(QStringList{at(0), QLatin1String(numbers->tenth)} + ones + none
                                + QStringList{"Old Data 5 "}));
    // 0.1 + 0.1 + 0.1 is not 0.3, but six digits of it are.
    QString third = line(QStringList{at(0), QLatin1String(numbers->threeTenths)} + ones + none
                         + QStringList{"Old Data 5 "});
    // The trailing separator changes along with the ones between the fields, so each one in the
    // expected line is replaced.
    third.replace(QStringLiteral(" ; "), QStringLiteral(" | "));
    EXPECT_EQ(lines.at(2), third);
}

// Expansion is tested with a given date and time, so the result does not depend on the clock. Date
// and time parts are padded with zeros (9 January becomes 0109), blanks are dropped from the
// measurement name but kept in the pattern, and upper-case forms stay as plain text. In "100%%m"
// the first percent sign stays and only "%m" is replaced.
TEST(DataLogFileName, PlaceholdersAreReplacedCaseSensitively)
{
    const QDate d(2025, 1, 9);
    const QTime t(7, 5, 3);
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    const QString temp = QDir::toNativeSeparators(QDir::tempPath());
    const struct {
        const char* pattern;
        const char* measurement;
        QString expected;
    } cases[] = {
        {"kvn-%m-%d-%t.csv", "OTA Multi", QStringLiteral("kvn-OTAMulti-20250109-070503.csv")},
        {"$h/log.csv", "", home + QStringLiteral("/log.csv")},
        {"$t/a %d b.txt", "", temp + QStringLiteral("/a 20250109 b.txt")},
        {"%D %T %M $H $T.csv", "Trace", QStringLiteral("%D %T %M $H $T.csv")},
        {"%d%d", "", QStringLiteral("2025010920250109")},
        {"100%%m", " x ", QStringLiteral("100%x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(DataLogFile::expandName(QLatin1String(c.pattern), QLatin1String(c.measurement), d, t), c.expected);
    }
}

// Each refused case has to give exactly one error, leave the log closed and create nothing. The
// second half opens the same valid name twice to show the replacement of an existing file.
TEST(DataLogFileOpen, ChecksComeWithTheirMessagesAndNoFile)
{
    QTemporaryDir dir;
    const QVector<bool> active(8, true);
    const QString good = dir.filePath(QStringLiteral("x.csv"));
    // NaN compares false with everything, so a range check written as "too small or too large"
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QString pattern;
        double step;
        const char* error;
    } cases[] = {
        {good, 0.099, "Invalid value for time step specified."},
        {good, 600.001, "Invalid value for time step specified."},
        {good, nan, "Invalid value for time step specified."},
        {QString(), 1.0, "Log file name cannot be empty."},
        {dir.filePath(QStringLiteral("a\nb.csv")), 1.0,
         "Log file name must not contain line breaks or control characters."},
        {dir.filePath(QStringLiteral("a\tb.csv")), 1.0,
         "Log file name must not contain line breaks or control characters."},
        {dir.filePath(QStringLiteral("a")) + QChar(0x2028) + QStringLiteral("b.csv"), 1.0,
         "Log file name must not contain line breaks or control characters."},
        {dir.filePath(QStringLiteral("missing/x.csv")), 1.0,
         "The data log '%1' could not be opened: its folder does not exist."},
        {dir.filePath(QStringLiteral("pipe")), 1.0, "The data log '%1' could not be opened: it is no regular file."},
        {dir.path(), 1.0, "The data log '%1' could not be opened: it is a folder."},
    };
    // Must exist before the loop, because the "pipe" case is about a path that is present but is
    // no regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TraceLines trace;
        DataLogFile file;
        EXPECT_FALSE(file.open(c.pattern, QString(), c.step, QDateTime::currentDateTime(), active));
        EXPECT_FALSE(file.isOpen());
        // Messages without a %1 come back from arg() unchanged, so the same expression serves the
        // cases with and without a path.
        EXPECT_EQ(trace.take(Tracer::Error), QStringList{QString::fromLatin1(c.error).arg(c.pattern)});
        // Nothing there is a file that would be overwritten.
        EXPECT_EQ(trace.take(Tracer::Warning), QStringList());
    }
    // The FIFO is left as it was and was never opened (no reader: an open
    // for writing would have blocked).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // Blanks are kept; an existing file is replaced after a warning.
    const QString blank = dir.filePath(QStringLiteral(" my log .csv"));
    // The log of the first run is destroyed at the end of its pass, so the second run meets a
    // finished file. A step of 0.1 s, the shortest used here, is accepted, while 0.099 above is
    // not.
    for (int run = 0; run < 2; ++run) {
        TraceLines trace;
        DataLogFile file;
        ASSERT_TRUE(file.open(blank, QString(), 0.1, QDateTime::currentDateTime(), active));
        QStringList expected{QStringLiteral("Writing to file '") + blank + "'"};
        if (run == 1)
            expected << QStringLiteral("OVERWRITING EXISTING FILE");
        EXPECT_EQ(trace.take(), expected);
        if (run == 0) {
            ASSERT_TRUE(file.add(1, 1500, 0)) << "a line for the next run to replace";
        }
    }
    // The second run adds no value, so a size of 0 shows that opening alone emptied the file.
    EXPECT_EQ(QFile(blank).size(), 0);
}

// Once a write has failed the log stays failed: later values are refused, and the file ends with
// the last complete line.
TEST(DataLogFileWrite, AFailingWriteKeepsEveryEarlierLineAndCutsTheBrokenOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    FillingDisk disk(3, true);
    DataLogFile file;
    ASSERT_TRUE(file.open(path, QString(), 1.0, QDateTime::currentDateTime(), QVector<bool>(8, true)));
    // The times are 1500, 2500 and 3500 ms, each of which closes exactly one step, so three lines
    // are in the file afterwards. The first closes step 1, which had no value at all.
    for (int s = 0; s < 3; ++s)
        ASSERT_TRUE(file.add(s, 500 + 1000 * s + 1000, 0));
    const QStringList before = readLines(path);
    ASSERT_EQ(before.size(), 3);
    EXPECT_FALSE(file.add(9, 9000, 0)) << "the fourth line does not fit";
    EXPECT_TRUE(file.hasWriteFailed());
    EXPECT_FALSE(file.add(9, 9000, 0));
    EXPECT_TRUE(file.close()) << "the failure was already reported";
    EXPECT_EQ(readLines(path), before);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith('\n')) << "no half line at the end";
}

// Linux's full device stands for a full disk: the file door opens regular
// files only, so the test hands it to the log itself.
struct FullDeviceLog {
    // The factory ignores the requested name and hands out the device each time. It is a setting
    // of the class, not of one log, so the destructor has to clear it for the tests that follow.
    FullDeviceLog()
    {
        DataLogFile::setDeviceFactoryForTesting(
            [](const QString&) { return std::make_unique<QFile>(QStringLiteral("/dev/full")); });
    }
    ~FullDeviceLog() { DataLogFile::setDeviceFactoryForTesting(nullptr); }
};

// The device can be opened but refuses every write, so the failure has to appear with the first
// closed step and not at the opening.
TEST(DataLogFileWrite, TheFullDeviceRefusesTheFirstLine)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // Declared before the log so that the factory is in place when open runs and is cleared only
    // after the log is gone.
    const FullDeviceLog full;
    DataLogFile file;
    ASSERT_TRUE(file.open(QStringLiteral("/dev/full"), QString(), 1.0, QDateTime::currentDateTime(),
                          QVector<bool>(8, true)));
    EXPECT_TRUE(file.add(1, 500, 0)) << "nothing to write yet";
    EXPECT_TRUE(file.writeFailure().isEmpty());
    // 1500 ms closes step 1. The write has to reach the device within this call; text left in a
    // buffer would hide the full disk until a later flush.
    EXPECT_FALSE(file.add(1, 1500, 0));
    EXPECT_EQ(file.writeFailure(), QStringLiteral("The data log '/dev/full' could not be written: the disk is full."));
    EXPECT_TRUE(file.close());
}

} // namespace
