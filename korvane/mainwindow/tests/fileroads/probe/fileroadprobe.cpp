// The program with the steps of a file road taken on the main window's
// first show, then Exit: linked with the program's own main, for the file
// road census. KVN_FILEROAD_STEPS holds the steps, separated by newlines:
//   open-project <path>    File > Open Project, the dialog answering path
//   save-project <path>    File > Save Project As
//   load-colors <path>     Configure > Colors > Load...
//   save-colors <path>     Configure > Colors > Save As
//   datalog <path>         the data logger's Start, logging to path
//   monitorlog <path>      the limit monitor on, logging to path, and a
//                          run's start and end announced to it
//   save-loop <path>       Save Project As over and over, until killed
//   load-script <path>     the script window's Open
//   save-script <path>     the script window's Save As
//   save-data <path>       the data logger chosen, then File > Save Data
//   firmware <path>        the firmware window's file button, then its
//                          start granted, waited on until the run has ended
// Before the exit the log's error lines are printed as "Korvane log: ...";
// main prints the boxes that were answered.
// With KVN_FILEROAD_LOOK=<folder> (and no automatic answers) the boxes are
// the real ones, on the screen: each is kept as a picture of the whole
// screen in that folder, then answered with its default button, so that a
// person can look at what the user sees.
#include "foundation/dlgcolors.h"
#include "foundation/uiprompter.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/maindlg.h"
#include "datasink/datalogdlg.h"
#include "datasink/monitordlg.h"
#include "management/firmwareflashdlg.h"
#include "scripting/terminaldlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// Real boxes, file dialogs answered from a queue.
class LookingPrompter : public QtUiPrompter
{
public:
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    QStringList fileAnswers;

private:
    QString next() { return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst(); }
};

LookingPrompter* looking = nullptr;

ScriptedUiPrompter* prompter() { return dynamic_cast<ScriptedUiPrompter*>(&UiPrompter::current()); }

void answerFile(const QString& path)
{
    if (ScriptedUiPrompter* p = prompter())
        p->fileAnswers << path;
    else if (looking)
        looking->fileAnswers << path;
}

// Each box on the screen, kept as a picture once drawn, then answered.
void watchBoxes(const QString& folder)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [folder] {
        static int shots = 0;
        static QPointer<QMessageBox> seen;
        static int turns = 0;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box != seen) {
            seen = box;
            turns = 0;
            return;
        }
        // A few turns for the window system to draw it.
        if (++turns < 3)
            return;
        const QString name = QStringLiteral("%1/%2.png").arg(folder).arg(++shots, 2, 10, QLatin1Char('0'));
        QGuiApplication::primaryScreen()->grabWindow(0).save(name);
        std::fprintf(stderr, "Korvane look: %s: %s\n", qPrintable(name), qPrintable(box->text()));
        std::fflush(stderr);
        if (QAbstractButton* b = box->defaultButton())
            b->click();
        else
            box->accept();
    });
    timer->start(200);
}

void click(QAbstractButton* button)
{
    if (button && button->isEnabled())
        button->click();
    else
        std::fputs("Korvane probe: a button could not be pressed\n", stderr);
}

void takeStep(MainDlg* window, const QString& step)
{
    const int space = step.indexOf(QLatin1Char(' '));
    const QString verb = step.left(space);
    const QString path = space < 0 ? QString() : step.mid(space + 1);
    if (verb == QLatin1String("open-project") || verb == QLatin1String("save-project")) {
        answerFile(path);
        window->findChild<QAction*>(verb == QLatin1String("open-project") ? QStringLiteral("actionLoadSettings")
                                                                           : QStringLiteral("actionSaveSettings"))
            ->trigger();
    } else if (verb == QLatin1String("save-loop")) {
        auto* save = window->findChild<QAction*>(QStringLiteral("actionSaveSettings"));
        std::fputs("Korvane probe: saving\n", stderr);
        std::fflush(stderr);
        for (;;) {
            answerFile(path);
            save->trigger();
        }
    } else if (verb == QLatin1String("load-colors") || verb == QLatin1String("save-colors")) {
        // The file buttons serve the User set, which the census's colours hold.
        DlgColors* colors = window->colorDialog();
        colors->show();
        answerFile(path);
        click(colors->findChild<QAbstractButton*>(
            verb == QLatin1String("load-colors") ? QStringLiteral("pb_load") : QStringLiteral("pb_saveas")));
    } else if (verb == QLatin1String("datalog")) {
        auto* logger = qobject_cast<DataLogDlg*>(window->dataLogger());
        logger->ensureForm();
        logger->show();
        logger->cb_logfile->setChecked(true);
        logger->le_filename->setPlainText(path);
        click(logger->pb_start);
    } else if (verb == QLatin1String("monitorlog")) {
        MonitorDlg* monitor = nullptr;
        for (BaseDlg* w : window->windowList())
            if (auto* m = qobject_cast<MonitorDlg*>(w))
                monitor = m;
        monitor->ensureForm();
        if (!monitor->cb_enable->isChecked())
            click(monitor->cb_enable);
        monitor->logFileName() = path;
        // The run's start opens the log: announced to the monitor as the main
        // window announces it to its sinks at Start (the census's home has no
        // sensor; the main window's tests run the monitor on the simulated one).
        QMetaObject::invokeMethod(monitor, "slot_datasink_init");
        QMetaObject::invokeMethod(monitor, "all_stopped");
    } else if (verb == QLatin1String("load-script") || verb == QLatin1String("save-script")) {
        TerminalDlg* script = nullptr;
        for (BaseDlg* w : window->windowList())
            script = script ? script : qobject_cast<TerminalDlg*>(w);
        if (!script) {
            std::fputs("Korvane probe: no script window\n", stderr);
            return;
        }
        script->ensureForm();
        script->show();
        answerFile(path);
        click(verb == QLatin1String("load-script") ? script->pb_load : script->pb_saveas);
    } else if (verb == QLatin1String("save-data")) {
        BaseDlg* logger = window->dataLogger();
        window->gui_meas_select(int(window->windowList().indexOf(logger)));
        answerFile(path);
        QAction* save = window->findChild<QAction*>(QStringLiteral("actionDataSave"));
        if (save && save->isEnabled())
            save->trigger();
        else
            std::fputs("Korvane probe: Save Data could not be chosen\n", stderr);
    } else if (verb == QLatin1String("firmware")) {
        FirmwareFlashDlg* firmware = nullptr;
        for (BaseDlg* w : window->windowList())
            firmware = firmware ? firmware : qobject_cast<FirmwareFlashDlg*>(w);
        if (!firmware) {
            std::fputs("Korvane probe: no firmware window\n", stderr);
            return;
        }
        // Chosen in the main window, as a user picks it, so that its Start is the run's.
        window->gui_meas_select(int(window->windowList().indexOf(firmware)));
        firmware->ensureForm();
        firmware->show();
        answerFile(path);
        click(firmware->pb_wmxfile);
        bool ended = false;
        QEventLoop loop;
        QObject::connect(firmware, &BaseDlg::stopped, &loop, [&] {
            ended = true;
            loop.quit();
        });
        // The start granted as the main window grants it to the window at
        // Start (the census's home has no sensor, which the main window
        // needs before it grants one; the window's tests run on the
        // simulated sensor).
        firmware->meas_ack_start(0);
        // A wait for the run's end (a refused file ends it at once), bounded so
        // that a run that never ends does not hold the probe.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!ended)
            loop.exec();
        std::fprintf(stderr, "Korvane probe: firmware status: %s\n", qPrintable(firmware->l_updatestatus->text()));
    } else {
        std::fprintf(stderr, "Korvane probe: no step '%s'\n", qPrintable(verb));
    }
}

class StepsOnFirstShow : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<MainDlg*>(watched);
        if (event->type() != QEvent::Show || !window)
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        QPointer<MainDlg> alive(window);
        takeStepsOnceNoBoxIsOpen(alive);
        return false;
    }

private:
    // A box of the start (a refused file) is answered first, as a user would.
    static void takeStepsOnceNoBoxIsOpen(QPointer<MainDlg> alive)
    {
        QTimer::singleShot(looking ? 300 : 0, alive, [alive] {
            if (!alive)
                return;
            if (QApplication::activeModalWidget()) {
                takeStepsOnceNoBoxIsOpen(alive);
                return;
            }
            const QStringList steps = qEnvironmentVariable("KVN_FILEROAD_STEPS").split(QLatin1Char('\n'),
                                                                                        Qt::SkipEmptyParts);
            for (const QString& step : steps)
                takeStep(alive, step);
            QListWidget* log = alive->logWindow()->lw_log;
            for (int i = 0; i < log->count(); ++i) {
                const QListWidgetItem* item = log->item(i);
                if (item->data(CDlgTraceLog::levelRole).toInt() & (Tracer::Error | Tracer::Error2))
                    std::fprintf(stderr, "Korvane log: %s\n", qPrintable(item->text()));
            }
            std::fflush(stderr);
            alive->findChild<QAction*>(QStringLiteral("actionExit"))->trigger();
        });
    }
};

void takeStepsOnFirstShow()
{
    const QString look = qEnvironmentVariable("KVN_FILEROAD_LOOK");
    if (!look.isEmpty() && qEnvironmentVariableIsEmpty("KVN_UI_AUTOANSWER")) {
        looking = new LookingPrompter;
        UiPrompter::install(looking);
        watchBoxes(look);
    }
    QCoreApplication::instance()->installEventFilter(new StepsOnFirstShow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(takeStepsOnFirstShow)
