// The device census: the scenarios, the three backends they run on and the
// record they write.
#include "devicecensus.h"
#include "legacycalls.h"

#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"
#include "testdatadir.h"

#include "sensor/records/csensorpropdb.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using scpisim::SimulatedScpiSensor;

namespace devicecensus {
namespace {

// SimNewGen: the simulation with a property table whose first row, the
// simulated sensor's, is a new-generation model, as a user makes one with
// "--update-db" and "--db-file=".
enum class Backend { Scpi, Legacy, Sim, SimNewGen };

// Eight significant digits: two values that differ only beyond them read alike in the record.
QString num(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    return QString::number(v, 'g', 8);
}

QString yes(bool b)
{
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// A line break becomes the two characters \n, so a multi-line answer stays on one line of the
// record.
QString quoted(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The count is written first and the last value closes a shortened list: the values 1 to 6 give
// "[6] {1 2 3 4 ... 6}". Up to head values are written in full, and an empty list gives "[0] {}".
QString listHead(const QList<double>& values, int head = 4)
{
    QStringList parts;
    for (int i = 0; i < values.size() && i < head; ++i)
        parts << num(values[i]);
    if (values.size() > head)
        parts << QStringLiteral("... %1").arg(num(values.last()));
    return QStringLiteral("[%1] {%2}").arg(values.size()).arg(parts.join(QLatin1Char(' ')));
}

// Copies into a QList so that both containers are written in one format.
QString listHead(const QVector<double>& values, int head = 4)
{
    return listHead(QList<double>(values.begin(), values.end()), head);
}

QString arrayHead(const double* values, int count)
{
    QList<double> list;
    for (int i = 0; i < count; ++i)
        list << values[i];
    return listHead(list);
}

// Settings, each field named, so a record reads without the source.
QString describe(const CContAvSettings& s)
{
    // The arg() overload for several values takes strings only, so plain integers get a call of
    // their own. Each call fills the lowest placeholders still open, which means that the order of
    // the calls has to follow the numbers in the text.
    return QStringLiteral("frequency=%1 offset=%2 autoAveraging=%3 averageCount=%4 dutyCycleEnabled=%5 dutyCycle=%6 "
                          "aperture=%7 gammaEnabled=%8 gammaMagnitude=%9 gammaPhase=%10 sParaEnabled=%11 "
                          "sParaDevice=%12 smoothing=%13 extraCommands=%14 otaFlags=0x%15")
        .arg(num(s.frequency), num(s.offset), yes(s.autoAveraging))
        .arg(s.averageCount)
        .arg(yes(s.dutyCycleEnabled), num(s.dutyCycle), num(s.aperture), yes(s.gammaEnabled), num(s.gammaMagnitude),
             num(s.gammaPhase), yes(s.sParaEnabled))
        .arg(s.sParaDevice)
        .arg(yes(s.smoothing), quoted(s.extraCommands))
        .arg(s.otaFlags, 4, 16, QLatin1Char('0'));
}

// A field shows in the record only when it stands both in the text and, at the same position, in
// the arguments. A field added in the middle shifts the numbers after it.
QString describe(const CTimeslotSettings& s)
{
    return QStringLiteral("frequency=%1 offset=%2 triggerLevel=%3 triggerHysteresis=%4 triggerHoldoff=%5 "
                          "triggerDropout=%6 triggerSlope=%7 triggerSource=%8 averageCount=%9 slotCount=%10 "
                          "slotWidth=%11 excludeStart=%12 excludeStop=%13 triggerDelay=%14 gammaEnabled=%15 "
                          "gammaMagnitude=%16 gammaPhase=%17 sParaEnabled=%18 sParaDevice=%19")
        .arg(num(s.frequency), num(s.offset), num(s.triggerLevel), num(s.triggerHysteresis), num(s.triggerHoldoff),
             num(s.triggerDropout))
        .arg(s.triggerSlope)
        .arg(s.triggerSource)
        .arg(s.averageCount)
        .arg(s.slotCount)
        .arg(num(s.slotWidth), num(s.excludeStart), num(s.excludeStop), num(s.triggerDelay), yes(s.gammaEnabled),
             num(s.gammaMagnitude), num(s.gammaPhase), yes(s.sParaEnabled))
        .arg(s.sParaDevice);
}

QString describe(const CStatisticsSettings& s)
{
    return QStringLiteral("frequency=%1 offset=%2 sampleCount=%3 referenceLevel=%4 range=%5 function=%6 "
                          "gammaEnabled=%7 gammaMagnitude=%8 gammaPhase=%9 sParaEnabled=%10 sParaDevice=%11")
        .arg(num(s.frequency), num(s.offset))
        .arg(s.sampleCount)
        .arg(num(s.referenceLevel), num(s.range))
        .arg(s.function)
        .arg(yes(s.gammaEnabled), num(s.gammaMagnitude), num(s.gammaPhase), yes(s.sParaEnabled))
        .arg(s.sParaDevice);
}

// The cast of otaChannels makes arg() write a number whatever integer type the field has.
QString describe(const CTraceSettings& s)
{
    return QStringLiteral("frequency=%1 offset=%2 traceTime=%3 triggerLevel=%4 triggerHysteresis=%5 traceOffset=%6 "
                          "triggerDelay=%7 triggerHoldoff=%8 triggerDropout=%9 triggerSlope=%10 triggerSource=%11 "
                          "triggerMasterPort=%12 triggerMode=%13 averageCount=%14 points=%15 gammaEnabled=%16 "
                          "gammaMagnitude=%17 gammaPhase=%18 sParaEnabled=%19 sParaDevice=%20 ota=%21 "
                          "otaChannels=%22 pulseAnalysis=%23 pulseAlgorithm=%24 equivalentSampling=%25 "
                          "lowReference=%26 highReference=%27 durationReference=%28 referencesInVoltage=%29 "
                          "extraCommands=%30")
        .arg(num(s.frequency), num(s.offset), num(s.traceTime), num(s.triggerLevel), num(s.triggerHysteresis),
             num(s.traceOffset), num(s.triggerDelay), num(s.triggerHoldoff), num(s.triggerDropout))
        .arg(s.triggerSlope)
        .arg(s.triggerSource)
        .arg(s.triggerMasterPort)
        .arg(s.triggerMode)
        .arg(s.averageCount)
        .arg(s.points)
        .arg(yes(s.gammaEnabled), num(s.gammaMagnitude), num(s.gammaPhase), yes(s.sParaEnabled))
        .arg(s.sParaDevice)
        .arg(yes(s.ota))
        .arg(int(s.otaChannels))
        .arg(yes(s.pulseAnalysis))
        .arg(s.pulseAlgorithm)
        .arg(yes(s.equivalentSampling), num(s.lowReference), num(s.highReference), num(s.durationReference),
             yes(s.referencesInVoltage), quoted(s.extraCommands));
}

// The choices are written as their bare codes, so a renumbered enumeration changes the record even
// where the device behaves as before.
QString describe(const CSQMSettings& s)
{
    return QStringLiteral("referenceClockSource=%1 referenceFrequency=%2 attenuationMode=%3 frequencyTracking=%4 "
                          "filterType=%5 resolutionBandwidth=%6 averagingType=%7")
        .arg(s.referenceClockSource)
        .arg(num(s.referenceFrequency))
        .arg(s.attenuationMode)
        .arg(yes(s.frequencyTracking))
        .arg(s.filterType)
        .arg(num(s.resolutionBandwidth))
        .arg(s.averagingType);
}

QString describe(const CSQMAclrSettings& s)
{
    return QStringLiteral("frequency=%1 offset=%2 filterType=%3 bandwidth=%4 extraCommands=%5")
        .arg(num(s.frequency), num(s.offset))
        .arg(s.filterType)
        .arg(num(s.bandwidth), quoted(s.extraCommands));
}

QString describe(const CSQMSignalCheckSettings& s)
{
    return QStringLiteral("frequency=%1 offset=%2 recordLength=%3 iqData=%4 extraCommands=%5 triggerSettingsOn=%6 "
                          "triggerMode=%7 triggerSource=%8 slope=%9 triggerDelay=%10 dropoutTime=%11 holdoff=%12 "
                          "hysteresis=%13 triggerLevel=%14")
        .arg(num(s.frequency), num(s.offset), num(s.recordLength), yes(s.iqData), quoted(s.extraCommands),
             yes(s.triggerSettingsOn))
        .arg(s.triggerMode)
        .arg(s.triggerSource)
        .arg(s.slope)
        .arg(num(s.triggerDelay), num(s.dropoutTime), num(s.holdoff), num(s.hysteresis), num(s.triggerLevel));
}

QString describe(const CSQMStatus& s)
{
    // The leading word sets the status apart, since the measuring steps append it to a result on
    // the same line.
    return QStringLiteral("status valid=%1 filterCode=%2 resolutionBandwidth=%3 tracking=%4 trackingFrequency=%5 "
                          "attenuation=%6")
        .arg(yes(s.valid))
        .arg(s.filterCode)
        .arg(num(s.resolutionBandwidth), yes(s.tracking), num(s.trackingFrequency), num(s.attenuation));
}

// Results; time stamps and durations are left out, they differ every run.
QString describe(const CContAvResult& r)
{
    return QStringLiteral("average=%1 peak=%2 averageCount=%3 aperture=%4 overload=%5 status=%6")
        .arg(num(r.average), num(r.peak))
        .arg(r.averageCount)
        .arg(num(r.aperture), yes(r.overload), quoted(r.status));
}

QString describe(const COTASingleResult& r)
{
    return QStringLiteral("power1=%1 power2=%2 power3=%3 averageCount=%4 aperture=%5 overload=%6 status=%7")
        .arg(num(r.power1), num(r.power2), num(r.power3))
        .arg(r.averageCount)
        .arg(num(r.aperture), yes(r.overload), quoted(r.status));
}

QString describe(const CTimeslotResult& r)
{
    return QStringLiteral("slotCount=%1 averages=%2 peaks=%3 overload=%4 status=%5")
        .arg(r.slotCount)
        .arg(listHead(r.averages), listHead(r.peaks), yes(r.overload), quoted(r.status));
}

QString describe(const CStatisticsResult& r)
{
    return QStringLiteral("yValues=%1 powerLevels=%2 meanPower=%3 overload=%4 status=%5")
        .arg(listHead(r.yValues), listHead(r.powerLevels), num(r.meanPower), yes(r.overload), quoted(r.status));
}

QString describe(const CTraceResult& r)
{
    // The count comes from the result under test, so it is held between 0 and the array size
    // before the arrays are read with it. The record still prints r.points as it was delivered,
    // and an odd count stays visible.
    const int n = std::max(0, std::min(int(r.points), CTraceResult::maxPoints));
    return QStringLiteral("points=%1 values0=%2 values1=%3 values2=%4 displayFloor=%5 overload=%6 status=%7 "
                          "pulseValid=%8 dutyCycle=%9 pulseDuration=%10 pulsePeriod=%11 riseDuration=%12 "
                          "fallDuration=%13 powerAverage=%14 powerMin=%15 powerMax=%16 pulseTop=%17 pulseBase=%18 "
                          "equivalentSamplingAuto=%19 samplePeriod=%20")
        .arg(r.points)
        .arg(arrayHead(r.values0, n), arrayHead(r.values1, n), arrayHead(r.values2, n), num(r.displayFloor),
             yes(r.overload), quoted(r.status), yes(r.pulseValid), num(r.dutyCycle), num(r.pulseDuration))
        .arg(num(r.pulsePeriod), num(r.riseDuration), num(r.fallDuration), num(r.powerAverage), num(r.powerMin),
             num(r.powerMax), num(r.pulseTop), num(r.pulseBase), yes(r.equivalentSamplingAuto))
        .arg(num(r.samplePeriod));
}

QString describe(const CSQMAclrResult& r)
{
    // Up to five values appear in full here, where listHead() would otherwise shorten after four.
    return QStringLiteral("values=%1 overload=%2 statusText=%3")
        .arg(listHead(r.values, 5), yes(r.overload), quoted(r.statusText));
}

QString describe(const CSQMSignalCheckResult& r)
{
    // The first two samples are flattened as first, second, first, second. That makes at most four
    // numbers, which listHead() prints without shortening, while the true number of samples is
    // written beside them.
    QList<double> iq;
    for (int i = 0; i < r.iqSamples.size() && i < 2; ++i)
        iq << r.iqSamples[i].first << r.iqSamples[i].second;
    return QStringLiteral("spectrum=%1 iqSamples=%2 first=%3 sampleRate=%4 overload=%5 statusText=%6")
        .arg(listHead(r.spectrum))
        .arg(r.iqSamples.size())
        .arg(listHead(iq), num(r.sampleRate), yes(r.overload), quoted(r.statusText));
}

// The device as its owners use it, with what the census reads beside it:
// the stand-in driver's record of the commands of this device's session.
class CensusDevice : public CDeviceVisa
{
public:
    // The session is a member of the base class, so the handle can be had only from a derived
    // class. Census reads it once after connecting and uses it to fetch the driver's commands.
    int32_t driverHandle() const { return sensortest::driverHandle(m_session); }
};

// One device on one backend, with the record of what was done to it. Scenarios call step() for a
// device call and note() for a condition, and text() returns the lines. Construction changes state
// of the whole process, such as the program arguments, the time scale, the counter source and an
// environment variable, and destruction puts much of it back. Two of these must therefore not live
// at the same time.
class Census
{
public:
    // Sets up the backend first, then creates the device, then starts the recording. The device
    // thus meets its sensors, its arguments and its time scale already in place, and what its
    // construction does is not counted to the first step.
    explicit Census(Backend backend) : m_backend(backend)
    {
        if (backend == Backend::SimNewGen)
            useNewGenerationRowZero();
        else
            sensortest::setArguments({QStringLiteral("--no-portcheck")});
        // Pauses shrink, but the waits for a sensor that count in the same
        // scaled time keep room for the sensor under load: a trace that
        // takes the driver 2 ms is waited for 200 ms.
        CDeviceWmxZ::setTimeScaleForTesting(timeScale());
        m_tracer.setTraceMask(0x1F);
        if (backend == Backend::Scpi) {
            VisaDevice::setLibraryDirectory(QString());
            // Drops a VISA library that an earlier case may have loaded, before this case's
            // resource list is written.
            VisaDevice::unloadLibraryForTesting();
            auto clock = std::make_shared<sensortest::FastSimClock>();
            // The index in this list is what m_active holds. The first model is the default of
            // choose(), the second serves the OTA scenarios, and the third answers when a scenario
            // asks for WMX-Z90.
            for (const auto& id : {sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                   sensortest::identity("WMX-Z58", "0x0058", "580001"),
                                   sensortest::identity("SQMS-6", "0x0090", "900001")}) {
                auto sensor = std::make_shared<SimulatedScpiSensor>(id, clock);
                // Without noise the readings do not differ from run to run, which a record that is
                // compared needs.
                sensor->setMeasurementNoise(0);
                // The server hands out the port, so the resource line can be written only after
                // the endpoint exists. The port differs between runs and is masked in
                // maskVarying().
                const quint16 port = m_server.addEndpoint(sensor, scpisim::SimTransport::Framed);
                m_resources += scpisim::resourceFileLine(scpisim::usbResourceName(id), port);
                m_sensors.push_back(sensor);
            }
            m_server.start();
            const QString path = m_dir.filePath(QStringLiteral("resources.txt"));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(m_resources.data(), qint64(m_resources.size()));
            f.close();
            // The file lies in m_dir and goes with it, so the variable must not outlive this
            // object; the destructor unsets it.
            qputenv("KVN_VISA_RESOURCES", path.toLocal8Bit());
        } else if (backend == Backend::Legacy) {
            sensortest::startLegacyDriver(m_dir);
            WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
            WmxSimSetPower(-20);
            WmxSimSetNoise(0);
        } else {
            // The simulation reads the clock for its readiness and results:
            // a counter that moves only when read makes every run alike.
            CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
        }
        m_device = std::make_unique<CensusDevice>();
        // Discards what was logged so far, so that the first step shows its own log lines only.
        m_tracer.takeTraceEntries();
        // The hook holds this, so the destructor has to remove it. It keeps the call for the next
        // step() and then lets legacyCallMade() act on it, which is how a stop or a short result
        // is timed on the driver.
        legacycalls::start([this](const QString& call) {
            m_calls << call;
            legacyCallMade(call);
        });
    }

    // The order matters. The observers hold this and go first. The device is destroyed while the
    // server or the driver still runs, so that closing its session finds a partner. The adapter
    // hook goes after the device, as closing may still make calls that land in m_calls. Only then
    // are the driver, the server and the process-wide settings taken down.
    ~Census()
    {
        for (auto& s : m_sensors)
            s->setMessageObserver(nullptr);
        m_device.reset();
        legacycalls::start(nullptr);
        if (m_backend == Backend::Legacy)
            sensortest::stopLegacyDriver();
        m_server.stop();
        CPrecisionTimer::setCounterSource(nullptr);
        CDeviceWmxZ::resetForTesting();
        // Without this the altered property table would still be loaded when the next case starts.
        // The arguments that name the table file are replaced by the next constructor.
        if (m_backend == Backend::SimNewGen)
            CSensorPropDb::resetForTesting();
        qunsetenv("KVN_VISA_RESOURCES");
    }

    Backend backend() const { return m_backend; }
    CensusDevice& dev() { return *m_device; }

    // Lines with "# " state a condition; those with "> " open a call, and the indented lines below
    // belong to it.
    void note(const QString& text) { m_out << QStringLiteral("# ") + text; }

    // Chooses the sensor: on SCPI the simulated sensor of the model given,
    // on the driver its one sensor, in simulation none.
    void choose(const char* scpiModel = "WMX-Z51")
    {
        QString type, serial;
        // The second condition maps the requested WMX-Z90 onto the simulated sensor that
        // identifies itself as SQMS-6. The device is still given the requested name as its type,
        // with the serial number of that sensor. A model that matches nothing leaves m_active as
        // it was.
        if (m_backend == Backend::Scpi) {
            const std::string model = scpiModel;
            for (size_t i = 0; i < m_sensors.size(); ++i) {
                if (m_sensors[i]->identity().model == model
                    || (model == "WMX-Z90" && m_sensors[i]->identity().model == "SQMS-6"))
                    m_active = int(i);
            }
            type = QLatin1String(scpiModel);
            serial = QString::fromStdString(m_sensors[size_t(m_active)]->identity().serialNumber);
        } else if (m_backend == Backend::Legacy) {
            type = QStringLiteral("WMX-Z81");
            serial = QStringLiteral("810001");
        }
        // In simulation the type stays empty, so the device is told neither a type nor a serial
        // number and the record has no line for the choice.
        if (!type.isEmpty()) {
            step(QStringLiteral("SetSensorType(%1)").arg(type), [&] { return yes(m_device->SetSensorType(type)); });
            // Set outside the step, so the call line names the type alone. It belongs before
            // device_connect(), which open() calls next.
            m_device->SetSerialNumber(serial);
        }
    }

    void open(const char* scpiModel = "WMX-Z51")
    {
        // Scenarios that also test the unconnected device call choose() and connect() themselves,
        // with steps between the two.
        choose(scpiModel);
        connect();
    }

    // A measurement that a stop ends while it waits for the sensor.
    void stopped(const std::function<void()>& measure)
    {
        // The stop is already set when the measurement begins, unlike in stoppedWhileWaiting().
        // Holding the measurements first keeps a quick sensor from finishing before the stop is
        // seen. The hold is not undone, so a scenario that measures again after this would wait in
        // vain.
        holdMeasurements();
        stop = true;
        measure();
        stop = false;
    }

    void connect()
    {
        step(QStringLiteral("device_connect"), [&] {
            // Starts as true, so the record shows whether the call wrote the flag.
            bool inUse = true;
            const bool ok = m_device->device_connect(&inUse);
            // Read inside the step, because takeCommands() runs right after it and needs the
            // handle to fetch the commands of the connection itself. Before the first connection
            // the handle is 0, and no driver commands are asked for.
            if (m_backend == Backend::Legacy)
                m_handle = m_device->driverHandle();
            return QStringLiteral("%1 inUse=%2").arg(yes(ok), yes(inUse));
        });
    }

    double timeScale() const
    {
        // A larger factor makes shorter waits: a wait of 10 s lasts 100 ms at 100 and 1 s at 10.
        // The simulation has no sensor that could be late, so it can take the largest one. The
        // constructor calls this too, which works because m_backend is set before its body runs.
        return m_backend == Backend::Scpi ? 100 : m_backend == Backend::Legacy ? 10 : 1000;
    }

    // A measurement that a stop ends after its wait for the sensor began:
    // the stop comes with the first poll after the start.
    void stoppedWhileWaiting(const std::function<void()>& measure)
    {
        // The stop is raised by what the device sends: the state goes from StopArmed to
        // StopAfterStart at the start command and raises the stop at the next poll. On SCPI the
        // sensors' observers drive it, on the driver the adapter hook that has been running since
        // construction.
        holdMeasurements();
        note(QStringLiteral("a stop comes with the first poll after the start"));
        m_stopAtPoll = StopArmed;
        if (m_backend == Backend::Scpi) {
            for (auto& s : m_sensors)
                s->setMessageObserver([this](const std::string& message) { scpiMessageSeen(message); });
        }
        // In real time: a loaded machine can take longer over the first poll
        // than a scaled wait lasts, which would end it as a time-out before
        // the stop is seen.
        CDeviceWmxZ::setTimeScaleForTesting(1);
        measure();
        CDeviceWmxZ::setTimeScaleForTesting(timeScale());
        // The observers go before the state and the flag are cleared. A message still being
        // handled could otherwise raise the stop again after it was taken back, and the following
        // measurement would end at once.
        for (auto& s : m_sensors)
            s->setMessageObserver(nullptr);
        m_stopAtPoll = StopOff;
        stop = false;
    }

    // A measurement whose values come short: on SCPI the query answers
    // `reply` once; on the driver the measurement never ends by itself and
    // a result of `count` values (after a reading, when withReading)
    // arrives after the start.
    void deliveredShort(const char* query, const char* reply, int count, const std::function<void()>& measure,
                        bool withReading = false)
    {
        // Must be set before measure(), because legacyCallMade() reads it at the start of the
        // measurement. Whether a reading precedes the arrays matters on the driver alone; the SCPI
        // path ignores it along with count.
        m_shortWithReading = withReading;
        if (m_backend == Backend::Scpi) {
            note(QStringLiteral("%1 answers %2 once").arg(QLatin1String(query), QLatin1String(reply)));
            // The reply gets the line end that closes an SCPI answer. It is used once, so a second
            // query within the same measurement is answered by the sensor itself.
            m_sensors[size_t(m_active)]->setFixedReply(query, std::string(reply) + "\n", 1);
        } else if (m_backend == Backend::Legacy) {
            holdMeasurements();
            note(QStringLiteral("a result of %1 values arrives after the start").arg(count));
            // A count above 0 arms legacyCallMade(), which then delivers the result at the start
            // call. It is set back to 0 after the measurement so that later starts deliver
            // nothing.
            m_shortCount = count;
        }
        measure();
        m_shortCount = 0;
        // Removes the fixed reply even when the measurement failed before it asked for it; a
        // leftover would answer a query of a later step.
        if (m_backend == Backend::Scpi)
            m_sensors[size_t(m_active)]->clearOverrides();
    }

    // Measurements started from now on never end (no trigger, no completion).
    void holdMeasurements()
    {
        // The note is written on any backend, also in simulation, where nothing is held and the
        // measurement runs as usual. On SCPI all sensors are held, not just the chosen one.
        note(QStringLiteral("measurements do not end from here on"));
        if (m_backend == Backend::Scpi) {
            for (auto& s : m_sensors) {
                s->setMeasurementCompletes(false);
                s->setTraceTriggerHeld(true);
            }
        } else if (m_backend == Backend::Legacy) {
            WmxSimSetTiming(20, 600000, 50);
        }
    }

    // One call: what it returned, the mode code after it, the commands that
    // reached the sensor or the driver, and the log lines.
    void step(const QString& call, const std::function<QString()>& run)
    {
        // The lines follow a fixed order: call, result, mode, error context, adapter calls,
        // commands, log. What an earlier step left in m_calls, the sensors' records and the tracer
        // was cleared there, so the lines below a call belong to that call, or to unrecorded calls
        // made since the step before.
        m_out << QStringLiteral("> ") + call;
        const QString result = run();
        m_out << QStringLiteral("  = ") + result;
        m_out << QStringLiteral("  mode %1").arg(m_device->getModeCode());
        // The error context a later failure report names.
        const QString function = m_device->currentFunction();
        m_out << QStringLiteral("  at ") + m_device->currentMethod() + (function.isEmpty() ? QString() : QLatin1Char(' ') + function);
        // Adapter calls may be collapsed whatever they are, while of the commands below only
        // queries are. A setting sent twice in a row therefore still shows as two lines.
        for (const QString& c : collapseRepeats(m_calls))
            m_out << QStringLiteral("  call ") + c;
        m_calls.clear();
        for (const QString& c : collapsePolls(takeCommands()))
            m_out << QStringLiteral("  -> ") + c;
        for (const TraceEntry& e : m_tracer.takeTraceEntries()) {
            // The filter below and the record both use the text without its first 14 characters,
            // so a change to the start of the tracer's lines has to be followed here.
            const QString line = e.text.mid(14);
            // The transport's own lines repeat the commands, and the
            // replies follow from them; polls would make their number vary.
            if (e.level == Tracer::Debug
                && (line.startsWith(QLatin1String("VISA >> ")) || line.startsWith(QLatin1String("VISA << "))))
                continue;
            m_out << QStringLiteral("  log %1 %2").arg(levelName(e.level), line);
        }
    }

    // The last line is ended as well, so the text is one of complete lines.
    QString text() const { return m_out.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

    // Atomic because a sensor's message observer can set it while the measuring call is polling
    // it.
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    CPrecisionTimer timer;

private:
    // StopOff ignores what is sent, StopArmed waits for a start, and StopAfterStart raises the
    // stop at the next poll.
    enum StopAtPoll { StopOff, StopArmed, StopAfterStart };

    // Under the sensor's lock: only the flags are touched.
    void scpiMessageSeen(const std::string& message)
    {
        // The first test accepts INIT at the very beginning of the message only. As the branches
        // exclude each other, the start message itself does not count as the poll even if it holds
        // a question mark. After it, the first message with a question mark anywhere raises the
        // stop, whichever query it is.
        if (message.rfind("INIT", 0) == 0 && m_stopAtPoll == StopArmed)
            m_stopAtPoll = StopAfterStart;
        else if (m_stopAtPoll == StopAfterStart && message.find('?') != std::string::npos)
            stop = true;
    }

    // The shipped table with the simulated sensor's row marked new
    // generation, built from its text as the program does at a start with
    // "--update-db --db-file=<file>".
    void useNewGenerationRowZero()
    {
        // Found relative to the test data directory, so the table is the one of the source tree.
        // If it cannot be read the text stays empty, no row matches, and the note in takeCase()
        // shows what the device made of it.
        QFile shipped(QString::fromUtf8(kvntest::testDataDir())
                      + QStringLiteral("/../../../records/data/_sensordb.txt"));
        QString text;
        if (shipped.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(shipped.readAll());
        // With the multiline option the anchor matches at the start of any line, so the row need
        // not be the first one of the file. The group holds the single digit 0, and a row already
        // marked 1 does not match and is left alone.
        static const QRegularExpression rowZero(QStringLiteral("^WMX-Z00,\\s*(0)"),
                                                QRegularExpression::MultilineOption);
        const QRegularExpressionMatch newGen = rowZero.match(text);
        // Replaces one character at the position of the group: a row starting "WMX-Z00, 0" becomes
        // "WMX-Z00, 1". The rest of the table keeps its bytes and positions.
        if (newGen.hasMatch())
            text.replace(newGen.capturedStart(1), 1, QLatin1Char('1'));
        const QString path = m_dir.filePath(QStringLiteral("newgen_sensordb.txt"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
        f.close();
        // The arguments name the file written above, so they are set after it is closed. All this
        // happens before the device is created in the constructor, which would otherwise start
        // from the unaltered table.
        sensortest::setArguments(
            {QStringLiteral("--no-portcheck"), QStringLiteral("--update-db"), QStringLiteral("--db-file=") + path});
        CSensorPropDb::resetForTesting();
        CSensorPropDb::setProgramDir(m_dir.path());
        CSensorPropDb::setCurrentDir(m_dir.path());
    }

    void legacyCallMade(const QString& call)
    {
        // The counterpart of scpiMessageSeen(), working on the texts of adapter calls. The opening
        // bracket in the pattern keeps other functions whose names merely begin the same way from
        // matching.
        const bool start = call.startsWith(QLatin1String("vkwmxz_chan_initiate("));
        if (start && m_stopAtPoll == StopArmed)
            m_stopAtPoll = StopAfterStart;
        else if (m_stopAtPoll == StopAfterStart && call.startsWith(QLatin1String("vkwmxz_chan_isMeasurementComplete(")))
            stop = true;
        if (start && m_shortCount > 0) {
            // The driver's lock may be held by whoever called: the result
            // goes from a thread of its own, as a sensor's would.
            // A reading that comes first does not end a wait for arrays.
            const int32_t handle = m_handle;
            // Copied like the handle and the flag, because the thread is detached and may run
            // after the members have changed or this object is gone. The thread must not touch
            // this.
            const int32_t count = m_shortCount;
            const bool reading = m_shortWithReading;
            std::thread([handle, count, reading] {
                if (reading)
                    WmxSimPushItem(handle, WMX_DATA_FLOATRESULT, 0, 0, nullptr, 1, 2, 3);
                // Pushed after the optional reading, so a wait for arrays first sees a value that
                // must not end it, then the short arrays that do.
                WmxSimPushItem(handle, WMX_DATA_AUXFLOATARRAY, 0, 0, nullptr, count, 0, 0);
            }).detach();
        }
    }

    static QString levelName(int level)
    {
        // A level without a letter is written as its number, so it still shows in the record.
        switch (level) {
        case Tracer::Info: return QStringLiteral("I");
        case Tracer::Warning: return QStringLiteral("W");
        case Tracer::Error: return QStringLiteral("E");
        case Tracer::Error2: return QStringLiteral("E2");
        case Tracer::Debug: return QStringLiteral("D");
        default: return QString::number(level);
        }
    }

    QStringList takeCommands()
    {
        QStringList out;
        if (m_backend == Backend::Scpi) {
            // Writes return before the sensor has read them; two rounds of
            // the server after the call have read all that was sent.
            m_server.waitUntilPresenceServed();
            m_server.waitUntilPresenceServed();
            // The sensors are read one after the other, not in the order of time between them. A
            // command that reached a sensor other than the chosen one is prefixed with that
            // sensor's model in brackets, so a misdirected command shows up in the record.
            for (size_t i = 0; i < m_sensors.size(); ++i) {
                for (const std::string& c : m_sensors[i]->receivedCommands())
                    out << (int(i) == m_active ? QString() : QStringLiteral("[%1] ").arg(QString::fromStdString(
                                                                 m_sensors[i]->identity().model)))
                               + QString::fromStdString(c);
                // Cleared for the sensors that were not chosen as well, otherwise their commands
                // would be written again at every later step.
                m_sensors[i]->clearRecord();
            }
        } else if (m_backend == Backend::Legacy && m_handle) {
            for (const std::string& c : sensortest::driverCommands(m_handle))
                out << QString::fromStdString(c);
            WmxSimClearCommands(m_handle);
        }
        return out;
    }

    Backend m_backend;
    Tracer m_tracer;
    // Holds the resource list, the altered sensor table and what the legacy driver is started
    // with, so it has to last as long as the device.
    QTemporaryDir m_dir;
    scpisim::ScpiSimServer m_server;
    std::vector<std::shared_ptr<SimulatedScpiSensor>> m_sensors;
    std::string m_resources;
    // Index into m_sensors. It decides which sensor's commands go without a prefix and which
    // sensor gets a fixed reply.
    int m_active = 0;
    int32_t m_handle = 0;
    // Atomic like stop, since the message observer moves it on while the measuring call runs.
    std::atomic<int> m_stopAtPoll{StopOff};
    int m_shortCount = 0;
    bool m_shortWithReading = false;
    // Held by pointer so that the constructor can create it after the backend and the destructor
    // can end it before the backend.
    std::unique_ptr<CensusDevice> m_device;
    QStringList m_calls; // into the vkwmxz adapter, since the last step
    QStringList m_out;
};

// ---- the scenarios -------------------------------------------------------

void contav(Census& c, const CContAvSettings& s)
{
    // The settings are part of the call line, so a changed default in the settings class changes
    // the record too.
    c.step(QStringLiteral("SetupContav(%1)").arg(describe(s)), [&] { return yes(c.dev().SetupContav(s)); });
}

void measureContav(Census& c)
{
    c.step(QStringLiteral("MeasureContav"), [&] {
        // A fresh result for each measurement, so a failed one shows what it left in an untouched
        // object and not the values of the one before.
        CContAvResult r;
        const int code = c.dev().MeasureContav(&r, &c.stop, &c.changed, &c.timer);
        return QStringLiteral("%1 %2").arg(code).arg(describe(r));
    });
}

void initAndFetchContav(Census& c)
{
    c.step(QStringLiteral("InitContav"), [&] { return yes(c.dev().InitContav()); });
    c.step(QStringLiteral("FetchContavIfReady until ready"), [&] {
        double average = 0, peak = 0, aperture = 0;
        int count = 0, code = 5;
        // Code 5 means not ready yet. After 2000 tries with pauses of at least 1 ms the loop gives
        // up, and a sensor that is never ready is recorded with code 5 instead of hanging the
        // test. How many tries were needed does not show, because step() writes repeated polls
        // once.
        for (int i = 0; i < 2000 && (code = c.dev().FetchContavIfReady(&average, &peak, &count, &aperture)) == 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return QStringLiteral("%1 average=%2 peak=%3 averageCount=%4 aperture=%5")
            .arg(code)
            .arg(num(average), num(peak))
            .arg(count)
            .arg(num(aperture));
    });
}

// Used by the OTA scenario as well, which adds its flags to these settings.
CContAvSettings contavOptions()
{
    CContAvSettings s;
    s.frequency = 2.45e9;
    s.offset = 10.5;
    s.autoAveraging = false;
    s.averageCount = 64;
    s.dutyCycleEnabled = true;
    s.dutyCycle = 25;
    s.aperture = 0.02;
    s.gammaEnabled = true;
    s.gammaMagnitude = 0.25;
    s.gammaPhase = -45;
    s.sParaEnabled = true;
    s.sParaDevice = 1;
    s.smoothing = true;
    // Split at the semicolons this is one command with a trailing blank, a part of blanks and an
    // empty part. The record shows which of them reach the sensor.
    s.extraCommands = QStringLiteral("SENS:AVER:TCON REP ; ;");
    return s;
}

void contavDefaults(Census& c)
{
    c.open();
    contav(c, CContAvSettings());
    // Measured twice after one set-up, so the record shows what a repeated measurement sends anew.
    // The split path of starting and fetching follows on the same set-up.
    measureContav(c);
    measureContav(c);
    initAndFetchContav(c);
}

void contavOptionsCase(Census& c)
{
    c.open();
    contav(c, contavOptions());
    measureContav(c);
    initAndFetchContav(c);
    CContAvSettings s = contavOptions();
    // A header the sensor does not know, with runs of blanks in it. The record keeps the answer of
    // the set-up and the text as it was sent. No measurement follows.
    s.extraCommands = QStringLiteral("BOGUS:HEADER  1   2");
    contav(c, s);
}

void contavLimits(Census& c)
{
    // The limits come from the connected device, so the same code finds the edges of whatever
    // sensor the backend offers. The lowest and the highest values are set up and measured; the
    // ones beyond are set up only.
    c.open();
    double minFreq = 0, maxFreq = 0, minPower = 0, maxPower = 0;
    c.step(QStringLiteral("limits"), [&] {
        c.dev().getFrequencyRange(&minFreq, &maxFreq);
        c.dev().getPowerRange(&minPower, &maxPower);
        const double minAperture = c.dev().getMinAperture();
        const double maxAperture = c.dev().getMaxAperture();
        const int maxExponent = c.dev().getMaxAverageExponent();
        return QStringLiteral("frequency %1..%2 power %3..%4 aperture %5..%6 maxAverageExponent=%7")
            .arg(num(minFreq), num(maxFreq), num(minPower), num(maxPower), num(minAperture), num(maxAperture))
            .arg(maxExponent);
    });
    // Held within 0 to 31 because shifting a 32-bit 1 by 32 or more, or by a negative number, is
    // undefined. An exponent of 16 gives the 65536 used as the highest count below.
    const int exponent = std::max(0, std::min(c.dev().getMaxAverageExponent(), 31));
    CContAvSettings low;
    low.frequency = minFreq;
    low.offset = -200;
    low.aperture = c.dev().getMinAperture();
    low.autoAveraging = false;
    low.averageCount = 1;
    low.dutyCycleEnabled = true;
    low.dutyCycle = 0.001;
    low.gammaEnabled = true;
    low.gammaMagnitude = 0;
    low.gammaPhase = -360;
    contav(c, low);
    measureContav(c);
    // Starts from low, so fixed averaging, the duty cycle and the gamma correction stay switched
    // on at the upper limits.
    CContAvSettings high = low;
    high.frequency = maxFreq;
    high.offset = 200;
    high.aperture = c.dev().getMaxAperture();
    high.averageCount = quint32(1) << exponent;
    high.dutyCycle = 99.999;
    high.gammaMagnitude = 1;
    high.gammaPhase = 360;
    contav(c, high);
    measureContav(c);
    // Each of the three cases goes back to accepted limits and changes a single field, so its
    // outcome can be put down to that field. With an exponent of 16 the count tried is 65537.
    CContAvSettings beyond = high;
    beyond.frequency = maxFreq * 1.001;
    contav(c, beyond);
    beyond = high;
    beyond.averageCount = (quint32(1) << exponent) + 1;
    contav(c, beyond);
    beyond = low;
    beyond.aperture = c.dev().getMinAperture() / 2;
    contav(c, beyond);
}

void contavStop(Census& c)
{
    c.open();
    contav(c, CContAvSettings());
    c.stopped([&] { measureContav(c); });
}

void contavWaitStop(Census& c)
{
    c.open();
    contav(c, CContAvSettings());
    c.stoppedWhileWaiting([&] { measureContav(c); });
}

// A sensor answers one reading with two.
void contavShort(Census& c)
{
    c.open();
    contav(c, CContAvSettings());
    c.deliveredShort("FETCH?", "1.5e-6;2.5e-6", 0, [&] { measureContav(c); });
    // The reply was good for one query and has been cleared, so it is set again for the split
    // path, which reads its result through another function than the measurement above.
    c.deliveredShort("FETCH?", "1.5e-6;2.5e-6", 0, [&] { initAndFetchContav(c); });
}

// Shared by the options and the short-delivery scenario. The latter counts on the four slots set
// here.
CTimeslotSettings timeslotOptions()
{
    CTimeslotSettings s;
    s.frequency = 1.8e9;
    s.offset = -3.5;
    s.triggerLevel = -15;
    s.triggerHysteresis = 0.5;
    s.triggerHoldoff = 1e-3;
    s.triggerDropout = 2e-4;
    s.triggerSlope = 0;
    s.triggerSource = 1;
    s.averageCount = 16;
    s.slotCount = 4;
    s.slotWidth = 1e-3;
    s.excludeStart = 1e-5;
    s.excludeStop = 2e-5;
    s.triggerDelay = 1e-4;
    s.gammaEnabled = true;
    s.gammaMagnitude = 0.1;
    s.gammaPhase = 30;
    s.sParaEnabled = true;
    s.sParaDevice = 1;
    return s;
}

void timeslot(Census& c, const CTimeslotSettings& s)
{
    c.step(QStringLiteral("SetupTimeslot(%1)").arg(describe(s)), [&] { return yes(c.dev().SetupTimeslot(s)); });
}

void measureTimeslot(Census& c)
{
    c.step(QStringLiteral("MeasureTimeslot"), [&] {
        CTimeslotResult r;
        const int code = c.dev().MeasureTimeslot(&r, &c.timer, &c.stop);
        return QStringLiteral("%1 %2").arg(code).arg(describe(r));
    });
}

void timeslotDefaults(Census& c)
{
    c.open();
    timeslot(c, CTimeslotSettings());
    measureTimeslot(c);
}

void timeslotOptionsCase(Census& c)
{
    c.open();
    timeslot(c, timeslotOptions());
    measureTimeslot(c);
    // These sources are set up without a measurement, so the record shows how the trigger source
    // is sent and whether it is accepted. The slope is the opposite of the first set-up's, which
    // covers both values.
    for (int source : {4, 5, 6}) {
        CTimeslotSettings s = timeslotOptions();
        s.triggerSource = source;
        s.triggerSlope = 1;
        timeslot(c, s);
    }
}

void timeslotLimits(Census& c)
{
    c.open();
    c.step(QStringLiteral("limits"), [&] {
        double value = 0, min = 0, max = 0;
        const bool ok = c.dev().getTriggerLimit(&value, &min, &max);
        const double minWidth = c.dev().getMinTimeslotWidth();
        const double maxExclude = c.dev().getMaxExcludeTime();
        // The trigger level stands before its range, so the line reads value, then lowest and
        // highest.
        return QStringLiteral("trigger %1 %2 %3..%4 minTimeslotWidth=%5 maxExcludeTime=%6")
            .arg(yes(ok), num(value), num(min), num(max), num(minWidth), num(maxExclude));
    });
    CTimeslotSettings low;
    low.frequency = c.dev().getMinFreq();
    low.offset = -200;
    low.slotCount = 1;
    low.slotWidth = c.dev().getMinTimeslotWidth();
    low.triggerLevel = c.dev().getMinTriggerLevel();
    // A count of 0 lies below one average; the record keeps what the set-up makes of it, and the
    // measurement after it.
    low.averageCount = 0;
    timeslot(c, low);
    measureTimeslot(c);
    // Starts from the defaults, not from low. This set-up is not measured; it serves as the base
    // for the two cases one step beyond, with 17 slots and 65537 averages.
    CTimeslotSettings high;
    high.frequency = c.dev().getMaxFreq();
    high.offset = 200;
    high.slotCount = 16;
    high.slotWidth = 0.1;
    high.excludeStart = 0.05;
    high.excludeStop = c.dev().getMaxExcludeTime();
    high.triggerLevel = c.dev().getMaxTriggerLevel();
    high.averageCount = 65536;
    high.triggerHoldoff = 1;
    high.triggerDropout = 1;
    high.triggerDelay = 1;
    timeslot(c, high);
    CTimeslotSettings beyond = high;
    beyond.slotCount = 17;
    timeslot(c, beyond);
    beyond = high;
    beyond.averageCount = 65537;
    timeslot(c, beyond);
    // Goes back to low, so that half the smallest width is the one value outside the limits and is
    // not mixed with the largest exclude times.
    beyond = low;
    beyond.slotWidth = c.dev().getMinTimeslotWidth() / 2;
    timeslot(c, beyond);
}

void timeslotStop(Census& c)
{
    c.open();
    timeslot(c, CTimeslotSettings());
    c.stopped([&] { measureTimeslot(c); });
}

void timeslotWaitStop(Census& c)
{
    c.open();
    timeslot(c, CTimeslotSettings());
    c.stoppedWhileWaiting([&] { measureTimeslot(c); });
}

// Four slots set up, two delivered (six values: two with their auxiliary ones).
void timeslotShort(Census& c)
{
    c.open();
    timeslot(c, timeslotOptions());
    // The SCPI reply has six values and the driver's result a count of two, because the driver
    // delivers its auxiliary values in arrays of their own.
    c.deliveredShort("FETCH?", "1e-6,2e-6,3e-6,4e-6,5e-6,6e-6", 2, [&] { measureTimeslot(c); });
}

void statistics(Census& c, const CStatisticsSettings& s)
{
    c.step(QStringLiteral("SetupStatistics(%1)").arg(describe(s)), [&] { return yes(c.dev().SetupStatistics(s)); });
}

void measureStatistics(Census& c)
{
    c.step(QStringLiteral("MeasureStatistics"), [&] {
        // This call answers a bool where the other modes answer a code, so the reason for a "no"
        // has to be read from the log lines of the step.
        CStatisticsResult r;
        const bool ok = c.dev().MeasureStatistics(&r, &c.timer, &c.stop);
        return QStringLiteral("%1 %2").arg(yes(ok), describe(r));
    });
}

// The function is the one setting that varies, so the records of the three set-ups can be compared
// line by line.
CStatisticsSettings statisticsOptions(int function)
{
    CStatisticsSettings s;
    s.frequency = 3.5e9;
    s.offset = 6;
    s.sampleCount = 200000;
    s.referenceLevel = -40;
    s.range = 30;
    s.function = function;
    s.gammaEnabled = true;
    s.gammaMagnitude = 0.2;
    s.gammaPhase = 10;
    s.sParaEnabled = true;
    s.sParaDevice = 1;
    return s;
}

void statisticsDefaults(Census& c)
{
    c.open();
    statistics(c, CStatisticsSettings());
    measureStatistics(c);
}

void statisticsOptionsCase(Census& c)
{
    c.open();
    // Set up again before each measurement, since the function is part of the set-up.
    for (int function : {1, 2, 3}) {
        statistics(c, statisticsOptions(function));
        measureStatistics(c);
    }
}

void statisticsLimits(Census& c)
{
    c.open();
    c.step(QStringLiteral("limits"), [&] {
        double value = 0, min = 0, max = 0;
        const bool ok = c.dev().getStatRefLimit(&value, &min, &max);
        return QStringLiteral("reference %1 %2 %3..%4").arg(yes(ok), num(value), num(min), num(max));
    });
    CStatisticsSettings s;
    s.sampleCount = 1;
    s.referenceLevel = -50;
    s.range = 0.01;
    statistics(c, s);
    measureStatistics(c);
    // The largest count is set up together with the largest reference and range but not measured.
    // One sample more follows with everything else unchanged.
    s.sampleCount = 768000000;
    s.referenceLevel = 20;
    s.range = 100;
    statistics(c, s);
    s.sampleCount = 768000001;
    statistics(c, s);
    // The last two cases start from the defaults, so a single value is out of place in each: a
    // reference just below the -50 used above, then a range of 0.
    s = CStatisticsSettings();
    s.referenceLevel = -50.5;
    statistics(c, s);
    s = CStatisticsSettings();
    s.range = 0;
    statistics(c, s);
}

void statisticsStop(Census& c)
{
    c.open();
    statistics(c, CStatisticsSettings());
    c.stopped([&] { measureStatistics(c); });
}

void statisticsWaitStop(Census& c)
{
    c.open();
    statistics(c, CStatisticsSettings());
    c.stoppedWhileWaiting([&] { measureStatistics(c); });
}

void statisticsShort(Census& c)
{
    c.open();
    statistics(c, CStatisticsSettings());
    // With the reading switched on, the driver first delivers a single value and then arrays of
    // two. A wait that took the reading for the end would return before the arrays.
    c.deliveredShort("FETCH?", "0.5;0.25", 2, [&] { measureStatistics(c); }, true);
}

// Sets 100 points, which traceShort() relies on when it delivers fewer. The other settings are
// those of the class.
CTraceSettings traceDefaults()
{
    CTraceSettings s;
    s.points = 100;
    return s;
}

void trace(Census& c, const CTraceSettings& s)
{
    // The record says SetupTrace and MeasureTrace, while the calls go through the functions that
    // also take frequency-selective settings, here with none. sqmCase() uses the same functions
    // with such settings.
    c.step(QStringLiteral("SetupTrace(%1)").arg(describe(s)), [&] { return yes(c.dev().SetupSqmTrace(s, nullptr)); });
}

void measureTrace(Census& c)
{
    c.step(QStringLiteral("MeasureTrace"), [&] {
        // On the heap because the result carries several arrays of maxPoints values, a lot for a
        // stack frame.
        auto r = std::make_unique<CTraceResult>();
        const int code = c.dev().MeasureSqmTrace(*r, &c.stop, &c.changed, c.timer, nullptr);
        return QStringLiteral("%1 %2").arg(code).arg(describe(*r));
    });
}

void traceDefaultsCase(Census& c)
{
    c.open();
    trace(c, traceDefaults());
    measureTrace(c);
    // Aborts after the trace has ended, as opposed to traceStop() and traceWaitStop(), where the
    // measurement was stopped.
    c.step(QStringLiteral("AbortTrace"), [&] { return QString::number(c.dev().AbortTrace()); });
}

void traceOptionsCase(Census& c)
{
    c.open();
    CTraceSettings s = traceDefaults();
    s.frequency = 5.8e9;
    s.offset = 2.5;
    s.traceTime = 2e-3;
    s.triggerLevel = -25;
    s.triggerHysteresis = 1;
    s.traceOffset = -1e-4;
    s.triggerDelay = 1e-5;
    s.triggerHoldoff = 1e-4;
    s.triggerDropout = 1e-5;
    s.triggerSlope = 0;
    s.triggerSource = 1;
    s.triggerMasterPort = 1;
    s.triggerMode = 1;
    s.averageCount = 8;
    s.points = 500;
    s.gammaEnabled = true;
    s.gammaMagnitude = 0.3;
    s.gammaPhase = 20;
    s.sParaEnabled = true;
    s.sParaDevice = 1;
    s.pulseAnalysis = true;
    s.pulseAlgorithm = 1;
    s.equivalentSampling = true;
    s.lowReference = 20;
    s.highReference = 80;
    s.durationReference = 40;
    s.referencesInVoltage = true;
    // Two blanks inside the command and two empty parts at its end, to be compared with the
    // commands that reach the sensor.
    s.extraCommands = QStringLiteral("TRIG:HOLD  0.25;;");
    trace(c, s);
    measureTrace(c);
    for (int mode : {3, 4}) {
        s.triggerMode = mode;
        // For these pairs scpiTriggerSource() gives INT2 in mode 3 with source 4 and IMM in mode
        // 4, where source 2 has no influence. The first set-up, mode 1 with source 1, gives EXT.
        s.triggerSource = mode == 4 ? 2 : 4;
        s.pulseAnalysis = false;
        trace(c, s);
        measureTrace(c);
    }
}

void traceLimits(Census& c)
{
    c.open();
    c.step(QStringLiteral("limits"), [&] {
        const double minTime = c.dev().getMinTraceTime();
        const double maxTime = c.dev().getMaxTraceTime();
        // The smallest offset depends on the number of points and the trace time, so it is asked
        // for with the values it is used with: 8192 points and the longest time here, and the same
        // again for the set-up below.
        const double minOffset = c.dev().getMinTraceOffset(8192, maxTime);
        const auto bandwidth = c.dev().getVideoBandwidth();
        return QStringLiteral("traceTime %1..%2 minOffset(8192, max)=%3 videoBandwidth=%4")
            .arg(num(minTime), num(maxTime), num(minOffset))
            .arg(bandwidth);
    });
    CTraceSettings s = traceDefaults();
    s.points = 1;
    s.traceTime = c.dev().getMinTraceTime();
    s.averageCount = 0;
    trace(c, s);
    measureTrace(c);
    // Builds on the settings just measured and is set up without a measurement. The three cases
    // after it each start from the defaults, with one value beyond its limit.
    s.points = 8192;
    s.traceTime = c.dev().getMaxTraceTime();
    s.averageCount = 65536;
    s.traceOffset = c.dev().getMinTraceOffset(8192, s.traceTime);
    trace(c, s);
    s = traceDefaults();
    s.points = 8193;
    trace(c, s);
    s = traceDefaults();
    s.averageCount = 65537;
    trace(c, s);
    s = traceDefaults();
    s.traceTime = c.dev().getMaxTraceTime() * 2;
    trace(c, s);
}

void traceStop(Census& c)
{
    c.open();
    trace(c, traceDefaults());
    c.stopped([&] { measureTrace(c); });
    // The abort follows a stopped trace, so its commands and the mode afterwards can differ from
    // those after a finished one.
    c.step(QStringLiteral("AbortTrace"), [&] { return QString::number(c.dev().AbortTrace()); });
}

void traceWaitStop(Census& c)
{
    c.open();
    trace(c, traceDefaults());
    c.stoppedWhileWaiting([&] { measureTrace(c); });
    c.step(QStringLiteral("AbortTrace"), [&] { return QString::number(c.dev().AbortTrace()); });
}

// A hundred points set up, two delivered.
void traceShort(Census& c)
{
    c.open();
    trace(c, traceDefaults());
    // The reply is an IEEE 488.2 block of definite length: after the # comes 1 for one length
    // digit, then the length 5, then five bytes. It passes through a C string, so it must not
    // contain a zero byte.
    c.deliveredShort("SENS:TRAC:DATA?", "#15\x01\x02\x03\x04\x05", 2, [&] { measureTrace(c); });
}

// A mode switch: each mode's set-up after another's, and back.
void modeSwitch(Census& c)
{
    c.open();
    // Nothing is measured, so the commands are those of the set-ups alone. Each change of mode
    // appears once, and the last two calls use equal settings, which shows what a repeated set-up
    // sends again.
    contav(c, CContAvSettings());
    timeslot(c, CTimeslotSettings());
    statistics(c, CStatisticsSettings());
    trace(c, traceDefaults());
    contav(c, CContAvSettings());
    CContAvSettings s;
    s.frequency = 2e9;
    contav(c, s);
    contav(c, s);
}

void setupOta(Census& c, const CContAvSettings& s)
{
    // The OTA mode takes the settings of the continuous average, so contavOptions() can be used
    // for it too.
    c.step(QStringLiteral("SetupOTASingle(%1)").arg(describe(s)), [&] { return yes(c.dev().SetupOTASingle(s)); });
}

void measureOta(Census& c)
{
    c.step(QStringLiteral("MeasureOTASingle"), [&] {
        COTASingleResult r;
        const int code = c.dev().MeasureOTASingle(&r, &c.stop, &c.changed, &c.timer);
        return QStringLiteral("%1 %2").arg(code).arg(describe(r));
    });
}

void initAndFetchOta(Census& c)
{
    c.step(QStringLiteral("InitOTASingle"), [&] { return yes(c.dev().InitOTASingle()); });
    c.step(QStringLiteral("FetchOTASingleIfReady until ready"), [&] {
        double p1 = 0, p2 = 0, p3 = 0, aperture = 0;
        int count = 0, code = 5;
        // Waits in the same way as initAndFetchContav(): code 5 repeats, and at most 2000 tries
        // are made.
        for (int i = 0; i < 2000 && (code = c.dev().FetchOTASingleIfReady(&p1, &p2, &p3, &count, &aperture)) == 5;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return QStringLiteral("%1 power1=%2 power2=%3 power3=%4 averageCount=%5 aperture=%6")
            .arg(code)
            .arg(num(p1), num(p2), num(p3))
            .arg(count)
            .arg(num(aperture));
    });
}

void otaWaitStop(Census& c)
{
    // The model counts on SCPI only. On the other backends choose() ignores it, and the driver's
    // one sensor or the simulation is used.
    c.open("WMX-Z58");
    setupOta(c, CContAvSettings());
    c.stoppedWhileWaiting([&] { measureOta(c); });
}

// Three antennas set up, two powers delivered.
void otaShort(Census& c)
{
    c.open("WMX-Z58");
    setupOta(c, CContAvSettings());
    // The count for the driver is 0 because this scenario runs on SCPI alone.
    c.deliveredShort("FETCH:ALL?", "1e-6,2e-6", 0, [&] { measureOta(c); });
    c.deliveredShort("FETCH:ALL?", "1e-6,2e-6", 0, [&] { initAndFetchOta(c); });
}

void otaDefaults(Census& c)
{
    c.open("WMX-Z58");
    CContAvSettings s;
    setupOta(c, s);
    // Kept as a callable of its own so that it can also be handed to stopped() at the end.
    auto measure = [&c] { measureOta(c); };
    measure();
    initAndFetchOta(c);
    s = contavOptions();
    s.otaFlags = 0x0125;
    c.step(QStringLiteral("SetupOTASingle(%1)").arg(describe(s)), [&] { return yes(c.dev().SetupOTASingle(s)); });
    measure();
    CTraceSettings t = traceDefaults();
    t.ota = true;
    // The trace's own OTA settings are separate fields, not the flags of the averaging mode above.
    t.otaChannels = 5;
    trace(c, t);
    measureTrace(c);
    c.stopped(measure);
}

// What the S-parameter queries answer; `enabledBefore` shows whether a
// failed query leaves the caller's flag alone.
QString sParaState(Census& c, bool enabledBefore)
{
    // Starting from the caller's value and from an index of -1 makes an output that was not
    // written recognisable. sessionCase() passes false and rangesCase() true, so an untouched flag
    // can be told from either answer.
    bool enabled = enabledBefore;
    int index = -1;
    const bool ok = c.dev().isSParaEnabled(&enabled, &index);
    return QStringLiteral("%1 enabled=%2 index=%3 devices=%4")
        .arg(yes(ok), yes(enabled))
        .arg(index)
        .arg(c.dev().getSParaDevices().join(QLatin1Char('|')));
}

void sessionCase(Census& c)
{
    c.open();
    c.step(QStringLiteral("device_read_info"), [&] {
        QString text;
        const bool ok = c.dev().device_read_info(&text);
        return QStringLiteral("%1 %2").arg(yes(ok), quoted(text));
    });
    c.step(QStringLiteral("device_read_info(\"Serial\")"), [&] {
        QString value;
        const bool ok = c.dev().device_read_info(QStringLiteral("Serial"), &value);
        return QStringLiteral("%1 %2").arg(yes(ok), quoted(value));
    });
    c.step(QStringLiteral("device_firmwarecheck"), [&] { return yes(c.dev().device_firmwarecheck()); });
    c.step(QStringLiteral("limits"), [&] {
        const SensorLimits l = c.dev().limits();
        return QStringLiteral("frequency %1..%2 power %3..%4")
            .arg(num(l.minFreq), num(l.maxFreq), num(l.minPower), num(l.maxPower));
    });
    c.step(QStringLiteral("isSParaEnabled, getSParaDevices"), [&] { return sParaState(c, false); });
    // Sends a value through the generic command path; the next step reads the same setting back,
    // so the two records belong together.
    c.step(QStringLiteral("device_send_command(\"SENS:FREQ\", \"2e9\")"),
           [&] { return yes(c.dev().device_send_command(QStringLiteral("SENS:FREQ"), QStringLiteral("2e9"))); });
    c.step(QStringLiteral("device_read(\"SENS:FREQ?\", \"\")"), [&] {
        QVariant value;
        int kind = -1;
        const bool ok = c.dev().device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind);
        return QStringLiteral("%1 value=%2 kind=%3").arg(yes(ok), quoted(value.toString())).arg(kind);
    });
    c.step(QStringLiteral("device_meas"), [&] {
        double v = 0, a1 = 0, a2 = 0;
        const bool ok = c.dev().device_meas(&v, &a1, &a2);
        return QStringLiteral("%1 %2 %3 %4").arg(yes(ok), num(v), num(a1), num(a2));
    });
    c.step(QStringLiteral("setStatusLed(3, true)"), [&] { return yes(c.dev().setStatusLed(3, true)); });
    c.step(QStringLiteral("device_selftest"), [&] {
        QString report;
        const bool ok = c.dev().device_selftest(&report);
        return QStringLiteral("%1 %2").arg(yes(ok), quoted(report));
    });
    // The steps before it run on an open session. After the reset the session is closed, checked
    // and opened again.
    c.step(QStringLiteral("device_reset"), [&] { return yes(c.dev().device_reset()); });
    c.step(QStringLiteral("device_disconnect"), [&] { return yes(c.dev().device_disconnect()); });
    c.step(QStringLiteral("isConnected"), [&] { return yes(c.dev().isConnected()); });
    c.connect();
    // Connects while the session is still open, so the record shows the answer and whether a
    // second session is started. The disconnect after it closes what is then open.
    c.step(QStringLiteral("device_connect again"), [&] {
        bool inUse = true;
        const bool ok = c.dev().device_connect(&inUse);
        return QStringLiteral("%1 inUse=%2").arg(yes(ok), yes(inUse));
    });
    c.step(QStringLiteral("device_disconnect"), [&] { return yes(c.dev().device_disconnect()); });
}

// The generic reads and command traffic, before the sensor is connected
// and after, with and without the auxiliary values, and with no output.
void readsCase(Census& c)
{
    // Takes the read as a pointer to a member function, so device_meas() and device_fetch() go
    // through one body and their records compare line by line. Outputs start at -1: a value still
    // at -1 was not written. Without aux the two auxiliary pointers are null and their -1 stays.
    auto single = [&](const char* name, bool (CDeviceVisa::*read)(double*, double*, double*), bool aux) {
        c.step(QStringLiteral("%1%2").arg(QLatin1String(name), aux ? QStringLiteral(" with aux") : QString()), [&] {
            double v = -1, a1 = -1, a2 = -1;
            const bool ok = (c.dev().*read)(&v, aux ? &a1 : nullptr, aux ? &a2 : nullptr);
            return QStringLiteral("%1 %2 %3 %4").arg(yes(ok), num(v), num(a1), num(a2));
        });
    };
    using Buffered = bool (CDeviceVisa::*)(QList<double>*, QList<double>*, QList<double>*);
    // The same for the list reads. A list that is neither cleared nor filled shows as "[1] {-1}",
    // an emptied one as "[0] {}".
    auto buffered = [&](const char* name, Buffered read, bool aux) {
        c.step(QStringLiteral("%1%2").arg(QLatin1String(name), aux ? QStringLiteral(" with aux") : QString()), [&] {
            QList<double> v{-1}, a1{-1}, a2{-1};
            const bool ok = (c.dev().*read)(&v, aux ? &a1 : nullptr, aux ? &a2 : nullptr);
            return QStringLiteral("%1 %2 %3 %4").arg(yes(ok), listHead(v), listHead(a1), listHead(a2));
        });
    };
    // Run once before connecting and once after, so the two halves of the record show the same
    // calls with and without a session. Within each half the reads come first without and then
    // with the auxiliary values.
    auto all = [&](bool withAux) {
        for (bool aux : {false, true}) {
            if (aux && !withAux)
                continue;
            single("device_meas", &CDeviceVisa::device_meas, aux);
            single("device_fetch", &CDeviceVisa::device_fetch, aux);
            buffered("device_buf_fetch", &CDeviceVisa::device_buf_fetch, aux);
            buffered("device_buf_read", &CDeviceVisa::device_buf_read, aux);
        }
        c.step(QStringLiteral("device_send_command(\"SENS:AVER:COUN\", \"4\")"),
               [&] { return yes(c.dev().device_send_command(QStringLiteral("SENS:AVER:COUN"), QStringLiteral("4"))); });
        c.step(QStringLiteral("device_read(\"SENS:AVER:COUN?\", \"\")"), [&] {
            // The preset 7 and the kind -1 show whether a failed read touches its outputs.
            QVariant value = 7;
            int kind = -1;
            const bool ok = c.dev().device_read(QStringLiteral("SENS:AVER:COUN?"), QString(), &value, &kind);
            return QStringLiteral("%1 value=%2 kind=%3").arg(yes(ok), quoted(value.toString())).arg(kind);
        });
        c.step(QStringLiteral("device_read_dblbin(\"*IDN?\")"), [&] {
            // Preset to one byte, so an untouched array reads "1 bytes" and a cleared one "0
            // bytes". The content is not written, just its size.
            QByteArray data("x");
            const bool ok = c.dev().device_read_dblbin(QStringLiteral("*IDN?"), &data);
            return QStringLiteral("%1 %2 bytes").arg(yes(ok)).arg(data.size());
        });
        c.step(QStringLiteral("isMeasurementComplete"), [&] { return yes(c.dev().isMeasurementComplete()); });
    };
    c.choose();
    c.note(QStringLiteral("not connected"));
    all(true);
    c.connect();
    all(true);
    c.step(QStringLiteral("device_meas, device_buf_read without output"), [&] {
        // One statement each: compilers order a call's arguments as they like.
        const bool meas = c.dev().device_meas(nullptr, nullptr, nullptr);
        const bool bufRead = c.dev().device_buf_read(nullptr, nullptr, nullptr);
        return QStringLiteral("%1 %2").arg(yes(meas), yes(bufRead));
    });
    // Both outputs are null, so the answer and the commands are all there is to record.
    c.step(QStringLiteral("device_read without output"), [&] {
        return yes(c.dev().device_read(QStringLiteral("SENS:AVER:COUN?"), QString(), nullptr, nullptr));
    });
    c.step(QStringLiteral("device_disconnect"), [&] { return yes(c.dev().device_disconnect()); });
}

// The sensor's limits, ranges and S-parameter devices, before the sensor
// is connected and after, and with no output.
void rangesCase(Census& c)
{
    auto all = [&] {
        c.step(QStringLiteral("getTriggerLimit, getStatRefLimit"), [&] {
            // Preset to -1 to tell unwritten outputs apart. The first call fills value, lowest,
            // highest into 0 to 2, the second into 3 to 5; the text puts the value between its
            // limits, which is why the indices run 1, 0, 2.
            double v[6] = {-1, -1, -1, -1, -1, -1};
            const bool trigger = c.dev().getTriggerLimit(&v[0], &v[1], &v[2]);
            const bool ref = c.dev().getStatRefLimit(&v[3], &v[4], &v[5]);
            return QStringLiteral("%1 %2..%3..%4 %5 %6..%7..%8")
                .arg(yes(trigger), num(v[1]), num(v[0]), num(v[2]))
                .arg(yes(ref), num(v[4]), num(v[3]), num(v[5]));
        });
        c.step(QStringLiteral("getPowerRange, getFrequencyRange"), [&] {
            double v[4] = {-1, -1, -1, -1};
            c.dev().getPowerRange(&v[0], &v[1]);
            c.dev().getFrequencyRange(&v[2], &v[3]);
            return QStringLiteral("power %1..%2 frequency %3..%4").arg(num(v[0]), num(v[1]), num(v[2]), num(v[3]));
        });
        c.step(QStringLiteral("isSParaEnabled, getSParaDevices"), [&] { return sParaState(c, true); });
        c.step(QStringLiteral("isSParaChangeable(2)"), [&] {
            bool changeable = true;
            const bool ok = c.dev().isSParaChangeable(&changeable, 2);
            return QStringLiteral("%1 changeable=%2").arg(yes(ok), yes(changeable));
        });
        // A different output is null in the first two calls, the value in one and the lower limit
        // in the other. The outputs that are given share one variable, as only the answers are
        // recorded.
        c.step(QStringLiteral("without output"), [&] {
            double v = -1;
            const bool trigger = c.dev().getTriggerLimit(nullptr, &v, &v);
            const bool statRef = c.dev().getStatRefLimit(&v, nullptr, &v);
            const bool enabled = c.dev().isSParaEnabled(nullptr, nullptr);
            const bool changeable = c.dev().isSParaChangeable(nullptr, 2);
            return QStringLiteral("%1 %2 %3 %4").arg(yes(trigger), yes(statRef), yes(enabled), yes(changeable));
        });
    };
    c.choose();
    c.note(QStringLiteral("not connected"));
    all();
    c.connect();
    all();
    // updateLimits() returns nothing, so the limits are read after it to give the step a result.
    c.step(QStringLiteral("updateLimits"), [&] {
        c.dev().updateLimits();
        const SensorLimits l = c.dev().limits();
        return QStringLiteral("frequency %1..%2 power %3..%4")
            .arg(num(l.minFreq), num(l.maxFreq), num(l.minPower), num(l.maxPower));
    });
    c.step(QStringLiteral("device_disconnect"), [&] { return yes(c.dev().device_disconnect()); });
}

// The session operations on a sensor that is chosen but not connected,
// and after it was let go.
void sessionIdleCase(Census& c)
{
    // The same list runs on a sensor that was never connected and on one that was let go. The two
    // parts should be compared with each other: a difference shows what the earlier session left
    // behind in the device.
    auto all = [&] {
        c.step(QStringLiteral("device_reset"), [&] { return yes(c.dev().device_reset()); });
        c.step(QStringLiteral("device_initzero"), [&] { return yes(c.dev().device_initzero()); });
        c.step(QStringLiteral("device_iszerocomplete"), [&] {
            bool complete = false;
            const bool ok = c.dev().device_iszerocomplete(&complete);
            return QStringLiteral("%1 complete=%2").arg(yes(ok), yes(complete));
        });
        c.step(QStringLiteral("device_zero"), [&] { return yes(c.dev().device_zero()); });
        c.step(QStringLiteral("device_selftest"), [&] {
            // Preset to a text that shows whether a failed self-test clears the report.
            QString report = QStringLiteral("x");
            const bool ok = c.dev().device_selftest(&report);
            return QStringLiteral("%1 %2").arg(yes(ok), quoted(report));
        });
        c.step(QStringLiteral("device_firmwarecheck"), [&] { return yes(c.dev().device_firmwarecheck()); });
        c.step(QStringLiteral("setStatusLed(2, false)"), [&] { return yes(c.dev().setStatusLed(2, false)); });
        c.step(QStringLiteral("device_disconnect"), [&] { return yes(c.dev().device_disconnect()); });
    };
    c.choose();
    c.note(QStringLiteral("not connected"));
    all();
    // Opens and closes a session without measuring, so that the second run meets a device that had
    // one.
    c.connect();
    c.step(QStringLiteral("device_disconnect"), [&] { return yes(c.dev().device_disconnect()); });
    c.note(QStringLiteral("let go"));
    all();
}

void zeroCase(Census& c)
{
    c.open();
    c.step(QStringLiteral("device_initzero"), [&] { return yes(c.dev().device_initzero()); });
    c.step(QStringLiteral("device_iszerocomplete until complete"), [&] {
        bool complete = false, ok = true;
        // Ends when the zeroing is complete, when a query fails, or after 2000 tries. A zeroing
        // that does not end is recorded as complete=no with an answer of yes.
        for (int i = 0; i < 2000 && ok && !complete; ++i) {
            ok = c.dev().device_iszerocomplete(&complete);
            // Pauses only when another query will follow, so completion and failure end the loop
            // without delay.
            if (ok && !complete)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return QStringLiteral("%1 complete=%2").arg(yes(ok), yes(complete));
    });
    // The single call for the whole zeroing, after the split form of starting and asking above. It
    // is repeated below once a continuous average has been set up, where the mode line of the step
    // shows what is left of that mode.
    c.step(QStringLiteral("device_zero"), [&] { return yes(c.dev().device_zero()); });
    contav(c, CContAvSettings());
    c.step(QStringLiteral("device_zero during continuous average"), [&] { return yes(c.dev().device_zero()); });
}

// Frequency tracking being on has a second effect: sqmCase() takes it as the sign to use its
// fuller settings for ACLR and the signal check.
CSQMSettings sqmOptions()
{
    CSQMSettings s;
    s.referenceClockSource = CSQMSettings::ClockRefIo;
    s.referenceFrequency = 100e6;
    s.attenuationMode = CSQMSettings::Attenuation30dB;
    s.frequencyTracking = true;
    s.filterType = CSQMSettings::FilterLte;
    s.resolutionBandwidth = 5e6;
    s.averagingType = CSQMSettings::AveragingVideo;
    return s;
}

// Takes one device through the modes that accept frequency-selective settings, in one session.
// Each set-up therefore follows another mode's, and the order of the steps is part of the record:
// moving one changes the commands that later ones may send.
void sqmCase(Census& c, const CSQMSettings& sqm)
{
    c.open("WMX-Z90");
    c.step(QStringLiteral("applySQMSettings(%1, withFilterType)").arg(describe(sqm)),
           [&] { return yes(c.dev().applySQMSettings(sqm, true)); });
    c.step(QStringLiteral("readSQMStatus"), [&] {
        CSQMStatus status;
        const bool ok = c.dev().readSQMStatus(&status);
        return QStringLiteral("%1 %2").arg(yes(ok), describe(status));
    });
    CContAvSettings contavSettings;
    // Passes the same settings again although they were just applied, so the record shows what a
    // set-up repeats of them.
    c.step(QStringLiteral("SetupContav(%1, sqm)").arg(describe(contavSettings)),
           [&] { return yes(c.dev().SetupSqmContav(contavSettings, &sqm)); });
    c.step(QStringLiteral("MeasureContav(sqm status)"), [&] {
        CContAvResult r;
        CSQMStatus status;
        const int code = c.dev().MeasureSqmContav(&r, &c.stop, &c.changed, &c.timer, &status);
        return QStringLiteral("%1 %2 %3").arg(code).arg(describe(r), describe(status));
    });
    CSQMAclrSettings aclr;
    // sqmDefaults() comes through here with tracking as the settings class sets it, and
    // sqmOptionsCase() with tracking on. The added values include an extra command.
    if (sqm.frequencyTracking) {
        aclr.frequency = 2.14e9;
        aclr.offset = 1.5;
        aclr.bandwidth = 5e6;
        aclr.extraCommands = QStringLiteral("SENS:AVER:COUN 4");
    }
    c.step(QStringLiteral("SetupSQMAclr(%1)").arg(describe(aclr)),
           [&] { return yes(c.dev().SetupSQMAclr(&aclr, &sqm)); });
    c.step(QStringLiteral("MeasureSQMAclr"), [&] {
        CSQMAclrResult r;
        CSQMStatus status;
        const int code = c.dev().MeasureSQMAclr(&r, &c.stop, &c.changed, &c.timer, &status);
        return QStringLiteral("%1 %2 %3").arg(code).arg(describe(r), describe(status));
    });
    // The first pass asks for the spectrum alone and the second for IQ data too; the settings
    // object is new in each, so nothing carries over.
    for (bool iq : {false, true}) {
        CSQMSignalCheckSettings check;
        check.iqData = iq;
        if (sqm.frequencyTracking) {
            check.recordLength = 2048;
            check.triggerSettingsOn = true;
            check.triggerMode = 2;
            check.triggerSource = 1;
            check.slope = 0;
            check.triggerDelay = 1e-5;
            check.dropoutTime = 1e-6;
            check.holdoff = 1e-4;
            check.hysteresis = 0.5;
            check.triggerLevel = -25;
            check.extraCommands = QStringLiteral("TRIG:HOLD 0.001");
        }
        c.step(QStringLiteral("SetupSQMSignalCheck(%1)").arg(describe(check)),
               [&] { return yes(c.dev().SetupSQMSignalCheck(&check, &sqm)); });
        c.step(QStringLiteral("MeasureSQMSignalCheck until not 3"), [&] {
            CSQMSignalCheckResult r;
            CSQMStatus status;
            int code = 3;
            // Code 3 means that the result is not there yet, as 5 does in the averaging modes. The
            // result and status objects are kept across the calls, so what is recorded is what the
            // last call left in them.
            for (int i = 0; i < 2000 && code == 3; ++i) {
                code = c.dev().MeasureSQMSignalCheck(&r, &c.stop, &c.changed, &c.timer, &status);
                if (code == 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return QStringLiteral("%1 %2 %3").arg(code).arg(describe(r), describe(status));
        });
    }
    CTraceSettings t = traceDefaults();
    // Calls the function directly instead of trace(), which passes no frequency-selective
    // settings.
    c.step(QStringLiteral("SetupTrace(%1, sqm)").arg(describe(t)), [&] { return yes(c.dev().SetupSqmTrace(t, &sqm)); });
    c.step(QStringLiteral("MeasureTrace(sqm status)"), [&] {
        auto r = std::make_unique<CTraceResult>();
        CSQMStatus status;
        const int code = c.dev().MeasureSqmTrace(*r, &c.stop, &c.changed, c.timer, &status);
        return QStringLiteral("%1 %2 %3").arg(code).arg(describe(*r), describe(status));
    });
    c.step(QStringLiteral("AbortSQMSignalCheck"), [&] { return QString::number(c.dev().AbortSQMSignalCheck()); });
}

void sqmDefaults(Census& c)
{
    sqmCase(c, CSQMSettings());
}

void sqmOptionsCase(Census& c)
{
    sqmCase(c, sqmOptions());
}

void sqmStop(Census& c)
{
    c.open("WMX-Z90");
    const CSQMSettings sqm;
    CSQMAclrSettings aclr;
    c.step(QStringLiteral("SetupSQMAclr(%1)").arg(describe(aclr)),
           [&] { return yes(c.dev().SetupSQMAclr(&aclr, &sqm)); });
    c.holdMeasurements();
    // Set by hand instead of through stopped(), because the stop has to last over two measurements
    // with a set-up between them. The set-up takes no stop flag and runs in full.
    c.stop = true;
    c.step(QStringLiteral("MeasureSQMAclr"), [&] {
        CSQMAclrResult r;
        CSQMStatus status;
        const int code = c.dev().MeasureSQMAclr(&r, &c.stop, &c.changed, &c.timer, &status);
        return QStringLiteral("%1 %2").arg(code).arg(describe(r));
    });
    CSQMSignalCheckSettings check;
    c.step(QStringLiteral("SetupSQMSignalCheck(%1)").arg(describe(check)),
           [&] { return yes(c.dev().SetupSQMSignalCheck(&check, &sqm)); });
    // Called once, without the loop of sqmCase(): with the stop already set, the code of the first
    // call is the one of interest.
    c.step(QStringLiteral("MeasureSQMSignalCheck"), [&] {
        CSQMSignalCheckResult r;
        CSQMStatus status;
        const int code = c.dev().MeasureSQMSignalCheck(&r, &c.stop, &c.changed, &c.timer, &status);
        return QStringLiteral("%1 %2").arg(code).arg(describe(r));
    });
    // Taken back before the abort, so that the last step runs without a stop pending.
    c.stop = false;
    c.step(QStringLiteral("AbortSQMSignalCheck"), [&] { return QString::number(c.dev().AbortSQMSignalCheck()); });
}

// The mode, the backend's name and the variant make up the name of a case, as in
// contav-scpi-limits. The pair of mode and variant has to be unique, since takeCase() runs the
// first match. The sim flag stands for both simulation backends.
struct Scenario {
    const char* mode;
    const char* variant;
    void (*run)(Census&);
    bool scpi, legacy, sim;
};

// Which backend has which mode: OTA needs a three-antenna sensor, which the
// driver does not serve (its set-up says so, and is recorded); the
// frequency-selective modes exist on SCPI and in simulation only. The
// simulation neither waits for a sensor nor reads its replies: a stop in
// the wait and a short reply have no case there; nor has a short reading
// on the driver, which answers one value or none.
const Scenario kScenarios[] = {
    {"session", "openclose", sessionCase, true, true, true},
    {"session", "idle", sessionIdleCase, true, true, true},
    {"zero", "defaults", zeroCase, true, true, true},
    {"reads", "generic", readsCase, true, true, true},
    {"ranges", "limits", rangesCase, true, true, true},
    {"contav", "defaults", contavDefaults, true, true, true},
    {"contav", "options", contavOptionsCase, true, true, true},
    {"contav", "limits", contavLimits, true, true, true},
    {"contav", "stop", contavStop, true, true, true},
    {"contav", "waitstop", contavWaitStop, true, true, false},
    {"contav", "short", contavShort, true, false, false},
    {"timeslot", "defaults", timeslotDefaults, true, true, true},
    {"timeslot", "options", timeslotOptionsCase, true, true, true},
    {"timeslot", "limits", timeslotLimits, true, true, true},
    {"timeslot", "stop", timeslotStop, true, true, true},
    {"timeslot", "waitstop", timeslotWaitStop, true, true, false},
    {"timeslot", "short", timeslotShort, true, true, false},
    {"statistics", "defaults", statisticsDefaults, true, true, true},
    {"statistics", "options", statisticsOptionsCase, true, true, true},
    {"statistics", "limits", statisticsLimits, true, true, true},
    {"statistics", "stop", statisticsStop, true, true, true},
    {"statistics", "waitstop", statisticsWaitStop, true, true, false},
    {"statistics", "short", statisticsShort, true, true, false},
    {"trace", "defaults", traceDefaultsCase, true, true, true},
    {"trace", "options", traceOptionsCase, true, true, true},
    {"trace", "limits", traceLimits, true, true, true},
    {"trace", "stop", traceStop, true, true, true},
    {"trace", "waitstop", traceWaitStop, true, true, false},
    {"trace", "short", traceShort, true, true, false},
    {"switch", "modes", modeSwitch, true, true, true},
    {"ota", "defaults", otaDefaults, true, true, true},
    {"ota", "waitstop", otaWaitStop, true, false, false},
    {"ota", "short", otaShort, true, false, false},
    {"sqm", "defaults", sqmDefaults, true, false, true},
    {"sqm", "options", sqmOptionsCase, true, false, true},
    {"sqm", "stop", sqmStop, true, false, true},
};

// These words are part of the case names, so changing one renames the cases of that backend. The
// empty string is reached only by a value outside the enumeration.
const char* backendName(Backend b)
{
    switch (b) {
    case Backend::Scpi: return "scpi";
    case Backend::Legacy: return "legacy";
    case Backend::Sim: return "sim";
    case Backend::SimNewGen: return "simnewgen";
    }
    return "";
}

// The single place where cases are listed and named, so caseNames() and takeCase() cannot
// disagree. The function given gets the name, the scenario and the backend, and ends the walk by
// answering true.
template <class Fn>
void forEachCase(Fn&& fn)
{
    for (const Scenario& s : kScenarios) {
        // The new-generation simulation has no column of its own and follows s.sim: a row with
        // three times true gives four cases, and one with true, true, false gives two.
        const std::pair<Backend, bool> backends[] = {
            {Backend::Scpi, s.scpi}, {Backend::Legacy, s.legacy}, {Backend::Sim, s.sim}, {Backend::SimNewGen, s.sim}};
        for (const auto& b : backends) {
            if (!b.second)
                continue;
            const QString name = QStringLiteral("%1-%2-%3")
                                     .arg(QLatin1String(s.mode), QLatin1String(backendName(b.first)),
                                          QLatin1String(s.variant));
            if (fn(name, s, b.first))
                return;
        }
    }
}

} // namespace

QStringList caseNames()
{
    QStringList names;
    // Answers false to go on to the end. No Census is created, so listing the names starts no
    // server and no driver.
    forEachCase([&](const QString& name, const Scenario&, Backend) {
        names << name;
        return false;
    });
    return names;
}

// Runs one case in a Census of its own and returns its record. A name that matches no case gives
// an empty string, which a caller has to tell from a record itself.
QString takeCase(const QString& name)
{
    QString text;
    forEachCase([&](const QString& caseName, const Scenario& s, Backend b) {
        if (caseName != name)
            return false;
        Census c(b);
        c.note(QStringLiteral("device census: %1 on %2, %3").arg(QLatin1String(s.mode), QLatin1String(backendName(b)),
                                                                 QLatin1String(s.variant)));
        // Records whether the altered table took effect. If the row could not be marked, this line
        // says no, and the rest of the record is not that of a new-generation sensor.
        if (b == Backend::SimNewGen)
            c.note(QStringLiteral("the simulated sensor's row is new generation: %1")
                       .arg(yes(c.dev().isNewGeneration())));
        s.run(c);
        // Taken while the Census still lives, so what its destructor sends to close the session
        // does not appear in the record.
        text = maskVarying(c.text());
        return true;
    });
    return text;
}

QString maskVarying(const QString& text)
{
    // Static, so the expressions are built once for all cases. They are applied one after the
    // other to the whole text; a path is masked up to the next blank or quotation mark, and "12
    // ms" and "340 ms" become the same text.
    static const struct {
        QRegularExpression pattern;
        QString replacement;
    } masks[] = {
        {QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:\\d+")), QStringLiteral("127.0.0.1:<port>")},
        {QRegularExpression(QStringLiteral("/tmp/[^\\s\"']+")), QStringLiteral("<tmp>")},
        {QRegularExpression(QStringLiteral("\\b\\d+ ms\\b")), QStringLiteral("<n> ms")},
        // The simulated sensor's clock runs from the start of the process.
        {QRegularExpression(QStringLiteral("Uptime:\\d+")), QStringLiteral("Uptime:<n>")},
    };
    QString out = text;
    for (const auto& m : masks)
        out.replace(m.pattern, m.replacement);
    return out;
}

namespace {

// Runs of the same block of up to four lines, each of which `repeats`
// accepts, are written once.
template <class Repeatable>
QStringList collapseRuns(const QStringList& lines, Repeatable&& repeats)
{
    // Blocks of one line are tried before longer ones, so A A A A becomes A and not A A. The lines
    // A B A B C become A B C by a block of two. A block that is only begun again stays as it is: A
    // B A is kept whole.
    QStringList out;
    int i = 0;
    while (i < lines.size()) {
        bool collapsed = false;
        // A second copy of the block has to fit into the rest, hence 2 * k. This also keeps the
        // index in the test of the first copy within the list.
        for (int k = 1; k <= 4 && !collapsed && i + 2 * k <= lines.size(); ++k) {
            bool eligible = true;
            // Testing the first copy is enough, since the copies counted below are equal to it.
            // One line that may not repeat rules out the block at this length.
            for (int j = 0; j < k && eligible; ++j)
                eligible = repeats(lines[i + j]);
            if (!eligible)
                continue;
            int runs = 1;
            // Counts how many complete copies follow directly on one another. The bound guarantees
            // that the whole next copy is in the list before its lines are compared.
            while (i + (runs + 1) * k <= lines.size()) {
                bool same = true;
                for (int j = 0; j < k && same; ++j)
                    same = lines[i + runs * k + j] == lines[i + j];
                if (!same)
                    break;
                ++runs;
            }
            if (runs > 1) {
                for (int j = 0; j < k; ++j)
                    out << lines[i + j];
                // Moves past every copy counted, so the search goes on with the first line after
                // the run.
                i += runs * k;
                collapsed = true;
            }
        }
        // A line that begins no run is kept and passed over, so the loop moves on in either case
        // and ends.
        if (!collapsed)
            out << lines[i++];
    }
    return out;
}

} // namespace

QStringList collapsePolls(const QStringList& commands)
{
    // A query is recognised by a question mark at its very end; one with an argument after it is
    // not collapsed, nor is a block that contains a setting. The number of polls in a wait depends
    // on the speed of the machine and would make records differ.
    return collapseRuns(commands, [](const QString& c) { return c.endsWith(QLatin1Char('?')); });
}

QStringList collapseRepeats(const QStringList& calls)
{
    // Accepts whatever was called. The texts are compared whole, so calls are merged only when
    // name and recorded arguments agree.
    return collapseRuns(calls, [](const QString&) { return true; });
}

} // namespace devicecensus
