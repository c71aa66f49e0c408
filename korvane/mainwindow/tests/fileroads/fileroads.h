#ifndef KVN_MAINWINDOW_TESTS_FILEROADS_FILEROADS_H
#define KVN_MAINWINDOW_TESTS_FILEROADS_FILEROADS_H

// The census of file roads: every place of the program that reads a file a
// user or the system gives it, or writes one a user keeps, is a row; every
// hostile case is a column. A cell gives the road the hostile file and
// checks what the user is told, that nothing the user keeps changed (the
// window state included: the program writes it at Exit), and that the next
// start and Exit keep it so.
//
// Rows are data: a Road says how to make a good file and one of another
// kind, where the road's file lies and how the road is driven. Each source
// of rows registers its roads with a static RoadRow.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace fileroads {

// The columns. What each is (read or write, good or not, how its file is
// laid and held, how the program runs, what a save keeps, what the user is
// told) is its row in the census's table of cases.
enum class Case {
    // Reads of files that are wrong in themselves.
    Empty,
    // Cut in the middle of a line, and cut at the end of one.
    Cut,
    CutAtLineEnd,
    Noise,
    OtherKind,
    Folder,
    Fifo,
    // A symbolic link to a file in another folder that is not there (yet).
    DanglingLink,
    // Not readable for the user who runs the program (run as another user
    // than root, who reads every file).
    Unreadable,
    TooLarge,
    Good,
    // Good files as other programs and the previous release save them: a
    // UTF-8 byte-order mark, '#' and ';' comment lines, CRLF line ends, a
    // Latin-1 value, keys this program does not know, the previous
    // release's own file of the kind.
    Bom,
    Comments,
    Crlf,
    Latin1,
    UnknownKeys,
    PreviousRelease,
    // A good file reached otherwise: through a link to another folder, one
    // of two hard links, shared with a group (0660, another group),
    // without write permission (0444).
    LinkElsewhere,
    HardLink,
    GroupShared,
    ReadOnlyFile,
    // Faults that are not the file's: the temporary folder missing or full,
    // and a system error at one of the door's own steps (its read, the
    // temporary file beside the target, a write, the sync, the rename).
    TempFolderMissing,
    TempFolderFull,
    FaultRead,
    FaultCreate,
    FaultWrite,
    FaultSync,
    FaultRename,
    // Writes.
    FullDisk,
    ReadOnlyFolder,
    WriteFifo,
    WriteFolder,
    KillMidWrite,
    // What others share: a file with a POSIX ACL for another user and an
    // extended attribute; a writable file in a folder the user may not
    // write (a lab's shared folder); a file root owns (left by one run with
    // sudo); a file of a group its owner has left. The last three need a
    // user who is not root, so they are cells as another user only.
    AclAndAttribute,
    ClosedFolder,
    OwnedByRoot,
    GroupLeft,
    // A kill during a store (at a file size limit) on a disk with room for
    // the old file and one new copy, then a store of the same file.
    KillOnSmallDisk,
};

// The user's world for one cell: a private home whose settings folder holds
// the user's own settings.ini and colors.ini, as the program wrote them.
struct World {
    QString home;
    // For a cell that shares its start with others: its own folder's name
    // in the documents and beside them, where its files lie.
    QString own;
    // The program's settings folder in it: settings.ini, colors.ini, ...
    QString settingsFolder() const;
    QString settingsFile() const;
    QString colorsFile() const;
    QString modulesFile() const;
    // A folder of the user's documents (projects, colour sets, logs).
    QString documents() const;
    // Where links and second names of the cell's files lie.
    QString elsewhere() const;
};

// What one run of the program showed.
struct ProgramRun {
    int exitCode = -1;
    bool ended = false;
    // The boxes ("<title>: <text>") and the log's error lines
    // ("Korvane log: <text>"), in the order printed.
    QStringList told;
    QString output;

    // Whether any line told holds every part.
    bool said(const QStringList& parts) const;
};

// How the program is run for a road: its options and the probe's steps
// (see the probe); the target path is "%1" in both.
struct Drive {
    QStringList options;
    QStringList steps;
};

struct Road {
    // The row's name in the test's name, letters and digits only.
    QString id;
    // The columns the road has.
    std::vector<Case> columns;
    // Where the road's file lies in the world: the target a dialog answers
    // or an option names, or the settings file the program reads itself.
    std::function<QString(const World&)> target;
    // A good file of the kind, and a well-formed file of another kind.
    std::function<QByteArray(const World&)> good;
    std::function<QByteArray(const World&)> otherKind;
    // The largest file the road takes.
    qint64 maxBytes = 0;
    Drive drive;
    // The steps can be taken again in the same start, each time with another
    // file (a dialog used again): the road's cells that need no start of
    // their own share one, each with its own file.
    bool stepsAgain = false;
    // Every refusal told holds this, the file's name and the case's reason
    // (reasonFor, or reason where the road words it otherwise).
    QString refusal;
    // The same for the write columns.
    QString writeRefusal;
    std::function<QString(Case)> reason;
    // Cases beside the good files that the road takes, and cases it may
    // take or refuse (a text cut in the middle that its own checks judge).
    std::function<bool(Case)> takes;
    std::function<bool(Case)> eitherWay;
    // A file cut short is refused naming a key it lacks (a colour set holds
    // every colour or is none).
    bool needsEveryKey = false;
    // A good file taken is written back at Exit with every key it held,
    // those this program does not know too.
    bool keepsEveryKey = false;
    // A file cut short that the road takes: what Exit wrote, judged against
    // the whole file and the cut one; empty when sound.
    std::function<QString(const QByteArray& whole, const QByteArray& cut, const QByteArray& written)> cutWrittenBack;
    // The previous release's file of the kind, for PreviousRelease.
    std::function<QByteArray(const World&)> previous;
    // A refused file at target is moved aside (kept under another name)
    // rather than left where it was.
    bool keptAside = false;
    // Entries (relative to the home) the road may change in any case, and
    // those that become new when it takes the file.
    std::function<QStringList(const World&)> mayChange;
    std::function<QStringList(const World&)> newOnGood;
    // For KillMidWrite: the probe's steps that write the target over and
    // over, and whether what a kill left is a whole file of the kind.
    QStringList killSteps;
    std::function<bool(const QByteArray&)> whole;
};

// Whether the road writes the file a user keeps (cells as another user
// take its write columns).
bool writesUsersFile(const Road& road);

std::vector<Road>& roads();

struct RoadRow {
    explicit RoadRow(Road road) { roads().push_back(std::move(road)); }
};

// The reason the door gives for a case, as the user reads it.
QString reasonFor(Case c);

} // namespace fileroads

#endif
