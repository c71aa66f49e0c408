#ifndef KVN_MAINWINDOW_TESTS_MAINWINDOWTESTSUPPORT_H
#define KVN_MAINWINDOW_TESTS_MAINWINDOWTESTSUPPORT_H

// What the main window's tests share: the settings file's bytes, values
// changed from what was stored, waiting for the main window to settle, and a
// recorder of what the sensor scan and the sensor window announce.

#include "foundation/tracer.h"
#include "mainwindow/cscan.h"
#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/sensordlg.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensortestsupport.h"
#include "windowbase/heldsensorlimits.h"
#include "tracelines.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <string>

namespace mainwindowtest {

using TraceCapture = kvntest::TraceLines;

// What a start of the program meets, fresh for each test: the legacy
// driver (in the test's folder), sensors on a quick clock, no first call
// of the sensor window yet, the program's default settings.
inline void freshProgramStart(const QTemporaryDir& dir)
{
    sensortest::startLegacyDriver(dir);
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    SensorDlg::resetFirstCallForTesting();
    programSettings() = PrgSettings{};
    // No sensor has reported its limits yet in a program just started.
    forgetOpenedSensorLimits();
}

// Keeps a picture in KVN_SCREENSHOT_DIR when that is set; false when it
// could not be written there.
inline bool keepScreenshot(const QImage& shot, const QString& name)
{
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    return shot.save(dir + QLatin1Char('/') + name);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of two texts that differ, for a failure message.
inline std::string differingLines(const QByteArray& a, const QByteArray& b)
{
    const QList<QByteArray> la = a.split('\n');
    const QList<QByteArray> lb = b.split('\n');
    std::string out;
    for (int i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const QByteArray x = la.value(i);
        const QByteArray y = lb.value(i);
        if (x != y)
            out += "  " + x.toStdString() + "  ->  " + y.toStdString() + "\n";
    }
    return out;
}

// Another value of the same kind: flags and 0/1 numbers flipped, numbers
// moved, points and sizes shifted; numbers go back as numbers, as the
// program writes them. Texts (paths, names) stay.
inline QVariant changed(const QVariant& v)
{
    if (v.type() == QVariant::Point)
        return v.toPoint() + QPoint(7, 3);
    if (v.type() == QVariant::Size)
        return v.toSize() + QSize(13, 11);
    if (v.type() != QVariant::String)
        return v;
    const QString text = v.toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text != QLatin1String("true");
    bool isInt = false;
    const int n = text.toInt(&isInt);
    if (isInt)
        return n == 0 || n == 1 ? 1 - n : n + 1;
    bool isDouble = false;
    const double d = text.toDouble(&isDouble);
    if (isDouble)
        return d == 0 ? 0.5 : d * 1.1;
    return v;
}

// Runs the event loop until no scan is pending or running and no sensor is
// being opened, and (untilIdle) no activity holds the running flag; a
// measurement may run on otherwise.
inline void settle(MainDlg& win, bool untilIdle = true)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        CScan* scan = win.sensorWindow() ? win.sensorWindow()->getScanThread() : nullptr;
        const bool scanOver = !win.isScanPending() && !(scan && scan->isRunning())
                              && !(win.sensorWindow() && win.sensorWindow()->isOpening());
        if (scanOver && (!untilIdle || !win.isRunningFlagSet()))
            break;
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
}

// Records what the sensor scan and the sensor window announce, as queued
// calls in the test's thread, in the order they were emitted.
class Announcements : public QObject
{
    Q_OBJECT
public:
    QStringList events;

public slots:
    void clearSensorList() { events << QStringLiteral("clear"); }
    void addSensor(const QString& type, const QString& serial, const QString& host, const QString& alias)
    {
        events << QStringLiteral("add:%1,%2,%3,%4").arg(type, serial, host, alias);
    }
    void message(const QString& text) { events << QStringLiteral("msg:") + text; }
    void ok() { events << QStringLiteral("ok"); }
    void error() { events << QStringLiteral("error"); }
    void scanFinished() { events << QStringLiteral("finished"); }
    void started() { events << QStringLiteral("started"); }
    void stopped() { events << QStringLiteral("stopped"); }
    void postScan() { events << QStringLiteral("post"); }
    void info(const QString& key, const QString& value) { events << QStringLiteral("info:%1=%2").arg(key, value); }
};

} // namespace mainwindowtest

#endif
