// Options file and version side file readers on arbitrary bytes.
#include "foundation/cappoptions.h"
#include "foundation/qtfiletool.h"
#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Each input is written to one temporary file and loaded as options, then the same file is renamed
// so that the version reader runs on those bytes too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "fuzz";
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static Tracer tracer;
    tracer.takeTraceEntries();   // the log queue only empties when taken
    const QString path = dir.path() + QStringLiteral("/input");

    {
        // Leaving this scope flushes and closes the file before load() opens it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    CAppOptions::resetForTesting();
    CAppOptions::load({QStringLiteral("prog"), QStringLiteral("--DEBUG")}, path);
    CAppOptions::contains(QStringLiteral("--debug"));

    // QFile::rename() refuses an existing target, so the previous input's side file must go first.
    QFile::remove(path + QStringLiteral(".version"));
    QFile::rename(path, path + QStringLiteral(".version"));
    VersionInfo info;
    QtFileTool::readVersionInfo(path, info);
    return 0;
}
