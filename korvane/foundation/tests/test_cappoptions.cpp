/*
 * Checks how the program's options are put together from the command line and an options file, and
 * how they are asked for afterwards. Arguments come first in the list, and lines of the file
 * follow unless the same text is there already. The list is static and filled once, so a test that
 * needs a second real load has to reset it in between. The tests on unusable files also read the
 * tracer, where a refused file must leave exactly one error line and a missing or empty one none.
 */
#include "foundation/cappoptions.h"
#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class AppOptionsTest : public ::testing::Test {
protected:
    // A load does nothing once the list is filled, so a list left by another test would make this
    // test's own load a no-op.
    void SetUp() override { CAppOptions::resetForTesting(); }
    void TearDown() override { CAppOptions::resetForTesting(); }

    QString writeOptions(const QByteArray& content)
    {
        const QString path = dir.path() + QStringLiteral("/.kvnoptions.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(AppOptionsTest, FileLinesAreFilteredAndDeduplicated)
{
    // The first line ends in "\r\n" and the second "--NO-MULTI" in "\n" alone: they count as one
    // entry only if the "\r" goes with the line end.
    const QString file = writeOptions("--NO-MULTI\r\n# comment\n\n/ slash comment\n--NO-MULTI\n--debug\n");
    CAppOptions::load({QStringLiteral("/usr/bin/Korvane"), QStringLiteral("--DEBUG")}, file);
    // A line differing only in case from an argument is a second entry.
    EXPECT_EQ(CAppOptions::all(),
              (QStringList{QStringLiteral("/usr/bin/Korvane"), QStringLiteral("--DEBUG"),
                           QStringLiteral("--NO-MULTI"), QStringLiteral("--debug")}));
}

TEST_F(AppOptionsTest, ArgumentAlsoInFileStandsOnceAtItsPlace)
{
    // "--NO-TRACE" keeps index 1 from the command line, and only "--NO-SPLASH" is appended, behind
    // the plain argument "x".
    const QString file = writeOptions("--NO-SPLASH\n--NO-TRACE\n");
    CAppOptions::load({QStringLiteral("prog"), QStringLiteral("--NO-TRACE"), QStringLiteral("x")}, file);
    EXPECT_EQ(CAppOptions::all(), (QStringList{QStringLiteral("prog"), QStringLiteral("--NO-TRACE"),
                                               QStringLiteral("x"), QStringLiteral("--NO-SPLASH")}));
}

TEST_F(AppOptionsTest, ContainsIgnoresCaseButNeedsWholeEntry)
{
    CAppOptions::load({QStringLiteral("prog"), QStringLiteral("--DEBUG")}, QString());
    EXPECT_TRUE(CAppOptions::contains(QStringLiteral("--debug")));
    EXPECT_FALSE(CAppOptions::contains(QStringLiteral("--DEB")));
}

TEST_F(AppOptionsTest, SecondLoadLeavesListUnchanged)
{
    const QString file = writeOptions("--A\n");
    CAppOptions::load({QStringLiteral("prog")}, file);
    // Writes to the same path, so a second read of the file would bring in "--B".
    writeOptions("--B\n");
    CAppOptions::load({QStringLiteral("prog")}, file);
    CAppOptions again;
    EXPECT_EQ(CAppOptions::all(), (QStringList{QStringLiteral("prog"), QStringLiteral("--A")}));
}

TEST_F(AppOptionsTest, MissingFileMeansArgumentsAlone)
{
    CAppOptions::load({QStringLiteral("prog"), QStringLiteral("--X")}, dir.path() + QStringLiteral("/none"));
    EXPECT_EQ(CAppOptions::all(), (QStringList{QStringLiteral("prog"), QStringLiteral("--X")}));
}

TEST_F(AppOptionsTest, CommandLineOnlyOptions)
{
    // The file offers a value for the same option, but argumentValue takes the one from the
    // command line, and finds "--VISA=" although it is asked for "--visa=". An option not given
    // yields a null string.
    const QString file = writeOptions("--visa=fromfile\n--no-portcheck\n");
    CAppOptions::load({QStringLiteral("prog"), QStringLiteral("--VISA=libvisa.so"),
                       QStringLiteral("--NO-PORTCHECK")}, file);
    EXPECT_EQ(CAppOptions::argumentValue(QStringLiteral("--visa=")), QStringLiteral("libvisa.so"));
    EXPECT_TRUE(CAppOptions::argumentValue(QStringLiteral("--db-file=")).isNull());
    // "--no-portcheck" counts only on the command line and with exact case.
    EXPECT_FALSE(CAppOptions::hasArgumentExact(QStringLiteral("--no-portcheck")));
    EXPECT_TRUE(CAppOptions::contains(QStringLiteral("--no-portcheck")));
}

// A FIFO never holds the start, a folder or a huge file adds nothing.
TEST_F(AppOptionsTest, NoRegularOrHugeFileMeansArgumentsAlone)
{
    const QString fifo = dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = writeOptions("--HUGE\n");
    // Stretches the file to 3 GiB without writing that much data; the off_t cast keeps the shift
    // from overflowing an int. "--HUGE" still stands at its start, so a partial read would show up
    // in the list.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), off_t(3) << 30), 0);
    const QString dangling = dir.path() + QStringLiteral("/dangling");
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/nothing-there"), dangling));
    // Made before any window: the tracer holds the line until it is taken.
    Tracer tracer;
    // Drops what the tracer holds so far, so that the count after each load covers that load
    // alone.
    tracer.takeTraceEntries();
    const struct {
        QString file;
        const char* why;
    } refused[] = {{fifo, "it is no regular file"},
                   {dir.path(), "it is a folder"},
                   {huge, "it is larger than"},
                   {dangling, "it does not exist"}};
    for (const auto& r : refused) {
        // Without this the second round's load would leave the list as it is and trace nothing,
        // and the check for one line would fail.
        CAppOptions::resetForTesting();
        CAppOptions::load({QStringLiteral("prog"), QStringLiteral("--X")}, r.file);
        EXPECT_EQ(CAppOptions::all(), (QStringList{QStringLiteral("prog"), QStringLiteral("--X")}))
            << r.file.toStdString();
        const QList<TraceEntry> lines = tracer.takeTraceEntries();
        ASSERT_EQ(lines.size(), 1) << r.file.toStdString();
        EXPECT_EQ(lines.first().level, int(Tracer::Error));
        EXPECT_TRUE(lines.first().text.contains(QStringLiteral("The options could not be read from '%1'").arg(r.file)))
            << lines.first().text.toStdString();
        EXPECT_TRUE(lines.first().text.contains(QLatin1String(r.why))) << lines.first().text.toStdString();
    }
}

// The options file is optional: none at all, or an empty one, says nothing.
TEST_F(AppOptionsTest, MissingOrEmptyFileIsSilent)
{
    Tracer tracer;
    tracer.takeTraceEntries();
    CAppOptions::load({QStringLiteral("prog")}, dir.path() + QStringLiteral("/none"));
    EXPECT_TRUE(tracer.takeTraceEntries().isEmpty());
    CAppOptions::resetForTesting();
    CAppOptions::load({QStringLiteral("prog")}, writeOptions(QByteArray()));
    EXPECT_TRUE(tracer.takeTraceEntries().isEmpty());
}

} // namespace
