// Colour-set files (*.col) come from users and other machines: reading one
// must never crash, and what was read must survive a save and a reload.
#include "foundation/applicationstylesheet.h"
#include "foundation/ccolorrepository.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* workDir = nullptr;
int counter = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    workDir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // A fresh name each time: QSettings caches files by name and time stamp.
    const QString in = workDir->filePath(QStringLiteral("in%1.col").arg(++counter));
    const QString out = workDir->filePath(QStringLiteral("out%1.col").arg(counter));
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }

    CColorRepository::resetSharedState();
    CColorRepository repo;
    repo.setColorSet(size % 6);
    if (!repo.loadColorSet(in)) {
        // A refused file changes nothing.
        if (repo.colorSet() != int(size % 6))
            abort();
        QFile::remove(in);
        return 0;
    }
    for (int i = -1; i <= CColorRepository::SlotCount; ++i) {
        repo.getColor(i, true);
        repo.printColor(i, Qt::black);
    }
    repo.windowShade();
    buildApplicationStyleSheet();
    lcdPanelStyleSheet(QStringLiteral("QFrame"), false);

    const int set = repo.colorSet(), brightness = repo.brightness();
    const double contrast = repo.contrast();
    QString names[CColorRepository::SlotCount];
    repo.setColorSet(CColorRepository::UserSet);
    for (int i = 0; i < CColorRepository::SlotCount; ++i)
        names[i] = repo.getColor(i, false).name();
    repo.setColorSet(set);
    if (!repo.saveColorSet(out))
        abort();

    CColorRepository::resetSharedState();
    repo.loadColorSet(out);
    if (repo.colorSet() != set || repo.brightness() != brightness || repo.contrast() != contrast)
        abort();
    repo.setColorSet(CColorRepository::UserSet);
    for (int i = 0; i < CColorRepository::SlotCount; ++i)
        if (repo.getColor(i, false).name() != names[i])
            abort();
    QFile::remove(in);
    QFile::remove(out);
    return 0;
}
