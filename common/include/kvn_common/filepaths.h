// Paths, folders and users as the saves and reads of users' files need
// them: a path's parts, its links followed, the user's own folder for copies
// of old content, and a system error or a user in words.
#ifndef KVN_COMMON_FILEPATHS_H
#define KVN_COMMON_FILEPATHS_H

#include "kvn_common/filestore_export.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace kvn {
namespace paths {

// The folder of path ("." for a bare name, "/" for one at the root).
KVN_FILESTORE_API std::string folderOf(const std::string& path);
KVN_FILESTORE_API std::string nameOf(const std::string& path);
KVN_FILESTORE_API std::string inFolder(const std::string& folder, const std::string& name);

// The file a path finally names, its symbolic links followed; a dangling
// link names the file it would create. False for a loop.
KVN_FILESTORE_API bool resolveLinks(const std::string& path, std::string* target);

// The path of target from the root, whatever folder the caller works in.
KVN_FILESTORE_API std::string absoluteOf(const std::string& target);

// A folder's entries reach the disk.
KVN_FILESTORE_API void syncFolder(const std::string& folder);

// Whether this user may make a new file in folder; else why (errno).
KVN_FILESTORE_API bool folderTakesNewFile(const std::string& folder, int* error);

// A system error in words, lower case.
KVN_FILESTORE_API std::string errorText(int error);

// The name of a user, or its number.
KVN_FILESTORE_API std::string userName(uid_t uid);

// The user's folders for copies of old content: the one the environment
// names (${XDG_STATE_HOME}/kvn/saves) and the home's own
// (~/.local/state/kvn/saves); a reader looks in both, as another shell, a
// desktop session or cron may set the environment otherwise.
KVN_FILESTORE_API std::string stateCopyFolder();
KVN_FILESTORE_API std::string defaultCopyFolder();
KVN_FILESTORE_API std::vector<std::string> userCopyFolders();
// The home's own folder for copies of the user uid, from the user table
// (empty without a home): where a reader looks for a copy its owner made.
KVN_FILESTORE_API std::string homeCopyFolderOf(uid_t uid);

// The user's folder for copies at folder, made (0700) when missing; empty,
// with why, where it cannot be made or is not the user's own.
KVN_FILESTORE_API std::string makeUserCopyFolderAt(const std::string& folder, std::string* why);

} // namespace paths
} // namespace kvn

#endif
