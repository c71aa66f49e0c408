// Continuous average and OTA single over SCPI.
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/sensorbackend.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

#include <limits>

namespace {

// Runs continuous-average and OTA single measurements over SCPI and turns the sensor's text
// replies into numbers. The sequences themselves are left to shared routines such as
// setupContinuous() and walkContinuous(); the methods here choose the backend, add the
// frequency-selective part and refuse OTA on a legacy sensor that is not simulated. An OTA run is
// either measured in one call by MeasureOTASingle(), or started by InitOTASingle() and polled with
// FetchOTASingleIfReady().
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
    // Empty parts are kept so that a missing power holds its place: "1,,3" gives 1, NaN and 3,
    // where skipping would leave two parts and refuse the reply.
    const QStringList parts = reply.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    *p1 = otaValue(parts[0]);
    *p2 = otaValue(parts[1]);
    *p3 = otaValue(parts[2]);
    return true;
}

bool CDeviceVisa::SetupSqmContav(const CContAvSettings& settings, const CSQMSettings* sqmSettings)
{
    if (!sqmSettings || !isSQMSensor() || !backend().carriesSqm())
        return CDeviceWmxZ::SetupContav(settings);
    enterOperation("SetupContav");
    // The step holds the caller's pointer, not a copy, so the settings must stay valid until
    // setupContinuous() has run it.
    return setupContinuous(settings, ModeContAv, [this, sqmSettings] { return applySQMSettings(*sqmSettings, true); },
                           backend());
}

bool CDeviceVisa::SetupOTASingle(const CContAvSettings& settings)
{
    if (!isNewGeneration() && !isSimulation())
        return refuseLegacyOta("SetupOTASingle", "mode");
    setMethod("CDeviceVisa::SetupOTASingle()");
    return setupContinuous(settings, ModeOTASingle, {}, scpiBackend());
}

bool CDeviceVisa::refuseLegacyOta(const char* operation, const char* what)
{
    enterOperation(operation);
    return traceIoError(QStringLiteral("OTA-single %1 not supported in legacy mode.").arg(QLatin1String(what)));
}

bool CDeviceVisa::isMeasEventSet(bool* complete)
{
    QString reply;
    // Reading an SCPI event register clears it, so a set bit is reported once and the caller must
    // remember it.
    if (!m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true))
        return false;
    bool ok = false;
    // Bit 1 (value 2) is tested: 2 or 6 means complete, 4 does not. A reply that is no integer
    // counts as complete.
    const int bits = reply.trimmed().toInt(&ok);
    *complete = !ok || (bits & 2);
    return true;
}

bool CDeviceVisa::InitOTASingle()
{
    setMethod("CDeviceVisa::InitOTASingle()");
    if (isSimulation())
        return simulateContavStart();
    if (!isNewGeneration())
        return refuseLegacyOta("InitOTASingle", "measurement");
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    // Reads both event registers first, which drops the events of an earlier measurement;
    // otherwise isMeasEventSet() could take an old end for the new one.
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

bool CDeviceVisa::fetchContavValues(double* average, double* peak, bool onePart)
{
    QString reply;
    if (isContAvAuxSupported()) {
        // FETCH? answers for the value chosen by CALC:FEED, so each fetch must follow its own
        // selection. The average comes last, which leaves it selected for later reads.
        bool ok = m_visa.write(QStringLiteral("CALC:FEED \"POW:PEAK\""), true)
                  && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        *peak = reply.simplified().toDouble();
        // After a failed peak nothing more is asked, but both outputs are still written; they
        // count only when true is returned.
        ok = ok && m_visa.write(QStringLiteral("CALC:FEED \"POW:AVER\""), true)
             && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        *average = reply.simplified().toDouble();
        return ok;
    }
    const bool ok = m_visa.query(QStringLiteral("FETCH?"), &reply, true);
    // Values joined by ';' would not convert and would read as 0, so a caller that expects one
    // value has the reply refused instead.
    if (ok && onePart && reply.contains(QLatin1Char(';')))
        return traceIoError(tr("Invalid sensor result from FETCH? query."));
    *average = *peak = reply.simplified().toDouble();
    return ok;
}

int CDeviceVisa::fetchFailed()
{
    // A sensor that did not answer, or went away, has no error queue to
    // read: asking would only wait for it again.
    if (!m_visa.hasTimedOut() && !m_visa.isConnectionLost())
        m_visa.checkErrorQueue();
    traceIoError(m_runName.isEmpty() ? tr("Continuous average measurement failed.")
                                     : tr("%1 measurement failed.").arg(m_runName));
    return 1;
}

int CDeviceVisa::FetchOTASingleIfReady(double* power1, double* power2, double* power3, int* averageCount,
                                       double* aperture)
{
    setMethod("CDeviceVisa::FetchOTASingleIfReady()");
    if (!power1 || !power2 || !power3 || !averageCount || !aperture)
        return 1;
    // Results gather in locals, so the caller's values change only when 0 is returned.
    double p[3] = {0, 0, 0};
    int count = 0;
    // The simulation supplies no aperture and so reports this one.
    double aper = m_workingAperture;
    if (isSimulation()) {
        simulateOtaPowers(true, p, &count);
    } else if (!isConnected()) {
        return 1;
    } else if (!isNewGeneration()) {
        refuseLegacyOta("FetchOTASingleIfReady", "measurement");
        return 1;
    } else {
        SensorBackend& b = backend();
        if (leftAtStop())
            return 4;
        if (const int code = continuousReadingDue(b))
            return code;
        // Asked again because a stop may come from another thread while continuousReadingDue()
        // runs; no powers are then fetched.
        if (leftAtStop())
            return 4;
        bool badReply = false;
        if (!b.fetchOtaPowers(&p[0], &p[1], &p[2], true, &badReply) || !b.readContinuousCount(&count, &aper))
            return b.continuousFailed(true);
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

bool CDeviceVisa::readStaticError(bool* overload, QString* status)
{
    QString reply;
    // Without an answer both outputs keep what they held; the flag is reset only once there is a
    // reply to judge it by.
    if (!m_visa.query(QStringLiteral("SYST:SERR?"), &reply, true))
        return false;
    *overload = false;
    parseSensorStatus(reply, overload, status);
    return true;
}

int CDeviceVisa::MeasureSqmContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                                  const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer,
                                  CSQMStatus* sqmStatus)
{
    // Stays empty when no status is wanted or the sensor or backend has none, and is passed to the
    // base class either way.
    std::function<bool()> sqm;
    if (sqmStatus && isSQMSensor() && backend().carriesSqm())
        sqm = [this, sqmStatus] { return readSQMStatus(sqmStatus); };
    return CDeviceWmxZ::MeasureContav(result, stopRequest, settingsChanged, timer, sqm);
}

int CDeviceVisa::MeasureOTASingle(COTASingleResult* result, const std::atomic<bool>* stopRequest,
                                  const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer)
{
    if (!isNewGeneration() && !isSimulation()) {
        refuseLegacyOta("MeasureOTASingle", "measurement");
        return 1;
    }
    setMethod("CDeviceVisa::MeasureOTASingle()");
    if (!result || !stopRequest || !settingsChanged)
        return 1;
    if (isSimulation())
        return simulateOtaSingle(result, timer);
    if (!m_visa.isOpen())
        return 1;
    return walkContinuous(backend(), result, stopRequest, settingsChanged, timer);
}
