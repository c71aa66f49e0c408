// The adapter's column of a set-up's steps, and its side of one
// measurement: start, poll and abort of channel 1.
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <QStringList>

#include <cmath>
#include <cstring>
#include <vector>

QString LegacyBackend::wording(const char* text) const
{
    return QString::fromLatin1(text);
}

// Returns true only when *result was filled from the driver call; success itself goes into *ok. A
// step without a legacy call leaves both untouched. An Ignored step is still run and sets *ok, but
// its driver code is not passed on.
bool LegacyBackend::runStep(const SetupStep& step, bool* ok, int* result)
{
    if (!step.legacy.call)
        return false;
    *ok = m_device.legacyCall(step.legacy);
    if (step.kind == SetupStep::Ignored)
        return false;
    *result = m_device.m_lastResult;
    return true;
}

bool LegacyBackend::runExtraCommand(const QString& command, int* result)
{
    // A blank command counts as done and leaves *result as it was.
    const QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    // The first word is the command and up to 99 further words become one parameter, joined by
    // single blanks: "CMD  a   b" is sent as CMD with the parameter "a b".
    const bool ok = m_device.legacyCall(
        m_device.customCommand(words.first(), words.mid(1, 99).join(QLatin1Char(' '))));
    *result = m_device.m_lastResult;
    return ok;
}

bool LegacyBackend::errorQueueEmpty()
{
    return true;
}

bool LegacyBackend::startMeasurement()
{
    return m_device.legacyCall(KVN_LEGACY(vkwmxz_chan_initiate, 1));
}

bool LegacyBackend::pollMeasurement(bool* complete)
{
    // The code is kept in m_lastResult as well as tested, because the failure paths that follow a
    // poll, such as statisticsTimedOut and traceFailed, report from there.
    return (m_device.m_lastResult = m_device.pollLegacyComplete(complete)) == 0;
}

bool LegacyBackend::abortMeasurement()
{
    // What the abort answers does not change how the measurement ended.
    m_device.setFunction(QStringLiteral("vkwmxz_chan_abort()"));
    // Called directly and not through legacyCall, so this line does not put the abort's code into
    // m_lastResult, which statisticsTimedOut still reads afterwards.
    vkwmxz_chan_abort(m_device.m_session, 1);
    return true;
}

// ---- wording, limits and S-parameters ----

const char* LegacyBackend::operationClass() const
{
    return "CDeviceWmxZ::";
}

// Reports the driver's code first, then the wording. A legacyText is used exactly as given, while
// the common text gets a leading blank in front.
bool LegacyBackend::operationFailed(const char* text, const char* legacyText)
{
    m_device.reportDriverError(m_device.m_lastResult);
    return m_device.traceIoError(legacyText ? QString::fromLatin1(legacyText)
                                            : QLatin1Char(' ') + QLatin1String(text));
}

bool LegacyBackend::readSensorInfo(QString* info)
{
    if (!m_device.isConnected())
        return true;
    // The text is emptied before the driver is asked, so a failed read gives an empty text with a
    // return of true. Without a connection the caller's text stays as it was.
    info->clear();
    std::vector<char> buffer(4096, 0);
    // The driver is offered one byte less than the zero-filled buffer holds, so the last byte
    // stays zero and ends the text.
    if (vkwmxz_chan_getInfoItem(m_device.m_session, 1, "", 4095, buffer.data()) == 0)
        *info = CDeviceWmxZ::driverText(buffer.data(), buffer.size() - 1);
    return true;
}

double LegacyBackend::triggerLevelWatt(double dBm)
{
    double value = 0, min = 0, max = 0;
    // These limits are in dBm, so the level is clamped before it is converted; ScpiBackend clamps
    // in watts instead. With limits of -20 and 20 dBm, a request for 30 becomes 20 dBm, which is
    // 0.1 W. If no limits can be read, the level is converted unclamped.
    const bool limits = m_device.getTriggerLimit(&value, &min, &max);
    // A level that is no number: the top limit, as the adapter's set-up
    // always sent.
    if (std::isnan(dBm))
        dBm = limits && !std::isnan(max) ? max : kNoLevelDbm;
    return dbmToWatt(limits ? clampToLimits(dBm, min, max) : dBm);
}

bool LegacyBackend::carriesSqm() const
{
    return false;
}

double LegacyBackend::powerFloorWatt() const
{
    return 0.0;
}

void LegacyBackend::readFrequencyRange(const QString& info, double* min, double* max)
{
    CDeviceWmxZ::infoNumber(info, QStringLiteral("MinFreq"), min);
    CDeviceWmxZ::infoNumber(info, QStringLiteral("MaxFreq"), max);
}

bool LegacyBackend::readValueLimits(const QStringList&, const LegacyCall& current, const char* header,
                                    double* value, double* min, double* max)
{
    // The limits are asked for only after the call for the current value went through, so a
    // failure there leaves *min and *max unread.
    return m_device.legacyCall(current)
           && m_device.legacyCall(KVN_LEGACY(vkwmxz_ReadValueLimits, 1, header, value, min, max));
}

QStringList LegacyBackend::readSParaDevices()
{
    std::vector<char> buffer(2048, 0);
    const bool read = m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_corr_getSParamDevList, 1, 2048, buffer.data()));
    Tracer::traceDebug(
        QStringLiteral("vkwmxz_corr_getSParamDevList() : err=0x%1").arg(uint(m_device.m_lastResult), 4, 16));
    // A sensor without this list is an ordinary case: it is noted as information and gives an
    // empty list, not an error.
    if (!read) {
        Tracer::traceInfo(CDeviceWmxZ::tr("vkwmxz_corr_getSParamDevList() not supported by sensor."));
        return QStringList();
    }
    // Empty entries are dropped, so "A,,B," yields just A and B.
    return CDeviceWmxZ::driverText(buffer.data(), buffer.size() - 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool LegacyBackend::readSParaState(bool* enabled, int* index)
{
    VkwmxzBool state = 0;
    if (!m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_corr_getSParamDeviceEnabled, 1, &state)))
        return m_device.sessionStepFailed(m_device.m_lastResult, CDeviceWmxZ::tr("Reading S-parameter state."),
                                          true);
    Tracer::traceDebug(QStringLiteral("vkwmxz_corr_getSParamDeviceEnabled() : enabled=%1").arg(state));
    *enabled = state != 0;
    int32_t device = 0;
    const bool read = m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_corr_getSParamDevice, 1, &device));
    Tracer::traceDebug(QStringLiteral("vkwmxz_corr_getSParamDevice() : err=0x%1, index=%2")
                           .arg(uint(m_device.m_lastResult), 4, 16)
                           .arg(device));
    // Unlike the enabled state above, an index that cannot be read does not fail the method: the
    // caller gets index 0 and true.
    if (!read)
        Tracer::traceInfo(CDeviceWmxZ::tr("vkwmxz_corr_getSParamDevice() not supported by sensor."));
    *index = read ? device : 0;
    return true;
}

// Finds out by trying: reads the state, sets the opposite, then puts the first state back.
// *changeable is written only once the sensor took the opposite state, so the caller has to preset
// it to false.
bool LegacyBackend::probeSParaChangeable(bool* changeable, int)
{
    VkwmxzBool state = 0;
    bool ok = m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_corr_getSParamDeviceEnabled, 1, &state));
    Tracer::traceDebug(QStringLiteral("vkwmxz_corr_getSParamDeviceEnabled() : err=0x%1, enable=%2")
                           .arg(uint(m_device.m_lastResult), 4, 16)
                           .arg(state));
    if (!ok) {
        m_device.reportDriverError(m_device.m_lastResult);
        return false;
    }
    // A state of 1 sends 0 here and 1 again in the restoring call below; a state of 0 sends 1 and
    // then 0.
    ok = m_device.legacyCall(KVN_LEGACY(vkwmxz_corr_setSParamDeviceEnabled, 1, state ? 0 : 1));
    Tracer::traceDebug(
        QStringLiteral("vkwmxz_corr_setSParamDeviceEnabled() : err=0x%1").arg(uint(m_device.m_lastResult), 4, 16));
    if (!ok) {
        Tracer::traceInfo(CDeviceWmxZ::tr("Sensor does not allow to change the S-parameter state."));
        // A refusal is a valid outcome of the probe, hence true, with *changeable left alone.
        // Nothing was switched, so nothing is restored.
        return true;
    }
    *changeable = true;
    // A failure to restore makes the method return false although *changeable is already true, so
    // callers must look at the return value first.
    return m_device.callOrReport(KVN_LEGACY(vkwmxz_corr_setSParamDeviceEnabled, 1, state));
}

// ---- session operations ----

bool LegacyBackend::translatesSetup() const
{
    return false;
}

const char* LegacyBackend::sessionKind() const
{
    return "legacy";
}

bool LegacyBackend::runSessionSteps(int legacyTimeoutMs, SetupSteps steps)
{
    // Zero means that the driver's present time-out is kept, with nothing to set back afterwards.
    if (legacyTimeoutMs == 0)
        return m_device.walkSteps(steps, *this);
    const LegacyCall setTimeout{QStringLiteral("vkwmxz_setTimeout()"),
                                [legacyTimeoutMs](int32_t) { return int(vkwmxz_setTimeout(legacyTimeoutMs)); }};
    // Placed in front so that the new time-out already holds for the first real step.
    steps.insert(steps.begin(), {true, {}, setTimeout});
    const bool ok = m_device.walkSteps(steps, *this);
    // Runs whether or not the steps succeeded, since the time-out would otherwise stay in force
    // for later calls. It bypasses legacyCall, so m_lastResult is not overwritten here and callers
    // such as selfTest can report the code of the failed step.
    vkwmxz_setTimeout(CDeviceWmxZ::s_sensorTimeoutMs.load());
    return ok;
}

bool LegacyBackend::setStatusLed(int, bool)
{
    return true;
}

bool LegacyBackend::resetFailed()
{
    m_device.updateLimits();
    return m_device.sessionStepFailed(m_device.m_lastResult, CDeviceWmxZ::tr("Sensor reset FAILED."), false);
}

bool LegacyBackend::zeroStartFailed()
{
    return m_device.sessionStepFailed(m_device.m_lastResult, CDeviceWmxZ::tr(" Sensor zeroing FAILED."), true);
}

bool LegacyBackend::readZeroComplete(bool* complete)
{
    // Without a place for the answer the driver is not asked at all, and the return is false.
    if (!complete)
        return false;
    VkwmxzBool flag = 0;
    if (!m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_chan_isZeroComplete, 1, &flag)))
        return zeroStartFailed();
    *complete = flag != 0;
    return true;
}

bool LegacyBackend::zero()
{
    if (!m_device.isConnected() || m_device.isIoAborted() || !m_device.legacyCall(KVN_LEGACY(vkwmxz_chan_zero, 1)))
        return false;
    VkwmxzBool flag = 0;
    // Each round asks the driver once. *done needs both an answer and a set flag, and a failed
    // call is handed to waitPolling as false. Any end other than WaitComplete makes the zeroing
    // count as failed.
    return m_device.waitPolling(20000, 100000, &m_device.m_ioAbort,
                                [&](bool* done) {
                                    const bool answered =
                                        m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_chan_isZeroComplete, 1, &flag));
                                    *done = answered && flag;
                                    return answered;
                                })
           == CDeviceWmxZ::WaitComplete;
}

bool LegacyBackend::selfTest(QString* report)
{
    std::vector<char> buffer(4096, 0);
    const int32_t size = int32_t(buffer.size());
    // The step writes into buffer while runSessionSteps is working, so the text may be read only
    // after it returned. *report is touched only on success, unlike in ScpiBackend::selfTest.
    if (!runSessionSteps(20000, {{true, {}, KVN_LEGACY_NOW(vkwmxz_chan_selfTest, 1, buffer.data(), size)}}))
        return m_device.sessionStepFailed(m_device.m_lastResult, CDeviceWmxZ::tr(" Sensor self test FAILED."), false);
    if (report)
        *report = QLatin1String(kSelfTestHeader) + CDeviceWmxZ::driverText(buffer.data(), buffer.size() - 1);
    return true;
}

bool LegacyBackend::sendCommand(const QString& command, const QString& parameter)
{
    return m_device.callOrReport(m_device.customCommand(command, parameter));
}

bool LegacyBackend::measurementComplete()
{
    if (!m_device.isConnected())
        return false;
    bool complete = false;
    // A driver error and a measurement still running both give false here. A missing connection
    // gives false too, where ScpiBackend answers true.
    return m_device.pollLegacyComplete(&complete) == 0 && complete;
}

bool LegacyBackend::takesReadings() const
{
    return true;
}

bool LegacyBackend::updateEndsOnSensor() const
{
    return false;
}

bool LegacyBackend::namesCalls() const
{
    return true;
}

void LegacyBackend::notConnected() {}

// Keeps apart a sensor that gives no build text and a text that is no number, so checkFirmware can
// name the reason. Only five characters count after trimming: "04.201-b" is cut to "04.20" and
// read as 4.2, while "1.2 beta" becomes "1.2 b" and gives BuildNoNumber.
LegacyBackend::BuildAnswer LegacyBackend::readBuild(CDeviceWmxZ& device, double* build)
{
    QString text;
    if (!device.device_read_info(QStringLiteral("SW Build"), &text))
        return BuildMissing;
    bool ok = false;
    *build = text.trimmed().left(5).toDouble(&ok);
    return ok ? BuildRead : BuildNoNumber;
}

bool LegacyBackend::checkFirmware(double required)
{
    // Zero stands for no requirement, and the sensor is then not asked for its build.
    if (required == 0.0)
        return true;
    // The legacy check leaves its reason as the error context.
    auto fail = [this](const QString& reason) {
        m_device.m_currentMethod = QStringLiteral("Firmware check");
        m_device.m_currentFunction = QStringLiteral("N/A");
        m_device.m_infoText = reason;
        return false;
    };
    double found = 0;
    switch (readBuild(m_device, &found)) {
    case BuildMissing: return fail(CDeviceWmxZ::tr("Cannot read device information 'SW Build'."));
    case BuildNoNumber: return fail(CDeviceWmxZ::tr("Firmware of device could not be evaluated."));
    case BuildRead: break;
    }
    // An equal version passes. With 4.2 found and 4.25 required, the reason reads 04.20 against
    // 04.25, since the format pads to five characters.
    if (required > found)
        return fail(QString::asprintf("Firmware version is %05.2f but expecting %05.2f or greater.", found, required));
    return true;
}

int LegacyBackend::replyKind() const
{
    // None of the kinds 0 to 2 that readCustom hands out, because here the type is known only from
    // the driver's answer.
    return -1;
}

bool LegacyBackend::readCustom(const QString& command, const QString& parameter, QVariant* value, int* kind)
{
    QString header = command;
    // One trailing question mark is taken off, so "ABC?" and "ABC" ask the driver for the same
    // header.
    if (header.endsWith(QLatin1Char('?')))
        header.chop(1);
    std::vector<char> buffer(4096, 0);
    char* const text = buffer.data();
    int32_t dataType = 0;
    // Both byte arrays need names: the call is given pointers into them, which would dangle if
    // they were temporaries.
    const QByteArray h = header.toLatin1();
    const QByteArray p = parameter.toLatin1();
    const QString call = QStringLiteral("vkwmxz_ReadCustomString( '%1 <%2>' )").arg(header, parameter);
    const bool read = m_device.callOrReport(
        KVN_LEGACY_NOW(vkwmxz_ReadCustomString, 1, h.constData(), p.constData(), text, 4095, &dataType).named(call));
    if (!read)
        return false;
    // The driver's data types: a 32-bit integer (long or bit field), a
    // 32-bit float, text; an unknown one leaves the kind as it was.
    const int k = dataType == 2 || dataType == 9 ? 0 : dataType == 6 ? 1 : dataType == 10 ? 2 : 3;
    static const char* const names[] = {"DATA_LONGPARAM / DATA_BITFIELDPARAM", "DATA_FLOATPARAM", "DATA_STRING",
                                        "unknown data type"};
    Tracer::traceDebug(QStringLiteral("Received %1 from Wmx driver layer.").arg(QLatin1String(names[k])));
    qint32 number = 0;
    float real = 0;
    // The same bytes are read as an integer and as a float, and k then picks the reading that
    // fits. memcpy avoids any demand on the buffer's alignment.
    std::memcpy(&number, text, sizeof number);
    std::memcpy(&real, text, sizeof real);
    const QVariant answers[] = {number, double(real), CDeviceWmxZ::driverText(text, buffer.size() - 1), QVariant()};
    // An unknown type stores an invalid QVariant and still returns true, so *kind alone does not
    // reveal it.
    if (value)
        *value = answers[k];
    if (kind && k < 3)
        *kind = k;
    return true;
}

bool LegacyBackend::closeSession()
{
    m_device.setFunction(QStringLiteral("vkwmxz_close()"));
    // The published session is withdrawn before the driver closes it, while m_session keeps the
    // handle for the close itself.
    m_device.publishSession(0);
    const int result = vkwmxz_close(m_device.m_session);
    // The driver reports a failure on the session it still has.
    if (result != 0)
        m_device.sessionStepFailed(
            result, QStringLiteral("CDeviceWmxZ::device_disconnect() -> vkwmxz_close() failed."), false);
    else
        m_device.m_infoText.clear();
    // Cleared after a failed close as well, but only once the failure has been reported, as that
    // still needs the session.
    m_device.m_session = 0;
    return result == 0;
}
