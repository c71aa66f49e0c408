// The SCPI column of a set-up's steps, and the SCPI side of one
// measurement: the event registers, its start and abort.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"

#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <cmath>

namespace {

// A query that may take the sensor longer than the session's time-out,
// which is set back after it.
bool queryWithTimeout(VisaDevice& visa, const QString& command, int milliseconds, QString* reply)
{
    const int previous = visa.getTimeout();
    visa.setTimeout(milliseconds);
    const bool answered = visa.query(command, reply);
    // Set back before the answer is looked at, so a failed query also leaves the session with its
    // old time-out.
    visa.setTimeout(previous);
    return answered;
}

// The set and the state each changed and set back.
bool sParaChangeable(VisaDevice& visa, bool* changeable, int device)
{
    const QString cls = QStringLiteral("*CLS");
    // A probe that went through ends with the sensor's events cleared.
    const auto cleared = [&](const char* refusal) {
        // A refusal still returns true, because the probe got its answer; false is kept for a
        // sensor that could not be asked.
        if (refusal)
            Tracer::traceWarning(CDeviceWmxZ::tr(refusal));
        visa.write(cls);
        return true;
    };
    visa.write(cls);
    if (!visa.write(QStringLiteral("SENS:CORR:SPD:SEL %1; *OPC?").arg(device)))
        return false;
    QString reply;
    if (!visa.query(QStringLiteral("SENS:CORR:SPD:SEL?"), &reply))
        return false;
    // The selection is read back, since a sensor may accept the command without following it.
    // *changeable is not written on this path, so the caller must preset it.
    if (reply.toInt() != device)
        return cleared(QT_TR_NOOP("This sensor cannot change the S-parameter set."));
    if (!visa.query(QStringLiteral("SENS:CORR:SPD:STAT?"), &reply))
        return false;
    // The opposite state is sent and read back, and only a difference counts. From state 1 the
    // sensor is sent 0: a reply of 0 means changeable, a reply of 1 means it kept its state.
    const int oldState = reply.toInt();
    if (!visa.write(QStringLiteral("SENS:CORR:SPD:STAT %1; *OPC?").arg(oldState == 0 ? 1 : 0))
        || !visa.query(QStringLiteral("SENS:CORR:SPD:STAT?"), &reply))
        return false;
    *changeable = reply.toInt() != oldState;
    if (!*changeable)
        return cleared(QT_TR_NOOP("This sensor cannot change the S-parameter state."));
    // The old state has to be restored for the probe to succeed; if this write fails, the return
    // is false although *changeable is already true.
    return visa.write(QStringLiteral("SENS:CORR:SPD:STAT %1").arg(oldState)) && cleared(nullptr);
}

} // namespace

QString ScpiBackend::wording(const char* text) const
{
    return CDeviceWmxZ::tr(text);
}

// A step's own function goes before its command text. True means the step was carried out here,
// with its success in *ok; a step with neither returns false and leaves *ok unset. The reply to a
// query step is dropped.
bool ScpiBackend::runStep(const SetupStep& step, bool* ok, int*)
{
    if (step.scpiRun) {
        *ok = step.scpiRun();
        return true;
    }
    if (step.scpi.isEmpty())
        return false;
    QString reply;
    *ok = step.query ? m_visa.query(step.scpi, &reply) : m_visa.write(step.scpi);
    return true;
}

bool ScpiBackend::runExtraCommand(const QString& command, int*)
{
    return m_visa.write(command);
}

bool ScpiBackend::errorQueueEmpty()
{
    return m_visa.checkErrorQueue();
}

bool ScpiBackend::startMeasurement()
{
    return m_device.startScpiMeasurement(true);
}

bool ScpiBackend::pollMeasurement(bool* complete)
{
    QString trigger;
    // *complete comes from isMeasEventSet alone. The trigger event register is read only for its
    // effect, as reading an SCPI event register clears it, but a failure to read it still fails
    // the poll.
    return m_device.isMeasEventSet(complete) && m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &trigger, true);
}

bool ScpiBackend::abortMeasurement()
{
    return m_visa.write(QStringLiteral("ABOR"));
}

bool ScpiBackend::isSilent() const
{
    return m_visa.hasTimedOut();
}

bool ScpiBackend::readSensorStatus(bool* overload, QString* status)
{
    return m_device.readStaticError(overload, status);
}

// ---- wording, limits and S-parameters ----

const char* ScpiBackend::operationClass() const
{
    return "CDeviceVisa::";
}

bool ScpiBackend::operationFailed(const char* text, const char*)
{
    return m_device.traceIoError(CDeviceWmxZ::tr(text));
}

bool ScpiBackend::readSensorInfo(QString* info)
{
    if (!m_device.isConnected())
        return true;
    QString reply;
    // An unanswered query leaves the caller's text as it was, where LegacyBackend empties it.
    if (!m_visa.query(QStringLiteral("SYST:INFO?"), &reply))
        return false;
    *info = CDeviceVisa::withoutOuterQuotes(reply.remove(QLatin1Char('\r')));
    return true;
}

// Clamped in W to the limits the sensor states, since dBm and back can step
// over them.
double ScpiBackend::triggerLevelWatt(double dBm)
{
    const double watt = dbmToWatt(dBm);
    double min = 0, max = 0;
    bool minOk = false, maxOk = false;
    // Any gap in the limits, be it no session, a stop, a missing reply or no number, sends the
    // level on unclamped. Writing !(min <= max) also rejects limits that are NaN, which min > max
    // would let through.
    if (!m_device.scpiReady() || m_device.leftAtStop()
        || !m_device.queryNumber(QStringLiteral("TRIG:LEV? MIN"), &min, &minOk)
        || !m_device.queryNumber(QStringLiteral("TRIG:LEV? MAX"), &max, &maxOk) || !minOk || !maxOk
        || !(min <= max))
        return std::isnan(watt) ? dbmToWatt(kNoLevelDbm) : watt;
    // No level given means the lowest limit here, while the adapter takes the top one. With limits
    // of 1e-6 and 0.1 W, a request for 23 dBm, about 0.2 W, becomes 0.1 W.
    return std::isnan(watt) ? min : clampToLimits(watt, min, max);
}

bool ScpiBackend::carriesSqm() const
{
    return true;
}

double ScpiBackend::powerFloorWatt() const
{
    // This is -90 dBm; the adapter has a floor of zero instead.
    return 1e-12;
}

void ScpiBackend::readFrequencyRange(const QString&, double* min, double* max)
{
    // Replies go through a local value, so a failed query leaves the caller's limit unchanged. If
    // the minimum is not answered, the maximum is not asked for.
    double value = 0;
    if (!m_device.isConnected() || !m_device.queryNumber(QStringLiteral("SENS:FREQ? MIN"), &value))
        return;
    *min = value;
    if (m_device.queryNumber(QStringLiteral("SENS:FREQ? MAX"), &value))
        *max = value;
}

bool ScpiBackend::readValueLimits(const QStringList& queries, const LegacyCall&, const char*, double* value,
                                  double* min, double* max)
{
    double* const out[] = {value, min, max};
    // The list must hold three entries in the order value, minimum, maximum. An empty one is
    // skipped and its output kept; after a failure the outputs before it may already be new.
    for (int i = 0; i < 3; ++i)
        if (!queries[i].isEmpty() && !m_device.queryNumber(queries[i], out[i]))
            return false;
    return true;
}

QStringList ScpiBackend::readSParaDevices()
{
    if (m_device.isSQMSensor())
        return QStringList();
    QString reply;
    return m_visa.query(QStringLiteral("SENS:CORR:SPD:LIST?"), &reply) ? CDeviceWmxZ::parseSParaDeviceList(reply)
                                                                      : QStringList();
}

bool ScpiBackend::readSParaState(bool* enabled, int* index)
{
    if (m_device.isSQMSensor())
        return false;
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:STAT?"), &reply))
        return false;
    *enabled = reply.toInt() == 1;
    // *enabled has been written by now, so on false it may be new while *index is still old.
    if (!m_visa.query(QStringLiteral("SENS:CORR:SPD:SEL?"), &reply))
        return false;
    *index = reply.toInt();
    Tracer::traceDebug(CDeviceWmxZ::tr("S-parameter device: %1")
                           .arg(*enabled ? CDeviceWmxZ::tr("SET (%1)").arg(*index) : CDeviceWmxZ::tr("NOT ACTIVE")));
    return true;
}

bool ScpiBackend::probeSParaChangeable(bool* changeable, int device)
{
    return !m_device.isSQMSensor() && sParaChangeable(m_visa, changeable, device);
}

// ---- session operations ----

bool ScpiBackend::translatesSetup() const
{
    return true;
}

const char* ScpiBackend::sessionKind() const
{
    return "VISA";
}

bool ScpiBackend::runSessionSteps(int, SetupSteps steps)
{
    // The time-out argument is not used: readZeroComplete and selfTest extend the session's
    // time-out around their own query.
    return m_device.walkSteps(steps, *this);
}

bool ScpiBackend::setStatusLed(int code, bool flag)
{
    if (!m_device.isConnected())
        return true;
    static const char* const colours[] = {"707070", "FFFFFF", "0000FF", "00FF00", "FF0000", "FFFF00"};
    // A code outside 0 to 5 keeps this all-zero literal. Code 3 with the flag set gives
    // #H0200FF00: the prefix, the digit 2 for the flag, then the colour.
    QString literal = QStringLiteral("#H00000000");
    if (code >= 0 && code < 6)
        literal = QStringLiteral("#H0") + (flag ? QLatin1Char('2') : QLatin1Char('0')) + QLatin1String(colours[code]);
    return m_visa.write(QStringLiteral("SYST:LED:COL %1").arg(literal));
}

bool ScpiBackend::resetFailed()
{
    return false;
}

bool ScpiBackend::zeroStartFailed()
{
    return false;
}

bool ScpiBackend::readZeroComplete(bool* complete)
{
    // The sensor answers once its zeroing is over.
    const bool answered = queryWithTimeout(m_visa, QStringLiteral("*OPC?"), 15000, nullptr);
    // The error queue stands first in the condition so that it is read even when the sensor gave
    // no answer.
    const bool ok = m_visa.checkErrorQueue() && answered;
    if (!m_device.setStatusLed(1, false))
        return false;
    // Complete means only that the wait is over. A zeroing that failed also sets it, and the
    // return value tells the two apart.
    if (complete)
        *complete = true;
    return ok;
}

bool ScpiBackend::zero()
{
    if (!m_device.device_initzero())
        return false;
    CDeviceVisa::pause(500000);
    bool complete = false;
    // No polling loop is needed, because this call waits for the sensor's reply. The complete flag
    // is dropped and the return value decides.
    return m_device.device_iszerocomplete(&complete);
}

bool ScpiBackend::selfTest(QString* report)
{
    QString reply;
    const bool ok = queryWithTimeout(m_visa, QStringLiteral("TEST:SENS?"), 25000, &reply);
    // Written even when the query failed, so the report may then hold nothing but the header.
    if (report)
        *report = QLatin1String(kSelfTestHeader) + CDeviceVisa::withoutOuterQuotes(reply);
    return ok;
}

bool ScpiBackend::sendCommand(const QString& command, const QString& parameter)
{
    // A successful write shows only that the command went out; the error queue tells whether the
    // sensor accepted it.
    return m_visa.write(command + QLatin1Char(' ') + parameter) && m_visa.checkErrorQueue();
}

bool ScpiBackend::measurementComplete()
{
    if (!m_device.isConnected())
        return true;
    QString reply;
    // Any bit set in the condition register, such as a reply of 16, means the sensor is still
    // busy. Without a connection there is nothing to wait for, hence true above.
    return m_visa.query(QStringLiteral("STAT:OPER:COND?"), &reply) && reply.toInt(nullptr, 10) == 0;
}

bool ScpiBackend::takesReadings() const
{
    return false;
}

bool ScpiBackend::updateEndsOnSensor() const
{
    return true;
}

bool ScpiBackend::namesCalls() const
{
    return false;
}

void ScpiBackend::notConnected()
{
    m_device.traceIoError(CDeviceWmxZ::tr("Sensor is not connected."));
}

bool ScpiBackend::checkFirmware(double required)
{
    if (CDeviceWmxZ::isNearZero(required))
        return true;
    QString text;
    QString error;
    double found = 0;
    if (!m_device.device_read_info(QStringLiteral("SW Build"), &text))
        return m_device.traceIoError(CDeviceWmxZ::tr("Cannot read device information 'SW Build'."));
    if (!CDeviceWmxZ::parseFirmwareVersion(text, &found, &error))
        return Tracer::traceError(error);
    // An equal version passes, as on the adapter.
    return !(required > found)
           || Tracer::traceError(CDeviceWmxZ::tr("Firmware version is %1 but expecting %2 or greater.")
                                     .arg(found, 0, 'g', 6)
                                     .arg(required, 0, 'g', 6));
}

int ScpiBackend::replyKind() const
{
    // An SCPI reply is always text.
    return 2;
}

bool ScpiBackend::readCustom(const QString& command, const QString& parameter, QVariant* value, int*)
{
    QString reply;
    // *value is left alone when the query fails. The kind is not reported, as replyKind already
    // fixes it to text.
    if (!m_visa.query(command + QLatin1Char(' ') + parameter, &reply))
        return false;
    if (value)
        *value = reply;
    return true;
}

bool ScpiBackend::closeSession()
{
    // A sensor that did not answer, or a session cut by a stop, is not
    // spoken to again: the close alone lets it go, without a wait.
    if (m_visa.hasTimedOut() || m_visa.isAborted()) {
        m_visa.close();
        return true;
    }
    if (!m_visa.write(QStringLiteral("SYST:LED:MODE SENS"))) {
        // A sensor that went away is still let go, so it can be connected again.
        m_visa.close();
        return false;
    }
    // After a stop the pause is skipped, so that closing is not held up.
    if (!m_device.isIoAborted())
        CDeviceVisa::pause(100000);
    return m_visa.close() || Tracer::traceError(CDeviceWmxZ::tr("Device could not be closed."));
}
