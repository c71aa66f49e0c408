// A settings file and debug option lines that a user may have edited, as
// the continuous-average window reads them: the input is written as the
// settings file, and its lines are also the debug options.
#include "average/contavdlg.h"
#include "foundation/tracer.h"
#include "windowsettingsfuzz.h"

#include <QSettings>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > windowfuzz::kMaxInput)
        return 0;
    windowfuzz::prepareProcess();
    static Tracer tracer;
    static ContAvDlg* dlg = new ContAvDlg(nullptr, Qt::WindowFlags());
    tracer.takeTraceEntries(); // the log queue only empties when taken

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString path = windowfuzz::writeSettingsFile(bytes);
    if (path.isEmpty())
        return 0;
    {
        QSettings s(path, QSettings::IniFormat);
        dlg->readSettings(&s);
    }
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    dlg->setDebugOptions(lines);
    dlg->gui_settings_changed();
    QSettings out(windowfuzz::filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    dlg->writeSettings(&out);
    return 0;
}
