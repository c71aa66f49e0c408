// The program with an exit queued on the main window's first show, as a
// Ctrl+X in the first moments of a start would come: linked with the
// program's own main, for the tests that start it as a process.
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>

namespace {

class ExitOnFirstShow : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched)) {
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(watched, "gui_exit", Qt::QueuedConnection);
        }
        return false;
    }
};

void queueExitOnFirstShow()
{
    QCoreApplication::instance()->installEventFilter(new ExitOnFirstShow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(queueExitOnFirstShow)
