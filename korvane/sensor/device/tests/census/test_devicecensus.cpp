// The device census compared with the one kept in data/: a change in what
// any mode sends to a sensor or the driver, returns, logs or leaves as its
// mode code fails here, naming the case and the lines.
//
//   KVN_CENSUS_UPDATE=1       rewrites data/ with the census of this build
//   KVN_CENSUS_UPDATE=<dir>   writes the census of this build into <dir>
//   KVN_CENSUS_EXPECTED=<dir> compares with <dir> instead of data/
// (scripts/kvn device-census wraps these.)
#include "devicecensus.h"

#include "foundation/deviceioguard.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <vector>

// The census has no window: the program's main thread is the sensor's
// worker here, and may do device I/O for the whole run.
static const deviceio::AllowOnThisThread g_deviceCensusOnTheMainThread;

namespace {

QString committedFolder()
{
    return QString::fromUtf8(kvntest::testDataDir()) + QStringLiteral("/data");
}

QString expectedFolder()
{
    return kvntest::censusExpectedFolder(committedFolder());
}

QString updateFolder()
{
    return kvntest::censusUpdateFolder(committedFolder());
}

QString fileOf(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name + QStringLiteral(".txt");
}

QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines that differ, from the first difference on, at most `most` of each side.
QString difference(const QStringList& expected, const QStringList& actual, int most = 30)
{
    int first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    int tail = 0;
    while (tail < expected.size() - first && tail < actual.size() - first
           && expected[expected.size() - 1 - tail] == actual[actual.size() - 1 - tail])
        ++tail;
    QStringList out;
    if (first > 0)
        out << QStringLiteral("  line %1, after: %2").arg(first + 1).arg(expected[first - 1]);
    for (int i = first; i < expected.size() - tail && i < first + most; ++i)
        out << QStringLiteral("  - ") + expected[i];
    for (int i = first; i < actual.size() - tail && i < first + most; ++i)
        out << QStringLiteral("  + ") + actual[i];
    return out.join(QLatin1Char('\n'));
}

std::vector<QString> caseList()
{
    const QStringList names = devicecensus::caseNames();
    return std::vector<QString>(names.begin(), names.end());
}

class DeviceCensusTest : public ::testing::TestWithParam<QString>
{
};

} // namespace

// Takes one case's census; run by DeviceCensusTest in a process of its own.
TEST(DeviceCensusProcess, DISABLED_Take)
{
    const QString name = qEnvironmentVariable("KVN_DEVICE_CENSUS_CASE");
    const QString out = qEnvironmentVariable("KVN_DEVICE_CENSUS_OUT");
    ASSERT_FALSE(name.isEmpty());
    const QString text = devicecensus::takeCase(name);
    ASSERT_FALSE(text.isNull()) << "no case " << name.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << out.toStdString();
    f.write(text.toUtf8());
}

TEST_P(DeviceCensusTest, IsAsRecorded)
{
    const QString name = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("census.txt"));
    QProcessEnvironment env = kvntest::childTestEnvironment();
    env.insert(QStringLiteral("KVN_DEVICE_CENSUS_CASE"), name);
    env.insert(QStringLiteral("KVN_DEVICE_CENSUS_OUT"), out);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    const QString failure = kvntest::runOwnTest(QStringLiteral("DeviceCensusProcess.DISABLED_Take"), env);
    ASSERT_TRUE(failure.isEmpty()) << "the census process of " << name.toStdString() << failure.toStdString();
    QFile taken(out);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    const QByteArray actual = taken.readAll();

    const QString update = updateFolder();
    const QString expectedPath = fileOf(update.isEmpty() ? expectedFolder() : update, name);
    QFile expectedFile(expectedPath);
    const QByteArray expected = expectedFile.open(QIODevice::ReadOnly) ? expectedFile.readAll() : QByteArray();
    if (update.isEmpty()) {
        const bool committed = expectedFolder() == committedFolder();
        EXPECT_TRUE(expected == actual)
            << "The device census of " << name.toStdString() << " differs from "
            << expectedPath.toStdString() << ":\n"
            << difference(linesOf(QString::fromUtf8(expected)), linesOf(QString::fromUtf8(actual))).toStdString()
            << (committed ? "\nIf the change is meant, record it: scripts/kvn device-census --update" : "");
        return;
    }
    if (expected == actual)
        return;
    ASSERT_TRUE(QDir().mkpath(update));
    QSaveFile f(expectedPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(actual);
    ASSERT_TRUE(f.commit()) << expectedPath.toStdString();
    std::printf("updated the device census of %s in %s\n", qPrintable(name), qPrintable(update));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceCensusTest, ::testing::ValuesIn(caseList()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             QString n = info.param;
                             return n.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// A case that left the census leaves no record behind.
TEST(DeviceCensus, HoldsOnlyTheCasesItTakes)
{
    const QStringList cases = devicecensus::caseNames();
    const QString update = updateFolder();
    const QString folder = update.isEmpty() ? expectedFolder() : update;
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        const QString name = file.chopped(4);
        if (cases.contains(name))
            continue;
        if (update.isEmpty())
            ADD_FAILURE() << file.toStdString() << " in " << folder.toStdString()
                          << " belongs to no case; scripts/kvn device-census --update removes it";
        else
            EXPECT_TRUE(QFile::remove(folder + QLatin1Char('/') + file)) << file.toStdString();
    }
}

// Polls are written once however long the sensor took; commands that set
// something are never merged.
TEST(DeviceCensus, PollsCollapse)
{
    const QStringList once{QStringLiteral("INIT"), QStringLiteral("STAT?"), QStringLiteral("FETCH?")};
    const QStringList often{QStringLiteral("INIT"), QStringLiteral("STAT?"), QStringLiteral("STAT?"),
                            QStringLiteral("STAT?"), QStringLiteral("FETCH?")};
    EXPECT_EQ(devicecensus::collapsePolls(often), once);
    EXPECT_EQ(devicecensus::collapsePolls(once), once);
    const QStringList pairs{QStringLiteral("A?"), QStringLiteral("B?"), QStringLiteral("A?"), QStringLiteral("B?"),
                            QStringLiteral("C")};
    EXPECT_EQ(devicecensus::collapsePolls(pairs), (QStringList{QStringLiteral("A?"), QStringLiteral("B?"), QStringLiteral("C")}));
    const QStringList sets{QStringLiteral("ABORT"), QStringLiteral("ABORT")};
    EXPECT_EQ(devicecensus::collapsePolls(sets), sets);
    // Calls into the adapter have no query mark: any run of them is one.
    const QStringList calls{QStringLiteral("initiate(1)"), QStringLiteral("isComplete(1, &)"),
                            QStringLiteral("isComplete(1, &)"), QStringLiteral("fetch(1, &)")};
    EXPECT_EQ(devicecensus::collapseRepeats(calls), (QStringList{QStringLiteral("initiate(1)"), QStringLiteral("isComplete(1, &)"),
                                                                 QStringLiteral("fetch(1, &)")}));
}

TEST(DeviceCensus, MasksWhatVaries)
{
    EXPECT_EQ(devicecensus::maskVarying(QStringLiteral("at 127.0.0.1:40123 in /tmp/kvn-abc/x.txt after 17 ms\n")),
              QStringLiteral("at 127.0.0.1:<port> in <tmp> after <n> ms\n"));
}
