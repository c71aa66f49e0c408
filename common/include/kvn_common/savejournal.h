// The invariant the journal keeps: a file whose save was cut reads as its
// old content whole or its new content whole, or is refused with words that
// are true and a way on the user can take; no read or save loads, keeps or
// writes a mix, and none deletes, clears or trusts what it has not proved.
//
// The rollback journal of a save written into the file itself. Before the
// first byte of the file changes, a whole copy of its old content is on
// disk (savecopy.h). Where the file takes a mark, the extended attribute
// "user.kvn.old-content": "3 <token> <the copy's path>" (its name alone
// where the path is long and the copy lies beside the file's only name),
// which goes with the file through any of its names, a rename and a copy
// that keeps attributes, the copy lies under "<name>.kvn-old" beside the
// file, or, where the folder takes no new file, under
// "<device>-<inode>.kvn-old" in the saver's folder
// ${XDG_STATE_HOME:-~/.local/state}/kvn/saves. Its place is chosen once the
// mark's fate is known: without a mark, only a place every reader of the
// file looks in through any name will do (beside the file's only name; the
// owner's own folder where nobody else may read the file), else the save
// is refused before it writes. While the save lives it holds a lock on the
// file and on the copy.
//
// Whoever reads or saves the file next settles a save that was cut first.
// A copy is looked up by fixed names, never by listing a folder: the file's
// own copy names, and the name its mark gives (where the mark says, beside
// the file, in the user's folders, in the owner's). A mark and a name only
// say where to look; a copy is judged by its own proof wherever it lies:
// its header whole, the mark's token (without a mark: the file's own copy
// name), made by a user who may write the file, and each block of the file
// its old or its new content. Then:
// - a cut is put back into the file, whatever its inode or path now, and
//   said once: by the read that clears its mark or removes its copy;
// - the mark goes once what it names is settled: the file put back, or
//   whole beside its own copy (beside another file's copy a whole file
//   keeps its mark and is taken as a claim); the copy goes only when it
//   is nobody's old content any more, only by its owner and only where it
//   is this file's own (its name or its inode): another file's copy is left
//   for that file; a copy made with a mark counts only while a file carries
//   that mark or is still its cut;
// - a file changed since keeps a copy made without a mark, set aside and
//   said; a mark whose copy is not where it says is refused as a claim the
//   user may drop (takeAsItIs); a copy out of reach is refused, naming who
//   can reach it.
// The policy is one table (savejournal.cpp).
//
// Locks are open file description locks (F_OFD_SETLK): they belong to the
// open file, not the process, so a save in another pid namespace or
// another thread is seen as well, and they go with the process however it
// ends. A file system without them is taken as if every lock were free.
#ifndef KVN_COMMON_SAVEJOURNAL_H
#define KVN_COMMON_SAVEJOURNAL_H

#include "kvn_common/filestore_export.h"
#include "kvn_common/savecopy.h"

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace kvn {

// What a read (or a save, before it writes) found of a save that was cut.
struct KVN_FILESTORE_API CutSaveReport {
    enum class Outcome {
        None,
        // The old content was put back; the file read is whole.
        PutBack,
        // Said, and the file taken as it is: a cut save whose old content
        // was not put back (reason says why), or only a claim of one.
        Noted,
        // The old content could not be put back where it had to be, or its
        // copy cannot be judged or found now: the file was not read.
        Kept,
    };
    Outcome outcome = Outcome::None;
    // Noted or Kept: what was found only claims a cut save (a mark that
    // names no copy, a copy that is not trusted).
    bool claim = false;
    // Kept: the mark names a copy whose place is there and holds none; the
    // user may take the file as it is (takeAsItIs with this mark's token).
    bool missing = false;
    std::string token;
    // The file as the reader named it.
    std::string file;
    // The copy of the old content, where one is named.
    std::string copy;
    // For Noted and Kept: why, and where the old content is (lower case, no
    // full stop).
    std::string reason;

    // One sentence, or empty for None.
    std::string message() const;
};

namespace journal {

constexpr char kMarkName[] = "user.kvn.old-content";

// A copy's name beside the file, and in the user's folder.
KVN_FILESTORE_API std::string copyNameBeside(const std::string& fileName);
KVN_FILESTORE_API std::string copyNameInUserFolder(dev_t device, ino_t inode);

// How long a save or a read waits for a lock that another holds: a live
// save of a large file takes seconds; one that never lets go (a stopped
// process) is told. Tests set it with KVN_LOCK_WAIT_MS.
KVN_FILESTORE_API int lockWaitMilliseconds();
// 0 when the lock (F_RDLCK, F_WRLCK, F_UNLCK) is taken on the whole file
// (or the file system has none), EAGAIN when another holds it, else the error.
KVN_FILESTORE_API int tryLock(int fd, short type);
// tryLock, waiting for a holder to let go for at most the lock wait.
KVN_FILESTORE_API int lock(int fd, short type);

enum class Readiness { Ready, Busy, CutSaveKept, Failed };

// The reader's side, for the file at path open at fd: a read lock held
// (a live save ends first), a save that was cut settled (report says
// what was found and done), and st the file's stat taken afresh after
// every wait. The read lock stays until fd is closed.
KVN_FILESTORE_API Readiness readyToRead(int fd, const char* path, struct stat* st, CutSaveReport* report);

// Settles the cut saves of the file open at fd (target its path, links
// followed; st its stat; named as the caller names it, for the report),
// under a lock that no live save of it holds: a write lock where fd is
// open to write (openError 0), else a read lock, and then nothing changes
// (openError says why the file could not be opened to write). A save
// settles as a read does. Kept in report: the file must not be taken (a
// read) or written over (a save).
KVN_FILESTORE_API void settleLocked(int fd, const std::string& target, const struct stat& st,
                                    const std::string& named, int openError, CutSaveReport* report);

// The user's answer to a missing copy: the file at path is taken as it is,
// its mark cleared where it is still the mark of token. 0 or the error.
KVN_FILESTORE_API int takeAsItIs(const std::string& path, const std::string& token);

// Before a save of target: this user's copy beside it under its copy name
// whose file is gone (no name of its folder, nor the path it names, is that
// file any more, and the file had no name elsewhere) goes.
KVN_FILESTORE_API void removeOrphanBeside(const std::string& target);

// Removes "<base>.tmp<pid>-<n>" files in folder that no live save holds
// (a save cut by a kill left them); with base empty, of any base. Judged by
// the lock, not by a process id, so a live save in another pid namespace is
// never taken.
KVN_FILESTORE_API void removeStaleTemporaries(const std::string& folder, const std::string& base);

// A file a save writes: made new under "<base>.tmp<pid>-<n>" in folder and
// locked for writing at once. fd < 0 with the error.
struct NewFile {
    std::string path;
    int fd = -1;
    int error = 0;
};
KVN_FILESTORE_API NewFile makeLockedFile(const std::string& folder, const std::string& base, mode_t mode);

// Why a put back failed, in words.
KVN_FILESTORE_API std::string undoFailureReason(int error);

// The copy a save in place keeps while it writes: open, with a write lock
// held until it is removed or the process ends, and named by the file's
// mark where the file takes one.
class KVN_FILESTORE_API OldContentCopy
{
public:
    OldContentCopy() = default;
    OldContentCopy(const OldContentCopy&) = delete;
    OldContentCopy& operator=(const OldContentCopy&) = delete;
    ~OldContentCopy();

    // Makes a whole, synced copy of the content of the file open at fd
    // (target its path, st its stat) before the save of content changes
    // it, and marks the file where it takes a mark. 0, or the error, with
    // every place's reason in why.
    int make(const std::string& target, int fd, const struct stat& st, const std::string& content, std::string* why);

    // The new content is synced: the mark goes, then the copy, then the lock.
    void remove(int fd);

    // Puts the old content back into the file open at fd (a failed write);
    // 0 or the error.
    int putBackInto(int fd) const;

private:
    int makeIn(const std::string& folder, const std::string& base, const std::string& name, int fd,
               const struct stat& st);
    void discard();

    std::string m_path;
    std::string m_target;
    int m_fd = -1;
    bool m_marked = false;
    CopyHeader m_header;
};

} // namespace journal
} // namespace kvn

#endif
