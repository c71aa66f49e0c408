// Continuous average and OTA single over SCPI.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cnoisegenerator.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {


struct OtaNoise {
    std::mutex mutex;
    CNoiseGenerator generator[3];
};

OtaNoise& otaMeasureNoise()
{
    static OtaNoise noise;
    return noise;
}

OtaNoise& otaFetchNoise()
{
    static OtaNoise noise;
    return noise;
}

// Three simulated antenna powers with the base levels given.
void simulateOta(OtaNoise& noise, const double base[3], int count, double offsetDb, bool sPara, quint16 flags,
                 double out[3])
{
    const double f = std::pow(10.0, offsetDb / 10.0) * (sPara ? 10.0 : 1.0);
    std::lock_guard<std::mutex> lock(noise.mutex);
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int i = 0; i < count; ++i)
            sum += base[k] + noise.generator[k].nextSample() * (i % 2 ? -1.0 : 1.0) * 2e-5;
        out[k] = (flags & (1u << k)) ? f * sum / count : std::numeric_limits<double>::quiet_NaN();
    }
}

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
    if (!checkContavSettings(s, true))
        return false;
    storeContavWorkingValues(s);
    if (isSimulation()) {
        m_modeCode = mode;
        pause(20000);
        return true;
    }
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));

    const bool sqm = sqmSettings && isSQMSensor();
    const bool modeChange = m_modeCode != mode;
    const bool resetDue = contavResetDue(s, mode);
    bool ok = m_visa.write(QStringLiteral("ABORT"));
    m_contAvInitiated = false;
    auto send = [this, &ok](const QString& command) {
        if (ok)
            ok = m_visa.write(command);
    };
    if (modeChange) {
        send(QStringLiteral("SENS:FUNC \"POW:AVG\""));
        send(QStringLiteral("INIT:CONT OFF"));
        send(QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"));
        send(QStringLiteral("SENS:AVER:TCON MOV"));
    }
    send(QStringLiteral("SENS:FREQ %1").arg(scpiNumber(s.frequency)));
    send(QStringLiteral("SENS:CORR:OFFS %1").arg(scpiNumber(s.offset)));
    send(QStringLiteral("SENS:CORR:OFFS:STAT %1").arg(scpiOnOff(s.offset != 0)));
    send(QStringLiteral("SENS:CORR:DCYC %1").arg(scpiNumber(s.dutyCycle)));
    send(QStringLiteral("SENS:CORR:DCYC:STAT %1").arg(scpiOnOff(s.dutyCycleEnabled)));
    if (sqm) {
        if (ok)
            ok = applySQMSettings(*sqmSettings, true);
    } else {
        sendGammaCorrections(s, send);
    }
    send(QStringLiteral("SENS:POW:AVG:APER %1").arg(scpiNumber(s.aperture)));
    if (!sqm)
        send(QStringLiteral("SENS:POW:AVG:SMO:STAT %1").arg(scpiOnOff(s.smoothing)));
    send(QStringLiteral("SENS:AVER:STAT ON"));
    if (s.autoAveraging) {
        send(QStringLiteral("SENS:AVER:COUN:AUTO ON"));
        send(QStringLiteral("SENS:AVER:COUN:AUTO:TYPE RES"));
        send(QStringLiteral("SENS:AVER:COUN:AUTO:RES 3"));
    } else {
        send(QStringLiteral("SENS:AVER:COUN:AUTO OFF"));
        send(QStringLiteral("SENS:AVER:COUN %1").arg(s.averageCount));
    }
    send(QStringLiteral("TRIG:SOUR IMM"));
    if (mode == ModeOTASingle) {
        for (int k = 0; k < 3; ++k)
            send(QStringLiteral("SENS:CHAN%1:ENAB %2").arg(k + 1).arg((s.otaFlags >> k) & 1));
        if (s.otaFlags & 0x70)
            send(QStringLiteral("SOUR:FREQ %1").arg(qint64(s.frequency)));
        for (int k = 0; k < 3 && ok; ++k) {
            if (!((s.otaFlags >> k) & 1) || !((s.otaFlags >> (4 + k)) & 1))
                continue;
            const QString state = scpiOnOff((s.otaFlags >> (8 + k)) & 1);
            m_visa.write(QStringLiteral("CONTROL%1:APOW:STAT %2").arg(k + 1).arg(state));
            QString reply;
            m_visa.query(QStringLiteral("OUTPUT%1:STATE %2; *OPC?").arg(k + 1).arg(state), &reply);
        }
    }
    if (ok) {
        for (const QString& part : s.extraCommands.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!m_visa.write(part))
                break;
    }
    if (resetDue)
        send(QStringLiteral("SENS:AVER:RES"));
    send(QStringLiteral("STAT:OPER:MEAS:NTR 2"));
    send(QStringLiteral("STAT:OPER:MEAS:PTR 0"));
    send(QStringLiteral("STAT:OPER:TRIG:NTR 2"));
    send(QStringLiteral("STAT:OPER:TRIG:PTR 0"));
    if (ok && m_visa.checkErrorQueue()) {
        updateLimits();
        m_modeCode = mode;
        m_lastContAvSettings = s;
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
    if (isSimulation()) {
        m_contAvWatch.restart();
        m_contAvWatchStarted = true;
        pause(1000);
        return true;
    }
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    QString reply;
    m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true);
    m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &reply, true);
    return m_visa.write(QStringLiteral("INIT:IMM"), true);
}

bool CDeviceVisa::InitOTASingle()
{
    setMethod("CDeviceVisa::InitOTASingle()");
    if (isSimulation()) {
        m_contAvWatch.restart();
        m_contAvWatchStarted = true;
        pause(1000);
        return true;
    }
    if (!isNewGeneration())
        return CDeviceWmxZ::InitOTASingle();
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    QString reply;
    m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true);
    m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &reply, true);
    return m_visa.write(QStringLiteral("INIT:IMM"), true);
}

int CDeviceVisa::FetchContavIfReady(double* average, double* peak, int* averageCount, double* aperture)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::FetchContavIfReady(average, peak, averageCount, aperture);
    setMethod("CDeviceVisa::FetchContavIfReady()");
    if (!average || !peak || !averageCount || !aperture || !m_visa.isOpen())
        return 1;
    bool complete = false;
    bool ok = isMeasEventSet(&complete);
    if (ok && !complete)
        return 5;
    QString reply;
    double avg = 0;
    double pk = 0;
    if (ok && isContAvAuxSupported()) {
        ok = m_visa.write(QStringLiteral("CALC:FEED \"POW:PEAK\""), true)
             && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        pk = reply.simplified().toDouble();
        ok = ok && m_visa.write(QStringLiteral("CALC:FEED \"POW:AVER\""), true)
             && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        avg = reply.simplified().toDouble();
    } else if (ok) {
        ok = m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        if (ok) {
            const QStringList parts = reply.split(QLatin1Char(';'), Qt::KeepEmptyParts);
            if (parts.size() != 1) {
                traceIoError(tr("Invalid sensor result from FETCH? query."));
                ok = false;
            }
            avg = pk = parts.first().simplified().toDouble();
        }
    }
    double count = 0;
    double aper = 0;
    ok = ok && m_visa.query(QStringLiteral("SENS:AVER:COUN?"), &reply, true);
    count = reply.simplified().toDouble();
    ok = ok && m_visa.query(QStringLiteral("SENS:POW:AVG:APER?"), &reply, true);
    aper = reply.simplified().toDouble();
    if (!ok) {
        m_visa.checkErrorQueue();
        traceIoError(tr("Continuous average measurement failed."));
        return 1;
    }
    *average = avg;
    *peak = pk;
    *averageCount = int(count);
    *aperture = aper;
    return 0;
}

int CDeviceVisa::FetchOTASingleIfReady(double* power1, double* power2, double* power3, int* averageCount,
                                       double* aperture)
{
    setMethod("CDeviceVisa::FetchOTASingleIfReady()");
    if (!power1 || !power2 || !power3 || !averageCount || !aperture)
        return 1;
    if (isSimulation()) {
        static const double base[3] = {1e-5, 1e-4, 1e-6};
        const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 65536));
        double p[3];
        simulateOta(otaFetchNoise(), base, count, m_workingOffset, m_workingSPara, m_workingOtaFlags, p);
        *power1 = p[0];
        *power2 = p[1];
        *power3 = p[2];
        *averageCount = count;
        *aperture = m_workingAperture;
        return 0;
    }
    if (!isConnected())
        return 1;
    if (!isNewGeneration())
        return CDeviceWmxZ::FetchOTASingleIfReady(power1, power2, power3, averageCount, aperture);
    bool complete = false;
    bool ok = isMeasEventSet(&complete);
    if (ok && !complete)
        return 5;
    QString reply;
    double p[3] = {0, 0, 0};
    ok = ok && m_visa.query(QStringLiteral("FETCH:ALL?"), &reply, true);
    if (ok && !parseOtaPowers(reply, &p[0], &p[1], &p[2])) {
        traceIoError(tr("Invalid sensor result from FETCH:ALL? query. Expecting 3 values."));
        ok = false;
    }
    ok = ok && m_visa.query(QStringLiteral("SENS:AVER:COUN?"), &reply, true);
    const double count = reply.simplified().toDouble();
    ok = ok && m_visa.query(QStringLiteral("SENS:POW:AVG:APER?"), &reply, true);
    const double aper = reply.simplified().toDouble();
    if (!ok) {
        m_visa.checkErrorQueue();
        traceIoError(tr("Continuous average measurement failed."));
        return 1;
    }
    *power1 = p[0];
    *power2 = p[1];
    *power3 = p[2];
    *averageCount = int(count);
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
    *overload = reply.contains(QLatin1String("overload"), Qt::CaseInsensitive)
                || reply.contains(QLatin1String("overrange"), Qt::CaseInsensitive);
    status->clear();
    if (!reply.contains(QLatin1String("no error"), Qt::CaseInsensitive))
        *status = reply;
    return true;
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
    QString reply;
    bool ok = true;
    if (isContAvAuxSupported()) {
        ok = m_visa.write(QStringLiteral("CALC:FEED \"POW:PEAK\""), true)
             && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        result->peak = reply.simplified().toDouble();
        ok = ok && m_visa.write(QStringLiteral("CALC:FEED \"POW:AVER\""), true)
             && m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        result->average = reply.simplified().toDouble();
    } else {
        ok = m_visa.query(QStringLiteral("FETCH?"), &reply, true);
        result->average = result->peak = reply.simplified().toDouble();
    }
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    ok = ok && readStaticError(&result->overload, &result->status);
    ok = ok && m_visa.query(QStringLiteral("SENS:AVER:COUN?"), &reply, true);
    if (ok)
        result->averageCount = int(reply.simplified().toDouble());
    ok = ok && m_visa.query(QStringLiteral("SENS:POW:AVG:APER?"), &reply, true);
    if (ok)
        result->aperture = reply.simplified().toDouble();
    if (ok && sqmStatus && isSQMSensor())
        ok = readSQMStatus(sqmStatus);
    ok = ok && m_visa.write(QStringLiteral("INIT:IMM"), true);
    if (!ok) {
        if (!reportLostConnection())
            traceIoError(tr("Continuous average measurement failed."));
        return 1;
    }
    m_contAvInitiated = true;
    return 0;
}

int CDeviceVisa::MeasureOTASingle(COTASingleResult* result, const std::atomic<bool>* stopRequest,
                                  const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer)
{
    if (!isNewGeneration() && !isSimulation())
        return CDeviceWmxZ::MeasureOTASingle(result, stopRequest, settingsChanged, timer);
    setMethod("CDeviceVisa::MeasureOTASingle()");
    if (!result || !stopRequest || !settingsChanged)
        return 1;
    if (isSimulation()) {
        static const double base[3] = {2e-5, 1e-4, 5e-5};
        const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 65536));
        double p[3];
        simulateOta(otaMeasureNoise(), base, count, m_workingOffset, m_workingSPara, m_workingOtaFlags, p);
        result->power1 = p[0];
        result->power2 = p[1];
        result->power3 = p[2];
        result->averageCount = count;
        result->aperture = m_workingAperture;
        result->overload = false;
        result->status.clear();
        pause(static_cast<unsigned int>((5 + int(m_workingAperture * 1000)) * 1000));
        result->timestamp = timer ? timer->elapsedSeconds() : 0;
        return 0;
    }
    if (!m_visa.isOpen())
        return 1;
    result->overload = false;
    const int waited = measureScpiWait(stopRequest, settingsChanged);
    if (waited >= 0)
        return waited;
    QString reply;
    bool ok = m_visa.query(QStringLiteral("FETCH:ALL?"), &reply, true);
    if (ok && !parseOtaPowers(reply, &result->power1, &result->power2, &result->power3)) {
        traceIoError(tr("Invalid sensor result. Expecting 3 values from FETCH:ALL?."));
        return 2;
    }
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    ok = ok && readStaticError(&result->overload, &result->status);
    ok = ok && m_visa.query(QStringLiteral("SENS:AVER:COUN?"), &reply, true);
    if (ok)
        result->averageCount = int(reply.simplified().toDouble());
    ok = ok && m_visa.query(QStringLiteral("SENS:POW:AVG:APER?"), &reply, true);
    if (ok)
        result->aperture = reply.simplified().toDouble();
    ok = ok && m_visa.write(QStringLiteral("INIT:IMM"), true);
    if (!ok) {
        if (!reportLostConnection())
            traceIoError(tr("Continuous average measurement failed."));
        return 1;
    }
    m_contAvInitiated = true;
    return 0;
}
