#ifndef KVN_FOUNDATION_SAVEFILE_H
#define KVN_FOUNDATION_SAVEFILE_H

#include <kvn_common/filestore.h>

#include <QByteArray>
#include <QString>

// Why saveFileContent failed.
struct SaveFileFailure {
    // True when the new content was being written (a full disk, a size
    // limit); false when no new file could be begun at all.
    bool whileWriting = false;
    // The system's reason, or a general one when it gave none.
    QString reason;
    // What the save found: the file's own mark, another owner, a folder
    // that takes no new file, or the system's error.
    kvn::StoreFailure store;
};

// Replaces the content of a file that users keep and nothing else about it,
// as kvn::replaceFileContent does: a new file beside it renamed over it,
// with every write checked and the file's owner, group, ACL, attributes and
// mode, or the file written in place where a new one could not keep them.
// A failure answers false, with the system's cause in errno, and leaves the
// old file as it was. Not QSaveFile: its commit() answers true for a file
// cut short by a failed write, and it drops what the old file carried.
bool saveFileContent(const QString& path, const QByteArray& bytes, SaveFileFailure* failure = nullptr);

// Something is at path: a file, a folder or a link, even a dangling one.
bool isPathTaken(const QString& path);

// A name beside path that nothing has yet: path, the tag and the local
// date and time, numbered when that is taken.
QString freeNameBeside(const QString& path, const QString& tag);

// A file that could not be loaded, moved to a free name beside it so that
// what is written in its place later does not overwrite it; the new name,
// or empty when it could not be moved.
QString moveAside(const QString& path, const QString& tag);

#endif
