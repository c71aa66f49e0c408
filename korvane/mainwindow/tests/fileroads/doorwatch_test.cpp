// The door watch itself: a child of this test, with the watch preloaded,
// opens files in every way the program or a library might, and the watch
// must report each one under the home that the door did not make, and none
// other.
#include "testsupport.h"

#include "foundation/filedoor.h"

#include <kvn_common/doorhooks.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The child runs the act and the parent looks for its name in the log. Each name must therefore be
// used once: a report left by another act on the same file would hide a miss.
struct Act {
    // The file's path relative to the home: the report is found by it.
    const char* name;
    // Whether the watch reports it.
    bool reported;
    // The log is judged, not whether the act worked. The file plugin.so holds four bytes that are
    // no library, so its load fails, but the attempt must still be reported.
    std::function<void(const QString& path)> act;
};

// The result is a temporary: its constData may be passed straight to a call, but not kept past
// that statement.
QByteArray bytes(const QString& path) { return QFile::encodeName(path); }

void make(const QString& path)
{
    const int fd = ::creat(bytes(path).constData(), 0600);
    if (fd >= 0) {
        (void)!::write(fd, "x=1\n", 4);
        ::close(fd);
    }
}

const std::vector<Act>& acts()
{
    static const std::vector<Act> all = {
        {"qfile.txt", true, [](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); }},
        {"braces.txt", true, [](const QString& p) { QFile f{p}; f.open(QIODevice::WriteOnly); }},
        {"unique.txt", true, [](const QString& p) { std::make_unique<QFile>(p)->open(QIODevice::WriteOnly); }},
        {"copied.txt", true, [](const QString& p) { QFile::copy(p + QStringLiteral(".from"), p); }},
        {"fopen.txt", true, [](const QString& p) {
             if (FILE* f = std::fopen(bytes(p).constData(), "w"))
                 std::fclose(f);
         }},
        {"open.txt", true, [](const QString& p) {
             const int fd = open(bytes(p).constData(), O_WRONLY | O_CREAT, 0600);
             if (fd >= 0)
                 ::close(fd);
         }},
        {"openat.txt", true, [](const QString& p) {
             const int dir = ::open(bytes(QFileInfo(p).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
             // The call gets a bare name, yet the parent looks for the full path, so the report
             // must have the name resolved against the folder's descriptor.
             const int fd = ::openat(dir, "openat.txt", O_WRONLY | O_CREAT, 0600);
             if (fd >= 0)
                 ::close(fd);
             ::close(dir);
         }},
        {"creat.txt", true, [](const QString& p) { ::close(::creat(bytes(p).constData(), 0600)); }},
        {"renamed.txt", true, [](const QString& p) {
             // Making the old file is an open of its own, but under the name ending in `.old`, so
             // it cannot stand in for the report on renamed.txt.
             make(p + QStringLiteral(".old"));
             std::rename(bytes(p + QStringLiteral(".old")).constData(), bytes(p).constData());
         }},
        {"removed.txt", true, [](const QString& p) { QFile::remove(p); }},
        {"settings.ini", true, [](const QString& p) {
             // The settings reach the file when this object is destroyed at the end of the act;
             // the value gives it something to write.
             QSettings s(p, QSettings::IniFormat);
             s.setValue(QStringLiteral("a"), 1);
         }},
        {"picture.png", true, [](const QString& p) { QImage(4, 4, QImage::Format_RGB32).save(p); }},
        {"shown.png", true, [](const QString& p) { (void)QImage(p).isNull(); }},
        {".config/Org/App.ini", true, [](const QString& p) {
             // The per-user folder as the program's main sets it, in the home.
             QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFileInfo(p).absolutePath() + QStringLiteral("/.."));
             // For `<home>/.config/Org/App.ini` the folder set above is `<home>/.config/Org/..`.
             // Qt adds `Org/App.ini` to it, which leads back to the file the act was given.
             QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Org"), QStringLiteral("App"));
             s.setValue(QStringLiteral("a"), 1);
         }},
        {"plugin.so", true, [](const QString& p) { QLibrary(p).load(); }},
        {"removed-c.txt", true, [](const QString& p) { std::remove(bytes(p).constData()); }},
        {"truncated.txt", true, [](const QString& p) { (void)!::truncate(bytes(p).constData(), 0); }},
        {"stemp.XXXXXX", true, [](const QString& p) {
             // mkstemp writes the letters it chose over the X's, so it needs a writable copy. The
             // parent still looks for the name with the X's, the pattern as it was passed.
             QByteArray pattern = bytes(p);
             const int fd = ::mkstemp(pattern.data());
             if (fd >= 0)
                 ::close(fd);
         }},
        {"locked.lock", true, [](const QString& p) { QLockFile(p).tryLock(0); }},
        {"mapped.bin", true, [](const QString& p) {
             const int fd = ::open(bytes(p).constData(), O_RDONLY);
             if (fd >= 0) {
                 if (void* m = ::mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, fd, 0); m != MAP_FAILED)
                     ::munmap(m, 4);
                 ::close(fd);
             }
         }},
        // A child process of another program: the watch goes with it.
        {"piped.txt", true, [](const QString& p) {
             // The preload reaches cat through the environment. pclose waits for the command to
             // end, so cat has opened the file before the next act starts.
             if (FILE* f = ::popen(("cat " + bytes(p) + " >/dev/null").constData(), "r"))
                 ::pclose(f);
         }},
        // The door's own.
        {"door-read.ini", false, [](const QString& p) {
             QByteArray b;
             filedoor::readFile(p, 1024, &b, nullptr);
         }},
        {"door-write.ini", false, [](const QString& p) { filedoor::writeFile(p, "x=2\n", nullptr); }},
        {"marked.txt", false, [](const QString& p) {
             // The open below is the one made for qfile.txt, which is reported; this object alone
             // makes the difference. It needs a name, since an unnamed one would be gone before
             // the open.
             const kvn::DoorCall door;
             QFile f(p);
             f.open(QIODevice::WriteOnly);
         }},
    };
    return all;
}

QString homeOfChild() { return qEnvironmentVariable("KVN_DOORWATCH_HOME"); }

} // namespace

// Run by DoorWatch.ReportsEveryOpenOutsideTheDoor with the watch preloaded.
TEST(DoorWatchChild, DISABLED_Acts)
{
    const QString home = homeOfChild();
    // Without the variable the acts would work on paths such as `/qfile.txt`, in the root folder.
    ASSERT_FALSE(home.isEmpty());
    for (const Act& a : acts()) {
        const QString path = home + QLatin1Char('/') + QLatin1String(a.name);
        a.act(path);
    }
    // Outside the home: never reported.
    QFile outside(qEnvironmentVariable("KVN_DOORWATCH_OUTSIDE"));
    outside.open(QIODevice::WriteOnly);
}

TEST(DoorWatch, ReportsEveryOpenOutsideTheDoor)
{
#ifndef KVN_DOORWATCH_LIBRARY
    GTEST_SKIP() << "no door watch in this build (the address sanitizer's runtime must come first)";
#else
    // The log and the outside file lie in a second folder, because everything in the first is
    // under watch.
    QTemporaryDir home, aside;
    ASSERT_TRUE(home.isValid() && aside.isValid());
    // Files the acts read, made before the watch looks.
    for (const char* name : {"copied.txt.from", "removed.txt", "mapped.bin", "piped.txt", "door-read.ini", "removed-c.txt",
                             "truncated.txt", "plugin.so"})
        make(home.filePath(QLatin1String(name)));
    QImage(2, 2, QImage::Format_RGB32).save(home.filePath(QStringLiteral("shown.png")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With sharding inherited, the child could run nothing: a single chosen test falls to shard 0,
    // so index 2 would pass it over. An inherited output setting could make the child write its
    // results over this process's.
    for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
        env.remove(QLatin1String(shard));
    const QString log = aside.filePath(QStringLiteral("watch.log"));
    // The loader reads this when a program starts, so it takes effect in the child and not in this
    // process, whose files made above go unreported.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KVN_DOORWATCH_LIBRARY));
    env.insert(QStringLiteral("KVN_DOORWATCH_HOME"), home.path());
    env.insert(QStringLiteral("KVN_DOORWATCH_LOG"), log);
    env.insert(QStringLiteral("KVN_DOORWATCH_OUTSIDE"), aside.filePath(QStringLiteral("outside.txt")));
    const QString failed = kvntest::runOwnTest(QStringLiteral("DoorWatchChild.DISABLED_Acts"), env);
    // A child that failed may not have run every act, so its log would prove nothing.
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString seen = QString::fromLocal8Bit(f.readAll());
    for (const Act& a : acts()) {
        const QString path = home.filePath(QLatin1String(a.name));
        // The tabs make this a match of the whole field. Without the closing one, `copied.txt`
        // would also be found in a line about `copied.txt.from`.
        const bool reported = seen.contains(QLatin1Char('\t') + path + QLatin1Char('\t'));
        EXPECT_EQ(reported, a.reported) << a.name << "\n" << seen.toStdString();
    }
    EXPECT_FALSE(seen.contains(QStringLiteral("outside.txt"))) << seen.toStdString();
    // A report names the call and who made it.
    EXPECT_TRUE(seen.contains(QStringLiteral("fopen\t") + home.filePath(QStringLiteral("fopen.txt")))) << seen.toStdString();
#endif
}
