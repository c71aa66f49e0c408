// The program driven as a user drives one measuring window, for the wire
// census: linked with the program's own main. Once the main window shows,
// the probe waits for the sensor KVN_WIRE_SENSOR ("type,serial,host") in
// the sensor list and chooses it, brings up the window of class
// KVN_WIRE_WINDOW, starts it, and stops it once the simulated sensor's log
// (KVN_WIRE_SIM_LOG) shows that the measurement after the
// KVN_WIRE_CYCLES-th has begun and is being waited for (the simulator holds
// it: --measurements; the legacy driver stand-in likewise,
// KVN_WMX_MEASUREMENTS). Then it writes what the window showed into
// KVN_WIRE_OUT and ends the program.
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "displays/cwidgetnumeric.h"
#include "foundation/fieldrow.h"
#include "foundation/qtnumericedit.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/maindlg.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/basedlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// A run that has not got that far after this long is written as stuck.
constexpr int kStepLimitMs = 60000;
// How long a held measurement that nothing polls is waited on before Stop.
constexpr int kHeldWhileMs = 200;

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

class WireRun : public QObject
{
public:
    explicit WireRun(MainDlg* main) : QObject(main), m_main(main)
    {
        const QStringList sensor = env("KVN_WIRE_SENSOR").split(QLatin1Char(','));
        m_type = sensor.value(0);
        m_serial = sensor.value(1);
        m_host = sensor.value(2);
        m_cycles = env("KVN_WIRE_CYCLES").toInt();
        m_clock.start();
        connect(&m_tick, &QTimer::timeout, this, [this] { step(); });
        m_tick.start(20);
    }

private:
    enum Phase { FindSensor, SensorChosen, WindowChosen, Running, Stopping, Done };

    void step()
    {
        if (!m_main || m_phase == Done)
            return;
        if (m_clock.elapsed() > kStepLimitMs) {
            m_lines << QStringLiteral("stuck in phase %1").arg(int(m_phase));
            for (int i = 0; i < m_main->generalPanel()->cb_sensor->count(); ++i)
                m_lines << QStringLiteral("listed ") + m_main->generalPanel()->cb_sensor->itemText(i);
            finish();
            return;
        }
        switch (m_phase) {
        case FindSensor: {
            GeneralDlg* general = m_main->generalPanel();
            const int index = general->findSensor(m_type, m_serial, m_host);
            if (index < 0 || m_main->isScanPending())
                return;
            general->cb_sensor->setCurrentIndex(index);
            m_phase = SensorChosen;
            m_clock.restart();
            return;
        }
        case SensorChosen: {
            if (m_main->device()->getSensorName() != m_type || m_clock.elapsed() < 500)
                return;
            m_window = findWindow();
            if (!m_window) {
                m_lines << QStringLiteral("no window %1").arg(env("KVN_WIRE_WINDOW"));
                finish();
                return;
            }
            watch(m_window);
            m_main->gui_meas_select(m_main->windowList().indexOf(m_window));
            if (!assignFirstChannel()) {
                m_lines << QStringLiteral("the sensor is not in the window's list");
                finish();
                return;
            }
            m_phase = WindowChosen;
            m_clock.restart();
            return;
        }
        case WindowChosen:
            // A start abandons the sensor panel's reading of the sensor
            // wherever it stands, which the choices above began.
            if (m_clock.elapsed() < 500 || !sensorAtRest())
                return;
            m_main->gui_meas_start();
            m_lines << QStringLiteral("started: %1").arg(yes(m_window->isRunning()));
            m_phase = Running;
            m_clock.restart();
            return;
        case Running:
            if (!heldMeasurementAwaited() && m_window->isRunning())
                return;
            m_main->gui_meas_stop();
            m_phase = Stopping;
            m_clock.restart();
            return;
        case Stopping:
            // The window's own word that it stopped, however long a loaded
            // machine takes to bring it; then the last queued results and
            // messages reach the window first.
            if (m_window->isRunning() || !m_stoppedClock.isValid() || m_stoppedClock.elapsed() < 300)
                return;
            describeWindow();
            finish();
            return;
        case Done:
            return;
        }
    }

    static QString yes(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

    BaseDlg* findWindow() const
    {
        const QString name = env("KVN_WIRE_WINDOW");
        for (BaseDlg* w : m_main->windowList()) {
            if (QLatin1String(w->metaObject()->className()) == name)
                return w;
        }
        return nullptr;
    }

    // A window of several channels measures the sensor on its first
    // channel, picked in its own list as a user picks it.
    bool assignFirstChannel()
    {
        if (auto* multi = qobject_cast<MultiDlg*>(m_window.data()))
            return pickOnFirstChannel(multi, multi->cb_sensor);
        if (auto* ota = qobject_cast<OTAMultiDlg*>(m_window.data()))
            return pickOnFirstChannel(ota, ota->cb_sensor);
        return true;
    }

    bool pickOnFirstChannel(MultiChannelDlg* window, QComboBox* sensors)
    {
        while (window->currentChannelIndex() != 0)
            window->gui_next_sensor();
        const int index = window->sensorList().find(m_type, m_serial, m_host);
        // The form is made when the window is first shown.
        if (index < 0 || !sensors)
            return false;
        sensors->setCurrentIndex(index);
        return true;
    }

    void watch(BaseDlg* w)
    {
        connect(w, &BaseDlg::send_message, this,
                [this](const QString& text) { m_lines << QStringLiteral("message ") + text; });
        connect(w, &BaseDlg::datasink_configure, this,
                [this](const QString& name) { m_lines << QStringLiteral("channel ") + name; });
        connect(w, &BaseDlg::datasink_send_data, this, [this](const QString& name, double value, double) {
            m_lines << QStringLiteral("reading %1 %2").arg(name, QString::number(value, 'g', 6));
        });
        connect(w, &BaseDlg::stopped, this, [this] {
            m_lines << QStringLiteral("stopped");
            m_stoppedClock.start();
        });
    }

    // The sensor has been told nothing for a while: whoever was reading it
    // is done.
    bool sensorAtRest()
    {
        const qint64 size = QFileInfo(env("KVN_WIRE_SIM_LOG")).size();
        if (size != m_logSize || !m_logResting.isValid()) {
            m_logSize = size;
            m_logResting.start();
            return false;
        }
        return m_logResting.elapsed() >= 1000;
    }

    // The measurement after the counted ones was started and then polled
    // (an SCPI sensor), or it began a while ago (the legacy driver reports
    // the end of a measurement by itself, so nothing is polled): the window
    // waits on the held one. The while is well short of what a window does
    // after waiting longer (Multi Channel asks a quiet older sensor a
    // question after half a second, Trace triggers by itself after one,
    // Continuous gives up after two).
    bool heldMeasurementAwaited()
    {
        QFile log(env("KVN_WIRE_SIM_LOG"));
        if (!log.open(QIODevice::ReadOnly))
            return false;
        int starts = 0;
        bool polledAfter = false;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.startsWith("INIT:IMM")) {
                ++starts;
                polledAfter = false;
            } else if (starts > m_cycles && line.endsWith('?')) {
                polledAfter = true;
            }
        }
        if (starts <= m_cycles)
            return false;
        if (!m_heldSeen.isValid())
            m_heldSeen.start();
        return polledAfter || m_heldSeen.elapsed() >= kHeldWhileMs;
    }

    // Every field of the window and its settings panel that shows a number
    // a sensor receives, by its name and key, as it shows it.
    QStringList sentNumbers() const
    {
        QList<QtNumericEdit*> fields = m_window->findChildren<QtNumericEdit*>();
        if (QWidget* panel = m_window->getSettingsWidget(); panel && !m_window->isAncestorOf(panel))
            fields += panel->findChildren<QtNumericEdit*>();
        QStringList lines;
        for (const QtNumericEdit* f : fields) {
            const FieldRowMark* mark = f->rowMark();
            if (!mark || !mark->row.sent)
                continue;
            lines << QStringLiteral("number %1 shows %2 = %3, default %4")
                         .arg(f->accessibleName(), f->text().trimmed(),
                              QString::number(f->doubleValue(), 'g', 12), QString::number(mark->row.def, 'g', 12));
        }
        lines.sort();
        return lines;
    }

    void describeWindow()
    {
        QStringList shown = sentNumbers();
        for (const CWidgetNumeric* n : m_window->findChildren<CWidgetNumeric*>()) {
            if (n->isVisibleTo(m_window))
                shown << QStringLiteral("numeric %1 %2 | %3 | %4")
                             .arg(n->valueText(), n->unitText(), n->line2LeftText(), n->line2RightText());
        }
        for (const QLabel* l : m_window->findChildren<QLabel*>()) {
            if (l->isVisibleTo(m_window) && !l->text().isEmpty())
                shown << QStringLiteral("label %1: %2").arg(l->objectName(), l->text());
        }
        m_lines << shown;
    }

    void finish()
    {
        m_phase = Done;
        m_tick.stop();
        QSaveFile out(env("KVN_WIRE_OUT"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(m_lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            out.commit();
        }
        QMetaObject::invokeMethod(m_main, "gui_exit", Qt::QueuedConnection);
    }

    QPointer<MainDlg> m_main;
    QPointer<BaseDlg> m_window;
    QString m_type, m_serial, m_host;
    int m_cycles = 0;
    Phase m_phase = FindSensor;
    QElapsedTimer m_clock;
    QElapsedTimer m_stoppedClock;
    QElapsedTimer m_logResting;
    QElapsedTimer m_heldSeen;
    qint64 m_logSize = -1;
    QTimer m_tick;
    QStringList m_lines;
};

class StartOnFirstShow : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* main = qobject_cast<MainDlg*>(watched)) {
                QCoreApplication::instance()->removeEventFilter(this);
                new WireRun(main);
            }
        }
        return false;
    }
};

void startWireRun()
{
    QCoreApplication::instance()->installEventFilter(new StartOnFirstShow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWireRun)
