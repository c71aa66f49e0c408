// The census's cells: the program (the file road probe) run in a private
// home per cell, with the hostile file made where the road takes it. The
// columns that need a file system of their own (a full disk, a read-only
// folder) run the program in a mount namespace of its own, through
// unshare(1); where that is refused (no root), they are skipped.
#include "fileroads.h"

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

QProcessEnvironment environment(const World& world, const QStringList& steps)
{
    QProcessEnvironment env = kvntest::programEnvironment(world.home);
    env.insert(QStringLiteral("KVN_FILEROAD_STEPS"), steps.join(QLatin1Char('\n')));
    return env;
}

// One start, the steps, Exit.
ProgramRun runProgram(const World& world, const QStringList& options, const QStringList& steps)
{
    QProcess p;
    p.setProcessEnvironment(environment(world, steps));
    p.start(program(), QStringList{QStringLiteral("--NO-SPLASH")} + options);
    return finish(p);
}

// The same, with the folder on a small file system of its own: filled up
// to `free` bytes, or made read-only. What the folder holds afterwards
// (the file system goes with the namespace) is copied back over it.
ProgramRun runOnOwnFileSystem(const World& world, const QString& folder, bool readOnly, const QStringList& options,
                       const QStringList& steps, bool* refused)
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
    script += QStringLiteral("%1%2\nrc=$?\nrm -f %3/.filler\nmkdir -p %4 && cp -a %3/. %4/\nexit $rc\n")
                  .arg(shellQuoted(program()), quotedArgs, f, shellQuoted(after));
    QProcess p;
    p.setProcessEnvironment(environment(world, steps));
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

void makeHostile(Case c, const Road& road, const World& world, const QString& target)
{
    const QByteArray good = road.good(world);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    switch (c) {
    case Case::Empty:
        put(target, QByteArray());
        break;
    case Case::Cut:
        put(target, good.left(good.size() / 2));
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
        ::mkfifo(QFile::encodeName(target).constData(), 0600);
        break;
    case Case::Unreadable:
        // Root reads every file: a link to nothing is what it cannot read.
        QFile::link(world.home + QStringLiteral("/nothing-there"), target);
        break;
    case Case::TooLarge: {
        QFile f(target);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(good);
            f.resize(road.maxBytes + 1);
        }
        break;
    }
    case Case::Good:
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

std::vector<Cell> cells()
{
    std::vector<Cell> all;
    for (int r = 0; r < int(roads().size()); ++r)
        for (Case c : roads().at(r).columns)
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

TEST_P(FileRoadCensus, Cell)
{
    ASSERT_TRUE(QFileInfo::exists(program()));
    const Road& road = roads().at(GetParam().road);
    const Case c = GetParam().column;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    copyTree(baseHome(), home.path());
    World world{home.path()};
    ASSERT_TRUE(QFileInfo::exists(world.settingsFile())) << "the user's own settings";
    const QString target = road.target(world);
    makeHostile(c, road, world, target);
    const QString relativeTarget = QDir(world.home).relativeFilePath(target);
    const QMap<QString, QByteArray> before = snapshot(world);

    const bool ownFileSystem = c == Case::FullDisk || c == Case::ReadOnlyFolder;
    bool taken = c == Case::Good || (road.takes && road.takes(c));
    ProgramRun run;
    if (c == Case::KillMidWrite) {
        ASSERT_FALSE(road.killSteps.isEmpty());
        QProcess p;
        p.setProcessEnvironment(environment(world, withTarget(road.killSteps, target)));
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
        return;
    }
    if (ownFileSystem) {
        bool refused = false;
        run = runOnOwnFileSystem(world, QFileInfo(target).absolutePath(), c == Case::ReadOnlyFolder,
                                 withTarget(road.drive.options, target), withTarget(road.drive.steps, target), &refused);
        if (refused)
            GTEST_SKIP() << "no mount namespace here: " << run.output.toStdString();
    } else {
        run = runProgram(world, withTarget(road.drive.options, target), withTarget(road.drive.steps, target));
    }
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    QStringList mayChange = road.mayChange ? road.mayChange(world) : QStringList();
    const QString refusal = isRead(c) && !road.refusal.isEmpty() ? road.refusal : road.writeRefusal;
    const bool eitherWay = road.eitherWay && road.eitherWay(c);
    if (eitherWay)
        taken = !run.said({refusal, QDir::toNativeSeparators(target)});
    if (taken) {
        EXPECT_FALSE(run.said({refusal})) << run.output.toStdString();
        if (road.newOnGood)
            mayChange += road.newOnGood(world);
    } else {
        const QString reason = eitherWay ? QString() : road.reason ? road.reason(c) : reasonFor(c);
        EXPECT_TRUE(run.said({refusal, QDir::toNativeSeparators(target), reason}))
            << "told: " << run.told.join(QLatin1Char('\n')).toStdString() << "\nwanted: " << refusal.toStdString()
            << " ... " << reason.toStdString();
    }
    const QMap<QString, QByteArray> after = snapshot(world);
    if (road.keptAside && !taken && isRead(c)) {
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

    // The next start and Exit keep it so, and say nothing.
    const ProgramRun again = runProgram(world, {}, {});
    EXPECT_EQ(again.exitCode, 0);
    // Only a refused file that stays where the program reads it is named again.
    QStringList unexpected = again.told.filter(QRegularExpression(QStringLiteral("could not|was not")));
    if (!taken)
        unexpected = unexpected.filter(QRegularExpression(QStringLiteral("^((?!%1).)*$")
                                                              .arg(QRegularExpression::escape(
                                                                  QDir::toNativeSeparators(target)))));
    EXPECT_TRUE(unexpected.isEmpty()) << again.output.toStdString();
    EXPECT_EQ(changes(after, snapshot(world), {}), std::string()) << again.output.toStdString();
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
    case Case::Noise: return "Noise";
    case Case::OtherKind: return "OtherKind";
    case Case::Folder: return "Folder";
    case Case::Fifo: return "Fifo";
    case Case::Unreadable: return "Unreadable";
    case Case::TooLarge: return "TooLarge";
    case Case::Good: return "Good";
    case Case::FullDisk: return "FullDisk";
    case Case::ReadOnlyFolder: return "ReadOnlyFolder";
    case Case::WriteFifo: return "WriteFifo";
    case Case::WriteFolder: return "WriteFolder";
    case Case::KillMidWrite: return "KillMidWrite";
    }
    return "?";
}

bool isRead(Case c) { return int(c) <= int(Case::Good); }

QString reasonFor(Case c)
{
    switch (c) {
    case Case::Empty: return QStringLiteral("it is empty");
    case Case::Noise: return QStringLiteral("it is no settings file");
    case Case::Folder:
    case Case::WriteFolder: return QStringLiteral("it is a folder");
    case Case::Fifo:
    case Case::WriteFifo: return QStringLiteral("it is no regular file");
    case Case::Unreadable: return QStringLiteral("it does not exist");
    case Case::TooLarge: return QStringLiteral("it is larger than");
    case Case::FullDisk: return QStringLiteral("the disk is full");
    case Case::ReadOnlyFolder: return QStringLiteral("the file system is read-only");
    default: return QString();
    }
}

} // namespace fileroads
