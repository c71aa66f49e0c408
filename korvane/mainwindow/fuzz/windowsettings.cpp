// A settings file a user may have edited, or another version wrote, as every
// window of the registry reads it at start; each then writes its settings
// back, as at exit.
#include "average/fuzz/windowsettingsfuzz.h"
#include "datasink/monitordlg.h"
#include "datasink/monitorpassword.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "mainwindow/windowregistry.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "windowbase/basedlg.h"

#include <QFile>
#include <QSettings>

namespace {

struct Windows {
    CSensorDb sensorDb;
    QList<VisaSensorEntry> visaEntries;
    CSQMSettings sqmSettings;
    QList<BaseDlg*> all;

    Windows()
    {
        WindowRegistry registry;
        registerBuiltInWindows(registry);
        const WindowContext context{nullptr, &sensorDb, &visaEntries};
        for (const QString& name : registry.classNames()) {
            if (BaseDlg* w = registry.create(name, context)) {
                w->setSQMSettings(&sqmSettings);
                all << w;
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > windowfuzz::kMaxInput)
        return 0;
    windowfuzz::prepareProcess();
    static Tracer tracer;
    // Nothing modal runs: a box a window would show is answered at once.
    static ScriptedUiPrompter* prompter = new ScriptedUiPrompter();
    // Made once and kept for the process, as the main window keeps them.
    static Windows* windows = new Windows();
    tracer.takeTraceEntries(); // the log queue only empties when taken
    prompter->asked.clear();

    const QString path = windowfuzz::writeSettingsFile(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (path.isEmpty())
        return 0;
    {
        QSettings s(path, QSettings::IniFormat);
        for (BaseDlg* w : qAsConst(windows->all))
            w->readSettings(&s);
    }
    // Hashing the default password at every write would take most of the
    // time; one record made once stands in for it.
    static const QString defaultRecord = MonitorPassword::hash(MonitorPassword::defaultPassword());
    for (BaseDlg* w : qAsConst(windows->all)) {
        if (auto* monitor = qobject_cast<MonitorDlg*>(w); monitor && monitor->serverSettings().passwordHash.isEmpty())
            monitor->serverSettings().passwordHash = defaultRecord;
    }
    const QString out = windowfuzz::filePath(QStringLiteral("out.ini"));
    QFile::remove(out);
    QSettings s(out, QSettings::IniFormat);
    for (BaseDlg* w : qAsConst(windows->all))
        w->writeSettings(&s);
    return 0;
}
