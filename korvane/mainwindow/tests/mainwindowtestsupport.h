#ifndef KVN_MAINWINDOW_TESTS_MAINWINDOWTESTSUPPORT_H
#define KVN_MAINWINDOW_TESTS_MAINWINDOWTESTSUPPORT_H

// Records what the sensor scan and the sensor window announce, as queued
// calls in the test's thread, in the order they were emitted.

#include "foundation/tracer.h"
#include "tracelines.h"

#include <QDir>
#include <QImage>
#include <QObject>
#include <QStringList>

namespace mainwindowtest {

using TraceCapture = kvntest::TraceLines;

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
