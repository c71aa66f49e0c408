#ifndef KVN_FOUNDATION_FILEDOOR_H
#define KVN_FOUNDATION_FILEDOOR_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

namespace kvn {
struct StoreFailure;
}

// The one way the program opens a file that a user, an option or the
// system names. A dialog, an option or a settings path can name a FIFO, a
// folder, a device, an empty file or a file of another kind: reads take
// regular files only, never block, and are bounded before anything is
// allocated; writes leave the whole new file or the whole old one.
//
// Every refusal names the file and says why, in a text ready for a box or
// a log line: "The file '<path>' <what was asked>: <why>."
namespace filedoor {

// Why a file was refused or could not be written.
struct Failure {
    QString path;
    // Lower case, no full stop: "it is no regular file", "the disk is full".
    QString reason;
    // Whether a save failed while it wrote the new content into a file it
    // had open (a write, the sync or the rename failed, or the disk had no
    // room), rather than being refused or finding no file it could open (no
    // file named, what stands there, its owner or permissions, the folder,
    // the file system). Either way the old file is as it was.
    bool whileWriting = false;

    bool isEmpty() const { return reason.isEmpty(); }
    // "<what> '<path>': <reason>.", e.g. message(tr("Cannot load s2p file")).
    QString message(const QString& what) const;
    // "<what> '<path>' <outcome>: <reason>.", e.g.
    // message(tr("The project"), tr("was not loaded")).
    QString message(const QString& what, const QString& outcome) const;
};

// The sentence that follows a refusal of a file the program would write
// over: where it was kept (aside), or, when it could not be moved (empty),
// that it is left and not overwritten.
QString keptAsideSentence(const QString& aside);

// What size a kind of file may have at most. A file larger than that is
// refused before it is read.
constexpr qint64 kSmallTextMax = qint64(1) << 20;     // option and list files
constexpr qint64 kSettingsMax = qint64(16) << 20;     // settings, projects, colour sets
constexpr qint64 kDocumentMax = qint64(256) << 20;    // calibration data, S-parameters, scripts
constexpr qint64 kFirmwareMax = qint64(512) << 20;    // firmware images

// The whole content of the regular file at path, at most maxBytes. An
// empty file is refused unless allowEmpty. False, with the reason in
// failure, for anything else.
//
// Every read first waits for a live save of the file to end and undoes
// one that a kill cut (kvn_common/savejournal.h): the previous content is
// put back in place, which the Message Log says, and note too where the
// caller asks ("The save of '<file>' was cut; its previous content was put
// back."). Where it cannot be put back, the file is refused, naming the
// copy that holds it and how to put it back. Where the file's mark names a
// copy that is not there, the question (setTakeAsItIsQuestion) asks the
// user once a run whether to take the file as it is; yes clears the mark
// and reads the file.
bool readFile(const QString& path, qint64 maxBytes, QByteArray* bytes, Failure* failure, bool allowEmpty = false,
              QString* note = nullptr);

// Replaces the content of the file at path with bytes and nothing else
// about it, as kvn::replaceFileContent does: a new file beside it renamed
// over it, with every write checked and the file's owner, group, ACL,
// attributes and mode, or the file written in place where a new one could
// not keep them. The target must be a regular file or not yet exist (its
// links followed); a FIFO, a folder or a device is refused before anything
// is written. On failure the old file is as it was. Not QSaveFile: its
// commit() answers true for a file cut short by a failed write, and it
// drops what the old file carried.
bool writeFile(const QString& path, const QByteArray& bytes, Failure* failure);

// Opens a file that the program writes as it goes (a data log, an incident
// log): created if missing, else a regular file only, opened without
// blocking. mode is QIODevice::WriteOnly (or ReadWrite) with Append or
// Truncate, and Text or Unbuffered if wanted. The file stays open in file until it is closed.
bool openStream(QFile* file, const QString& path, QIODevice::OpenMode mode, Failure* failure);

// Whether the file at path could be read by readFile, looked at without
// reading it: a regular file (links followed), permitted, not empty unless
// allowEmpty, at most maxBytes. For roads that hand the path to a library
// that opens it itself. Opened without blocking, and closed at once; a
// save that a kill cut is undone first, as readFile does.
bool canRead(const QString& path, qint64 maxBytes, Failure* failure, bool allowEmpty = false,
             QString* note = nullptr);

// Whether path may be written by writeFile or openStream: nothing is there
// yet, or a regular file. A reason otherwise, without writing anything.
bool canWrite(const QString& path, Failure* failure);

// For a file the program reads at start and writes back at exit (its
// settings, the script's working copy), what a read that did not succeed
// means for the file.
//
// Nothing is at path, links followed: a first start, or a link to a file
// not made yet (a dotfile repository), which stays a link; the next save
// makes its target.
bool isAbsent(const QString& path);
// After a refused read of path: whether the file's own bytes were refused
// (what stands there, its size, an empty file), so that keeping it aside
// under another name loses nothing. A missing link target, a permission,
// memory or a read error is no fault of the file: it stays where it is and
// is not written over.
bool refusedForItsBytes(const QString& path, qint64 maxBytes, bool allowEmpty);

// A name beside path that nothing has yet (not even a dangling link): path,
// the tag and the local date and time, numbered when that is taken.
QString freeNameBeside(const QString& path, const QString& tag);

// A file that could not be loaded, moved to a free name beside it so that
// what is written in its place later does not overwrite it; the new name
// (for keptAsideSentence), or empty when it could not be moved.
QString moveAside(const QString& path, const QString& tag);

// What the reads since the last call found of cut saves ("The save of
// '<file>' was cut; its previous content was put back.", or why it was not,
// one a file), for the program to tell at start what its own files' reads
// found.
QStringList takePutBacks();

// How the user is asked whether a file whose mark names a copy that is not
// there is taken as it is: true for yes. The program's boxes set it; without
// it (a program without windows) such a file is refused, naming how to
// clear its mark.
void setTakeAsItIsQuestion(std::function<bool(const QString& title, const QString& text)> ask);

// The reason for a system error number, as the door words it.
QString reasonForError(int error);

// The reason a save refused or failed, as the door words it; empty when
// the writer refused to make the content.
QString reasonForStore(const kvn::StoreFailure& store);

} // namespace filedoor

#endif
