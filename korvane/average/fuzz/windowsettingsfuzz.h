#ifndef KVN_AVERAGE_FUZZ_WINDOWSETTINGSFUZZ_H
#define KVN_AVERAGE_FUZZ_WINDOWSETTINGSFUZZ_H

// What the fuzz targets of the windows' settings groups share: one
// application and options list for the process, a folder for the files, and
// the input written as the settings file.

#include "foundation/cappoptions.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace windowfuzz {

// Inputs beyond this size are skipped.
constexpr size_t kMaxInput = 65536;

// The process's application and options, made on the first call. Kept for
// the process: its fonts and platform parts stay reachable instead of being
// torn down at exit.
inline void prepareProcess()
{
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static const bool options = [] {
        CAppOptions::load({QStringLiteral("fuzz")}, QStringLiteral("/nonexistent/.kvnoptions.txt"));
        return true;
    }();
    (void)options;
}

inline QString filePath(const QString& name)
{
    static QTemporaryDir dir;
    return dir.path() + QLatin1Char('/') + name;
}

// The input as the file "settings.ini"; empty when it cannot be written.
inline QString writeSettingsFile(const QByteArray& bytes)
{
    const QString path = filePath(QStringLiteral("settings.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    return path;
}

} // namespace windowfuzz

#endif
