// The windows that measure nothing of their own, on one skeleton: what the
// main window's start and stop do to each, and what they answer, as each
// window has it; and the forms of those most users never open, made when
// the window is first shown.
#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/datalogdlg.h"
#include "datasink/gaugedlg.h"
#include "datasink/monitordlg.h"
#include "mainwindow/channelassigndlg.h"
#include "mainwindow/sensordlg.h"
#include "management/dlglansenscfg.h"
#include "management/dlgvisaconnections.h"
#include "management/firmwareflashdlg.h"
#include "management/sparadlg.h"
#include "mainwindow/windowregistry.h"
#include "foundation/uiprompter.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

TEST(ToolWindows, StartStopAndAnswersAsEachWindowHasThem)
{
    CSensorDb db;
    QList<VisaSensorEntry> lan;
    const Qt::WindowFlags f;
    const struct {
        const char* name;
        std::function<BaseDlg*()> make;
        // start and stop give started and stopped (else they pass by).
        bool signalsStartStop;
        bool menuEntry;
        bool dataSink;
    } cases[] = {
        {"Sensor", [&] { return new SensorDlg(nullptr, f, &db, &lan); }, false, false, false},
        {"Channel Assignment", [&] { return new ChannelAssignDlg(nullptr, f, &db); }, false, true, false},
        {"VISA Connections", [&] { return new DlgVisaConnections(nullptr, f, &lan); }, false, true, false},
        {"LAN Configuration", [&] { return new DlgLanSensCfg(nullptr, f); }, true, true, false},
        {"Update Firmware", [&] { return new FirmwareFlashDlg(nullptr, f); }, true, true, false},
        {"S-Parameter", [&] { return new SParaDlg(nullptr, f); }, false, true, false},
        {"Data Log", [&] { return new DataLogDlg(nullptr, f); }, true, true, true},
        {"Analysis", [&] { return new AnalysisDlg(nullptr, f); }, true, true, true},
        {"Gauge", [&] { return new GaugeDlg(nullptr, f); }, true, true, true},
        {"Bar Chart", [&] { return new BarChartDlg(nullptr, f); }, true, true, true},
        {"Limit Monitor", [&] { return new MonitorDlg(nullptr, f); }, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BaseDlg> w(c.make());
        EXPECT_EQ(w->getName(), QLatin1String(c.name));
        EXPECT_FALSE(w->isRunning());
        EXPECT_FALSE(w->canStart());
        EXPECT_FALSE(w->isMeasurement());
        EXPECT_FALSE(w->hasToolbarEntry());
        EXPECT_EQ(w->hasMenuEntry(), c.menuEntry);
        EXPECT_EQ(w->isDataSink(), c.dataSink);
        EXPECT_EQ(w->hasSettingsPanel(), c.dataSink);
        QSignalSpy started(w.get(), &BaseDlg::started);
        QSignalSpy stopped(w.get(), &BaseDlg::stopped);
        w->start();
        w->stop();
        w->wait_for_stop_and_terminate(0);
        EXPECT_EQ(started.count(), c.signalsStartStop ? 1 : 0);
        EXPECT_EQ(stopped.count(), c.signalsStartStop ? 1 : 0);
        EXPECT_FALSE(w->isRunning());
    }
}

} // namespace

// ---- forms made on first show ----------------------------------------------

namespace {

// Every window of the registry; those that are not tool windows making
// their form on first show skip (measurement windows and data sinks have
// tests of their own).
QStringList toolWindowCandidates()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

// What each part of a form holds and shows, by its place in the window.
std::string formState(QWidget* window)
{
    QStringList lines;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString path;
        for (QObject* o = w; o && o != window; o = o->parent())
            path.prepend(QLatin1Char('/') + QLatin1String(o->metaObject()->className()) + QLatin1Char(':')
                         + o->objectName());
        QStringList v{path, w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                      w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"),
                      QStringLiteral("%1x%2").arg(w->width()).arg(w->height())};
        if (auto* l = qobject_cast<QLabel*>(w)) {
            v << l->text();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            v << e->text();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            v << b->text() << QString::number(b->isChecked()) << QString::number(b->icon().isNull());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            v << QString::number(c->currentIndex()) << c->currentText();
            for (int i = 0; i < c->count(); ++i) {
                v << c->itemText(i);
                for (int role = Qt::UserRole; role <= Qt::UserRole + 2; ++role)
                    v << c->itemData(i, role).toString();
            }
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            v << t->toHtml();
        } else if (auto* p = qobject_cast<QProgressBar*>(w)) {
            v << QString::number(p->value());
        } else if (auto* tree = qobject_cast<QTreeView*>(w); tree && tree->model()) {
            const QAbstractItemModel* m = tree->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                const QModelIndex top = m->index(r, 0);
                for (int c = 0; c < m->columnCount(); ++c)
                    v << m->index(r, c).data().toString();
                for (int k = 0; k < m->rowCount(top); ++k)
                    v << m->index(k, 0, top).data().toString();
            }
            for (int c = 0; c < tree->header()->count(); ++c)
                v << QString::number(tree->header()->sectionSize(c));
        }
        lines << v.join(QLatin1Char('|'));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

// The tool windows whose forms are made on first show, told at start what
// the main window tells them, compared with the same window made with its
// form: a window never opened logs the same lines and writes the same
// settings without its form; opened, it is as the other one.
class ToolFormOnFirstShowTest : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        db.registerSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString(), true);
        db.registerSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580003"), QString(), false);
        QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
        // Two connections and the widths of the four columns, as a window
        // that was opened writes them.
        in.beginGroup(QStringLiteral("SensorManagement"));
        in.setValue(QStringLiteral("smgm.val.rsc"), QStringLiteral("127.0.0.7"));
        in.setValue(QStringLiteral("smgm.val.count"), 2);
        const char* names[] = {"127.0.0.7", "127.0.0.8"};
        for (int i = 0; i < 2; ++i) {
            in.setValue(QStringLiteral("smgm.val.name%1").arg(i), QLatin1String(names[i]));
            in.setValue(QStringLiteral("smgm.stat.en%1").arg(i), 1 - i);
            in.setValue(QStringLiteral("smgm.val.type%1").arg(i), QStringLiteral("WMX-Z56N"));
            in.setValue(QStringLiteral("smgm.val.serial%1").arg(i), QStringLiteral("56000%1").arg(i));
            in.setValue(QStringLiteral("smgm.val.comment%1").arg(i), QStringLiteral("bench %1").arg(i));
        }
        // Beyond the largest width, and no number: as the form takes them.
        const char* widths[] = {"180", "37", "20000", "wide"};
        for (int i = 0; i < 4; ++i)
            in.setValue(QStringLiteral("smgm.val.sect%1").arg(i), QLatin1String(widths[i]));
        in.endGroup();
        // More recent files than the box holds; the current one named in
        // another case.
        for (int i = 0; i < 12; ++i)
            in.setValue(QStringLiteral("FirmwareFlash/firmware.val%1.file").arg(i), QStringLiteral("/fw/f%1.vku").arg(i));
        in.setValue(QStringLiteral("FirmwareFlash/firmware.current.file"), QStringLiteral("/FW/F3.VKU"));
    }
    void TearDown() override
    {
        SensorDlg::resetFirstCallForTesting();
        CDeviceWmxZ::resetForTesting();
    }

    std::unique_ptr<BaseDlg> make(bool formFirst)
    {
        SensorDlg::resetFirstCallForTesting();
        CDeviceWmxZ::resetForTesting();
        visa.clear();
        WindowRegistry registry;
        registerBuiltInWindows(registry);
        std::unique_ptr<BaseDlg> w(registry.create(GetParam(), WindowContext{&parent, &db, &visa}));
        // As the main window does once its windows are made: a widget not
        // shown needs no style yet.
        QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
        if (w && formFirst)
            w->ensureForm();
        return w;
    }

    // The calls the main window makes at start and while other windows run,
    // in its order; the trace lines meanwhile.
    QStringList start(BaseDlg* w)
    {
        const QString sim = QStringLiteral("WMX-Z00");
        const QString simSerial = QStringLiteral("000000");
        kvntest::TraceLines trace;
        {
            QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
            w->readSettings(&in);
        }
        w->slot_clearSensorList();
        w->slot_addSensor(sim, simSerial, QString(), QString(), true);
        w->slot_addSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580003"), QString(), QString(), false);
        w->slot_addSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("560000"), QStringLiteral("127.0.0.7"),
                          QStringLiteral("bench"), true);
        w->slot_scan_finished();
        w->setSensor(sim, simSerial, QString());
        // The sensor is opened off the GUI thread: its lines belong to the
        // start whatever the machine's load.
        if (auto* sensors = qobject_cast<SensorDlg*>(w)) {
            QElapsedTimer opening;
            opening.start();
            while (sensors->isOpening() && opening.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const char* info[][2] = {{"_INIT_", ""},           {"type", "WMX-Z00"},
                                 {"NetwSensor", "Bench 3"}, {"NetwHost", "wmx-000000"},
                                 {"NetwIP", "10.0.0.7"},    {"NetwMode", "1"}};
        for (const auto& i : info)
            w->sensor_info_receive(QLatin1String(i[0]), QLatin1String(i[1]));
        // Two runs of other windows.
        for (int run = 0; run < 2; ++run) {
            w->start_req();
            w->start();
            w->stop();
            w->all_stopped();
        }
        w->slot_updateAlias(sim, simSerial, QString(), QStringLiteral("bench"));
        QCoreApplication::processEvents();
        return trace.take();
    }

    QString written(BaseDlg* w, const QString& name)
    {
        const QString out = dir.filePath(name);
        {
            QSettings s(out, QSettings::IniFormat);
            w->writeSettings(&s);
        }
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    QTemporaryDir dir;
    ScriptedUiPrompter prompter;
};

} // namespace

TEST_P(ToolFormOnFirstShowTest, NeverOpenedItKeepsItsFormUnmadeAndOpenedItIsAsMadeAtStart)
{
    {
        auto probe = make(false);
        ASSERT_TRUE(probe);
        if (!qobject_cast<ToolWindow*>(probe.get()) || probe->isDataSink() || probe->hasForm())
            GTEST_SKIP() << "not a tool window that makes its form on first show";
    }
    auto eager = make(true);
    ASSERT_TRUE(eager);
    const QStringList eagerLog = start(eager.get());
    const QString expected = written(eager.get(), QStringLiteral("eager.ini"));
    const QList<VisaSensorEntry> eagerList = visa;
    const std::string eagerState = formState(eager.get());
    const QImage eagerPicture = eager->grab().toImage();
    eager.reset();

    auto deferred = make(false);
    EXPECT_FALSE(deferred->hasForm());
    EXPECT_EQ(start(deferred.get()).join(QLatin1Char('\n')).toStdString(), eagerLog.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(written(deferred.get(), QStringLiteral("never.ini")).toStdString(), expected.toStdString());
    EXPECT_FALSE(deferred->hasForm()) << "the start and the settings leave the form unmade";
    ASSERT_EQ(visa.size(), eagerList.size()) << "the connections read reach the main window's list";
    for (int i = 0; i < visa.size(); ++i)
        EXPECT_EQ(visa.at(i).resourceString(), eagerList.at(i).resourceString());

    // Opened: as the window made with its form.
    deferred->ensureForm();
    QCoreApplication::processEvents();
    EXPECT_EQ(formState(deferred.get()), eagerState);
    EXPECT_EQ(deferred->grab().toImage(), eagerPicture);
    EXPECT_EQ(written(deferred.get(), QStringLiteral("opened.ini")).toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolFormOnFirstShowTest, ::testing::ValuesIn(toolWindowCandidates()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

// A first start has no column widths stored: those that fit the content are
// the form's to work out. A window never opened writes none and makes no
// form; one opened writes the widths its form worked out.
TEST(ToolWindows, ConnectionsWithoutStoredWidthsLeaveThemToTheForm)
{
    QWidget parent;
    QTemporaryDir dir;
    QString written[2];
    for (int formFirst = 0; formFirst < 2; ++formFirst) {
        QList<VisaSensorEntry> list;
        DlgVisaConnections w(&parent, Qt::WindowFlags(), &list);
        if (formFirst)
            w.ensureForm();
        {
            QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
            w.readSettings(&empty);
        }
        const QString out = dir.filePath(QStringLiteral("out%1.ini").arg(formFirst));
        {
            QSettings s(out, QSettings::IniFormat);
            w.writeSettings(&s);
        }
        EXPECT_EQ(w.hasForm(), bool(formFirst));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        written[formFirst] = QString::fromUtf8(f.readAll());
    }
    EXPECT_FALSE(written[0].contains(QStringLiteral("smgm.val.sect"))) << written[0].toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(written[1].contains(QStringLiteral("smgm.val.sect%1=").arg(i))) << written[1].toStdString();
}
