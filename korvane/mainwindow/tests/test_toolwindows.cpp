// The windows that measure nothing of their own, on one skeleton: what the
// main window's start and stop do to each, and what they answer, as each
// window has it.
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
#include "sensor/records/csensordb.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <memory>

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
