// The census's cells: the program (the file road probe) run in a private
// home per cell, with the hostile file made where the road takes it. The
// columns that need a file system of their own (a full disk, a read-only
// folder, a full temporary folder) run the program in a mount namespace of
// its own, through unshare(1); where that is refused (no root), they are
// skipped, as is the unreadable file, which needs a user other than root.
//
// Every run of the program has the door watch preloaded (where the build
// has it: not under the address sanitizer, whose runtime must come first):
// any open, creat, fopen, rename, link or unlink of a path in the private
// home that the door did not make fails the cell.
#include "fileroads.h"

#include "foundation/filedoor.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace fileroads {

namespace {

// A wait for the program's end, not a bound on its speed.
constexpr int kProgramWaitMs = 300000;

QString program() { return kvntest::binaryDir() + QStringLiteral("/kvn_fileroad_probe"); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// What is at a path, for comparing: a file's bytes, or what else is there.
QByteArray entryOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "<nothing>";
    if (S_ISLNK(st.st_mode))
        return "<link to " + QFile::encodeName(QFile::symLinkTarget(path)) + ">";
    if (S_ISDIR(st.st_mode))
        return "<folder>";
    if (S_ISFIFO(st.st_mode))
        return "<fifo>";
    // A file too large for a road (a firmware image's limit is half a
    // gigabyte) is compared by its digest, not held in memory.
    if (st.st_size > (qint64(64) << 20)) {
        QFile f(path);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (!f.open(QIODevice::ReadOnly) || !digest.addData(&f))
            return "<unreadable large file>";
        return "<large file " + digest.result().toHex() + ">";
    }
    return readAll(path);
}

// Every entry under the home: its path relative to the home and what is there.
QMap<QString, QByteArray> snapshot(const World& world)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(world.home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        all.insert(QDir(world.home).relativeFilePath(path), entryOf(path));
    }
    return all;
}

void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString there = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir().mkpath(there);
        else
            QFile::copy(path, there);
    }
}

QString shellQuoted(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QStringList withTarget(const QStringList& list, const QString& target)
{
    QStringList out;
    for (const QString& item : list)
        out << QString(item).replace(QStringLiteral("%1"), target);
    return out;
}

ProgramRun finish(QProcess& p)
{
    ProgramRun run;
    run.ended = kvntest::waitForExit(p, kProgramWaitMs);
    if (!run.ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    run.exitCode = p.exitCode();
    run.output = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Korvane: ")) || line.startsWith(QLatin1String("Korvane log: "))
            || line.startsWith(QLatin1String("Save color set: ")) || line.startsWith(QLatin1String("Load color set: "))
            || line.startsWith(QLatin1String("Data Log: ")))
            run.told << line;
    }
    return run;
}

// The door watch's library, or empty where the build has none.
QString watchLibrary()
{
#ifdef KVN_DOORWATCH_LIBRARY
    return QStringLiteral(KVN_DOORWATCH_LIBRARY);
#else
    return QString();
#endif
}

// How a cell runs the program beside its home: as which user, with which
// fault, and where the watch writes what it saw.
struct Setting {
    QString watchLog;
    // Extra variables (a fault, a temporary folder).
    QMap<QString, QString> extra;
    // Run as the user nobody (setpriv), else as the test's own user.
    bool asOtherUser = false;
};

QProcessEnvironment environment(const World& world, const QStringList& steps, const Setting& setting = {})
{
    QProcessEnvironment env = kvntest::programEnvironment(world.home);
    env.insert(QStringLiteral("KVN_FILEROAD_STEPS"), steps.join(QLatin1Char('\n')));
    env.insert(QStringLiteral("KVN_TEST"), QStringLiteral("1"));
    for (auto it = setting.extra.begin(); it != setting.extra.end(); ++it)
        env.insert(it.key(), it.value());
    if (!watchLibrary().isEmpty() && !setting.watchLog.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), watchLibrary());
        env.insert(QStringLiteral("KVN_DOORWATCH_HOME"), world.home);
        env.insert(QStringLiteral("KVN_DOORWATCH_LOG"), setting.watchLog);
    }
    return env;
}

const char kNobody[] = "65534";

QStringList asOtherUser()
{
    return {QStringLiteral("--reuid=%1").arg(QLatin1String(kNobody)), QStringLiteral("--regid=%1").arg(QLatin1String(kNobody)),
            QStringLiteral("--clear-groups")};
}

// One start, the steps, Exit.
ProgramRun runProgram(const World& world, const QStringList& options, const QStringList& steps,
                      const Setting& setting = {})
{
    QProcess p;
    p.setProcessEnvironment(environment(world, steps, setting));
    const QStringList args = QStringList{QStringLiteral("--NO-SPLASH")} + options;
    if (setting.asOtherUser)
        p.start(QStringLiteral("setpriv"), asOtherUser() + QStringList{program()} + args);
    else
        p.start(program(), args);
    return finish(p);
}

// The same, with the folder on a small file system of its own: filled up
// to `free` bytes, or made read-only. What the folder holds afterwards
// (the file system goes with the namespace) is copied back over it.
ProgramRun runOnOwnFileSystem(const World& world, const QString& folder, bool readOnly, const QStringList& options,
                       const QStringList& steps, bool* refused, const Setting& setting = {})
{
    QTemporaryDir stash;
    const QString before = stash.filePath(QStringLiteral("before"));
    const QString after = stash.filePath(QStringLiteral("after"));
    copyTree(folder, before);
    QStringList args{QStringLiteral("--NO-SPLASH")};
    args += options;
    QString quotedArgs;
    for (const QString& a : args)
        quotedArgs += QLatin1Char(' ') + shellQuoted(a);
    const QString f = shellQuoted(folder);
    QString script = QStringLiteral("echo kvn-own-file-system >&2\n"
                                    "mount -t tmpfs -o size=512k tmpfs %1 || exit 97\n"
                                    "cp -a %2/. %1/\n")
                         .arg(f, shellQuoted(before));
    script += readOnly ? QStringLiteral("mount -o remount,ro %1\n").arg(f)
                       // Full: the first block of a new file fails.
                       : QStringLiteral("dd if=/dev/zero of=%1/.filler bs=4k 2>/dev/null\n").arg(f);
    // The watch sees the program only, not the shell's copies.
    QProcessEnvironment env = environment(world, steps, setting);
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("LD_PRELOAD"));
    script += QStringLiteral("%5%1%2\nrc=$?\nrm -f %3/.filler\nmkdir -p %4 && cp -a %3/. %4/\nexit $rc\n")
                  .arg(shellQuoted(program()), quotedArgs, f, shellQuoted(after),
                       preload.isEmpty() ? QString() : QStringLiteral("LD_PRELOAD=%1 ").arg(shellQuoted(preload)));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    ProgramRun run = finish(p);
    *refused = run.exitCode == 97 || !run.output.contains(QLatin1String("kvn-own-file-system"));
    if (!*refused && QFileInfo::exists(after)) {
        QDir(folder).removeRecursively();
        copyTree(after, folder);
    }
    return run;
}

// The user's home as the program leaves it after two start-exit cycles,
// with the User colours chosen (their file buttons need them): made once.
QString baseHome()
{
    static QTemporaryDir base;
    static bool made = false;
    if (!made) {
        made = true;
        World w{base.path()};
        // The folders the program makes for the asking.
        QDir().mkpath(w.home + QStringLiteral("/Velda-Kornish/KVN"));
        QDir().mkpath(w.documents());
        runProgram(w, {}, {});
        QByteArray colors = readAll(w.colorsFile());
        colors.replace(QByteArray("_colorset_=0"), QByteArray("_colorset_=5"));
        put(w.colorsFile(), colors);
        runProgram(w, {}, {});
    }
    return base.path();
}

// The good file as other programs save it.
QByteArray withBom(const QByteArray& good) { return QByteArray("\xEF\xBB\xBF") + good; }

QByteArray withComments(const QByteArray& good)
{
    QByteArray out = "# saved by hand\n; a second comment\n" + good;
    // And one between two lines of a group.
    const int line = out.indexOf('\n', out.indexOf('[') < 0 ? 0 : out.indexOf('['));
    if (line >= 0)
        out.insert(line + 1, "# a note in the group\n");
    return out;
}

QByteArray withCrlf(QByteArray good) { return good.replace("\r\n", "\n").replace("\n", "\r\n"); }

QByteArray withLatin1(const QByteArray& good)
{
    return good + (good.endsWith('\n') ? "" : "\n") + QByteArray("[Notes]\nowner=J\xfcrgen M\xfcller, Caf\xe9 Stra\xdf" "e\n");
}

QByteArray withUnknownKeys(const QByteArray& good)
{
    return good + (good.endsWith('\n') ? "" : "\n")
        + QByteArray("[FromALaterRelease]\nnewSwitch=true\nlevels=1, 2, 3\n");
}

// Cut at the end of a line past the middle, or in the middle of one.
QByteArray cutAtLineEnd(const QByteArray& good)
{
    const int end = good.indexOf('\n', good.size() * 55 / 100);
    return end < 0 ? good : good.left(end + 1);
}

QByteArray cutMidLine(const QByteArray& good)
{
    int n = good.size() / 2;
    while (n > 1 && n < good.size() && (good.at(n - 1) == '\n' || good.at(n - 1) == '\r' || good.at(n) == '\n'))
        ++n;
    return good.left(n);
}

// Where a link or a second name of the target lies: another folder.
QString elsewhere(const World& world, const QString& target)
{
    return world.home + QStringLiteral("/elsewhere/") + QFileInfo(target).fileName();
}

QByteArray pathBytes(const QString& path) { return QFile::encodeName(path); }

void makeHostile(Case c, const Road& road, const World& world, const QString& target)
{
    const QByteArray good = road.good(world);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    const QString other = elsewhere(world, target);
    QDir().mkpath(QFileInfo(other).absolutePath());
    switch (c) {
    case Case::Empty:
        put(target, QByteArray());
        break;
    case Case::Cut:
        put(target, cutMidLine(good));
        break;
    case Case::CutAtLineEnd:
        put(target, cutAtLineEnd(good));
        break;
    case Case::Noise:
        put(target, QByteArray("\x01\xff[=\n\0\0zz]]\n=\x7f\x80", 16).repeated(64));
        break;
    case Case::OtherKind:
        put(target, road.otherKind(world));
        break;
    case Case::Folder:
    case Case::WriteFolder:
        QDir().mkpath(target);
        break;
    case Case::Fifo:
    case Case::WriteFifo:
        ::mkfifo(pathBytes(target).constData(), 0600);
        break;
    case Case::DanglingLink:
        QFile::link(other, target);
        break;
    case Case::LinkElsewhere:
        put(other, good);
        QFile::link(other, target);
        break;
    case Case::HardLink:
        put(target, good);
        (void)::link(pathBytes(target).constData(), pathBytes(other).constData());
        break;
    case Case::GroupShared:
        put(target, good);
        (void)::chown(pathBytes(target).constData(), uid_t(-1), gid_t(2000));
        ::chmod(pathBytes(target).constData(), 0660);
        break;
    case Case::ReadOnlyFile:
        put(target, good);
        ::chmod(pathBytes(target).constData(), 0444);
        break;
    case Case::Unreadable: {
        put(target, good);
        // The home is the other user's; the file is root's alone.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(QLatin1String(kNobody)), world.home});
        (void)::chown(pathBytes(target).constData(), 0, 0);
        ::chmod(pathBytes(target).constData(), 0600);
        break;
    }
    case Case::TooLarge: {
        QFile f(target);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(good);
            f.resize(road.maxBytes + 1);
        }
        break;
    }
    case Case::Bom:
        put(target, withBom(good));
        break;
    case Case::Comments:
        put(target, withComments(good));
        break;
    case Case::Crlf:
        put(target, withCrlf(good));
        break;
    case Case::Latin1:
        put(target, withLatin1(good));
        break;
    case Case::UnknownKeys:
        put(target, withUnknownKeys(good));
        break;
    case Case::PreviousRelease:
        put(target, road.previous(world));
        break;
    case Case::Good:
    case Case::TempFolderMissing:
    case Case::TempFolderFull:
    case Case::FaultRead:
    case Case::FaultCreate:
    case Case::FaultWrite:
    case Case::FaultSync:
    case Case::FaultRename:
    case Case::FullDisk:
    case Case::ReadOnlyFolder:
    case Case::KillMidWrite:
        // An old file of the user's, which a failed write must leave.
        put(target, good);
        break;
    }
}

struct Cell {
    int road;
    Case column;
};

// The sanitizer build takes the cells whose files reach a parser (where a
// memory fault would show), once each; the release build takes every cell
// and the next start after it. KVN_FILEROAD_CELLS=content asks for that.
bool contentOnly() { return qEnvironmentVariable("KVN_FILEROAD_CELLS") == QLatin1String("content"); }

bool reachesParser(Case c)
{
    switch (c) {
    case Case::Cut:
    case Case::CutAtLineEnd:
    case Case::Noise:
    case Case::OtherKind:
    case Case::Good:
    case Case::Bom:
    case Case::Latin1:
    case Case::PreviousRelease:
        return true;
    default:
        return false;
    }
}

std::vector<Cell> cells()
{
    std::vector<Cell> all;
    for (int r = 0; r < int(roads().size()); ++r)
        for (Case c : roads().at(r).columns)
            if (!contentOnly() || reachesParser(c))
                all.push_back({r, c});
    return all;
}

class FileRoadCensus : public ::testing::TestWithParam<Cell>
{
};

std::string nameOf(const ::testing::TestParamInfo<Cell>& info)
{
    return (roads().at(info.param.road).id + QLatin1Char('_') + QLatin1String(caseName(info.param.column)))
        .toStdString();
}

// Whether `after` is `before` but for the entries the road may make anew.
std::string changes(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after,
                    const QStringList& mayChange)
{
    std::string out;
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString& k : keys) {
        if (before.value(k, "<nothing>") == after.value(k, "<nothing>"))
            continue;
        bool allowed = false;
        for (const QString& m : mayChange)
            allowed = allowed || k == m || k.startsWith(m + QLatin1Char('/'));
        if (!allowed)
            out += k.toStdString() + " changed; ";
    }
    return out;
}

// What the watch saw: the lines of opens outside the door, but for the
// program's own files that are not a user's (each with why).
struct AllowedOpen {
    const char* path; // a pattern of the path relative to the home
    const char* why;
};

const AllowedOpen kAllowedOpens[] = {
    {R"(Korvane-\d+\.(lock|socket))", "the single instance's lock and socket in the runtime folder (the census's home)"},
    {R"(\.[A-Za-z0-9]{6}/s)", "the local server's socket, made aside and renamed in the runtime folder"},
    {R"((\.cache/fontconfig|\.fontconfig)/.*)", "the system font library's own cache"},
    {R"(\.config/user-dirs\.dirs)", "the desktop's list of user folders, read by the system's path lookup"},
};

QStringList outsideTheDoor(const QString& log, const World& world)
{
    QStringList found;
    const QByteArray text = readAll(log);
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString path = QString::fromLocal8Bit(line.split('\t').value(1));
        const QString relative = QDir(world.home).relativeFilePath(path);
        bool allowed = false;
        for (const AllowedOpen& a : kAllowedOpens)
            allowed = allowed
                || QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(a.path))).match(relative).hasMatch();
        if (!allowed)
            found << QString::fromLocal8Bit(line);
    }
    return found;
}

struct Stat {
    bool there = false;
    ino_t inode = 0;
    mode_t mode = 0;
    gid_t group = 0;
    nlink_t links = 0;
};

Stat statOf(const QString& path)
{
    struct stat st;
    Stat out;
    if (::stat(pathBytes(path).constData(), &st) == 0) {
        out.there = true;
        out.inode = st.st_ino;
        out.mode = st.st_mode & 07777;
        out.group = st.st_gid;
        out.links = st.st_nlink;
    }
    return out;
}

// The keys (as "key" of "key=value" lines, or "group/key") of an INI text.
QStringList keysOf(QByteArray text, bool withGroups = false)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QStringList keys;
    QString group;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            group = QString::fromLatin1(line.mid(1, line.size() - 2));
        const int eq = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('[') || line.startsWith('#') || line.startsWith(';') || eq <= 0)
            continue;
        const QString key = QString::fromLatin1(line.left(eq).trimmed());
        keys << (withGroups ? group + QLatin1Char('/') + key : key);
    }
    return keys;
}

bool isContentVariant(Case c)
{
    switch (c) {
    case Case::Good:
    case Case::Bom:
    case Case::Comments:
    case Case::Crlf:
    case Case::Latin1:
    case Case::UnknownKeys:
    case Case::PreviousRelease:
        return true;
    default:
        return false;
    }
}

// A refusal is kept aside only for what is wrong with the file itself.
bool ownFault(Case c)
{
    switch (c) {
    case Case::DanglingLink:
    case Case::Unreadable:
    case Case::LinkElsewhere:
    case Case::HardLink:
    case Case::GroupShared:
    case Case::ReadOnlyFile:
    case Case::TempFolderMissing:
    case Case::TempFolderFull:
    case Case::FaultRead:
        return false;
    default:
        return true;
    }
}

TEST_P(FileRoadCensus, Cell)
{
    ASSERT_TRUE(QFileInfo::exists(program()));
    const Road& road = roads().at(GetParam().road);
    const Case c = GetParam().column;
    if (c == Case::Unreadable && ::geteuid() != 0)
        GTEST_SKIP() << "an unreadable file needs root to make it and another user to run the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    copyTree(baseHome(), home.path());
    World world{home.path()};
    ASSERT_TRUE(QFileInfo::exists(world.settingsFile())) << "the user's own settings";
    const QString target = road.target(world);
    const QByteArray goodBytes = road.good(world);
    makeHostile(c, road, world, target);
    const QString relativeTarget = QDir(world.home).relativeFilePath(target);
    const QString other = elsewhere(world, target);
    const QString relativeOther = QDir(world.home).relativeFilePath(other);
    const QMap<QString, QByteArray> before = snapshot(world);
    const Stat statBefore = statOf(target);

    QTemporaryDir aside;
    ASSERT_TRUE(aside.isValid());
    // The watch's log, and a temporary folder for the faults: outside the home.
    ::chmod(pathBytes(aside.path()).constData(), 0777);
    Setting setting;
    setting.watchLog = aside.filePath(QStringLiteral("watch.log"));
    setting.asOtherUser = c == Case::Unreadable;
    // The fault strikes the road's own file only.
    if (!faultOf(c).isEmpty())
        setting.extra.insert(QStringLiteral("KVN_DOOR_FAULT"), faultOf(c) + QLatin1Char(':') + target);
    if (c == Case::TempFolderMissing)
        setting.extra.insert(QStringLiteral("TMPDIR"), aside.filePath(QStringLiteral("no-such-folder")));

    bool taken = isGoodFile(c) || (road.takes && road.takes(c));
    ProgramRun run;
    if (c == Case::KillMidWrite) {
        ASSERT_FALSE(road.killSteps.isEmpty());
        QProcess p;
        p.setProcessEnvironment(environment(world, withTarget(road.killSteps, target), setting));
        p.start(program(), {QStringLiteral("--NO-SPLASH")});
        QByteArray seen;
        QElapsedTimer t;
        t.start();
        while (!seen.contains("Korvane probe: saving") && p.state() != QProcess::NotRunning && t.elapsed() < kProgramWaitMs) {
            p.waitForReadyRead(100);
            seen += p.readAllStandardError();
        }
        ASSERT_TRUE(seen.contains("Korvane probe: saving")) << seen.constData();
        // Some saves have been made and one is under way.
        QThread::msleep(300);
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(kProgramWaitMs);
        const QByteArray left = entryOf(target);
        EXPECT_TRUE(left == before.value(relativeTarget) || (road.whole && road.whole(left)))
            << "a kill leaves the old file or a whole new one";
        EXPECT_EQ(outsideTheDoor(setting.watchLog, world).join(QLatin1Char('\n')).toStdString(), std::string());
        return;
    }
    const bool ownFileSystem = c == Case::FullDisk || c == Case::ReadOnlyFolder || c == Case::TempFolderFull;
    if (ownFileSystem) {
        bool refused = false;
        QString folder = QFileInfo(target).absolutePath();
        if (c == Case::TempFolderFull) {
            folder = aside.filePath(QStringLiteral("tmp"));
            QDir().mkpath(folder);
            setting.extra.insert(QStringLiteral("TMPDIR"), folder);
        }
        run = runOnOwnFileSystem(world, folder, c == Case::ReadOnlyFolder, withTarget(road.drive.options, target),
                                 withTarget(road.drive.steps, target), &refused, setting);
        if (refused)
            GTEST_SKIP() << "no mount namespace here: " << run.output.toStdString();
    } else {
        run = runProgram(world, withTarget(road.drive.options, target), withTarget(road.drive.steps, target), setting);
    }
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    QStringList mayChange = road.mayChange ? road.mayChange(world) : QStringList();
    const QString refusal = isRead(c) && !road.refusal.isEmpty() ? road.refusal : road.writeRefusal;
    // A file with two names or without write permission is written through
    // or refused with a reason; either way its name, inode and mode stay.
    const bool eitherWay = (road.eitherWay && road.eitherWay(c)) || c == Case::HardLink || c == Case::ReadOnlyFile;
    if (eitherWay)
        taken = !run.said({refusal, QDir::toNativeSeparators(target)})
            && !run.said({road.writeRefusal, QDir::toNativeSeparators(target)});
    if (taken) {
        EXPECT_FALSE(run.said({refusal})) << run.output.toStdString();
        if (road.newOnGood)
            mayChange += road.newOnGood(world);
        // What a link leads to, or the second name, holds the saved file.
        mayChange << relativeOther;
    } else if (road.needsEveryKey && (c == Case::Cut || c == Case::CutAtLineEnd)) {
        // Refused, naming a colour the cut file lacks.
        const QByteArray given = before.value(relativeTarget);
        QStringList missing = keysOf(goodBytes);
        for (const QString& k : keysOf(given))
            missing.removeAll(k);
        bool named = false;
        for (const QString& line : run.told)
            for (const QString& k : missing)
                named = named || (line.contains(refusal) && line.contains(QDir::toNativeSeparators(target))
                                  && line.contains(QLatin1Char('\'') + k + QLatin1Char('\'')));
        EXPECT_TRUE(named) << "told: " << run.told.join(QLatin1Char('\n')).toStdString()
                           << "\nwanted a refusal naming one of: " << missing.join(QLatin1Char(' ')).toStdString();
    } else {
        const QString reason = eitherWay ? QString() : road.reason ? road.reason(c) : reasonFor(c);
        // A file refused either way may be refused when it is written.
        const QString said = eitherWay && !run.said({refusal, QDir::toNativeSeparators(target)}) ? road.writeRefusal : refusal;
        EXPECT_TRUE(run.said({said, QDir::toNativeSeparators(target), reason}))
            << "told: " << run.told.join(QLatin1Char('\n')).toStdString() << "\nwanted: " << said.toStdString()
            << " ... " << reason.toStdString();
    }
    if (c == Case::HardLink || c == Case::ReadOnlyFile)
        mayChange << relativeTarget << relativeOther;
    const QMap<QString, QByteArray> after = snapshot(world);
    if (road.keptAside && !taken && isRead(c) && ownFault(c)) {
        // The refused file is kept beside under a name that says so.
        bool kept = false;
        for (auto it = after.begin(); it != after.end(); ++it)
            kept = kept || (it.key().startsWith(relativeTarget + QLatin1Char('.')) && it.value() == before.value(relativeTarget));
        EXPECT_TRUE(kept) << "kept aside";
        mayChange << relativeTarget;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (it.key().startsWith(relativeTarget + QLatin1Char('.')))
                mayChange << it.key();
    }
    const std::string changed = changes(before, after, mayChange);
    EXPECT_EQ(changed, std::string()) << run.output.toStdString();
    if (taken && road.cutWrittenBack && (c == Case::Cut || c == Case::CutAtLineEnd)) {
        const QString fault = road.cutWrittenBack(goodBytes, before.value(relativeTarget), after.value(relativeTarget));
        EXPECT_EQ(fault.toStdString(), std::string()) << run.output.toStdString();
    }
    if (taken && road.keepsEveryKey && isContentVariant(c)) {
        QStringList lost = keysOf(before.value(relativeTarget), true);
        for (const QString& k : keysOf(after.value(relativeTarget), true))
            lost.removeAll(k);
        EXPECT_TRUE(lost.isEmpty()) << "keys the file held and Exit did not write back: "
                                    << lost.join(QLatin1Char(' ')).toStdString();
    }

    // A save changes the content only: a link stays a link, two names stay
    // one file, the mode and the group stay.
    const Stat statAfter = statOf(target);
    switch (c) {
    case Case::DanglingLink:
    case Case::LinkElsewhere:
        EXPECT_EQ(after.value(relativeTarget), before.value(relativeTarget)) << "the link stays";
        break;
    case Case::HardLink:
        EXPECT_EQ(statAfter.inode, statOf(other).inode) << "both names stay one file";
        EXPECT_EQ(statAfter.links, nlink_t(2));
        break;
    case Case::ReadOnlyFile:
        EXPECT_EQ(statAfter.inode, statBefore.inode) << "written through or refused, not replaced by another file";
        [[fallthrough]];
    case Case::GroupShared:
        EXPECT_EQ(statAfter.mode, statBefore.mode) << "mode kept";
        EXPECT_EQ(statAfter.group, statBefore.group) << "group kept";
        break;
    default:
        break;
    }
    EXPECT_EQ(outsideTheDoor(setting.watchLog, world).join(QLatin1Char('\n')).toStdString(), std::string())
        << "opened other than through the door";
    if (contentOnly())
        return;

    // The next start and Exit keep it so, and say nothing.
    Setting next;
    next.watchLog = setting.watchLog;
    next.asOtherUser = setting.asOtherUser;
    const ProgramRun again = runProgram(world, {}, {}, next);
    EXPECT_EQ(again.exitCode, 0);
    // Only a refused file that stays where the program reads it is named again.
    QStringList unexpected = again.told.filter(QRegularExpression(QStringLiteral("could not|was not")));
    if (!taken)
        unexpected = unexpected.filter(QRegularExpression(QStringLiteral("^((?!%1).)*$")
                                                              .arg(QRegularExpression::escape(
                                                                  QDir::toNativeSeparators(target)))));
    EXPECT_TRUE(unexpected.isEmpty()) << again.output.toStdString();
    EXPECT_EQ(changes(after, snapshot(world), {}), std::string()) << again.output.toStdString();
    EXPECT_EQ(outsideTheDoor(setting.watchLog, world).join(QLatin1Char('\n')).toStdString(), std::string())
        << "opened other than through the door";
}

INSTANTIATE_TEST_SUITE_P(Roads, FileRoadCensus, ::testing::ValuesIn(cells()), nameOf);

} // namespace

QString World::settingsFolder() const { return home + QStringLiteral("/.config/Velda-Kornish/Korvane"); }
QString World::settingsFile() const { return settingsFolder() + QStringLiteral("/settings.ini"); }
QString World::colorsFile() const { return settingsFolder() + QStringLiteral("/colors.ini"); }
QString World::modulesFile() const { return settingsFolder() + QStringLiteral("/measurements.ini"); }
QString World::documents() const { return home + QStringLiteral("/Documents"); }

bool ProgramRun::said(const QStringList& parts) const
{
    // A road without a refusal text is never said to refuse.
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    for (const QString& line : told) {
        bool all = true;
        for (const QString& p : parts)
            all = all && line.contains(p);
        if (all)
            return true;
    }
    return false;
}

std::vector<Road>& roads()
{
    static std::vector<Road> all;
    return all;
}

const char* caseName(Case c)
{
    switch (c) {
    case Case::Empty: return "Empty";
    case Case::Cut: return "Cut";
    case Case::CutAtLineEnd: return "CutAtLineEnd";
    case Case::Noise: return "Noise";
    case Case::OtherKind: return "OtherKind";
    case Case::Folder: return "Folder";
    case Case::Fifo: return "Fifo";
    case Case::DanglingLink: return "DanglingLink";
    case Case::Unreadable: return "Unreadable";
    case Case::TooLarge: return "TooLarge";
    case Case::Good: return "Good";
    case Case::Bom: return "Bom";
    case Case::Comments: return "Comments";
    case Case::Crlf: return "Crlf";
    case Case::Latin1: return "Latin1";
    case Case::UnknownKeys: return "UnknownKeys";
    case Case::PreviousRelease: return "PreviousRelease";
    case Case::LinkElsewhere: return "LinkElsewhere";
    case Case::HardLink: return "HardLink";
    case Case::GroupShared: return "GroupShared";
    case Case::ReadOnlyFile: return "ReadOnlyFile";
    case Case::TempFolderMissing: return "TempFolderMissing";
    case Case::TempFolderFull: return "TempFolderFull";
    case Case::FaultRead: return "FaultRead";
    case Case::FaultCreate: return "FaultCreate";
    case Case::FaultWrite: return "FaultWrite";
    case Case::FaultSync: return "FaultSync";
    case Case::FaultRename: return "FaultRename";
    case Case::FullDisk: return "FullDisk";
    case Case::ReadOnlyFolder: return "ReadOnlyFolder";
    case Case::WriteFifo: return "WriteFifo";
    case Case::WriteFolder: return "WriteFolder";
    case Case::KillMidWrite: return "KillMidWrite";
    }
    return "?";
}

bool isRead(Case c)
{
    switch (c) {
    case Case::FaultCreate:
    case Case::FaultWrite:
    case Case::FaultSync:
    case Case::FaultRename:
    case Case::FullDisk:
    case Case::ReadOnlyFolder:
    case Case::WriteFifo:
    case Case::WriteFolder:
    case Case::KillMidWrite:
        return false;
    default:
        return true;
    }
}

bool isGoodFile(Case c)
{
    switch (c) {
    case Case::Good:
    case Case::Bom:
    case Case::Comments:
    case Case::Crlf:
    case Case::Latin1:
    case Case::UnknownKeys:
    case Case::PreviousRelease:
    case Case::LinkElsewhere:
    case Case::HardLink:
    case Case::GroupShared:
    case Case::ReadOnlyFile:
    case Case::TempFolderMissing:
    case Case::TempFolderFull:
        return true;
    default:
        return false;
    }
}

QString faultOf(Case c)
{
    switch (c) {
    case Case::FaultRead: return QStringLiteral("read:EIO");
    case Case::FaultCreate: return QStringLiteral("create:EACCES");
    case Case::FaultWrite: return QStringLiteral("write:ENOSPC");
    case Case::FaultSync: return QStringLiteral("sync:EIO");
    case Case::FaultRename: return QStringLiteral("rename:EBUSY");
    default: return QString();
    }
}

QString reasonFor(Case c)
{
    switch (c) {
    case Case::Empty: return QStringLiteral("it is empty");
    case Case::Noise: return QStringLiteral("it is no settings file");
    case Case::Folder:
    case Case::WriteFolder: return QStringLiteral("it is a folder");
    case Case::Fifo:
    case Case::WriteFifo: return QStringLiteral("it is no regular file");
    case Case::DanglingLink: return QStringLiteral("it does not exist");
    case Case::Unreadable: return filedoor::reasonForError(EACCES);
    case Case::TooLarge: return QStringLiteral("it is larger than");
    case Case::FullDisk: return QStringLiteral("the disk is full");
    case Case::ReadOnlyFolder: return QStringLiteral("the file system is read-only");
    case Case::FaultRead:
    case Case::FaultSync: return filedoor::reasonForError(EIO);
    case Case::FaultCreate: return filedoor::reasonForError(EACCES);
    case Case::FaultWrite: return filedoor::reasonForError(ENOSPC);
    case Case::FaultRename: return filedoor::reasonForError(EBUSY);
    default: return QString();
    }
}

} // namespace fileroads
