#ifndef KVN_TRACE_TESTS_TRACETESTSUPPORT_H
#define KVN_TRACE_TESTS_TRACETESTSUPPORT_H

// Helpers of the trace and statistics thread tests: the threads' signals as
// their windows receive them, the simulated SCPI sensor served for a device,
// and a sensor property table with a model that samples too slowly for the
// auto-adjust.

#include "workertestsupport.h"
#include "sensortestsupport.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csensorpropdb.h"
#include "testdatadir.h"
#include "trace/cmeasccdf.h"
#include "trace/cmeastrace.h"
#include "trace/cotatracemeas.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tracetest {

using workertest::waitUntil;
using kvntest::TraceLines;

struct Autoset {
    double lower = 0;
    double upper = 0;
    double trigger = 0;
    double traceTime = 0;
    bool noStableRate = false;
    double dropout = 0;
};

// Every signal of a measurement thread, queued into the test's thread.
class ThreadEvents : public QObject
{
    Q_OBJECT
public:
    explicit ThreadEvents(CMeasThread* thread)
    {
        connect(thread, &QThread::started, this, [this] { events << QStringLiteral("started"); });
        connect(thread, &QThread::finished, this, [this] { events << QStringLiteral("finished"); });
        connect(thread, &CMeasThread::data_available, this, [this] { events << QStringLiteral("data_available"); });
        connect(thread, &CMeasThread::meas_error, this, [this] { events << QStringLiteral("meas_error"); });
        connect(thread, &CMeasThread::settings_applied, this,
                [this] { events << QStringLiteral("settings_applied"); });
        connect(thread, &CMeasThread::zero_begin, this, [this] { events << QStringLiteral("zero_begin"); });
        connect(thread, &CMeasThread::zero_end, this, [this] { events << QStringLiteral("zero_end"); });
        connect(thread, &CMeasThread::zero_error, this, [this] { events << QStringLiteral("zero_error"); });
        if (auto* t = qobject_cast<CMeasTrace*>(thread))
            watchTrace(t);
        if (auto* t = qobject_cast<COTATraceMeas*>(thread))
            watchTrace(t);
        if (auto* t = qobject_cast<CMeasCcdf*>(thread)) {
            connect(t, &CMeasCcdf::reference_changed, this, [this](double a, double b, double c) {
                events << QStringLiteral("reference_changed");
                references << QVector<double>{a, b, c};
            });
        }
    }

    int count(const char* name) const { return events.count(QLatin1String(name)); }
    bool finished() const { return events.contains(QStringLiteral("finished")); }

    QStringList events;
    QList<Autoset> autosets;
    QList<QDateTime> noTriggers;
    QList<QVector<double>> triggerChanges;
    QList<QVector<double>> references;

private:
    template <class T>
    void watchTrace(T* t)
    {
        connect(t, &T::autoset_finished, this, [this](double a, double b, double c, double d, bool e, double f) {
            events << QStringLiteral("autoset_finished");
            autosets << Autoset{a, b, c, d, e, f};
        });
        connect(t, &T::autoset_failed, this, [this] { events << QStringLiteral("autoset_failed"); });
        connect(t, &T::no_trigger, this, [this](const QDateTime& armed) {
            events << QStringLiteral("no_trigger");
            noTriggers << armed;
        });
        connect(t, &T::trigger_changed, this, [this](double a, double b, double c) {
            events << QStringLiteral("trigger_changed");
            triggerChanges << QVector<double>{a, b, c};
        });
    }
};

// One simulated SCPI sensor served over its USB resource, and the device
// that reaches it. Waits of the device run a hundred times faster.
class ScpiThreadFixture : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(100);
    }
    void TearDown() override
    {
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // realClock: the sensor's time runs at the real pace (reply delays in
    // real milliseconds); otherwise a thousand times faster.
    void serve(const char* model = "WMX-Z51", const char* pid = "0x0051", const char* serial = "101234",
               bool realClock = false)
    {
        std::shared_ptr<scpisim::SimClock> clock;
        if (!realClock)
            clock = std::make_shared<sensortest::FastSimClock>();
        sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity(model, pid, serial), clock);
        serveUsb(sensor);
        startServer();
        device = std::make_unique<CDeviceVisa>();
        ASSERT_TRUE(device->SetSensorType(QLatin1String(model)));
        device->SetSerialNumber(QLatin1String(serial));
    }

    size_t sentCount(const std::string& command) const
    {
        const std::vector<std::string> all = sensor->receivedCommands();
        return size_t(std::count(all.begin(), all.end(), command));
    }
    bool sent(const std::string& command) const { return sentCount(command) > 0; }
    // The simulator reads on its own thread: a command written just before
    // the connection closed may be recorded a moment after the run ended.
    bool arrives(const std::string& command, int ms = 10000) const
    {
        return waitUntil([&] { return sent(command); }, ms);
    }
    bool sentStartingWith(const std::string& prefix) const
    {
        for (const std::string& c : sensor->receivedCommands())
            if (c.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    std::unique_ptr<CDeviceVisa> device;
};

// The shipped sensor property table with one model's column changed, in
// force while the object lives.
class ChangedPropertyTable
{
public:
    ChangedPropertyTable(const QString& model, const QString& column, const QString& value)
    {
        QFile shipped(QDir::cleanPath(QString::fromLocal8Bit(kvntest::testDataDir())
                                      + QStringLiteral("/../../../sensor/records/data/_sensordb.txt")));
        if (!shipped.open(QIODevice::ReadOnly))
            return;
        QStringList lines = QString::fromLatin1(shipped.readAll()).split(QLatin1Char('\n'));
        int index = -1;
        for (QString& line : lines) {
            const QStringList fields = line.split(QLatin1Char(','));
            if (line.startsWith(QLatin1String("NAME "))) {
                index = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).indexOf(column);
            } else if (index > 0 && fields.value(0).trimmed() == model && index < fields.size()) {
                QStringList changed = fields;
                changed[index] = QLatin1Char(' ') + value + QLatin1Char(' ');
                line = changed.join(QLatin1Char(','));
                m_valid = true;
            }
        }
        QFile text(m_dir.filePath(QLatin1String(CSensorPropDb::textFileName)));
        m_valid = m_valid && text.open(QIODevice::WriteOnly)
                  && text.write(lines.join(QLatin1Char('\n')).toLatin1()) > 0;
        text.close();
        CSensorPropDb::resetForTesting();
        // No data file there yet: the table is built from the text beside it.
        CSensorPropDb::setProgramDir(m_dir.path());
        CSensorPropDb::setCurrentDir(m_dir.path());
        CSensorPropDb::setKeySettingsFile(m_dir.filePath(QStringLiteral("no-keys.ini")));
    }
    ~ChangedPropertyTable() { CSensorPropDb::resetForTesting(); }
    ChangedPropertyTable(const ChangedPropertyTable&) = delete;
    ChangedPropertyTable& operator=(const ChangedPropertyTable&) = delete;

    bool isValid() const { return m_valid; }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

inline CTraceSettings traceSettings(int triggerMode = 2, int points = 100)
{
    CTraceSettings s;
    s.frequency = 1e9;
    s.traceTime = 1e-3;
    s.points = points;
    s.triggerLevel = -20;
    s.triggerMode = triggerMode;
    return s;
}

} // namespace tracetest

#endif
