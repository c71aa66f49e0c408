// Replacing the content of a file that users keep, as a careful editor does:
// the content changes and nothing else. What includes it links the target
// kvn_filestore (with libacl and libattr, which carry ACLs and attributes over).
#ifndef KVN_COMMON_FILESTORE_H
#define KVN_COMMON_FILESTORE_H

#include "kvn_common/filestore_export.h"

#include <cstddef>
#include <functional>
#include <string>

#include <sys/types.h>

namespace kvn {

// Why a save left a file as it was.
enum class StoreFault {
    None,
    // The system refused, for the error given: a full disk, a read-only
    // file system, an input/output error.
    System,
    // The writer refused to make the content.
    Content,
    // The user's own file without write permission (for root: a file
    // without any write permission).
    ReadOnlyFile,
    // Another user's file that this one may not write.
    OthersFile,
    // Nothing is there yet, and the folder takes no new file.
    FolderTakesNoFile,
    // Written in place by a user who is not its owner, the file would lose
    // its set-user-ID or set-group-ID bit, which only the owner may set.
    SetIdBits,
    // Written in place, the file's old content could not be kept while the
    // new one is written (no room beside it nor in the user's folder, or
    // the file takes no mark naming its copy), for the error given; detail
    // names each place and why it refused.
    OldContentNotKept,
    // A save of it that was cut could not be undone first (detail says
    // why, copy where its old content is kept): writing over it would lose
    // that content.
    CutSaveKept,
    // Written in place, a file the user may write but not read: its old
    // content cannot be kept.
    Unreadable,
    // Another save or read of the file holds it and does not end.
    Busy,
};

struct StoreFailure {
    StoreFault fault = StoreFault::None;
    // The system's error that goes with it (EACCES for the read-only and the
    // other user's file and the folder, EPERM for the set-id bits), 0 for
    // Content.
    int error = 0;
    // The file the path finally names, its links followed.
    std::string file;
    // The file's owner, for OthersFile.
    uid_t owner = uid_t(-1);
    // The folder, for FolderTakesNoFile.
    std::string folder;
    // For OldContentNotKept and CutSaveKept: the places and their reasons,
    // or why a cut save could not be undone (lower case, no full stop).
    std::string detail;
    // For CutSaveKept: the copy of the cut save's old content.
    std::string copy;
    // What settling a cut save of the file before it was written said (a
    // copy set aside, a claim not trusted), also when the save went on.
    std::string said;
    // A file for the new content was open (the temporary file beside the
    // target, or the target itself) when the save failed: the failure came
    // while writing, not from a refusal or a file that could not be begun.
    bool writing = false;
};

// Hands the new content to the file piece by piece; false stops the writer.
using ContentSink = std::function<bool(const char* data, std::size_t size)>;
// Makes the content through the sink; false when a piece was refused or the
// content could not be made.
using ContentWriter = std::function<bool(const ContentSink& sink)>;

// Replaces the content of the file the path names, and nothing else about
// it. A symbolic link stays and its target is written; a new file gets 0666
// under the umask.
//
// The content goes to a temporary file beside the file, which gets the old
// one's owner and group, ACL, extended attributes and (after its last
// write, so that set-id bits stay) mode, is flushed and renamed over it:
// a failure, a kill or an exception of the writer (which passes on) leaves
// the old content. Where a new file cannot keep what the old one carries
// (other hard links, a folder that takes no new file, an owner or group
// that only root could give, an ACL or attribute that cannot be copied)
// the content is written into the file itself, as editors do, as a
// transaction (writeInPlace): a whole copy of the old content is on disk
// before the first byte changes, so a kill leaves a file that the next
// read (kvn::readRegularFile) or save puts back whole. Where no copy can
// be kept the write in place is refused (OldContentNotKept).
//
// A file the user may not write is refused (as is, for root, one without
// any write permission), and so is a write in place by a user who is not
// the owner of a file whose set-id bits it would clear. Temporary files
// of the same file that no live save holds (a cut save) are removed
// first; copies of old content that cut saves left are removed once a
// whole new file stands.
// False on failure, with the cause in failure and its system error in
// errno (0 when the writer refused to make the content).
KVN_FILESTORE_API bool replaceFileContent(const char* path, const ContentWriter& writeContent,
                                          StoreFailure* failure = nullptr);
KVN_FILESTORE_API bool replaceFileContent(const char* path, const char* data, std::size_t size,
                                          StoreFailure* failure = nullptr);
KVN_FILESTORE_API bool replaceFileContent(const char* path, const std::string& bytes,
                                          StoreFailure* failure = nullptr);

// The name of a user, or its number.
KVN_FILESTORE_API std::string userName(uid_t uid);

// The cause of a failed save in words, lower case and without a full stop,
// for the libraries' messages ("the disk is full").
KVN_FILESTORE_API std::string storeFailureCause(const StoreFailure& failure);

} // namespace kvn

#endif
