// The census's cells: the program (the file road probe) run in a private
// home per cell, with the hostile file made where the road takes it. The
// columns that need a file system of their own (a full disk, a read-only
// folder, a full temporary folder) run the program in a mount namespace of
// its own, through unshare(1); where that is refused (no root), they are
// skipped.
//
// Every write cell runs again as another user (the user nobody, taken with
// setpriv): one start per column holds every road that writes a user's
// file, each with its own target. That user runs the program from a copy
// it can reach where the build folder is closed to it (a clone in a private
// home). Where the census itself is not root, no other user can be taken:
// those cells, and the unreadable file, are skipped, and the census's own
// cells are already a user's who is not root.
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
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fileroads {

namespace {

// A wait for the program's end, not a bound on its speed.
constexpr int kProgramWaitMs = 300000;

QString program() { return kvntest::binaryDir() + QStringLiteral("/kvn_fileroad_probe"); }

QByteArray pathBytes(const QString& path) { return QFile::encodeName(path); }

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

// The other user of the cells, and the group that shares their files.
constexpr uid_t kOtherUser = 65534;
const char kNobody[] = "65534";
constexpr gid_t kSharedGroup = 2000;

// How a cell runs the program beside its home: as which user, with which
// fault, and where the watch writes what it saw.
struct Setting {
    QString watchLog;
    // Extra variables (a fault, a temporary folder).
    QMap<QString, QString> extra;
    // Run as the other user (setpriv), else as the test's own user.
    bool asOtherUser = false;
    // The other user is a member of the sharing group.
    bool inSharedGroup = false;
};

QString programFolder(const Setting& setting)
{
    return setting.asOtherUser ? kvntest::programFolderFor(kOtherUser, QStringLiteral("kvn_fileroad_probe"))
                               : kvntest::binaryDir();
}

QProcessEnvironment environment(const World& world, const QStringList& steps, const Setting& setting = {})
{
    QProcessEnvironment env = kvntest::programEnvironment(world.home);
    env.insert(QStringLiteral("KVN_FILEROAD_STEPS"), steps.join(QLatin1Char('\n')));
    env.insert(QStringLiteral("KVN_TEST"), QStringLiteral("1"));
    for (auto it = setting.extra.begin(); it != setting.extra.end(); ++it)
        env.insert(it.key(), it.value());
    if (setting.asOtherUser && programFolder(setting) != kvntest::binaryDir()) {
        const QString paths = env.value(QStringLiteral("LD_LIBRARY_PATH"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"),
                   programFolder(setting) + (paths.isEmpty() ? QString() : QLatin1Char(':') + paths));
    }
    if (!watchLibrary().isEmpty() && !setting.watchLog.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"),
                   programFolder(setting) + QLatin1Char('/') + QFileInfo(watchLibrary()).fileName());
        env.insert(QStringLiteral("KVN_DOORWATCH_HOME"), world.home);
        env.insert(QStringLiteral("KVN_DOORWATCH_LOG"), setting.watchLog);
    }
    return env;
}

// The program and its arguments, as the cell's user runs it.
QStringList commandLine(const Setting& setting, const QStringList& args)
{
    const QString program = programFolder(setting) + QStringLiteral("/kvn_fileroad_probe");
    if (!setting.asOtherUser)
        return QStringList{program} + args;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(kNobody)),
                       QStringLiteral("--regid=%1").arg(QLatin1String(kNobody)),
                       setting.inSharedGroup ? QStringLiteral("--groups=%1").arg(kSharedGroup)
                                             : QStringLiteral("--clear-groups"),
                       program}
         + args;
}

void start(QProcess& p, const QStringList& command)
{
    p.start(command.first(), command.mid(1));
}

// One start, the steps, Exit.
ProgramRun runProgram(const World& world, const QStringList& options, const QStringList& steps,
                      const Setting& setting = {})
{
    QProcess p;
    p.setProcessEnvironment(environment(world, steps, setting));
    start(p, commandLine(setting, QStringList{QStringLiteral("--NO-SPLASH")} + options));
    return finish(p);
}

QString quotedCommand(const QStringList& command)
{
    QString out;
    for (const QString& a : command)
        out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + shellQuoted(a);
    return out;
}

// Runs script (shell) in a mount namespace of its own, after each folder
// got a small file system of its own (512 KiB, or size) holding what it
// held, and copies what they hold afterwards back over them (the file
// systems go with the namespace). The watch sees the program only, not
// the shell's copies: the script starts it as $KVN_WATCHED. The exit code
// 97 is a refusal to make the file systems.
ProgramRun inOwnFileSystems(const World& world, const QStringList& folders, const QString& script,
                            const QStringList& steps, bool* refused, const Setting& setting,
                            const QString& size = QStringLiteral("512k"))
{
    QTemporaryDir stash;
    QString mount = QStringLiteral("echo kvn-own-file-system >&2\n");
    QString back;
    for (int i = 0; i < folders.size(); ++i) {
        // With the owners and modes the cell gave.
        const QString before = stash.filePath(QStringLiteral("before%1").arg(i));
        QDir().mkpath(before);
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folders.at(i) + QStringLiteral("/."), before});
        const QString f = shellQuoted(folders.at(i));
        mount += QStringLiteral("mount -t tmpfs -o size=%3 tmpfs %1 || exit 97\ncp -a %2/. %1/\n")
                     .arg(f, shellQuoted(before), size);
        back += QStringLiteral("mkdir -p %2 && cp -a %1/. %2/\n")
                    .arg(f, shellQuoted(stash.filePath(QStringLiteral("after%1").arg(i))));
    }
    QProcessEnvironment env = environment(world, steps, setting);
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("KVN_WATCHED"), preload.isEmpty() ? QStringLiteral("env")
                                                                : QStringLiteral("env LD_PRELOAD=%1").arg(preload));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                        mount + script + QStringLiteral("\nrc=$?\n") + back + QStringLiteral("exit $rc\n")});
    ProgramRun run = finish(p);
    *refused = run.exitCode == 97 || !run.output.contains(QLatin1String("kvn-own-file-system"));
    for (int i = 0; !*refused && i < folders.size(); ++i) {
        const QString after = stash.filePath(QStringLiteral("after%1").arg(i));
        if (!QFileInfo::exists(after))
            continue;
        QDir(folders.at(i)).removeRecursively();
        QDir().mkpath(folders.at(i));
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), after + QStringLiteral("/."), folders.at(i)});
    }
    return run;
}

// One start with the folders on small file systems of their own: filled
// up, or made read-only.
ProgramRun runOnOwnFileSystem(const World& world, const QStringList& folders, bool readOnly, const QStringList& options,
                              const QStringList& steps, bool* refused, const Setting& setting = {})
{
    QString script;
    for (const QString& folder : folders)
        script += readOnly ? QStringLiteral("mount -o remount,ro %1\n").arg(shellQuoted(folder))
                           // Full: the first block of a new file fails.
                           : QStringLiteral("dd if=/dev/zero of=%1/.filler bs=4k 2>/dev/null\n").arg(shellQuoted(folder));
    script += QStringLiteral("$KVN_WATCHED %1\nrc=$?\n")
                  .arg(quotedCommand(commandLine(setting, QStringList{QStringLiteral("--NO-SPLASH")} + options)));
    for (const QString& folder : folders)
        if (!readOnly)
            script += QStringLiteral("rm -f %1/.filler\n").arg(shellQuoted(folder));
    script += QStringLiteral("(exit $rc)");
    return inOwnFileSystems(world, folders, script, steps, refused, setting);
}

// The user's home as the program leaves it after two start-exit cycles,
// with the User colours chosen (their file buttons need them): made once.
QString baseHome()
{
    static QTemporaryDir base;
    static bool made = false;
    if (!made) {
        made = true;
        World w{base.path(), {}};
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

QByteArray withCrlf(const QByteArray& good)
{
    return QByteArray(good).replace("\r\n", "\n").replace("\n", "\r\n");
}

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

QByteArray nothing(const QByteArray&) { return QByteArray(); }

QByteArray noise(const QByteArray&) { return QByteArray("\x01\xff[=\n\0\0zz]]\n=\x7f\x80", 16).repeated(64); }

// What a case is, as bits of its row.
enum Trait : unsigned {
    // About what a road reads; without it, about what it writes.
    Reads = 1u << 0,
    // A file laid for a read that a write meets as well (a good file, a
    // link, another owner, no temporary folder): a write column too.
    WrittenToo = 1u << 1,
    // A good file: the road takes it.
    GoodFile = 1u << 2,
    // A good file's content, as this or another program saves it: a road
    // that keeps every key writes each back at Exit.
    GoodContent = 1u << 3,
    // Its bytes reach the road's parser (the sanitizer build's cells).
    ReachesParser = 1u << 4,
    // A refusal is no fault of the file's own bytes: it is not kept aside.
    NotItsBytes = 1u << 5,
    // Cut short: a road that needs every key names one the file lacks.
    CutShort = 1u << 6,
    // Taken or refused with a reason: root writes through a file without
    // write permission, anyone else is refused.
    EitherWay = 1u << 7,
    // The save may write the file itself and the other name it has.
    WrittenThrough = 1u << 8,
    // Root reads every file: the cell runs as another user.
    AsOtherUser = 1u << 9,
    // Only a user who is not root meets it: cells as another user only.
    OtherUserOnly = 1u << 10,
    // That user is a member of the group the file is shared with.
    InTheGroup = 1u << 11,
};

// How a cell lays the road's file at its target.
enum class Lay {
    // The road's good file: an old file of the user's, which a failed write
    // must leave.
    OldFile,
    // The good file changed by the row's change.
    Changed,
    OtherKind,
    PreviousRelease,
    // The good file grown to a byte past the road's limit.
    TooLarge,
    // The good file without write permission (0444).
    ReadOnly,
    Folder,
    Fifo,
    // A link to a file in another folder that is not there.
    DanglingLink,
    // A link to the good file in another folder.
    LinkElsewhere,
    // The good file, with a second name in another folder.
    HardLink,
};

// Who holds the file: its owner, group, mode and ACL, given after the home
// went to the cell's user.
enum class Holder {
    User,
    // The sharing group, 0660.
    SharedGroup,
    // Root's alone (0600); the home is the other user's.
    RootAlone,
    // Root's, readable for all (0644): left by one run with sudo.
    Root,
    // The user's, in a folder of root's that the user may not write.
    RootsFolder,
    // Another user may read and write it (an ACL), and a tool marked it (an
    // extended attribute).
    SharedWithAcl,
};

// Where and how the program runs for the cell.
enum class Run {
    Once,
    // The temporary folder (TMPDIR) is not there.
    WithoutTempFolder,
    // The temporary folder lies on a full file system of its own.
    WithFullTempFolder,
    // The target's folder lies on a full, or a read-only, file system of
    // its own.
    OnFullDisk,
    OnReadOnlyDisk,
    // Killed while it saves the target over and over.
    KilledMidWrite,
    // Killed halfway through a store, on a disk with room for the old file
    // and one new copy; then stores again.
    KilledOnSmallDisk,
};

// What a save must keep of the file beside its content.
enum class Keeps {
    Anything,
    // A link stays a link (to a file not there yet, too).
    TheLink,
    // Two names stay one file.
    BothNames,
    // The owner, group, mode, ACL and attribute.
    ItsOwners,
    // The same file (written through or refused, not replaced), with them.
    TheFileAndItsOwners,
    // What a kill left is a whole file of the kind.
    AWholeFile,
};

// A case of the census: what it is, how its file is laid and held, how the
// program runs, what a save keeps, the fault it injects and what the user
// is told. One row a case.
struct CaseRow {
    Case c;
    const char* name;
    unsigned traits;
    Lay lay = Lay::OldFile;
    QByteArray (*change)(const QByteArray& good) = nullptr;
    Holder holder = Holder::User;
    Run run = Run::Once;
    Keeps keeps = Keeps::Anything;
    // The door fault (KVN_DOOR_FAULT) it injects into the roads' files.
    const char* fault = nullptr;
    // The reason the door gives: its words for a system error, or a text.
    int error = 0;
    const char* reason = nullptr;

    bool has(Trait t) const { return (traits & t) != 0; }
    bool isWriteColumn() const { return has(WrittenToo) || !has(Reads); }

    CaseRow laid(Lay how) const { return with([&](CaseRow& r) { r.lay = how; }); }
    CaseRow changed(QByteArray (*how)(const QByteArray&)) const
    {
        return with([&](CaseRow& r) {
            r.lay = Lay::Changed;
            r.change = how;
        });
    }
    CaseRow heldBy(Holder who) const { return with([&](CaseRow& r) { r.holder = who; }); }
    CaseRow runs(Run how) const { return with([&](CaseRow& r) { r.run = how; }); }
    CaseRow keeping(Keeps what) const { return with([&](CaseRow& r) { r.keeps = what; }); }
    CaseRow injects(const char* step, int systemError) const
    {
        return with([&](CaseRow& r) {
            r.fault = step;
            r.error = systemError;
        });
    }
    CaseRow says(int systemError) const { return with([&](CaseRow& r) { r.error = systemError; }); }
    CaseRow says(const char* text) const { return with([&](CaseRow& r) { r.reason = text; }); }

private:
    template <typename F>
    CaseRow with(F set) const
    {
        CaseRow r = *this;
        set(r);
        return r;
    }
};

CaseRow row(Case c, const char* name, unsigned traits) { return CaseRow{c, name, traits}; }

const CaseRow kCases[] = {
    // Reads of files that are wrong in themselves.
    row(Case::Empty, "Empty", Reads).changed(nothing).says("it is empty"),
    row(Case::Cut, "Cut", Reads | ReachesParser | CutShort).changed(cutMidLine),
    row(Case::CutAtLineEnd, "CutAtLineEnd", Reads | ReachesParser | CutShort).changed(cutAtLineEnd),
    row(Case::Noise, "Noise", Reads | ReachesParser).changed(noise).says("it is no settings file"),
    row(Case::OtherKind, "OtherKind", Reads | ReachesParser).laid(Lay::OtherKind),
    row(Case::Folder, "Folder", Reads).laid(Lay::Folder).says("it is a folder"),
    row(Case::Fifo, "Fifo", Reads).laid(Lay::Fifo).says("it is no regular file"),
    row(Case::DanglingLink, "DanglingLink", Reads | WrittenToo | NotItsBytes)
        .laid(Lay::DanglingLink)
        .keeping(Keeps::TheLink)
        .says("it does not exist"),
    row(Case::Unreadable, "Unreadable", Reads | NotItsBytes | AsOtherUser).heldBy(Holder::RootAlone).says(EACCES),
    row(Case::TooLarge, "TooLarge", Reads).laid(Lay::TooLarge).says("it is larger than"),
    // Good files, as this and other programs save them.
    row(Case::Good, "Good", Reads | WrittenToo | GoodFile | GoodContent | ReachesParser),
    row(Case::Bom, "Bom", Reads | GoodFile | GoodContent | ReachesParser).changed(withBom),
    row(Case::Comments, "Comments", Reads | GoodFile | GoodContent).changed(withComments),
    row(Case::Crlf, "Crlf", Reads | GoodFile | GoodContent).changed(withCrlf),
    row(Case::Latin1, "Latin1", Reads | GoodFile | GoodContent | ReachesParser).changed(withLatin1),
    row(Case::UnknownKeys, "UnknownKeys", Reads | GoodFile | GoodContent).changed(withUnknownKeys),
    row(Case::PreviousRelease, "PreviousRelease", Reads | GoodFile | GoodContent | ReachesParser)
        .laid(Lay::PreviousRelease),
    // A good file reached otherwise.
    row(Case::LinkElsewhere, "LinkElsewhere", Reads | WrittenToo | GoodFile | NotItsBytes)
        .laid(Lay::LinkElsewhere)
        .keeping(Keeps::TheLink),
    row(Case::HardLink, "HardLink", Reads | WrittenToo | GoodFile | NotItsBytes | WrittenThrough)
        .laid(Lay::HardLink)
        .keeping(Keeps::BothNames),
    row(Case::GroupShared, "GroupShared", Reads | WrittenToo | GoodFile | NotItsBytes | InTheGroup)
        .heldBy(Holder::SharedGroup)
        .keeping(Keeps::ItsOwners),
    row(Case::ReadOnlyFile, "ReadOnlyFile", Reads | WrittenToo | GoodFile | NotItsBytes | EitherWay | WrittenThrough)
        .laid(Lay::ReadOnly)
        .keeping(Keeps::TheFileAndItsOwners),
    // Faults that are not the file's.
    row(Case::TempFolderMissing, "TempFolderMissing", Reads | WrittenToo | GoodFile | NotItsBytes)
        .runs(Run::WithoutTempFolder),
    row(Case::TempFolderFull, "TempFolderFull", Reads | WrittenToo | GoodFile | NotItsBytes)
        .runs(Run::WithFullTempFolder),
    row(Case::FaultRead, "FaultRead", Reads | NotItsBytes).injects("read:EIO", EIO),
    row(Case::FaultCreate, "FaultCreate", 0).injects("create:EACCES", EACCES),
    row(Case::FaultWrite, "FaultWrite", 0).injects("write:ENOSPC", ENOSPC),
    row(Case::FaultSync, "FaultSync", 0).injects("sync:EIO", EIO),
    row(Case::FaultRename, "FaultRename", 0).injects("rename:EBUSY", EBUSY),
    // Writes.
    row(Case::FullDisk, "FullDisk", 0).runs(Run::OnFullDisk).says("the disk is full"),
    row(Case::ReadOnlyFolder, "ReadOnlyFolder", 0).runs(Run::OnReadOnlyDisk).says("the file system is read-only"),
    row(Case::WriteFifo, "WriteFifo", 0).laid(Lay::Fifo).says("it is no regular file"),
    row(Case::WriteFolder, "WriteFolder", 0).laid(Lay::Folder).says("it is a folder"),
    row(Case::KillMidWrite, "KillMidWrite", 0).runs(Run::KilledMidWrite),
    // What others share.
    row(Case::AclAndAttribute, "AclAndAttribute", GoodFile).heldBy(Holder::SharedWithAcl).keeping(Keeps::ItsOwners),
    row(Case::ClosedFolder, "ClosedFolder", GoodFile | OtherUserOnly)
        .heldBy(Holder::RootsFolder)
        .keeping(Keeps::TheFileAndItsOwners),
    // The owner named, with what to do.
    row(Case::OwnedByRoot, "OwnedByRoot", OtherUserOnly)
        .heldBy(Holder::Root)
        .keeping(Keeps::ItsOwners)
        .says("it belongs to root, not to nobody, who may not write it; to make it yours: sudo chown nobody"),
    row(Case::GroupLeft, "GroupLeft", GoodFile | OtherUserOnly)
        .heldBy(Holder::SharedGroup)
        .keeping(Keeps::TheFileAndItsOwners),
    row(Case::KillOnSmallDisk, "KillOnSmallDisk", GoodFile).runs(Run::KilledOnSmallDisk).keeping(Keeps::AWholeFile),
};

const CaseRow& rowOf(Case c)
{
    static_assert(std::size(kCases) == std::size_t(Case::KillOnSmallDisk) + 1, "a row for every case");
    const CaseRow& r = kCases[std::size_t(c)];
    // The rows stand in the order of the cases.
    if (r.c != c)
        std::abort();
    return r;
}

// Where a link or a second name of the target lies: another folder.
QString elsewhere(const World& world, const QString& target)
{
    return world.elsewhere() + QLatin1Char('/') + QFileInfo(target).fileName();
}

void lay(const CaseRow& row, const Road& road, const World& world, const QString& target)
{
    const QByteArray good = road.good(world);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    const QString other = elsewhere(world, target);
    QDir().mkpath(QFileInfo(other).absolutePath());
    switch (row.lay) {
    case Lay::OldFile:
        put(target, good);
        break;
    case Lay::Changed:
        put(target, row.change(good));
        break;
    case Lay::OtherKind:
        put(target, road.otherKind(world));
        break;
    case Lay::PreviousRelease:
        put(target, road.previous(world));
        break;
    case Lay::TooLarge: {
        QFile f(target);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(good);
            f.resize(road.maxBytes + 1);
        }
        break;
    }
    case Lay::ReadOnly:
        put(target, good);
        ::chmod(pathBytes(target).constData(), 0444);
        break;
    case Lay::Folder:
        QDir().mkpath(target);
        break;
    case Lay::Fifo:
        ::mkfifo(pathBytes(target).constData(), 0600);
        break;
    case Lay::DanglingLink:
        QFile::link(other, target);
        break;
    case Lay::LinkElsewhere:
        put(other, good);
        QFile::link(other, target);
        break;
    case Lay::HardLink:
        put(target, good);
        (void)::link(pathBytes(target).constData(), pathBytes(other).constData());
        break;
    }
}

// Gives the target the owner, group, mode or ACL of its holder (after lay,
// which writes as the census, and the home given to the cell's user).
void hold(Holder holder, const QString& target)
{
    const QByteArray file = pathBytes(target);
    switch (holder) {
    case Holder::User:
        break;
    case Holder::SharedGroup:
        (void)::chown(file.constData(), uid_t(-1), kSharedGroup);
        ::chmod(file.constData(), 0660);
        break;
    case Holder::RootAlone:
        (void)::chown(file.constData(), 0, 0);
        ::chmod(file.constData(), 0600);
        break;
    case Holder::Root:
        (void)::chown(file.constData(), 0, 0);
        ::chmod(file.constData(), 0644);
        break;
    case Holder::RootsFolder:
        (void)::chown(pathBytes(QFileInfo(target).absolutePath()).constData(), 0, 0);
        ::chmod(pathBytes(QFileInfo(target).absolutePath()).constData(), 0755);
        break;
    case Holder::SharedWithAcl: {
        acl_t acl = ::acl_from_text("u::rw-,u:1001:rw-,g::r--,m::rw-,o::r--");
        if (acl) {
            (void)::acl_set_file(file.constData(), ACL_TYPE_ACCESS, acl);
            ::acl_free(acl);
        }
        (void)::setxattr(file.constData(), "user.origin", "lab-share", 9, 0);
        break;
    }
    }
}

QString aclOf(const QString& path)
{
    acl_t acl = ::acl_get_file(pathBytes(path).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return QStringLiteral("<none>");
    char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
    const QString out = QString::fromLatin1(text ? text : "<none>");
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

QByteArray attributeOf(const QString& path)
{
    char value[256];
    const ssize_t n = ::getxattr(pathBytes(path).constData(), "user.origin", value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, int(n));
}

// A cell: one road and one column, or, as another user, every road that
// writes a user's file and has the column, in one start.
struct Cell {
    std::vector<int> roads;
    Case column;
    bool asOtherUser = false;
    // It shares its start with the other such cells of its road.
    bool shares = false;
};

void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << rowOf(cell.column).name << (cell.asOtherUser ? " as another user," : ",") << " roads";
    for (int r : cell.roads)
        *out << ' ' << roads().at(r).id.toStdString();
}

// The sanitizer build takes the cells whose files reach a parser (where a
// memory fault would show), once each; the release build takes every cell
// and the next start after it. KVN_FILEROAD_CELLS=content asks for that.
bool contentOnly() { return qEnvironmentVariable("KVN_FILEROAD_CELLS") == QLatin1String("content"); }

// The folders (relative to the home) where a cell that shares its start
// keeps its files.
QStringList ownFolders(const World& world)
{
    return {QDir(world.home).relativeFilePath(world.documents()), QDir(world.home).relativeFilePath(world.elsewhere())};
}

// Whether a cell needs no start of its own: its road's steps can be taken
// again, it runs as this user in the census's own file system with no kill,
// and what it may change beside the road's shared files lies in its own
// folder (a refused file changes nothing; a taken one changes its own).
bool sharesAStart(const Road& road, Case c)
{
    const CaseRow& column = rowOf(c);
    if (!road.stepsAgain || column.run != Run::Once || column.has(AsOtherUser) || column.has(EitherWay))
        return false;
    const bool taken = column.has(GoodFile) || (road.takes && road.takes(c));
    if (!taken || !road.newOnGood)
        return true;
    const World probe{QStringLiteral("/home"), QLatin1String(column.name)};
    for (const QString& entry : road.newOnGood(probe))
        if (!ownFolders(probe).contains(entry.section(QLatin1Char('/'), 0, 1)))
            return false;
    return true;
}


std::vector<Cell> cells()
{
    std::vector<Cell> all;
    for (int r = 0; r < int(roads().size()); ++r)
        for (Case c : roads().at(r).columns)
            if ((!contentOnly() || rowOf(c).has(ReachesParser)) && !rowOf(c).has(OtherUserOnly))
                all.push_back({{r}, c, rowOf(c).has(AsOtherUser), sharesAStart(roads().at(r), c)});
    if (contentOnly())
        return all;
    // Every write column again as another user: one start for all the roads
    // that have it.
    std::vector<Cell> asOther;
    for (int r = 0; r < int(roads().size()); ++r) {
        if (!writesUsersFile(roads().at(r)))
            continue;
        for (Case c : roads().at(r).columns) {
            if (!rowOf(c).isWriteColumn())
                continue;
            auto cell = std::find_if(asOther.begin(), asOther.end(), [c](const Cell& x) { return x.column == c; });
            if (cell == asOther.end())
                asOther.push_back({{r}, c, true});
            else
                cell->roads.push_back(r);
        }
    }
    all.insert(all.end(), asOther.begin(), asOther.end());
    return all;
}

class FileRoadCensus : public ::testing::TestWithParam<Cell>
{
};

std::string cellName(const Cell& cell)
{
    const QString row = cell.asOtherUser && !rowOf(cell.column).has(AsOtherUser) ? QStringLiteral("AsAnotherUser")
                                                                                 : roads().at(cell.roads.front()).id;
    return (row + QLatin1Char('_') + QLatin1String(rowOf(cell.column).name)).toStdString();
}

std::string nameOf(const ::testing::TestParamInfo<Cell>& info) { return cellName(info.param); }

// Whether an entry (relative to the home) lies in one of the folders.
bool isUnder(const QString& entry, const QStringList& folders)
{
    for (const QString& f : folders)
        if (entry == f || entry.startsWith(f + QLatin1Char('/')))
            return true;
    return false;
}

// Whether `after` is `before` but for the entries the road may make anew.
// Entries under othersFolders are other cells' to judge.
std::string changes(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after,
                    const QStringList& mayChange, const QStringList& othersFolders = {})
{
    std::string out;
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString& k : keys) {
        if (before.value(k, "<nothing>") == after.value(k, "<nothing>") || isUnder(k, othersFolders))
            continue;
        // A save in place may make the user's folder for copies of the old
        // content (empty again once the save is whole; a copy left there
        // is a change).
        static const QStringList copiesFolder = {QStringLiteral(".local"), QStringLiteral(".local/state"),
                                                 QStringLiteral(".local/state/kvn"),
                                                 QStringLiteral(".local/state/kvn/saves")};
        bool allowed = copiesFolder.contains(k) && after.value(k) == "<folder>" && !before.contains(k);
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
    {R"(Korvane-\d+\.lock\.rmlock)", "the lock's removal of a stale lock that a killed start left"},
    {R"(\.[A-Za-z0-9]{6}/s)", "the local server's socket, made aside and renamed in the runtime folder"},
    {R"((\.cache/fontconfig|\.fontconfig)/.*)", "the system font library's own cache"},
    {R"(\.config/user-dirs\.dirs)", "the desktop's list of user folders, read by the system's path lookup"},
};

QStringList outsideTheDoor(const QString& log, const World& world, const QStringList& othersFolders = {})
{
    QStringList found;
    const QByteArray text = readAll(log);
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString path = QString::fromLocal8Bit(line.split('\t').value(1));
        const QString relative = QDir(world.home).relativeFilePath(path);
        bool allowed = isUnder(relative, othersFolders);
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
    uid_t owner = 0;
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
        out.owner = st.st_uid;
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

// One road's part of a start: its case, where its file lies and what it
// was before.
struct Part {
    const Road* road = nullptr;
    Case c = Case::Good;
    World world;
    QString target;
    QString relativeTarget;
    QString other;
    QString relativeOther;
    QByteArray goodBytes;
    Stat statBefore;
    QString aclBefore;
    QByteArray attributeBefore;
    bool taken = false;

    const CaseRow& column() const { return rowOf(c); }
};

// Lays the road's file for the case in the world.
Part layPart(const Road& road, Case c, const World& world)
{
    Part part;
    part.road = &road;
    part.c = c;
    part.world = world;
    part.target = road.target(world);
    part.goodBytes = road.good(world);
    lay(rowOf(c), road, world, part.target);
    part.relativeTarget = QDir(world.home).relativeFilePath(part.target);
    part.other = elsewhere(world, part.target);
    part.relativeOther = QDir(world.home).relativeFilePath(part.other);
    return part;
}

// Gives the part's file its holder (after the home went to the cell's
// user) and notes what it is.
void holdPart(Part& part)
{
    hold(part.column().holder, part.target);
    part.statBefore = statOf(part.target);
    part.aclBefore = aclOf(part.target);
    part.attributeBefore = attributeOf(part.target);
}

// The program's options and steps for the parts, and the faults their
// cases inject into their own files only.
void driveParts(const std::vector<Part>& parts, Setting* setting, QStringList* options, QStringList* steps)
{
    QStringList faults;
    for (const Part& part : parts) {
        // A road's options name no file where its steps are taken again.
        if (!part.road->stepsAgain || options->isEmpty())
            *options += withTarget(part.road->drive.options, part.target);
        *steps += withTarget(part.road->drive.steps, part.target);
        if (part.column().fault)
            faults << QLatin1String(part.column().fault) + QLatin1Char(':') + part.target;
    }
    if (!faults.isEmpty())
        setting->extra.insert(QStringLiteral("KVN_DOOR_FAULT"), faults.join(QLatin1Char('\n')));
}

// What a start did to one part: told as its case asks, taken or refused,
// the file kept as a save keeps it. Adds what the part may change and the
// target it refused. Among several parts, each is told about by its target.
void checkPart(Part& part, const ProgramRun& run, const QMap<QString, QByteArray>& before,
               const QMap<QString, QByteArray>& after, bool several, QStringList* mayChange, QStringList* refusedTargets)
{
    SCOPED_TRACE(part.road->id.toStdString());
    const Road& road = *part.road;
    const Case c = part.c;
    const CaseRow& column = part.column();
    const QString target = QDir::toNativeSeparators(part.target);
    if (road.mayChange)
        *mayChange += road.mayChange(part.world);
    part.taken = column.has(GoodFile) || (road.takes && road.takes(c));
    const QString refusal = column.has(Reads) && !road.refusal.isEmpty() ? road.refusal : road.writeRefusal;
    // A file without write permission is written through (root) or
    // refused with a reason; either way its name, inode and mode stay.
    const bool eitherWay = (road.eitherWay && road.eitherWay(c)) || column.has(EitherWay);
    if (eitherWay)
        part.taken = !run.said({refusal, target}) && !run.said({road.writeRefusal, target});
    if (part.taken) {
        EXPECT_FALSE(several ? run.said({refusal, target}) : run.said({refusal})) << run.output.toStdString();
        if (road.newOnGood)
            *mayChange += road.newOnGood(part.world);
        // What a link leads to, or the second name, holds the saved file.
        *mayChange << part.relativeOther;
    } else if (road.needsEveryKey && column.has(CutShort)) {
        // Refused, naming a colour the cut file lacks.
        const QByteArray given = before.value(part.relativeTarget);
        QStringList missing = keysOf(part.goodBytes);
        for (const QString& k : keysOf(given))
            missing.removeAll(k);
        bool named = false;
        for (const QString& line : run.told)
            for (const QString& k : missing)
                named = named || (line.contains(refusal) && line.contains(target)
                                  && line.contains(QLatin1Char('\'') + k + QLatin1Char('\'')));
        EXPECT_TRUE(named) << "told: " << run.told.join(QLatin1Char('\n')).toStdString()
                           << "\nwanted a refusal naming one of: " << missing.join(QLatin1Char(' ')).toStdString();
    } else {
        *refusedTargets << target;
        const QString reason = eitherWay ? QString() : road.reason ? road.reason(c) : reasonFor(c);
        // A file refused either way may be refused when it is written.
        const QString said = eitherWay && !run.said({refusal, target}) ? road.writeRefusal : refusal;
        EXPECT_TRUE(run.said({said, target, reason}))
            << "told: " << run.told.join(QLatin1Char('\n')).toStdString() << "\nwanted: " << said.toStdString()
            << " ... " << reason.toStdString();
    }
    if (column.has(WrittenThrough))
        *mayChange << part.relativeTarget << part.relativeOther;
    if (road.keptAside && !part.taken && column.has(Reads) && !column.has(NotItsBytes)) {
        // The refused file is kept beside under a name that says so.
        bool kept = false;
        for (auto it = after.begin(); it != after.end(); ++it)
            kept = kept
                || (it.key().startsWith(part.relativeTarget + QLatin1Char('.'))
                    && it.value() == before.value(part.relativeTarget));
        EXPECT_TRUE(kept) << "kept aside";
        *mayChange << part.relativeTarget;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (it.key().startsWith(part.relativeTarget + QLatin1Char('.')))
                *mayChange << it.key();
    }
    if (part.taken && road.cutWrittenBack && column.has(CutShort)) {
        const QString fault =
            road.cutWrittenBack(part.goodBytes, before.value(part.relativeTarget), after.value(part.relativeTarget));
        EXPECT_EQ(fault.toStdString(), std::string()) << run.output.toStdString();
    }
    if (part.taken && road.keepsEveryKey && column.has(GoodContent)) {
        QStringList lost = keysOf(before.value(part.relativeTarget), true);
        for (const QString& k : keysOf(after.value(part.relativeTarget), true))
            lost.removeAll(k);
        EXPECT_TRUE(lost.isEmpty()) << "keys the file held and Exit did not write back: "
                                    << lost.join(QLatin1Char(' ')).toStdString();
    }

    // A save changes the content only: a link stays a link, two names
    // stay one file, the owner, group, mode, ACL and attribute stay.
    const Stat statAfter = statOf(part.target);
    switch (column.keeps) {
    case Keeps::TheLink:
        EXPECT_EQ(after.value(part.relativeTarget), before.value(part.relativeTarget)) << "the link stays";
        break;
    case Keeps::BothNames:
        EXPECT_EQ(statAfter.inode, statOf(part.other).inode) << "both names stay one file";
        EXPECT_EQ(statAfter.links, nlink_t(2));
        break;
    case Keeps::TheFileAndItsOwners:
        EXPECT_EQ(statAfter.inode, part.statBefore.inode) << "written through or refused, not replaced by another file";
        [[fallthrough]];
    case Keeps::ItsOwners:
        EXPECT_EQ(statAfter.mode, part.statBefore.mode) << "mode kept";
        EXPECT_EQ(statAfter.owner, part.statBefore.owner) << "owner kept";
        EXPECT_EQ(statAfter.group, part.statBefore.group) << "group kept";
        EXPECT_EQ(aclOf(part.target), part.aclBefore) << "ACL kept";
        EXPECT_EQ(attributeOf(part.target), part.attributeBefore) << "attribute kept";
        break;
    case Keeps::AWholeFile:
        EXPECT_TRUE(part.road->whole && part.road->whole(after.value(part.relativeTarget)))
            << "the store after the kill is whole";
        break;
    case Keeps::Anything:
        break;
    }
}

// The next start and Exit keep what the start left, and say nothing but
// about a refused file that stays where the program reads it.
void checkNextStart(const ProgramRun& again, const QMap<QString, QByteArray>& after,
                    const QMap<QString, QByteArray>& afterNext, const QStringList& refusedTargets,
                    const QStringList& othersFolders, const QString& watchLog, const World& world)
{
    EXPECT_EQ(again.exitCode, 0);
    QStringList unexpected = again.told.filter(QRegularExpression(QStringLiteral("could not|was not")));
    for (const QString& target : refusedTargets)
        unexpected = unexpected.filter(
            QRegularExpression(QStringLiteral("^((?!%1).)*$").arg(QRegularExpression::escape(target))));
    EXPECT_TRUE(unexpected.isEmpty()) << again.output.toStdString();
    EXPECT_EQ(changes(after, afterNext, {}, othersFolders), std::string()) << again.output.toStdString();
    EXPECT_EQ(outsideTheDoor(watchLog, world, othersFolders).join(QLatin1Char('\n')).toStdString(), std::string())
        << "opened other than through the door";
}

// KillOnSmallDisk: the target's folder on a disk with room for the old file
// and one new copy (and the script's working copy beside it). A start whose
// store of the target a file size limit kills halfway through its new file
// (without the watch, whose log the limit would stop first), then a start
// that stores it again, which must find the room.
ProgramRun killOnSmallDisk(const World& world, const Part& part, const Setting& setting, bool* refused)
{
    // The store writes the user's settings as the project.
    constexpr qint64 page = 4096;
    const qint64 size = QFileInfo(world.settingsFile()).size();
    const auto pages = [](qint64 bytes) { return (bytes + page - 1) / page; };
    const QString folder = QFileInfo(part.target).absolutePath();
    const QStringList steps = withTarget(part.road->drive.steps, part.target);
    const QString command = quotedCommand(commandLine(setting, {QStringLiteral("--NO-SPLASH")}));
    const QString script =
        QStringLiteral("(ulimit -f %1; exec %2)\necho \"kvn-killed-run $?\" >&2\n"
                       "ls -1a %3 | sed 's/^/kvn-left: /' >&2\n$KVN_WATCHED %2")
            .arg(size / 2 / 512)
            .arg(command, shellQuoted(folder));
    // The old file, the new one, the working copy and a page or two more;
    // less than the half of the new file that the kill leaves.
    const qint64 room = pages(QFileInfo(part.target).size()) + pages(size) + 3;
    return inOwnFileSystems(world, {folder}, script, steps, refused, setting, QStringLiteral("%1k").arg(room * page / 1024));
}

// A start that the cells of one road share (sharesAStart): the program run
// once for the files of every such cell that this process runs (the filter
// and the shard chose them), each in its own folder, then once more as the
// next start. Made by the first of them that runs; each checks its part.
struct SharedStart {
    QTemporaryDir home;
    QTemporaryDir aside;
    std::vector<Part> parts;
    QMap<QString, QByteArray> before;
    QMap<QString, QByteArray> after;
    QMap<QString, QByteArray> afterNext;
    ProgramRun run;
    ProgramRun again;
    QString watchLog;
    int unchecked = 0;
};

std::shared_ptr<SharedStart> sharedStartOf(const Cell& cell)
{
    static std::map<int, std::shared_ptr<SharedStart>> open;
    const int road = cell.roads.front();
    std::shared_ptr<SharedStart>& entry = open[road];
    if (!entry) {
        entry = std::make_shared<SharedStart>();
        SharedStart& s = *entry;
        QSet<QString> running;
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        for (int i = 0; i < suite->total_test_count(); ++i)
            if (suite->GetTestInfo(i)->should_run())
                running << QString::fromStdString(suite->GetTestInfo(i)->name());
        copyTree(baseHome(), s.home.path());
        const World world{s.home.path(), {}};
        for (const Cell& other : cells())
            if (other.shares && other.roads.front() == road
                && running.contains(QStringLiteral("Cell/") + QString::fromStdString(cellName(other))))
                s.parts.push_back(layPart(roads().at(road), other.column,
                                          World{world.home, QLatin1String(rowOf(other.column).name)}));
        for (Part& part : s.parts)
            holdPart(part);
        s.before = snapshot(world);
        ::chmod(pathBytes(s.aside.path()).constData(), 0777);
        Setting setting;
        setting.watchLog = s.aside.filePath(QStringLiteral("watch.log"));
        s.watchLog = setting.watchLog;
        QStringList options, steps;
        driveParts(s.parts, &setting, &options, &steps);
        s.run = runProgram(world, options, steps, setting);
        s.after = snapshot(world);
        if (!contentOnly()) {
            Setting next;
            next.watchLog = setting.watchLog;
            s.again = runProgram(world, {}, {}, next);
            s.afterNext = snapshot(world);
        }
        s.unchecked = int(s.parts.size());
    }
    const std::shared_ptr<SharedStart> start = entry;
    if (--start->unchecked <= 0)
        open.erase(road);
    return start;
}

void checkSharedStart(const Cell& cell)
{
    const std::shared_ptr<SharedStart> start = sharedStartOf(cell);
    const auto part = std::find_if(start->parts.begin(), start->parts.end(),
                                   [&cell](const Part& p) { return p.c == cell.column; });
    ASSERT_NE(part, start->parts.end()) << "the cell was not in its road's start";
    const World world{start->home.path(), {}};
    const std::string output = start->run.output.toStdString();
    ASSERT_TRUE(start->run.ended) << output;
    EXPECT_EQ(start->run.exitCode, 0) << output;
    // What the other cells' files are, become and are named in is theirs.
    QStringList others, othersTargets;
    for (const Part& p : start->parts) {
        if (&p == &*part)
            continue;
        others += ownFolders(p.world);
        othersTargets << QDir::toNativeSeparators(p.target);
    }
    QStringList mayChange, refusedTargets;
    checkPart(*part, start->run, start->before, start->after, start->parts.size() > 1, &mayChange, &refusedTargets);
    EXPECT_EQ(changes(start->before, start->after, mayChange, others), std::string()) << output;
    EXPECT_EQ(outsideTheDoor(start->watchLog, world, others).join(QLatin1Char('\n')).toStdString(), std::string())
        << "opened other than through the door";
    if (contentOnly())
        return;
    checkNextStart(start->again, start->after, start->afterNext, refusedTargets + othersTargets, others,
                   start->watchLog, world);
}

TEST_P(FileRoadCensus, Cell)
{
    ASSERT_TRUE(QFileInfo::exists(program()));
    const Cell& cell = GetParam();
    if (cell.shares) {
        checkSharedStart(cell);
        return;
    }
    const Case c = cell.column;
    const CaseRow& column = rowOf(c);
    if (cell.asOtherUser && ::geteuid() != 0)
        GTEST_SKIP() << "another user can be taken only by root; the census's own cells are those of "
                        "this user, who is not root";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    copyTree(baseHome(), home.path());
    World world{home.path(), {}};
    ASSERT_TRUE(QFileInfo::exists(world.settingsFile())) << "the user's own settings";
    std::vector<Part> parts;
    for (int r : cell.roads)
        parts.push_back(layPart(roads().at(r), c, world));
    if (cell.asOtherUser)
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(QLatin1String(kNobody)), world.home});
    for (Part& part : parts)
        holdPart(part);
    const QMap<QString, QByteArray> before = snapshot(world);

    QTemporaryDir aside;
    ASSERT_TRUE(aside.isValid());
    // The watch's log, and a temporary folder for the faults: outside the home.
    ::chmod(pathBytes(aside.path()).constData(), 0777);
    Setting setting;
    setting.watchLog = aside.filePath(QStringLiteral("watch.log"));
    setting.asOtherUser = cell.asOtherUser;
    setting.inSharedGroup = column.has(InTheGroup);
    QStringList options, steps;
    driveParts(parts, &setting, &options, &steps);
    if (column.run == Run::WithoutTempFolder)
        setting.extra.insert(QStringLiteral("TMPDIR"), aside.filePath(QStringLiteral("no-such-folder")));

    ProgramRun run;
    if (column.run == Run::KilledMidWrite) {
        ASSERT_EQ(parts.size(), 1u);
        const Part& part = parts.front();
        ASSERT_FALSE(part.road->killSteps.isEmpty());
        QProcess p;
        p.setProcessEnvironment(environment(world, withTarget(part.road->killSteps, part.target), setting));
        start(p, commandLine(setting, {QStringLiteral("--NO-SPLASH")}));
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
        const QByteArray left = entryOf(part.target);
        EXPECT_TRUE(left == before.value(part.relativeTarget) || (part.road->whole && part.road->whole(left)))
            << "a kill leaves the old file or a whole new one";
        EXPECT_EQ(outsideTheDoor(setting.watchLog, world).join(QLatin1Char('\n')).toStdString(), std::string());
        return;
    }
    if (column.run == Run::KilledOnSmallDisk) {
        ASSERT_EQ(parts.size(), 1u);
        bool refused = false;
        run = killOnSmallDisk(world, parts.front(), setting, &refused);
        if (refused)
            GTEST_SKIP() << "no mount namespace here: " << run.output.toStdString();
        ASSERT_TRUE(run.output.contains(QLatin1String("kvn-killed-run 153"))) << "killed by the file size limit\n"
                                                                               << run.output.toStdString();
        ASSERT_TRUE(run.output.contains(QFileInfo(parts.front().target).fileName() + QLatin1String(".tmp")))
            << "the kill left its temporary file\n" << run.output.toStdString();
    }
    const bool ownFileSystem =
        column.run == Run::OnFullDisk || column.run == Run::OnReadOnlyDisk || column.run == Run::WithFullTempFolder;
    if (ownFileSystem) {
        bool refused = false;
        QStringList folders;
        if (column.run == Run::WithFullTempFolder) {
            folders << aside.filePath(QStringLiteral("tmp"));
            QDir().mkpath(folders.front());
            ::chmod(pathBytes(folders.front()).constData(), 01777);
            setting.extra.insert(QStringLiteral("TMPDIR"), folders.front());
        } else {
            for (const Part& part : parts)
                if (!folders.contains(QFileInfo(part.target).absolutePath()))
                    folders << QFileInfo(part.target).absolutePath();
        }
        run = runOnOwnFileSystem(world, folders, column.run == Run::OnReadOnlyDisk, options, steps, &refused, setting);
        if (refused)
            GTEST_SKIP() << "no mount namespace here: " << run.output.toStdString();
    } else if (column.run != Run::KilledOnSmallDisk) {
        run = runProgram(world, options, steps, setting);
    }
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    const QMap<QString, QByteArray> after = snapshot(world);
    QStringList mayChange;
    QStringList refusedTargets;
    for (Part& part : parts)
        checkPart(part, run, before, after, parts.size() > 1, &mayChange, &refusedTargets);
    const std::string changed = changes(before, after, mayChange);
    EXPECT_EQ(changed, std::string()) << run.output.toStdString();
    EXPECT_EQ(outsideTheDoor(setting.watchLog, world).join(QLatin1Char('\n')).toStdString(), std::string())
        << "opened other than through the door";
    if (contentOnly())
        return;

    // The next start and Exit keep it so, and say nothing.
    Setting next;
    next.watchLog = setting.watchLog;
    next.asOtherUser = setting.asOtherUser;
    next.inSharedGroup = setting.inSharedGroup;
    const ProgramRun again = runProgram(world, {}, {}, next);
    checkNextStart(again, after, snapshot(world), refusedTargets, {}, setting.watchLog, world);
}

INSTANTIATE_TEST_SUITE_P(Roads, FileRoadCensus, ::testing::ValuesIn(cells()), nameOf);

} // namespace

QString World::settingsFolder() const { return home + QStringLiteral("/.config/Velda-Kornish/Korvane"); }
QString World::settingsFile() const { return settingsFolder() + QStringLiteral("/settings.ini"); }
QString World::colorsFile() const { return settingsFolder() + QStringLiteral("/colors.ini"); }
QString World::modulesFile() const { return settingsFolder() + QStringLiteral("/measurements.ini"); }
QString World::documents() const
{
    return home + QStringLiteral("/Documents") + (own.isEmpty() ? QString() : QLatin1Char('/') + own);
}

QString World::elsewhere() const
{
    return home + QStringLiteral("/elsewhere") + (own.isEmpty() ? QString() : QLatin1Char('/') + own);
}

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

bool writesUsersFile(const Road& road) { return !road.writeRefusal.isEmpty(); }

QString reasonFor(Case c)
{
    const CaseRow& r = rowOf(c);
    return r.reason ? QString::fromLatin1(r.reason) : r.error ? filedoor::reasonForError(r.error) : QString();
}

} // namespace fileroads
