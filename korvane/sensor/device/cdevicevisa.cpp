#include "sensor/device/cdevicevisa.h"

#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

QString scpiNumber(double v)
{
    // The shortest digits that read back as v, written as %g would write
    // them, so a value that six digits hold goes out as it always did. The
    // digits are all kept: a limit the sensor stated in 17 digits is sent
    // back as it stated it; noise is dropped where the arithmetic is.
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
    if (std::isfinite(v)) {
        int digits = 0;
        for (const char* c = text; c != end && *c != 'e'; ++c)
            digits += *c >= '0' && *c <= '9';
        end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, std::max(digits, 6)).ptr;
    }
    return QString::fromLatin1(text, int(end - text));
}

bool CDeviceVisa::runScpiSteps(const SetupSteps& steps)
{
    for (const SetupStep& step : steps) {
        if (!step.runsNow())
            continue;
        switch (step.kind) {
        case SetupStep::ExtraCommands:
            // Sent as written; the first that fails ends them, not the set-up.
            for (const QString& part : step.scpi.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!m_visa.write(part))
                    break;
            continue;
        case SetupStep::ErrorQueue:
            if (!m_visa.checkErrorQueue())
                return false;
            continue;
        case SetupStep::Checked:
        case SetupStep::Ignored:
            break;
        }
        bool ok = true;
        if (step.scpiRun) {
            ok = step.scpiRun();
        } else if (step.scpi.isEmpty()) {
            continue;
        } else if (step.query) {
            QString reply;
            ok = m_visa.query(step.scpi, &reply);
        } else {
            ok = m_visa.write(step.scpi);
        }
        if (!ok && step.kind == SetupStep::Checked)
            return false;
        if (ok && step.afterSuccess)
            step.afterSuccess();
    }
    return true;
}

bool CDeviceVisa::startScpiMeasurement(bool clearChecked)
{
    QString reply;
    // A sensor that did not answer one question is not asked the next:
    // each would wait out a time-out of its own.
    for (const char* query : {"STAT:OPER:MEAS:EVEN?", "STAT:OPER:TRIG:EVEN?"})
        if (!m_visa.query(QLatin1String(query), &reply, true) && (clearChecked || m_visa.hasTimedOut()))
            return false;
    return m_visa.write(QStringLiteral("INIT:IMM"), true);
}

MeasureCalls CDeviceVisa::scpiMeasureCalls()
{
    MeasureCalls calls;
    calls.start = [this] { return startScpiMeasurement(true); };
    calls.isComplete = [this](bool* complete) {
        QString trigger;
        return isMeasEventSet(complete) && m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &trigger, true);
    };
    calls.abort = [this] { return m_visa.write(QStringLiteral("ABOR")); };
    calls.readError = [this](bool* overload, QString* status) { return readStaticError(overload, status); };
    calls.silent = [this] { return m_visa.hasTimedOut(); };
    calls.waitMs = measurementWaitMs();
    calls.pauseUs = 50000;
    calls.translate = true;
    return calls;
}

CDeviceVisa::CDeviceVisa() = default;

CDeviceVisa::~CDeviceVisa() = default;

void CDeviceVisa::SetSensorHost(const QString& host)
{
    m_host = host;
    m_lan = !host.isEmpty();
}

bool CDeviceVisa::isConnected() const
{
    if (isNewGeneration())
        return m_visa.isOpen();
    return CDeviceWmxZ::isConnected();
}

bool CDeviceVisa::isSensorLost() const
{
    if (isNewGeneration())
        return m_visa.isOpen() && m_visa.isConnectionLost();
    return CDeviceWmxZ::isSensorLost();
}

QString CDeviceVisa::buildResourceName() const
{
    if (m_lan)
        return QStringLiteral("TCPIP0::") + m_host + QStringLiteral("::INSTR");
    return QStringLiteral("USB0::0x1F2E::") + getUsbProductId().toUpper() + QStringLiteral("::") + m_serialNumber
           + QStringLiteral("::INSTR");
}

bool CDeviceVisa::queryNumber(const QString& command, double* value)
{
    QString reply;
    if (!m_visa.query(command, &reply))
        return false;
    *value = reply.toDouble();
    return true;
}

// ---- limits and ranges ----

double CDeviceVisa::triggerLevelWatt(double dBm)
{
    if (!onScpi())
        return CDeviceWmxZ::triggerLevelWatt(dBm);
    double watt = dbmToWatt(dBm);
    QString minText, maxText;
    if (!scpiReady() || !m_visa.query(QStringLiteral("TRIG:LEV? MIN"), &minText)
        || !m_visa.query(QStringLiteral("TRIG:LEV? MAX"), &maxText))
        return watt;
    bool minOk = false, maxOk = false;
    const double min = minText.toDouble(&minOk);
    const double max = maxText.toDouble(&maxOk);
    if (!minOk || !maxOk || !(min <= max))
        return watt;
    return std::isnan(watt) ? min : clampToLimits(watt, min, max);
}

void CDeviceVisa::updateLimits()
{
    if (!isNewGeneration()) {
        CDeviceWmxZ::updateLimits();
        return;
    }
    setMethod("CDeviceVisa::updateLimits()");
    if (scpiReady()) {
        QString reply;
        if (!m_visa.query(QStringLiteral("SYST:INFO?"), &reply))
            return;
        reply.remove(QLatin1Char('\r'));
        if (reply.startsWith(QLatin1Char('"')))
            reply.remove(0, 1);
        if (reply.endsWith(QLatin1Char('"')))
            reply.chop(1);
        m_sensorInfo = reply;
    }
    // Worked out apart and published whole: the range queries take a
    // round trip each, and a window reads the limits meanwhile.
    SensorLimits limits;
    getPowerRange(&limits.minPower, &limits.maxPower);
    getFrequencyRange(&limits.minFreq, &limits.maxFreq);
    publishLimits(limits);
}

void CDeviceVisa::getPowerRange(double* min, double* max)
{
    if (!isNewGeneration()) {
        CDeviceWmxZ::getPowerRange(min, max);
        return;
    }
    setMethod("CDeviceVisa::getPowerRange()");
    powerRangeOf(min, max, true);
}

void CDeviceVisa::getFrequencyRange(double* min, double* max)
{
    if (!isNewGeneration()) {
        CDeviceWmxZ::getFrequencyRange(min, max);
        return;
    }
    setMethod("CDeviceVisa::getFrequencyRange()");
    if (!min || !max)
        return;
    *min = getTableMinFreq();
    *max = getTableMaxFreq();
    if (isSimulation() || m_sensorInfo.isEmpty() || !m_visa.isOpen())
        return;
    double value = 0;
    if (!queryNumber(QStringLiteral("SENS:FREQ? MIN"), &value))
        return;
    *min = value;
    if (!queryNumber(QStringLiteral("SENS:FREQ? MAX"), &value))
        return;
    *max = value;
}

bool CDeviceVisa::getTriggerLimit(double* value, double* min, double* max)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::getTriggerLimit(value, min, max);
    setMethod("CDeviceVisa::getTriggerLimit()");
    if (!value || !min || !max)
        return false;
    *value = *min = *max = 0;
    if (!scpiReady())
        return false;
    if (!queryNumber(QStringLiteral("TRIG:LEV?"), value) || !queryNumber(QStringLiteral("TRIG:LEV? MIN"), min)
        || !queryNumber(QStringLiteral("TRIG:LEV? MAX"), max))
        return false;
    *value = wattToDbm(*value, false);
    *min = wattToDbm(*min, false);
    *max = wattToDbm(*max, false);
    return true;
}

bool CDeviceVisa::getStatRefLimit(double* value, double* min, double* max)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::getStatRefLimit(value, min, max);
    setMethod("CDeviceVisa::getStatRefLimit()");
    if (!value || !min || !max)
        return false;
    *value = *min = *max = 0;
    if (!scpiReady())
        return false;
    return queryNumber(QStringLiteral("SENS:STAT:SCALE:X:RLEV:MIN?"), min)
           && queryNumber(QStringLiteral("SENS:STAT:SCALE:X:RLEV:MAX?"), max);
}

QStringList CDeviceVisa::parseSParaDeviceList(const QString& reply)
{
    QString text = reply;
    text.remove(QLatin1Char('\r'));
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    QStringList entries;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int index = line.section(QLatin1Char(':'), 0, 0).toInt(nullptr, 10);
        const QString name = line.section(QLatin1Char(':'), 1, 1);
        if (index == 1 && name.startsWith(QLatin1String("not available"), Qt::CaseInsensitive))
            continue;
        entries << QStringLiteral("%1:%2").arg(index, 4, 10, QLatin1Char('0')).arg(name);
    }
    return entries;
}

QStringList CDeviceVisa::getSParaDevices()
{
    if (!isNewGeneration())
        return CDeviceWmxZ::getSParaDevices();
    setMethod("CDeviceVisa::getSParaDevices()");
    if (!scpiReady() || isSQMSensor())
        return QStringList();
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:LIST?"), &reply))
        return QStringList();
    return parseSParaDeviceList(reply);
}

bool CDeviceVisa::isSParaEnabled(bool* enabled, int* index)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::isSParaEnabled(enabled, index);
    setMethod("CDeviceVisa::isSParaEnabled()");
    if (enabled)
        *enabled = false;
    if (index)
        *index = 0;
    if (isSimulation())
        return true;
    if (!m_visa.isOpen() || !enabled || !index || isSQMSensor())
        return false;
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:STAT?"), &reply))
        return false;
    *enabled = reply.toInt() == 1;
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:SEL?"), &reply))
        return false;
    *index = reply.toInt();
    Tracer::traceDebug(tr("S-parameter device: %1").arg(*enabled ? tr("SET (%1)").arg(*index) : tr("NOT ACTIVE")));
    return true;
}

bool CDeviceVisa::isSParaChangeable(bool* changeable, int device)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::isSParaChangeable(changeable, device);
    setMethod("CDeviceVisa::isSParaChangeable()");
    if (changeable)
        *changeable = false;
    if (isSimulation())
        return true;
    if (!m_visa.isOpen() || !changeable || isSQMSensor())
        return false;
    const QString cls = QStringLiteral("*CLS");
    m_visa.write(cls);
    if (!m_visa.write(QStringLiteral("SENS:CORR:SPD:SEL %1; *OPC?").arg(device)))
        return false;
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:SEL?"), &reply))
        return false;
    if (reply.toInt() != device) {
        Tracer::traceWarning(tr("This sensor cannot change the S-parameter set."));
        m_visa.write(cls);
        return true;
    }
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:STAT?"), &reply))
        return false;
    const int oldState = reply.toInt();
    if (!m_visa.write(QStringLiteral("SENS:CORR:SPD:STAT %1; *OPC?").arg(oldState == 0 ? 1 : 0)))
        return false;
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:STAT?"), &reply))
        return false;
    *changeable = reply.toInt() != oldState;
    if (!*changeable) {
        Tracer::traceWarning(tr("This sensor cannot change the S-parameter state."));
        m_visa.write(cls);
        return true;
    }
    if (!m_visa.write(QStringLiteral("SENS:CORR:SPD:STAT %1").arg(oldState)))
        return false;
    m_visa.write(cls);
    return true;
}
