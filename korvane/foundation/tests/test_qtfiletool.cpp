/*
 * Checks the module list and version lookup of QtFileTool against real files and the running
 * process. Version data comes from a text file beside the library, named as the library plus
 * ".version", so each version test builds such a pair in its own temporary folder. Failed lookups
 * are judged by the returned flag, the fields left in the VersionInfo, and the one trace entry the
 * call leaves.
 */
#include "foundation/qtfiletool.h"
#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The QFile closes as the function returns, so the content is flushed before the caller reads it.
// Handing the path back lets a test create the library and keep its name in one step.
QString writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

TEST(QtFileTool, ModuleListOfOwnProcessHoldsTheTestBinary)
{
    QStringList modules = QtFileTool::getModuleList(-1);
    ASSERT_FALSE(modules.isEmpty());
    EXPECT_TRUE(modules.contains(QCoreApplication::applicationFilePath()));
    // removeDuplicates returns how many entries it dropped, so 0 means each module was listed
    // once.
    EXPECT_EQ(modules.removeDuplicates(), 0);
}

TEST(QtFileTool, ModuleListOfUnknownProcessIsEmpty)
{
    // The number lies far above the highest process id Linux hands out, so no running process can
    // match it.
    EXPECT_TRUE(QtFileTool::getModuleList(0x7FFFFFF0).isEmpty());
}

TEST(QtFileTool, VersionInfoFromSideFile)
{
    QTemporaryDir dir;
    const QString lib = writeFile(dir.path() + QStringLiteral("/libvisa.so"), "x");
    writeFile(lib + QStringLiteral(".version"),
              "FileVersion=5.12.0.7\nProductVersion=5.12.0.0\nFileDate=0.1.2.3\n"
              "Translation=0409:04b0\n040904b0\\CompanyName=Lab Tools\n040904b0\\Comments=c\n"
              "041904b0\\FileDescription=wrong table\n");
    VersionInfo info;
    // Set beforehand to show that a key absent from the chosen table leaves its field alone:
    // Translation 0409:04b0 selects the keys under 040904b0, and the only FileDescription stands
    // under 041904b0.
    info.fileDescription = QStringLiteral("kept");
    ASSERT_TRUE(QtFileTool::readVersionInfo(lib, info));
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.file, lib);
    EXPECT_EQ(info.fileVersion, QStringLiteral("5.12.0.7"));
    EXPECT_EQ(info.productVersion, QStringLiteral("5.12.0.0"));
    EXPECT_EQ(info.fileDate, QStringLiteral("0.1.2.3"));
    EXPECT_EQ(info.companyName, QStringLiteral("Lab Tools"));
    EXPECT_EQ(info.comments, QStringLiteral("c"));
    EXPECT_EQ(info.fileDescription, QStringLiteral("kept"));
}

TEST(QtFileTool, NoTranslationTableUsesDefaultKey)
{
    QTemporaryDir dir;
    const QString lib = writeFile(dir.path() + QStringLiteral("/a.so"), "x");
    // With no Translation line the 041904b0 entry must win, although a 040904b0 one is present
    // too.
    writeFile(lib + QStringLiteral(".version"),
              "FileVersion=1.0.0.0\n041904b0\\LegalCopyright=(c) us\n040904b0\\LegalCopyright=no\n");
    VersionInfo info;
    ASSERT_TRUE(QtFileTool::readVersionInfo(lib, info));
    EXPECT_EQ(info.legalCopyright, QStringLiteral("(c) us"));
}

TEST(QtFileTool, FileWithoutVersionResourceFailsAndKeepsFields)
{
    Tracer tracer;
    tracer.takeTraceEntries();
    QTemporaryDir dir;
    const QString lib = writeFile(dir.path() + QStringLiteral("/plain.so"), "x");
    VersionInfo info;
    // Starts as true so that the check below proves the failed call clears it, while companyName
    // keeps its old text.
    info.valid = true;
    info.companyName = QStringLiteral("old");
    EXPECT_FALSE(QtFileTool::readVersionInfo(lib, info));
    EXPECT_FALSE(info.valid);
    EXPECT_EQ(info.companyName, QStringLiteral("old"));
    const QList<TraceEntry> entries = tracer.takeTraceEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].text.endsWith(QStringLiteral("  Error in GetFileVersionInfoSize: 2")))
        << entries[0].text.toStdString();
}

// A side file that is a FIFO or a folder is refused at once, never waited on.
TEST(QtFileTool, SideFileThatIsNoRegularFileIsRefused)
{
    Tracer tracer;
    QTemporaryDir dir;
    const QString fifoLib = writeFile(dir.path() + QStringLiteral("/fifo.so"), "x");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoLib + QStringLiteral(".version")).constData(), 0600), 0);
    const QString folderLib = writeFile(dir.path() + QStringLiteral("/folder.so"), "x");
    ASSERT_TRUE(QDir().mkdir(folderLib + QStringLiteral(".version")));
    for (const QString& lib : {fifoLib, folderLib}) {
        SCOPED_TRACE(lib.toStdString());
        // Empties the trace on each pass, so the count of one covers this library alone.
        tracer.takeTraceEntries();
        VersionInfo info;
        EXPECT_FALSE(QtFileTool::readVersionInfo(lib, info));
        EXPECT_FALSE(info.valid);
        const QList<TraceEntry> entries = tracer.takeTraceEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(entries[0].text.endsWith(QStringLiteral("  Error in GetFileVersionInfo: 13")))
            << entries[0].text.toStdString();
    }
}

} // namespace
