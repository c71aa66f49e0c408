#ifndef KVN_FOUNDATION_SAVEFILE_H
#define KVN_FOUNDATION_SAVEFILE_H

#include <QByteArray>
#include <QString>

// Why saveFileContent failed.
struct SaveFileFailure {
    // True when the new content was being written (a full disk, a size
    // limit); false when no new file could be begun at all.
    bool whileWriting = false;
    // The system's reason, or a general one when it gave none.
    QString reason;
};

// Replaces the content of a file that users keep: written to a temporary
// file beside it with every write checked, then renamed over it (links
// followed, mode kept, as kvn::replaceFileContent does). A failure answers
// false and leaves the old file as it was. Not QSaveFile: its commit()
// answers true for a file cut short by a failed write.
bool saveFileContent(const QString& path, const QByteArray& bytes, SaveFileFailure* failure = nullptr);

#endif
