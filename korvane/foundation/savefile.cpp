/*
 * Replaces a user's file through kvn::replaceFileContent, turning a failure into a readable
 * reason, and moves a file aside under an unused name. For the move, moveAside gets a timestamped
 * name from freeNameBeside, which probes with isPathTaken, and then renames. The functions share
 * no state of their own.
 */
#include "foundation/savefile.h"

#include <kvn_common/doorhooks.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cerrno>

bool saveFileContent(const QString& path, const QByteArray& bytes, SaveFileFailure* failure)
{
    const QByteArray name = QFile::encodeName(path);
    bool begun = false;
    errno = 0;
    kvn::StoreFailure store;
    const bool saved = kvn::replaceFileContent(
        name.constData(),
        [&](const kvn::ContentSink& sink) {
            begun = true;
            return sink(bytes.constData(), std::size_t(bytes.size()));
        },
        &store);
    // Taken at once, because building the reason may change errno; it was zeroed before the save,
    // so 0 means the system gave no cause.
    const int error = errno;
    if (!saved && failure) {
        failure->store = store;
        failure->whileWriting = begun;
        failure->reason = error != 0 ? qt_error_string(error)
                                     : QCoreApplication::translate("SaveFile", "The file cannot be written.");
    }
    // Kept for the caller, who names the cause.
    errno = error;
    return saved;
}

bool isPathTaken(const QString& path)
{
    // exists() follows a link and is false for a dangling one, hence the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString freeNameBeside(const QString& path, const QString& tag)
{
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; isPathTaken(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

QString moveAside(const QString& path, const QString& tag)
{
    const kvn::DoorCall door;
    // Another process may take the free name first: a few more tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString name = freeNameBeside(path, tag);
        if (QDir().rename(path, name))
            return name;
        // The rename failed though the name is still free, so another name would not help.
        if (!isPathTaken(name))
            break;
    }
    return QString();
}
