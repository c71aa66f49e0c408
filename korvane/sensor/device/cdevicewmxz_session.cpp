// Session operations, command traffic and the identity, for both paths.
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/legacybackend.h"

#include "sensor/legacy/vkwmxz.h"
#include "sensor/legacy/vkwmxzcore.h"
#include "sensor/visa/visadevice.h"

#include "foundation/tracer.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Written as unsigned and cast, since the value does not fit a positive int32_t; the cast makes it
// comparable with the signed result of the opening.
constexpr int32_t kSensorInUse = int32_t(0xC0000022u);
// Together with the line size this gives the trace buffer handed to the opening: 256 * 128 = 32768
// bytes.
constexpr int kLowLevelLines = 256;
constexpr int kLowLevelLineSize = 128;
// Both the size of the arrays given to the driver and the upper bound put on the count it returns;
// the two must stay equal.
constexpr int kBufferedValues = 20000;

// A driver trace kept as fixed-size lines, up to the first empty one.
QStringList traceLines(const char* buffer, int lines, int lineSize)
{
    // Line i starts at i * lineSize, so with 128 bytes per line the third begins at byte 256. A
    // null buffer gives an empty list.
    QStringList out;
    for (int i = 0; buffer && i < lines && buffer[i * lineSize]; ++i)
        out << CDeviceWmxZ::driverText(buffer + i * lineSize, size_t(lineSize));
    return out;
}

// A failed opening as the driver saw it: its call, then (unless the sensor
// reported an instrument error) the driver's and the link's traces.
void traceFailedOpening(int level, const QByteArray& resource, int32_t session, int result, QStringList lines,
                        const QStringList& lowLevelLines)
{
    Tracer::trace(level,
                  QString::asprintf("VXIPnP function vkwmxz_init('%s',0,0,*ses=%04X) returned error code '0x%04X'\n",
                                    resource.constData(), unsigned(session), unsigned(result)));
    // For an instrument error the call line above is all that is traced, as the opening may still
    // count as connected.
    if (result == VKWMXZ_ERROR_INSTRUMENT_ERROR)
        return;
    if (!lowLevelLines.isEmpty())
        lines << QStringLiteral("Sensor Link Low-Level Trace:") << lowLevelLines;
    lines.prepend(QStringLiteral("VXIPnP Driver Error Trace:"));
    for (const QString& line : lines << QStringLiteral("--- End of Trace ---"))
        Tracer::trace(level, line);
}

// The readings of the legacy sensors have no SCPI form.
bool noScpiReading(const char* name)
{
    return Tracer::traceError(
        CDeviceWmxZ::tr("Internal Error: %1() not supported with new sensor generation!").arg(QLatin1String(name)));
}

} // namespace

bool CDeviceWmxZ::isConnected() const
{
    return m_session != 0;
}

// Meant to work while another thread is inside a driver call. The flag is set before the lock is
// taken: an opening that publishes its session later sees the flag and aborts itself, and one that
// published earlier is aborted here. Swapping the two steps would leave a gap between them.
void CDeviceWmxZ::abortIo()
{
    m_ioAbort.store(true);
    std::lock_guard<std::mutex> lock(m_abortMutex);
    if (m_liveSession)
        vkwmxzAbortSession(m_liveSession);
}

// Until this is called an earlier abort stays in force, and device_connect() on the legacy path
// gives up before it reaches the driver.
void CDeviceWmxZ::clearIoAbort()
{
    m_ioAbort.store(false);
    m_stopPending.store(false);
    m_setupCutByStop.store(false);
    m_cutAsSilent.store(false);
}

// Takes the same mutex as abortIo(), so the session cannot change while it is being aborted.
void CDeviceWmxZ::publishSession(int32_t session)
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    m_liveSession = session;
}

// Returns true once a session is usable. The legacy path sets the timeout, opens through the
// adapter, then sorts the result: stopped, in use, silent, failed, or open. inUse is optional and
// becomes true only for a sensor held elsewhere.
bool CDeviceWmxZ::device_connect(bool* inUse)
{
    Tracer::traceInfo(tr("Opening sensor %1, %2 as %3 device...")
                          .arg(getSensorName(), m_serialNumber, QLatin1String(backend().sessionKind())));
    enterOperation("device_connect");
    if (inUse)
        *inUse = false;
    // Tested before anything is reset, so an open session is never lost.
    if (!isSimulation() && isConnected())
        return Tracer::traceError(tr("Device is already connected."));
    m_modeCode = ModeNone;
    m_sensorInfo.clear();
    // The simulated sensor connects on either path, whatever row 0's generation.
    if (onScpi() && !isSimulation())
        return openScpiSession();
    m_session = 0;
    m_infoText.clear();
    m_openingTimedOut = false;
    m_lastResult = 0;
    // A simulated connection has no session: m_session stays 0 and only this flag records it, so
    // isConnected() remains false.
    if (isSimulation())
        return m_simulationConnected = true;
    // Shared ending for a stop that leaves no session to close.
    const auto abandoned = [this] {
        m_session = 0;
        Tracer::traceDebug(tr("Opening abandoned: the measurement is stopping."));
        return false;
    };
    if (m_ioAbort.load())
        return abandoned();
    const QByteArray resource =
        (QStringLiteral("USB::0x1f2e::") + getUsbProductId() + QStringLiteral("::") + m_serialNumber).toLatin1();

    setFunction(QStringLiteral("vkwmxz_setTimeout()"));
    // The timeout is set before the opening so that it already applies to it.
    if (vkwmxz_setTimeout(s_sensorTimeoutMs.load()) != 0)
        return Tracer::traceError(tr("Cannot set timeout."));

    InitDebugLog();
    setFunction(QStringLiteral("vkwmxz_kvn_init()"));
    // Starts as zeros, so an opening that writes nothing here yields an empty trace.
    std::vector<char> lowLevel(size_t(kLowLevelLines * kLowLevelLineSize), 0);
    int32_t session = 0;
    // A stop reaches the session while it is being opened: the sensor may
    // not answer its identity query.
    const int result = vkwmxzOpenSession(resource.constData(), 0, 0, &session, lowLevel.data(), [this](int32_t opened) {
        // The session is published and the flag tested under one lock, which pairs with abortIo():
        // whichever side comes second sees what the other did.
        std::lock_guard<std::mutex> lock(m_abortMutex);
        m_liveSession = opened;
        if (opened && m_ioAbort.load())
            vkwmxzAbortSession(opened);
    });
    m_session = session;
    // The lines are copied into strings before FreeDebugLog() releases the log; reading it
    // afterwards would use freed data.
    const QStringList debugLines = traceLines(GetDebugLog(), VKWMXZ_DEBUG_LOG_LINES, VKWMXZ_DEBUG_LOG_LINE_SIZE);
    FreeDebugLog();

    // A stop that came while the session was opened: an open one is closed.
    if (m_ioAbort.load()) {
        // With a failed result there is nothing to close; with a successful one the session is
        // open and has to go through the disconnect.
        if (result != 0)
            return abandoned();
        // The class-qualified name calls this class's own version even if a derived class
        // overrides it.
        CDeviceWmxZ::device_disconnect();
        return false;
    }
    // Handled before the general failure, so a busy sensor gives one warning and not a full error
    // trace.
    if (result == kSensorInUse) {
        m_session = 0;
        if (inUse)
            *inUse = true;
        Tracer::traceWarning(tr("This sensor is currently in use."));
        return false;
    }
    m_openingTimedOut = result == VKWMXZ_ERROR_TIMEOUT;
    // A silent sensor is said in one plain line, by who asked for it when it
    // asked quietly; the driver's trace of it is for a developer.
    if (m_openingTimedOut && !m_quietOpeningTimeouts)
        Tracer::traceWarning(silentSensorText());
    // A timeout is traced at debug level, other failures as errors. An instrument error is traced
    // too, even if the connection is then kept.
    if (result != 0)
        traceFailedOpening(m_openingTimedOut ? Tracer::Debug : Tracer::Error, resource, m_session, result, debugLines,
                           traceLines(lowLevel.data(), kLowLevelLines, kLowLevelLineSize));
    reportDriverError(0);
    // An instrument error at init still counts as connected, but only with a
    // session to work on: the adapter closes the session on every failure.
    if (result != 0 && (result != VKWMXZ_ERROR_INSTRUMENT_ERROR || m_session == 0)) {
        m_session = 0;
        return false;
    }
    // From here on abortIo() can reach the session through m_liveSession.
    publishSession(m_session);
    updateLimits();
    // The result is ignored: a build that cannot be read leaves both workaround flags off and the
    // connection stands.
    check_z81DelayBug();
    return true;
}

// Sets two flags from the firmware build of one model; other models return true with both cleared.
// A false result means that the build could not be read.
bool CDeviceWmxZ::check_z81DelayBug()
{
    setMethod("CDeviceWmxZ::check_z81DelayBug()");
    // Cleared for every model, so a reused device never carries one sensor's
    // workaround over to another.
    m_z81Below121 = false;
    m_z81AtMost132 = false;
    if (getSensorName() != QLatin1String("WMX-Z81"))
        return true;
    double build = 0;
    if (LegacyBackend::readBuild(*this, &build) != LegacyBackend::BuildRead)
        return false;
    // The first bound is exclusive and the second inclusive: build 1.20 sets both flags, 1.21 and
    // 1.25 only the second, 1.33 neither.
    m_z81Below121 = build < 1.21;
    m_z81AtMost132 = build <= 1.32;
    return true;
}

// In simulation this succeeds even when nothing was connected; with a real sensor a closed session
// gives false. The mode is reset in both cases.
bool CDeviceWmxZ::device_disconnect()
{
    enterOperation("device_disconnect");
    m_modeCode = ModeNone;
    if (isSimulation()) {
        // Reads and clears the flag in one step, so a repeated disconnect does not trace the
        // closing again.
        if (std::exchange(m_simulationConnected, false))
            traceClosing();
        m_session = 0;
        return true;
    }
    if (!isConnected())
        return false;
    traceClosing();
    return backend().closeSession();
}

QString CDeviceWmxZ::silentSensorText() const
{
    return tr("The sensor %1, %2 does not answer. Check that it is connected and switched on.")
        .arg(getSensorName(), m_serialNumber);
}

void CDeviceWmxZ::traceClosing() const
{
    Tracer::traceInfo(tr("Closing sensor connection to %1, %2.").arg(getSensorName(), m_serialNumber));
}

// Turns a dotted version into one number that can be compared. Both outputs may be null; version
// is written only on success, error only on failure. Fewer than three parts is a failure.
bool CDeviceWmxZ::parseFirmwareVersion(const QString& text, double* version, QString* error)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    const char* failure = nullptr;
    double found = 0;
    bool ok = false;
    if (parts.size() < 3) {
        if (error)
            *error = tr("Incomplete firmware version string: %1").arg(text);
        return false;
    }
    if (parts[2].size() >= 3) {
        // A third part of three or more characters holds the whole version by itself: "1.0.1234"
        // gives 12.34, and "1.0.120" gives 12.0. The first two parts are then ignored, and so is
        // anything after the fourth character.
        found = (parts[2].left(2) + QLatin1Char('.') + parts[2].mid(2, 2)).toDouble(&ok);
        failure = ok ? nullptr : QT_TR_NOOP("Device firmware (new string format) could not be evaluated.");
    } else {
        double scale = 1.0;
        // Each part counts a hundredth of the one before: "1.2.3" gives 1 + 0.02 + 0.0003 =
        // 1.0203. The order holds only while the later parts stay below 100.
        for (const QString& part : parts) {
            found += part.toDouble(&ok) * scale;
            scale /= 100.0;
            // Tested for each part, because the next conversion overwrites ok and would hide an
            // earlier failure.
            if (!ok) {
                failure = QT_TR_NOOP("Device firmware could not be evaluated.");
                break;
            }
        }
    }
    if (failure && error)
        *error = tr(failure);
    // A partial sum from a failed loop never reaches the caller.
    if (!failure && version)
        *version = found;
    return !failure;
}

// Simulation passes without asking the backend.
bool CDeviceWmxZ::device_firmwarecheck()
{
    enterOperation("device_firmwarecheck");
    const double required = getRequiredFirmware();
    return isSimulation() || backend().checkFirmware(required);
}

bool CDeviceWmxZ::runSessionSteps(int legacyTimeoutMs, SetupSteps steps)
{
    return backend().runSessionSteps(legacyTimeoutMs, std::move(steps));
}

// Traces the message, reports the driver code and returns false, so a failing step can be ended in
// one return statement. ioError chooses which trace the message goes to.
bool CDeviceWmxZ::sessionStepFailed(int code, const QString& message, bool ioError)
{
    if (ioError)
        traceIoError(message);
    else
        Tracer::traceError(message);
    reportDriverError(code);
    return false;
}

// The LED is not set here: the step carries a callable that does it when the steps are run. It
// captures this, so the step must not outlive the device.
SetupStep CDeviceWmxZ::statusLedStep(int code)
{
    return {true, QStringLiteral("SYST:LED:COL"), {}, SetupStep::Checked,
            [this, code] { return setStatusLed(code, false); }};
}

bool CDeviceWmxZ::setStatusLed(int code, bool flag)
{
    setMethod("CDeviceVisa::setStatusLed()");
    return backend().setStatusLed(code, flag);
}

// Clears the mode first, since whatever was configured is gone after a reset, and this holds even
// if the reset then fails.
bool CDeviceWmxZ::device_reset()
{
    enterOperation("device_reset");
    m_modeCode = ModeNone;
    if (isSimulation())
        return simulatePause(1000000);
    if (!isConnected())
        return false;
    // The steps are kept in this order, reset and then clear. The second one has an empty legacy
    // call, so it has work only as a command string.
    const bool ok = runSessionSteps(
        10000, {{true, QStringLiteral("*RST"), KVN_LEGACY(vkwmxz_chan_reset, 1)}, {true, QStringLiteral("*CLS"), {}}});
    if (!ok)
        return backend().resetFailed();
    // Read again as after an opening, so the stored limits match the sensor's state after the
    // reset.
    updateLimits();
    return true;
}

// Only starts the zeroing; device_iszerocomplete() tells when it has ended.
bool CDeviceWmxZ::device_initzero()
{
    enterOperation("device_initzero");
    if (isSimulation())
        return simulatePause(100000);
    if (!isConnected())
        return false;
    const SetupStep zero{true, QStringLiteral("CAL:ZERO:AUTO ONCE"), KVN_LEGACY(vkwmxz_chan_zero, 1)};
    // The LED step stands before the zeroing in the list, and both go through one
    // runSessionSteps() call, so one failure path covers them.
    if (runSessionSteps(0, {statusLedStep(2), zero}))
        return true;
    return backend().zeroStartFailed();
}

namespace {

// Marks the span of a wait for the sensor's work.
class AwaitingWork
{
public:
    // Sets the flag and keeps its earlier value in a single atomic step.
    explicit AwaitingWork(std::atomic<bool>& flag) : m_flag(flag), m_was(flag.exchange(true)) {}
    // Puts back the earlier value instead of false, so an inner span that ends inside an outer one
    // leaves the flag set.
    ~AwaitingWork() { m_flag.store(m_was); }
    // Not copyable: a copy would restore the flag a second time, possibly after another span had
    // begun.
    AwaitingWork(const AwaitingWork&) = delete;
    AwaitingWork& operator=(const AwaitingWork&) = delete;

private:
    std::atomic<bool>& m_flag;
    const bool m_was;
};

} // namespace

bool CDeviceWmxZ::device_iszerocomplete(bool* complete)
{
    // Declared first and given a name, so the flag is restored on every return below; an unnamed
    // temporary would end on this very line.
    const AwaitingWork zeroing(m_awaitingWork);
    enterOperation("device_iszerocomplete");
    if (isSimulation()) {
        // Simulated zeroing is complete at the first question.
        if (complete)
            *complete = true;
        return simulatePause(50000);
    }
    if (!isConnected())
        return false;
    return backend().readZeroComplete(complete);
}

// Runs the zeroing through to its end, unlike device_initzero(), and marks the whole time as
// waiting for work. The connection is not tested here, so the backend gets the call even without a
// session.
bool CDeviceWmxZ::device_zero()
{
    const AwaitingWork zeroing(m_awaitingWork);
    Tracer::traceDebug(QStringLiteral("CDeviceVisa::device_zero()"));
    enterOperation("device_zero");
    // A stop ends the wait for the zeroing (the sensor finishes it alone):
    // every step looks at the abort, as the SCPI session does.
    if (isSimulation())
        return simulateZero();
    return backend().zero();
}

// The report is emptied before anything can fail, so a false result never leaves an older report
// in place.
bool CDeviceWmxZ::device_selftest(QString* report)
{
    enterOperation("device_selftest");
    if (report)
        report->clear();
    if (isSimulation()) {
        if (report)
            *report = QLatin1String(kSimulationText);
        return simulatePause(6000000);
    }
    if (!isConnected())
        return false;
    return backend().selfTest(report);
}

// Looks up one item of the stored sensor text without any traffic. The value is written even when
// the result is false, and is then "N/A" unless the parser changed it.
bool CDeviceWmxZ::device_read_info(const QString& key, QString* value)
{
    setMethod("CDeviceWmxZ::device_read_info()");
    QString result = tr("N/A");
    bool found = true;
    if (isSimulation()) {
        result = simulatedInfo(key);
    } else if (m_sensorInfo.isEmpty()) {
        // An opening cut by a stop never read the text: no error then,
        // whether the stop aborted the call or left the reading unsent.
        found = false;
        // Chooses only how loudly the empty text is reported; the result is false either way.
        if (wasSetupCutByStop())
            Tracer::traceDebug(tr("Extended sensor ID string is empty."));
        else
            traceIoError(tr("Extended sensor ID string is empty."));
    } else if (!parseInfoItem(m_sensorInfo, key, &result)) {
        Tracer::traceDebug(QStringLiteral("CDeviceWmxZ::device_read_info(): Parameter '%1' not found.").arg(key));
        found = false;
    }
    if (value)
        *value = result;
    return found;
}

// Gives the whole text. An empty one is still written to the output, and the false result marks it
// as missing.
bool CDeviceWmxZ::device_read_info(QString* text)
{
    setMethod("CDeviceWmxZ::device_read_info()");
    if (text)
        *text = isSimulation() ? QLatin1String(kSimulationText) : m_sensorInfo;
    return isSimulation() || !m_sensorInfo.isEmpty();
}

// ---- command traffic and readings ----
// Written once for both backends: each asks the operation's backend for
// its part.

bool CDeviceWmxZ::callOrReport(const LegacyCall& call)
{
    // A failed call is reported with the code held in m_lastResult, so no other driver call may
    // come between the two.
    if (legacyCall(call))
        return true;
    reportDriverError(m_lastResult);
    return false;
}

bool CDeviceWmxZ::device_send_command(const QString& command, const QString& parameter)
{
    enterOperation("device_send_command");
    if (isSimulation() || !isConnected())
        return false;
    return backend().sendCommand(command, parameter);
}

// The value is made invalid first, so after an early return the caller does not find an old
// reading in it.
bool CDeviceWmxZ::device_read(const QString& command, const QString& parameter, QVariant* value, int* kind)
{
    enterOperation("device_read");
    if (value)
        *value = QVariant();
    // A backend whose replies have one fixed kind gives it here, even if the read then fails; a
    // negative number leaves kind to readCustom().
    const int fixedKind = backend().replyKind();
    if (fixedKind >= 0 && kind)
        *kind = fixedKind;
    if (isSimulation() || !isConnected())
        return false;
    return backend().readCustom(command, parameter, value, kind);
}

// Common body of device_meas() and device_fetch(). value is required and starts at 0; the
// auxiliary values are written only when both pointers are given and the call succeeds. A backend
// without readings is refused before any driver call.
bool CDeviceWmxZ::singleReading(const char* name, bool read, double* value, double* aux1, double* aux2)
{
    enterOperation(name);
    if (!value)
        return false;
    *value = 0;
    // Only the adapter path's simulation has readings.
    if (isSimulation())
        return backend().takesReadings() && simulateReading(value, aux1, aux2);
    if (!isConnected())
        return false;
    if (!backend().takesReadings())
        return noScpiReading(name);
    double v = 0, a1 = 0, a2 = 0;
    // One auxiliary pointer alone counts as none, so the plain call is used and that pointer is
    // left untouched.
    const bool withAux = aux1 && aux2;
    // Text for the trace: a read with auxiliary values gives "vkwmxz_meass_readMeasurementAux(
    // 5000 ms )".
    const QString call = QStringLiteral("vkwmxz_meass_%1Measurement%2( %3)")
                             .arg(QLatin1String(read ? "read" : "fetch"), QLatin1String(withAux ? "Aux" : ""),
                                  QLatin1String(read ? "5000 ms " : ""));
    // Indexed by the two flags, false as 0 and true as 1: a fetch with auxiliary values is
    // calls[0][1]. Changing the order of the rows or columns would pick the wrong driver function.
    const LegacyCall calls[2][2] = {
        {KVN_LEGACY_NOW(vkwmxz_meass_fetchMeasurement, 1, &v).named(call),
         KVN_LEGACY_NOW(vkwmxz_meass_fetchMeasurementAux, 1, 0, &v, &a1, &a2).named(call)},
        {KVN_LEGACY_NOW(vkwmxz_meass_readMeasurement, 1, 5000, &v).named(call),
         KVN_LEGACY_NOW(vkwmxz_meass_readMeasurementAux, 1, 5000, &v, &a1, &a2).named(call)},
    };
    if (!callOrReport(calls[read][withAux]))
        return false;
    *value = v;
    if (withAux) {
        *aux1 = a1;
        *aux2 = a2;
    }
    return true;
}

bool CDeviceWmxZ::device_meas(double* value, double* aux1, double* aux2)
{
    return singleReading("device_meas", true, value, aux1, aux2);
}

bool CDeviceWmxZ::device_fetch(double* value, double* aux1, double* aux2)
{
    return singleReading("device_fetch", false, value, aux1, aux2);
}

// Common body of the two buffer operations. On a backend without readings it is always false:
// silent in simulation and for a fetch without a session, otherwise with an error trace. The
// auxiliary lists are used only as a pair.
bool CDeviceWmxZ::bufferedReading(const char* name, bool read, QList<double>* values, QList<double>* aux1,
                                  QList<double>* aux2)
{
    enterOperation(name);
    if (!values)
        return false;
    // Emptied before the backend is asked, so every failure after this point leaves an empty list.
    values->clear();
    // Reading the buffer waits for the sensor: a closed SCPI session is
    // said too.
    if (!backend().takesReadings())
        return !isSimulation() && (read || isConnected()) && noScpiReading(name);
    const bool withAux = aux1 && aux2;
    if (withAux) {
        aux1->clear();
        aux2->clear();
    }
    if (isSimulation()) {
        // The simulation keeps no buffer: one reading stands for it.
        double v = 0, a1 = 0, a2 = 0;
        simulateReading(&v, &a1, &a2);
        values->append(v);
        if (withAux) {
            aux1->append(a1);
            aux2->append(a2);
        }
        return true;
    }
    if (!isConnected())
        return false;
    // Allocated at full capacity, because the driver fills them before the real count is known.
    // Without auxiliary values the two extra arrays are empty and their pointers go only into the
    // calls that are not chosen.
    std::vector<double> v(kBufferedValues), a1(withAux ? kBufferedValues : 0), a2(withAux ? kBufferedValues : 0);
    double* const pv = v.data();
    double* const p1 = a1.data();
    double* const p2 = a2.data();
    // Starts at 0, so a call that succeeds without setting it yields empty lists.
    int32_t count = 0;
    const int32_t timeout = s_sensorTimeoutMs.load();
    const QString call = QStringLiteral("vkwmxz_meass_%1BufferMeasurement%2( )")
                             .arg(QLatin1String(read ? "read" : "fetch"), QLatin1String(withAux ? "Aux" : ""));
    const LegacyCall calls[2][2] = {
        {KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurement, 1, kBufferedValues, pv, &count).named(call),
         KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurementAux, 1, 0, kBufferedValues, pv, p1, p2, &count).named(call)},
        {KVN_LEGACY_NOW(vkwmxz_meass_readBufferMeasurement, 1, timeout, kBufferedValues, pv, &count).named(call),
         KVN_LEGACY_NOW(vkwmxz_meass_readBufferMeasurementAux, 1, timeout, kBufferedValues, pv, p1, p2, &count)
             .named(call)},
    };
    if (!callOrReport(calls[read][withAux]))
        return false;
    // The count comes from the driver: never read past the arrays.
    count = qBound(0, count, kBufferedValues);
    // The lists grow together, so index i means the same reading in all of them.
    for (int i = 0; i < count; ++i) {
        values->append(v[size_t(i)]);
        if (withAux) {
            aux1->append(a1[size_t(i)]);
            aux2->append(a2[size_t(i)]);
        }
    }
    return true;
}

bool CDeviceWmxZ::device_buf_fetch(QList<double>* values, QList<double>* aux1, QList<double>* aux2)
{
    return bufferedReading("device_buf_fetch", false, values, aux1, aux2);
}

bool CDeviceWmxZ::device_buf_read(QList<double>* values, QList<double>* aux1, QList<double>* aux2)
{
    return bufferedReading("device_buf_read", true, values, aux1, aux2);
}

bool CDeviceWmxZ::isMeasurementComplete()
{
    enterOperation("isMeasurementComplete");
    if (isSimulation())
        return true;
    return backend().measurementComplete();
}

// Fills up to three parallel lists; names is required, types and serials may be null. A driver
// entry is added to all of them or to none, so equal indexes describe the same sensor.
bool CDeviceWmxZ::GetAvailableSensors(const QString& typeFilter, QStringList* names, QStringList* types,
                                      QStringList* serials)
{
    setMethod("CDeviceWmxZ::GetAvailableSensors()");
    if (!names)
        return false;
    QStringList* const lists[] = {names, types, serials};
    for (QStringList* list : lists)
        if (list)
            list->clear();
    setFunction(QStringLiteral("vkwmxz_GetSensorCount()"));
    int32_t count = 0;
    if (vkwmxz_GetSensorCount(0, &count) != 0)
        return false;
    // The driver's list settles after a plug event: two equal reads in a row.
    for (int reread = 1;; ++reread) {
        pause(50000);
        int32_t again = 0;
        if (vkwmxz_GetSensorCount(0, &again) != 0)
            return false;
        if (reread == 3)
            return false;
        // The first count is compared with a fresh one after a pause: 1 and then 2 is not settled,
        // and a following 2 is accepted.
        if (again == count)
            break;
        count = again;
    }
    // The driver's list is counted from 1, so the last valid index is count itself.
    for (int index = 1; index <= count; ++index) {
        char name[512] = {0}, type[512] = {0}, serial[512] = {0};
        if (vkwmxz_GetSensorListEntry(0, index, name, type, serial) != 0) {
            Tracer::traceError(tr("Cannot get sensor information on device %1").arg(index));
            // One unreadable entry is traced and left out; the others are still listed and the
            // result stays true.
            continue;
        }
        const QString entry[] = {driverText(name, sizeof name), driverText(type, sizeof type),
                                 driverText(serial, sizeof serial)};
        if (entry[0].isEmpty() || entry[1].isEmpty() || entry[2].isEmpty())
            continue;
        // A part of the type is enough to match, with case respected; an empty filter lets every
        // type through.
        if (!typeFilter.isEmpty() && !entry[1].contains(typeFilter, Qt::CaseSensitive))
            continue;
        for (int i = 0; i < 3; ++i)
            if (lists[i])
                lists[i]->append(entry[i]);
    }
    return true;
}

// Returns readable text in every case: failures and an empty map come back as messages in the same
// string, so a caller cannot tell them from data by type.
QString CDeviceWmxZ::getUsageMap()
{
    setMethod("CDeviceWmxZ::getUsageMap()");
    setFunction(QStringLiteral("vkwmxz_getUsageMap()"));
    // One byte larger than the size told to the driver and filled with zeros, so there is room for
    // a terminator after 32767 characters.
    std::vector<char> buffer(32768, 0);
    int32_t length = 0;
    if (vkwmxz_getUsageMap(0, buffer.data(), 32767, &length) != 0)
        return tr("Driver error in function vkwmxz_getUsageMap().");
    // The length comes from the driver and decides how many bytes are read below, so a value
    // outside the buffer is refused first.
    if (length >= 32768 || length < 0)
        return tr("Invalid data received from driver function vkwmxz_getUsageMap()");
    if (length == 0)
        return tr("No USB sensors in use.");
    return QString::fromLatin1(buffer.data(), length);
}
