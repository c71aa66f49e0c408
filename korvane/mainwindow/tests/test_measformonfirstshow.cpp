// Measurement windows whose forms are made on first show: what reaches such
// a window before (frequency, sensor, offset, debug options, settings, the
// sensor list) is given to its form once it is made, so that it ends up as
// a window made with its form from the start, and logs what it logged.
#include "mainwindow/windowregistry.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "tracelines.h"
#include "windowbase/measwindow.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DeferredWindow {
    const char* className;
    // What it holds is data apart from the form: it logs what it is told
    // when it is told, and writing its settings leaves the form unmade.
    bool dataApartFromForm;
};

class MeasFormOnFirstShowTest : public ::testing::TestWithParam<DeferredWindow>
{
protected:
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    std::unique_ptr<MeasWindow> make(bool formFirst)
    {
        WindowRegistry registry;
        registerBuiltInWindows(registry);
        BaseDlg* made = registry.create(QLatin1String(GetParam().className), WindowContext{&parent, &db, &visa});
        auto* w = qobject_cast<MeasWindow*>(made);
        if (!w) {
            delete made;
            return nullptr;
        }
        if (formFirst)
            w->ensureForm();
        return std::unique_ptr<MeasWindow>(w);
    }

    // The same calls as the main window makes at start (the scan lists the
    // simulation and a sensor it did not reach), then the settings the
    // window writes back; *log the trace lines meanwhile.
    QString drive(MeasWindow* w, const QString& name, QStringList* log)
    {
        const QString sim = QStringLiteral("WMX-Z00");
        const QString simSerial = QStringLiteral("000000");
        kvntest::TraceLines trace;
        w->req_datasink_channels();
        w->setFreqGHz(2e9);
        EXPECT_TRUE(w->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
        w->setOffset(3.5);
        QStringList options{QStringLiteral("trace.meastime=1"), QStringLiteral("tsl.peak=0"),
                            QStringLiteral("contav.fastmode=0"), QStringLiteral("multi.cmd2=SYST:BEEP")};
        w->setDebugOptions(options);
        {
            QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
            w->readSettings(&in);
        }
        w->slot_clearSensorList();
        w->slot_addSensor(sim, simSerial, QString(), QString(), true);
        w->slot_addSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580003"), QString(), QString(), false);
        w->slot_scan_finished();
        w->slot_updateAlias(sim, simSerial, QString(), QStringLiteral("bench"));
        w->setOffset(-1.25);
        *log = trace.take();
        const QString out = dir.filePath(name);
        {
            QSettings s(out, QSettings::IniFormat);
            w->writeSettings(&s);
        }
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    void writeInput()
    {
        QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
        // A few keys of each window; the rest keep their defaults.
        in.setValue(QStringLiteral("Trace/trc.val.xdiv"), 2e-5);
        in.setValue(QStringLiteral("Trace/trc.index.trgmode"), 1);
        in.setValue(QStringLiteral("OTATrace/trc.ant2.en"), 0);
        in.setValue(QStringLiteral("ContAv/cav.state.trend"), 1);
        in.setValue(QStringLiteral("ContAv/cav.val.unit"), 0);
        in.setValue(QStringLiteral("Timeslot/tsl.val.count"), 4);
        // Channel 1 with values its controls cannot show (an S-parameter
        // device it does not list, a count the box does not offer), the
        // simulation on channel 2, a sensor the list lacks on channel 3.
        in.setValue(QStringLiteral("Multi/multi.index.spara1"), 1);
        in.setValue(QStringLiteral("Multi/multi.val.filter1"), 9);
        in.setValue(QStringLiteral("Multi/multi.val.fofs1"), 9e10);
        in.setValue(QStringLiteral("Multi/multi.sens.type2"), QStringLiteral("WMX-Z00"));
        in.setValue(QStringLiteral("Multi/multi.sens.serial2"), QStringLiteral("000000"));
        in.setValue(QStringLiteral("Multi/multi.sens.type3"), QStringLiteral("WMX-Z11"));
        in.setValue(QStringLiteral("Multi/multi.sens.serial3"), QStringLiteral("110007"));
        in.setValue(QStringLiteral("Multi/multi.index.matha2"), 2);
        // A count beyond the OTA sensors' largest, an OTA sensor the list lacks.
        in.setValue(QStringLiteral("OTAMulti/otamulti.val.filter"), 5000);
        in.setValue(QStringLiteral("OTAMulti/otamulti.sens.type2"), QStringLiteral("WMX-Z58"));
        in.setValue(QStringLiteral("OTAMulti/otamulti.sens.serial2"), QStringLiteral("580007"));
    }

    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    QTemporaryDir dir;
};

} // namespace

TEST_P(MeasFormOnFirstShowTest, WhatCameBeforeTheFormReachesItInOrder)
{
    writeInput();
    auto eager = make(true);
    ASSERT_TRUE(eager);
    QStringList eagerLog;
    const QString expected = drive(eager.get(), QStringLiteral("eager.ini"), &eagerLog);
    ASSERT_FALSE(expected.isEmpty());
    eager.reset();
    CDeviceWmxZ::resetForTesting();

    auto deferred = make(false);
    ASSERT_TRUE(deferred);
    EXPECT_FALSE(deferred->hasForm()) << "made at start without its form";
    deferred->setFreqGHz(2e9);
    EXPECT_FALSE(deferred->hasForm()) << "program-wide settings leave the form unmade";
    QStringList deferredLog;
    EXPECT_EQ(drive(deferred.get(), QStringLiteral("deferred.ini"), &deferredLog), expected);
    // Else writing the settings needs the form: the kept calls reach it first.
    EXPECT_EQ(deferred->hasForm(), !GetParam().dataApartFromForm);
    if (GetParam().dataApartFromForm) {
        EXPECT_EQ(deferredLog, eagerLog);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, MeasFormOnFirstShowTest,
                         ::testing::Values(DeferredWindow{"TraceDlg", false}, DeferredWindow{"CDlgOTATrace", false},
                                           DeferredWindow{"ContAvDlg", false}, DeferredWindow{"OTASingleDlg", false},
                                           DeferredWindow{"TimeslotDlg", false}, DeferredWindow{"MultiDlg", true},
                                           DeferredWindow{"OTAMultiDlg", true}),
                         [](const ::testing::TestParamInfo<DeferredWindow>& info) {
                             return std::string(info.param.className);
                         });
