// A settings file a user may have edited, read by the limit monitor, then
// a run in which the same bytes, taken eight at a time as doubles (NaN,
// infinities and huge values included), arrive as readings of every
// channel: levels, units, incident lines and times never crash, and the
// settings written back hold no readable password.
#include "datasink/monitordlg.h"
#include "datasink/monitorpassword.h"
#include "foundation/tracer.h"
#include "foundation/uisoundplayer.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    // Created once and kept for the process.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static QTemporaryDir dir;
    static Tracer tracer;
    static RecordingUiSoundPlayer sound;
    static MonitorDlg* dlg = [] {
        auto* d = new MonitorDlg(nullptr, Qt::WindowFlags());
        // The controls below are the form's: opened, as a user has it.
        d->ensureForm();
        for (const char* name : {"Continuous:Pav:W", "Continuous:Ppk:W", "Continuous:Pav,rel:1", "Continuous:Pav,rel:%",
                                 "Continuous:Average:1", "Trace:Pulse Ptop:dBm"})
            d->slot_datasink_configure(QLatin1String(name));
        return d;
    }();
    tracer.takeTraceEntries(); // the log queue only empties when taken
    sound.played.clear();

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString path = dir.path() + QStringLiteral("/settings.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    {
        QSettings s(path, QSettings::IniFormat);
        dlg->readSettings(&s);
    }
    // Hashing the default password at every write would take most of the
    // time; one record made once stands in for it.
    static const QString defaultRecord = MonitorPassword::hash(MonitorPassword::defaultPassword());
    if (dlg->serverSettings().passwordHash.isEmpty())
        dlg->serverSettings().passwordHash = defaultRecord;
    // The run writes only into the fuzzer's folder and listens nowhere.
    dlg->cb_socket->setChecked(false);
    dlg->logFileName() = dir.path() + QStringLiteral("/incidents.txt");
    dlg->slot_datasink_init();
    const QString measurement = dlg->selectedMeasurement();
    for (size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
        double v = 0;
        std::memcpy(&v, data + at, sizeof v);
        for (const char* name : {":Pav:W", ":Ppk:W", ":Pav,rel:1", ":Average:1", ":Pulse Ptop:dBm"})
            dlg->slot_datasink_receive_data(measurement + QLatin1String(name), v, v);
    }
    dlg->all_stopped();

    // Looked at in memory only: a folder that cannot exist (its parent is
    // a file) spares every run a synced write to the disk.
    QSettings out(path + QStringLiteral("/out.ini"), QSettings::IniFormat);
    dlg->writeSettings(&out);
    if (out.contains(QStringLiteral("Monitor/mon.passwd.val")) || !out.contains(QStringLiteral("Monitor/mon.passwd.hash")))
        std::abort();
    return 0;
}
