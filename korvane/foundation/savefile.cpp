#include "foundation/savefile.h"

#include <kvn_common/filestore.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

bool saveFileContent(const QString& path, const QByteArray& bytes, SaveFileFailure* failure)
{
    const QByteArray name = QFile::encodeName(path);
    bool begun = false;
    errno = 0;
    const bool saved = kvn::replaceFileContent(name.constData(), [&](const kvn::ContentSink& sink) {
        begun = true;
        return sink(bytes.constData(), std::size_t(bytes.size()));
    });
    const int error = errno;
    if (!saved && failure) {
        failure->whileWriting = begun;
        failure->reason = error != 0 ? qt_error_string(error)
                                     : QCoreApplication::translate("SaveFile", "The file cannot be written.");
    }
    return saved;
}
