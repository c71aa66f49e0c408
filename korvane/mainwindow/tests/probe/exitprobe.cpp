// The program with an exit queued on the main window's first show, as a
// Ctrl+X in the first moments of a start would come: linked with the
// program's own main, for the tests that start it as a process. With
// KVN_EXIT_PROBE_DELAY_MS the exit comes that long after the first show,
// announced on the error output the moment it is asked for.
// KVN_EXIT_PROBE_SESSION_TIMEOUT_MS sets the sensors' I/O time-out, so a
// test can tell an exit that waited for a silent sensor from one that did not.
// Once the main window has closed, the probe says how long its close took
// by the program's own clock and whether it left a thread running: what the
// end of the process takes after that (a sanitizer's own end, on a busy
// machine) is no wait of the program's.
#include "mainwindow/maindlg.h"
#include "sensor/visa/visadevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

class ExitOnFirstShow : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched)) {
            QCoreApplication::instance()->removeEventFilter(this);
            bool delayed = false;
            const int delay = qEnvironmentVariableIntValue("KVN_EXIT_PROBE_DELAY_MS", &delayed);
            if (!delayed) {
                QMetaObject::invokeMethod(watched, "gui_exit", Qt::QueuedConnection);
                return false;
            }
            QPointer<QObject> window(watched);
            QTimer::singleShot(delay, [window] {
                if (!window)
                    return;
                std::fputs("Korvane: exit asked\n", stderr);
                std::fflush(stderr);
                QElapsedTimer closing;
                closing.start();
                QMetaObject::invokeMethod(window, "gui_exit", Qt::DirectConnection);
                const auto* main = qobject_cast<MainDlg*>(window.data());
                std::fprintf(stderr, "Korvane: exit closed the window in %lld ms, %s\n",
                             static_cast<long long>(closing.elapsed()),
                             main && main->threadsLeftRunning() ? "threads left running" : "no thread left");
                std::fflush(stderr);
            });
        }
        return false;
    }
};

void queueExitOnFirstShow()
{
    bool timeoutGiven = false;
    const int timeoutMs = qEnvironmentVariableIntValue("KVN_EXIT_PROBE_SESSION_TIMEOUT_MS", &timeoutGiven);
    if (timeoutGiven)
        VisaDevice::setSessionTimeoutForTesting(timeoutMs);
    QCoreApplication::instance()->installEventFilter(new ExitOnFirstShow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(queueExitOnFirstShow)
