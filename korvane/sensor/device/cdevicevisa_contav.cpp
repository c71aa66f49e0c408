// Continuous average and OTA single over SCPI.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

#include <limits>

namespace {

double otaValue(const QString& part)
{
    bool ok = false;
    const double v = part.simplified().toDouble(&ok);
    if (!ok || !(v >= -1e15 && v <= 1e15))
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

} // namespace

bool CDeviceVisa::parseOtaPowers(const QString& reply, double* p1, double* p2, double* p3)
{
    const QStringList parts = reply.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    *p1 = otaValue(parts[0]);
    *p2 = otaValue(parts[1]);
    *p3 = otaValue(parts[2]);
    return true;
}

bool CDeviceVisa::setupContavScpi(const CContAvSettings& s, const CSQMSettings* sqmSettings, int mode)
{
    bool done = false;
    if (!beginContavSetup(s, true, mode, &done))
        return done;
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    std::function<bool()> sqmStep;
    if (sqmSettings && isSQMSensor())
        sqmStep = [this, sqmSettings] { return applySQMSettings(*sqmSettings, true); };
    const SetupSteps steps = contavSetupSteps(s, mode, sqmStep);
    m_contAvInitiated = false;
    if (runScpiSteps(steps)) {
        finishContavSetup(s, mode);
        return true;
    }
    return traceIoError(QStringLiteral("Cannot configure continuous power measurement."));
}

bool CDeviceVisa::SetupContav(const CContAvSettings& settings, const CSQMSettings* sqmSettings)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::SetupContav(settings);
    setMethod("CDeviceVisa::SetupContav()");
    return setupContavScpi(settings, sqmSettings, ModeContAv);
}

bool CDeviceVisa::SetupOTASingle(const CContAvSettings& settings)
{
    if (!isNewGeneration() && !isSimulation())
        return CDeviceWmxZ::SetupOTASingle(settings);
    setMethod("CDeviceVisa::SetupOTASingle()");
    return setupContavScpi(settings, nullptr, ModeOTASingle);
}

bool CDeviceVisa::isMeasEventSet(bool* complete)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true))
        return false;
    bool ok = false;
    const int bits = reply.trimmed().toInt(&ok);
    *complete = !ok || (bits & 2);
    return true;
}

bool CDeviceVisa::InitContav()
{
    if (!isNewGeneration())
        return CDeviceWmxZ::InitContav();
    setMethod("CDeviceVisa::InitContav()");
    if (isSimulation())
        return simulateContavStart();
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    return startScpiMeasurement();
}

bool CDeviceVisa::InitOTASingle()
{
    setMethod("CDeviceVisa::InitOTASingle()");
    if (isSimulation())
        return simulateContavStart();
    if (!isNewGeneration())
        return CDeviceWmxZ::InitOTASingle();
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    return startScpiMeasurement();
}

bool CDeviceVisa::readCountAndAperture(int* count, double* aperture)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:AVER:COUN?"), &reply, true))
        return false;
    *count = int(reply.simplified().toDouble());
    if (!m_visa.query(QStringLiteral("SENS:POW:AVG:APER?"), &reply, true))
        return false;
    *aperture = reply.simplified().toDouble();
    return true;
}

bool CDeviceVisa::fetchContavValues(double* average, double* peak)
{
    QString reply;
    if (isContAvAuxSupported()) {
        bool ok = m_visa.write(QStringLiteral("CALC:FEED \"POW:PEAK\""), true)
                  && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        *peak = reply.simplified().toDouble();
        ok = ok && m_visa.write(QStringLiteral("CALC:FEED \"POW:AVER\""), true)
             && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        *average = reply.simplified().toDouble();
        return ok;
    }
    const bool ok = m_visa.query(QStringLiteral("FETCH?"), &reply, true);
    *average = *peak = reply.simplified().toDouble();
    return ok;
}

int CDeviceVisa::fetchFailed()
{
    m_visa.checkErrorQueue();
    traceIoError(tr("Continuous average measurement failed."));
    return 1;
}

int CDeviceVisa::FetchContavIfReady(double* average, double* peak, int* averageCount, double* aperture)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::FetchContavIfReady(average, peak, averageCount, aperture);
    setMethod("CDeviceVisa::FetchContavIfReady()");
    if (!average || !peak || !averageCount || !aperture || !m_visa.isOpen())
        return 1;
    bool complete = false;
    if (isMeasEventSet(&complete) && !complete)
        return 5;
    if (!complete)
        return fetchFailed();
    double avg = 0;
    double pk = 0;
    if (isContAvAuxSupported()) {
        if (!fetchContavValues(&avg, &pk))
            return fetchFailed();
    } else {
        QString reply;
        if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
            return fetchFailed();
        const QStringList parts = reply.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parts.size() != 1) {
            traceIoError(tr("Invalid sensor result from FETCH? query."));
            return fetchFailed();
        }
        avg = pk = parts.first().simplified().toDouble();
    }
    int count = 0;
    double aper = 0;
    if (!readCountAndAperture(&count, &aper))
        return fetchFailed();
    *average = avg;
    *peak = pk;
    *averageCount = count;
    *aperture = aper;
    return 0;
}

int CDeviceVisa::FetchOTASingleIfReady(double* power1, double* power2, double* power3, int* averageCount,
                                       double* aperture)
{
    setMethod("CDeviceVisa::FetchOTASingleIfReady()");
    if (!power1 || !power2 || !power3 || !averageCount || !aperture)
        return 1;
    double p[3] = {0, 0, 0};
    int count = 0;
    double aper = m_workingAperture;
    if (isSimulation()) {
        simulateOtaPowers(true, p, &count);
    } else {
        if (!isConnected())
            return 1;
        if (!isNewGeneration())
            return CDeviceWmxZ::FetchOTASingleIfReady(power1, power2, power3, averageCount, aperture);
        bool complete = false;
        if (isMeasEventSet(&complete) && !complete)
            return 5;
        QString reply;
        if (!complete || !m_visa.query(QStringLiteral("FETCH:ALL?"), &reply, true))
            return fetchFailed();
        if (!parseOtaPowers(reply, &p[0], &p[1], &p[2])) {
            traceIoError(tr("Invalid sensor result from FETCH:ALL? query. Expecting 3 values."));
            return fetchFailed();
        }
        if (!readCountAndAperture(&count, &aper))
            return fetchFailed();
    }
    *power1 = p[0];
    *power2 = p[1];
    *power3 = p[2];
    *averageCount = count;
    *aperture = aper;
    return 0;
}

bool CDeviceVisa::reportLostConnection()
{
    if (!m_visa.isConnectionLost())
        return false;
    m_contAvInitiated = false;
    traceIoError(tr("The connection to sensor %1 was lost.")
                           .arg(m_lan ? m_host : getSensorName() + QLatin1String(", ") + m_serialNumber));
    return true;
}

// Steps 3 to 6 of a SCPI measurement: start when needed, then wait for the
// end of the measurement. -1 when complete, else the result code.
int CDeviceVisa::measureScpiWait(const std::atomic<bool>* stopRequest, const std::atomic<bool>* settingsChanged)
{
    if (!m_contAvInitiated) {
        QString reply;
        if (!m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true)
            || !m_visa.write(QStringLiteral("INIT:IMM"), true)) {
            if (!reportLostConnection())
                traceIoError(tr("Continuous average measurement failed."));
            return 1;
        }
        m_contAvInitiated = true;
    }
    CPrecisionTimer watch;
    const int limit = measurementWaitMs();
    while (waitElapsedMs(watch) < limit) {
        bool complete = false;
        if (!isMeasEventSet(&complete))
            break;
        if (complete) {
            m_contAvInitiated = false;
            return -1;
        }
        if (!stopRequest->load() && !settingsChanged->load()) {
            pause(20000);
            continue;
        }
        if (!m_visa.write(QStringLiteral("ABOR"), true))
            break;
        m_contAvInitiated = false;
        return 4;
    }
    // An unplugged sensor ends the wait too; a time-out would name the wrong cause.
    if (reportLostConnection())
        return 1;
    traceIoError(tr("Power measurement did not complete in time and was aborted."));
    return 2;
}

bool CDeviceVisa::readStaticError(bool* overload, QString* status)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("SYST:SERR?"), &reply, true))
        return false;
    *overload = false;
    parseSensorStatus(reply, overload, status);
    return true;
}

// Steps 8 to 12 of a SCPI measurement after its values: time stamp, the
// sensor's status, count and aperture, and the start of the next one.
int CDeviceVisa::finishScpiMeasurement(bool ok, double* timestamp, bool* overload, QString* status, int* count,
                                       double* aperture, CPrecisionTimer* timer,
                                       const std::function<bool()>& more)
{
    *timestamp = timer ? timer->elapsedSeconds() : 0;
    ok = ok && readStaticError(overload, status) && readCountAndAperture(count, aperture);
    if (ok && more)
        ok = more();
    ok = ok && m_visa.write(QStringLiteral("INIT:IMM"), true);
    if (!ok) {
        if (!reportLostConnection())
            traceIoError(tr("Continuous average measurement failed."));
        return 1;
    }
    m_contAvInitiated = true;
    return 0;
}

int CDeviceVisa::MeasureContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                               const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer,
                               CSQMStatus* sqmStatus)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::MeasureContav(result, stopRequest, settingsChanged, timer);
    setMethod("CDeviceVisa::MeasureContav()");
    if (!result || !stopRequest || !settingsChanged || !m_visa.isOpen())
        return 1;
    result->overload = false;
    const int waited = measureScpiWait(stopRequest, settingsChanged);
    if (waited >= 0)
        return waited;
    const bool ok = fetchContavValues(&result->average, &result->peak);
    std::function<bool()> sqm;
    if (sqmStatus && isSQMSensor())
        sqm = [this, sqmStatus] { return readSQMStatus(sqmStatus); };
    return finishScpiMeasurement(ok, &result->timestamp, &result->overload, &result->status, &result->averageCount,
                                 &result->aperture, timer, sqm);
}

int CDeviceVisa::MeasureOTASingle(COTASingleResult* result, const std::atomic<bool>* stopRequest,
                                  const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer)
{
    if (!isNewGeneration() && !isSimulation())
        return CDeviceWmxZ::MeasureOTASingle(result, stopRequest, settingsChanged, timer);
    setMethod("CDeviceVisa::MeasureOTASingle()");
    if (!result || !stopRequest || !settingsChanged)
        return 1;
    if (isSimulation())
        return simulateOtaSingle(result, timer);
    if (!m_visa.isOpen())
        return 1;
    result->overload = false;
    const int waited = measureScpiWait(stopRequest, settingsChanged);
    if (waited >= 0)
        return waited;
    QString reply;
    const bool ok = m_visa.query(QStringLiteral("FETCH:ALL?"), &reply, true);
    if (ok && !parseOtaPowers(reply, &result->power1, &result->power2, &result->power3)) {
        traceIoError(tr("Invalid sensor result. Expecting 3 values from FETCH:ALL?."));
        return 2;
    }
    return finishScpiMeasurement(ok, &result->timestamp, &result->overload, &result->status, &result->averageCount,
                                 &result->aperture, timer, {});
}
