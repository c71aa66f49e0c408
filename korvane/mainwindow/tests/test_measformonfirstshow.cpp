// Measurement windows whose forms are made on first show: what reaches such
// a window before (frequency, sensor, offset, debug options, settings) is
// given to its form once it is made, so that it ends up as a window made
// with its form from the start.
#include "mainwindow/windowregistry.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "windowbase/measwindow.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MeasFormOnFirstShowTest : public ::testing::TestWithParam<const char*>
{
protected:
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    std::unique_ptr<MeasWindow> make(bool formFirst)
    {
        WindowRegistry registry;
        registerBuiltInWindows(registry);
        BaseDlg* made = registry.create(QLatin1String(GetParam()), WindowContext{&parent, &db, &visa});
        auto* w = qobject_cast<MeasWindow*>(made);
        if (!w) {
            delete made;
            return nullptr;
        }
        if (formFirst)
            w->ensureForm();
        return std::unique_ptr<MeasWindow>(w);
    }

    // The same calls as the main window makes at start, then the settings
    // the window writes back.
    QString drive(MeasWindow* w, const QString& name)
    {
        w->setFreqGHz(2e9);
        EXPECT_TRUE(w->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
        w->setOffset(3.5);
        QStringList options{QStringLiteral("trace.meastime=1"), QStringLiteral("tsl.peak=0"),
                            QStringLiteral("contav.fastmode=0")};
        w->setDebugOptions(options);
        {
            QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
            w->readSettings(&in);
        }
        w->setOffset(-1.25);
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
    const QString expected = drive(eager.get(), QStringLiteral("eager.ini"));
    ASSERT_FALSE(expected.isEmpty());
    eager.reset();
    CDeviceWmxZ::resetForTesting();

    auto deferred = make(false);
    ASSERT_TRUE(deferred);
    EXPECT_FALSE(deferred->hasForm()) << "made at start without its form";
    deferred->setFreqGHz(2e9);
    EXPECT_FALSE(deferred->hasForm()) << "program-wide settings leave the form unmade";
    // Writing the settings needs the form: the kept calls reach it first.
    EXPECT_EQ(drive(deferred.get(), QStringLiteral("deferred.ini")), expected);
    EXPECT_TRUE(deferred->hasForm());
}

INSTANTIATE_TEST_SUITE_P(Windows, MeasFormOnFirstShowTest,
                         ::testing::Values("TraceDlg", "CDlgOTATrace", "ContAvDlg", "OTASingleDlg", "TimeslotDlg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
