#ifndef KVN_MANAGEMENT_ATOMICFILE_H
#define KVN_MANAGEMENT_ATOMICFILE_H

#include <QByteArray>
#include <QString>

// Writes bytes to a temporary file beside the target and renames it over the
// target, so a failed write leaves the old file as it was and no partial
// file behind. A symbolic link is followed: the file it names is replaced,
// not the link. On failure *error holds the file layer's text.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error);

#endif
