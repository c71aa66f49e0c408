// A settings file and debug option lines that a user may have edited, as
// the multi-channel window reads them: the input is written as the settings
// file, and its lines are also the debug options. Sensors the list does not
// hold are never opened, so no sensor is touched.
#include "average/multidlg.h"
#include "foundation/cappoptions.h"
#include "foundation/tracer.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    // Created once and kept for the process: its fonts and platform parts
    // stay reachable instead of being torn down at exit.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static const bool options = [] {
        CAppOptions::load({QStringLiteral("fuzz")}, QStringLiteral("/nonexistent/.kvnoptions.txt"));
        return true;
    }();
    (void)options;
    static QTemporaryDir dir;
    static Tracer tracer;
    static MultiDlg* dlg = new MultiDlg(nullptr, Qt::WindowFlags());
    tracer.takeTraceEntries(); // the log queue only empties when taken

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString path = dir.path() + QStringLiteral("/settings.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    dlg->slot_clearSensorList();
    {
        QSettings s(path, QSettings::IniFormat);
        dlg->readSettings(&s);
    }
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    dlg->setDebugOptions(lines);
    for (int i = 0; i < MultiDlg::kChannels; ++i)
        dlg->gui_next_sensor();
    dlg->gui_next_math();
    dlg->gui_read_settings();
    dlg->gui_view_changed(0);
    QSettings out(dir.path() + QStringLiteral("/out.ini"), QSettings::IniFormat);
    dlg->writeSettings(&out);
    return 0;
}
