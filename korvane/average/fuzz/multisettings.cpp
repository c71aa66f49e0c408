// A settings file and debug option lines that a user may have edited, as
// the multi-channel window reads them: the input is written as the settings
// file, and its lines are also the debug options. Sensors the list does not
// hold are never opened, so no sensor is touched.
#include "average/multidlg.h"
#include "foundation/tracer.h"
#include "windowsettingsfuzz.h"

#include <QSettings>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > windowfuzz::kMaxInput)
        return 0;
    windowfuzz::prepareProcess();
    static Tracer tracer;
    static MultiDlg* dlg = new MultiDlg(nullptr, Qt::WindowFlags());
    tracer.takeTraceEntries(); // the log queue only empties when taken

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString path = windowfuzz::writeSettingsFile(bytes);
    if (path.isEmpty())
        return 0;
    dlg->slot_clearSensorList();
    {
        QSettings s(path, QSettings::IniFormat);
        dlg->readSettings(&s);
    }
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    dlg->setDebugOptions(lines);
    // The slots of the controls run with the form, as when a user opens it.
    dlg->ensureForm();
    for (int i = 0; i < MultiDlg::kChannels; ++i)
        dlg->gui_next_sensor();
    dlg->gui_next_math();
    dlg->gui_read_settings();
    dlg->gui_view_changed(0);
    QSettings out(windowfuzz::filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    dlg->writeSettings(&out);
    return 0;
}
