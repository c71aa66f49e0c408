/*
 * Carries what the sensor operations of both backends share: process-wide time-outs, model choice,
 * error reporting, the walk through a set-up's steps, and power and frequency limits. Selecting a
 * model sets the property row, which decides the backend, which is then asked for the limits. Most
 * query operations note their name for the error context, settle the simulated or unconnected
 * case, and pass the rest to the backend. A set-up runs through walkSteps() and ends in
 * finishSetup(). A stop asked for by another thread is noticed between calls through leftAtStop(),
 * and the failure that follows stays silent.
 */
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/legacybackend.h"

#include "sensor/visa/visadevice.h"
#include "sensor/legacy/vkwmxz.h"
#include "sensor/legacy/vkwmxzcore.h"

#include "foundation/tracer.h"
#include "wmxcontrol2/wmxcontrol2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

const char* const CDeviceWmxZ::kSimulationText = "[No data available in simulation mode]";

// One value for the whole process, so a time-out set through one device holds for the others too;
// atomic because threads share it.
std::atomic<int> CDeviceWmxZ::s_sensorTimeoutMs{CDeviceWmxZ::kDefaultSensorTimeoutMs};
std::atomic<double> CDeviceWmxZ::s_timeDivisor{1.0};
std::atomic<QObject*> CDeviceWmxZ::s_notificationTarget{nullptr};

// dBm counts from 1 mW, hence the division by 1000: 30 dBm gives 1000 / 1000 = 1 W, 0 dBm gives
// 0.001 W.
double dbmToWatt(double dBm)
{
    return std::pow(10.0, dBm / 10.0) / 1000.0;
}

namespace {

// Goes the other way from dbmToWatt(), but drops the sign and replaces a power at or below
// floorWatt by 1e-12 W, which comes out as -120 + 30 = -90 dBm. With a floor of 0 just an exact
// zero is replaced, so log10 does not meet it.
double wattToDbm(double watt, double floorWatt)
{
    double p = std::fabs(watt);
    if (p <= floorWatt)
        p = 1e-12;
    return 10.0 * std::log10(p) + 30.0;
}

} // namespace

// m_backend borrows the pointer that m_legacyBackend owns. Members are initialised in the order of
// their declaration, so m_legacyBackend must stay declared before m_backend.
CDeviceWmxZ::CDeviceWmxZ()
    : QObject(nullptr), m_legacyBackend(std::make_unique<LegacyBackend>(*this)), m_backend(m_legacyBackend.get())
{
    // Row 0 is still selected here, so a range published now is the simulated sensor's table
    // range.
    CDeviceWmxZ::updateLimits();
}

void CDeviceWmxZ::offerScpiBackend(std::unique_ptr<SensorBackend> scpi)
{
    // If a previous SCPI backend was in use, this assignment destroys it while m_backend still
    // points at it; chooseBackend() must follow at once to set the pointer anew.
    m_scpiBackend = std::move(scpi);
    chooseBackend();
}

void CDeviceWmxZ::chooseBackend()
{
    // Both conditions count: a new-generation row without an offered SCPI backend stays on the
    // adapter's.
    m_backend = m_scpiBackend && isNewGeneration() ? m_scpiBackend.get() : m_legacyBackend.get();
}

CDeviceWmxZ::~CDeviceWmxZ()
{
    // A subclass's backend went with the subclass.
    m_backend = m_legacyBackend.get();
    // The simulated sensor (row 0) is not disconnected here. The call names the class because a
    // subclass's override can no longer run from this destructor.
    if (isKnownSensorType())
        CDeviceWmxZ::device_disconnect();
    // Destroying a device that is not the registered target must leave another device's
    // notification in place.
    if (s_notificationTarget.load() == this)
        disableDeviceChangeNotification();
}

// ---- process-wide values and pauses ----

void CDeviceWmxZ::setTimeScaleForTesting(double divisor)
{
    // A divisor below 1, or NaN, which fails the comparison, becomes 1. So pause() cannot divide
    // by zero or run longer than asked.
    s_timeDivisor.store(divisor >= 1.0 ? divisor : 1.0);
}

void CDeviceWmxZ::resetForTesting()
{
    s_timeDivisor.store(1.0);
    s_sensorTimeoutMs.store(kDefaultSensorTimeoutMs);
    VisaDevice::setSessionTimeoutForTesting(VisaDevice::kSessionTimeoutMs);
    restartSimulatedNoise();
}

void CDeviceWmxZ::pause(unsigned int microseconds)
{
    // The fraction is cut off: 5000 microseconds at a divisor of 1000 become 5, and 500 become 0.
    microSleep(static_cast<unsigned int>(microseconds / s_timeDivisor.load()));
}

void CDeviceWmxZ::SetDefaultMeasTimeout(double seconds)
{
    setMethod("CDeviceWmxZ::SetDefaultMeasTimeout()");
    // A value outside 1 to 120 s is dropped without a message and the earlier one stays. Fractions
    // are accepted, but measurementWaitMs() counts whole seconds: 2.5 gives 2000 ms.
    if (seconds >= 1.0 && seconds <= 120.0)
        m_measTimeout = seconds;
}

void CDeviceWmxZ::SetSensorTimeout(int milliseconds)
{
    if (milliseconds < 1000 || milliseconds > 30000)
        return;
    // The stored value and the driver's wait are set together, so that getSensorTimeout() reports
    // what the driver was given.
    s_sensorTimeoutMs.store(milliseconds);
    vkwmxz_setTimeout(milliseconds);
}

void CDeviceWmxZ::setSensorTimeoutForTesting(int milliseconds)
{
    s_sensorTimeoutMs.store(milliseconds);
    vkwmxz_setTimeout(milliseconds);
}

int CDeviceWmxZ::getSensorTimeout()
{
    return s_sensorTimeoutMs.load();
}

void CDeviceWmxZ::setUsbSensorTimeout(int milliseconds)
{
    // Checked here as well as in SetSensorTimeout(): without it a refused value would still reach
    // the VISA sessions, and the two time-outs would differ.
    if (milliseconds < 1000 || milliseconds > 30000)
        return;
    SetSensorTimeout(milliseconds);
    VisaDevice::setUsbSessionTimeout(milliseconds);
}

void CDeviceWmxZ::clearUsbSensorTimeout()
{
    SetSensorTimeout(kDefaultSensorTimeoutMs);
    VisaDevice::setUsbSessionTimeout(0);
}

bool CDeviceWmxZ::legacyCurrentCall(silentcut::Call* call) const
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    // A live session of 0 means none is open; the driver is then not asked and *call stays as the
    // caller left it.
    return m_liveSession && vkwmxzCurrentWait(m_liveSession, call);
}

qint64 CDeviceWmxZ::legacyLastAnswerMs() const
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    return m_liveSession ? vkwmxzLastMessageMs(m_liveSession) : 0;
}


bool CDeviceWmxZ::hasLegacyTimedOut() const
{
    // m_lastResult holds what legacyCall(), walkSteps() or finishSetup() stored last.
    // pollLegacyComplete() hands its code back without storing it, so a time-out there does not
    // show here by itself.
    return m_openingTimedOut || m_lastResult == VKWMXZ_ERROR_TIMEOUT;
}

bool CDeviceWmxZ::legacySensorAnswers()
{
    // leftAtStop() stands last because it also marks the set-up as cut by a stop; the other
    // conditions keep that mark from being set where no legacy call was due.
    if (isNewGeneration() || isSimulation() || !isConnected() || leftAtStop())
        return true;
    int32_t count = 0;
    // A call that fails for another reason than a time-out still counts as an answer.
    return legacyCall(KVN_LEGACY_NOW(vkwmxz_avg_getCount, 1, &count)) || !hasLegacyTimedOut();
}

void CDeviceWmxZ::getDriverVersion(QString* version, QString* revision)
{
    int32_t major = 0;
    int32_t minor = 0;
    if (WmxGetAttribute(0, 0x3FFF0001u, &major) != 0)
        major = 0;
    if (WmxGetAttribute(0, 0x3FFF0002u, &minor) != 0)
        minor = 0;
    // An attribute that could not be read was set to 0 above, so the text may be "0.0". The casts
    // to long make the arguments match %ld on platforms where int32_t is an int.
    if (version)
        *version = QString::asprintf("%ld.%ld", long(major), long(minor));
    if (revision) {
        char driverRevision[256] = {0};
        char instrumentRevision[256] = {0};
        vkwmxz_revision_query(0, driverRevision, instrumentRevision);
        *revision = driverText(driverRevision, sizeof driverRevision - 1);
    }
}

// ---- device-change notification ----

int CDeviceWmxZ::enableDeviceChangeNotification()
{
    // The driver keeps the bare pointer, so the registration must end before this object does; the
    // target stored below tells the destructor whether that is its task.
    const int result = vkwmxz_SetDeviceChangedCallback(&CDeviceWmxZ::deviceChangedCallback, this);
    if (result == 0)
        s_notificationTarget.store(this);
    return result;
}

int CDeviceWmxZ::disableDeviceChangeNotification()
{
    const int result = vkwmxz_SetDeviceChangedCallback(nullptr, nullptr);
    // The exchange needs a variable of its own: on a mismatch it writes the current target into it
    // and leaves the record alone.
    QObject* self = this;
    s_notificationTarget.compare_exchange_strong(self, nullptr);
    return result;
}

// The target is the CDeviceWmxZ pointer given at registration, so the cast must name that same
// type. The signal is emitted in the thread that makes this call.
int32_t CDeviceWmxZ::deviceChangedCallback(void* target)
{
    if (target)
        emit static_cast<CDeviceWmxZ*>(target)->DeviceChanged(QString());
    return 0;
}

// ---- identity ----

bool CDeviceWmxZ::forgetSensor()
{
    if (isConnected())
        return Tracer::traceError(tr("Cannot change device type. Device is still connected."));
    // The information text must go with the session: getPowerRange() would otherwise lay the last
    // sensor's MinPower and MaxPower over the new model's table.
    m_modeCode = ModeNone;
    m_session = 0;
    m_sensorInfo.clear();
    return true;
}

bool CDeviceWmxZ::SetSensorType(const QString& type)
{
    setMethod("CDeviceWmxZ::SetSensorType()");
    if (!forgetSensor())
        return false;
    // An unknown name leaves the simulated sensor (row 0).
    const int row = m_propDb.findRow(QStringLiteral("NAME"), type);
    // The order matters: chooseBackend() reads the generation from the new row, and updateLimits()
    // asks the backend just chosen. A false result thus has two outcomes: after an unknown name
    // row 0 is selected, while a refusal because of an open connection leaves the old row.
    m_modelRow = std::max(row, 0);
    chooseBackend();
    updateLimits();
    return row >= 0;
}

void CDeviceWmxZ::SetSerialNumber(const QString& serial)
{
    if (forgetSensor())
        m_serialNumber = serial;
}

// ---- model properties ----

double CDeviceWmxZ::getMaxTraceTime() const { return std::min(propDouble("TIMEHI"), kLongestTraceTime); }

bool CDeviceWmxZ::hasHighResolution() const
{
    bool v = false;
    // The column states the opposite, so a row without it must answer false here; negating
    // propBool() would turn the missing value into true.
    if (!m_propDb.getBool(QStringLiteral("NOHRES"), m_modelRow, &v))
        return false;
    return !v;
}

double CDeviceWmxZ::getMinTraceOffset(int points, double traceTime) const
{
    const double stored = propDouble("TRCOFS");
    // A stored offset of practically zero means it is worked out from the point count: 1024 points
    // over 0.01 s give -4096 / 1024 * 0.01 = -0.04 s. Zero points would divide by zero and get the
    // stored value.
    if (isNearZero(stored) && points != 0)
        return -4096.0 / points * traceTime;
    return stored;
}

// ---- error context ----

void CDeviceWmxZ::traceErrorContext()
{
    // Our own method and function names help a developer, not the user: they
    // stay out of the message log unless the program runs with "--DEBUG".
    if (!m_currentMethod.isEmpty())
        Tracer::traceDebug(QLatin1String(" Method: ") + m_currentMethod);
    if (!m_currentFunction.isEmpty())
        Tracer::traceDebug(QLatin1String(" Function: ") + m_currentFunction);
    if (!m_infoText.isEmpty())
        traceIoError(QLatin1String(" Info: ") + m_infoText.trimmed());
    // Cleared so that the text is reported once; the method and function names stay until the next
    // operation replaces them.
    m_infoText.clear();
}

void CDeviceWmxZ::reportDriverError(int code)
{
    if (!isConnected())
        return;
    // A wait that a stop cut short ends as a time-out in the driver: the
    // stop's doing, not the sensor's, and its session is not asked again.
    if (isIoAborted()) {
        Tracer::traceDebug(tr("Driver call ended: the measurement is stopping."));
        return;
    }
    if (code != 0) {
        // A time-out of a sensor whose silence the run names is for a developer.
        traceIoError(tr("Driver error occured in %1, %2").arg(m_currentMethod, m_currentFunction));
        char text[256] = {0};
        vkwmxz_error_message(m_session, code, text);
        traceIoError(tr("vkwmxz return code: '%1'").arg(driverText(text, sizeof text - 1)));
    }
    // The queue holds at most a few entries; the bound only guards a driver
    // that never reports an empty queue.
    for (int guard = 0; guard < 1000; ++guard) {
        char text[256] = {0};
        int32_t errorCode = 0;
        const int result = vkwmxz_error_query(m_session, &errorCode, text);
        // Zero ends the loop, also when the query failed without setting a code. A failed query
        // that did set one has its text logged first and ends the loop afterwards.
        if (errorCode == 0)
            break;
        traceIoError(tr("vkwmxz error queue: '%1'").arg(driverText(text, sizeof text - 1)));
        if (result != 0)
            break;
    }
}

bool CDeviceWmxZ::traceIoError(const QString& text) const
{
    Tracer::trace(isIoAborted() || isQuietSilence() ? Tracer::Debug : Tracer::Error, text);
    return false;
}

bool CDeviceWmxZ::measuresMode(Mode mode) const
{
    switch (mode) {
    case ModeTrace:
        return isTraceSupported();
    case ModeSQMSignalCheck:
    case ModeSQMAclr:
        return isNewGeneration() && isSQMSensor();
    default:
        // The simulation measures the other modes on every row; for a known
        // model each window's start asks its row.
        return true;
    }
}

bool CDeviceWmxZ::refuseUnsupportedMode() const
{
    return traceIoError(tr("Measurement not supported for selected sensor."));
}

bool CDeviceWmxZ::driverFailed(int code, const QString& what)
{
    // The driver's details go first, then the line that says what failed. A code of 0 skips the
    // return-code lines but still empties the error queue.
    reportDriverError(code);
    return traceIoError(what);
}

void CDeviceWmxZ::reportInstrumentError(int code, const char* queueText)
{
    char message[256] = {};
    vkwmxz_error_message(m_session, code, message);
    traceIoError(QStringLiteral(" Instrument error detected."));
    traceIoError(tr("vkwmxz return code: '%1'").arg(driverText(message, sizeof message)));
    traceIoError(tr("vkwmxz error queue: '%1'").arg(driverText(queueText, 256)));
}

QString CDeviceWmxZ::driverText(const char* text, size_t size)
{
    // strnlen keeps the read inside the buffer when the driver filled it without a closing NUL.
    return QString::fromLatin1(text, int(strnlen(text, size)));
}

void CDeviceWmxZ::enterOperation(const char* name)
{
    m_currentMethod = QLatin1String(backend().operationClass()) + QLatin1String(name) + QLatin1String("()");
}

QString CDeviceWmxZ::backendText(const char* text) const
{
    return backend().wording(text);
}

bool CDeviceWmxZ::operationFailed(const char* text, const char* legacyText)
{
    // A set-up left at a stop failed at nothing: no error, no more calls.
    if (m_setupCutByStop.load())
        return false;
    return backend().operationFailed(text, legacyText);
}

bool CDeviceWmxZ::legacyCall(const LegacyCall& call)
{
    // Set before the call, so that a report of its failure names it; a call without a name leaves
    // the earlier text standing.
    if (!call.name.isEmpty())
        setFunction(call.name);
    m_lastResult = call.call(m_session);
    return m_lastResult == 0;
}

LegacyCall CDeviceWmxZ::customCommand(const QString& command, const QString& parameter)
{
    const QByteArray c = command.toLatin1();
    const QByteArray p = parameter.toLatin1();
    return KVN_LEGACY(vkwmxz_WriteCustomCommand, 1, c.constData(), p.constData())
        .named(QStringLiteral("vkwmxz_WriteCustomCommand( '%1 <%2>' )").arg(command, parameter));
}

bool CDeviceWmxZ::walkSteps(const SetupSteps& steps, SensorBackend& backend, bool measurement)
{
    // The adapter's result that ends the walk (0 over SCPI).
    int result = 0;
    // Success needs both: a walk that reaches its last step still answers false when an extra
    // command left a non-zero adapter result that no later step replaced.
    const auto end = [&](bool ok) {
        m_lastResult = result;
        return ok && result == 0;
    };
    // Cleared for each walk, since finishSetup() and operationFailed() take the mark as a reason
    // to stay silent.
    m_setupCutByStop.store(false);
    for (const SetupStep& step : steps) {
        // Asked when the step's turn comes, after the earlier steps and their afterSuccess actions
        // have run.
        if (!step.runsNow())
            continue;
        // A late sensor takes its time-out's share for every step; a stop
        // has no use for the rest.
        if (measurement && leftAtStop()) {
            // Zero keeps an earlier step's time-out from being taken for the sensor's silence by
            // hasLegacyTimedOut().
            m_lastResult = 0;
            return false;
        }
        if (step.kind == SetupStep::ExtraCommands) {
            // Sent as written; the first that fails ends them, not the
            // set-up. On the adapter its result stands unless a later step
            // replaces it.
            for (const QString& part : step.scpi.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                if (measurement && leftAtStop()) {
                    m_lastResult = 0;
                    return false;
                }
                if (!backend.runExtraCommand(part, &result))
                    break;
            }
            continue;
        }
        if (step.kind == SetupStep::ErrorQueue) {
            // A failed queue check ends the walk whatever the other steps answered; it does not
            // depend on the Checked kind.
            if (!backend.errorQueueEmpty())
                return end(false);
            continue;
        }
        bool ok = true;
        // False from runStep() leaves the step unjudged: neither its failure nor its afterSuccess
        // action counts.
        if (!backend.runStep(step, &ok, &result))
            continue;
        // A failed step of another kind lets the walk go on, but its afterSuccess action is
        // skipped.
        if (!ok && step.kind == SetupStep::Checked)
            return end(false);
        if (ok && step.afterSuccess)
            step.afterSuccess();
    }
    return end(true);
}

bool CDeviceWmxZ::finishSetup(bool configured, bool legacy, const char* failure, int mode)
{
    // The walk itself was cut: its last result is already 0 and no failure is reported. The check
    // below catches a stop that arrived after the final step.
    if (!configured && m_setupCutByStop.load())
        return false;
    // Nothing reads with the limits of a set-up that a stop overtook.
    if (leftAtStop()) {
        m_lastResult = 0;
        return false;
    }
    // The adapter path reads the limits whatever its steps answered.
    if (configured || legacy)
        updateLimits();
    if (!configured)
        return legacy ? operationFailed(failure) : traceIoError(tr(failure));
    // Set on success alone; a failed set-up leaves the earlier mode code.
    m_modeCode = mode;
    return true;
}

CDeviceWmxZ::WaitEnd CDeviceWmxZ::waitPolling(int limitMs, unsigned int pauseUs, const std::atomic<bool>* stop,
                                               const std::function<bool(bool* complete)>& poll)
{
    CPrecisionTimer watch;
    // The limit is tested before the pause, so a wait can overrun it by one pause and one poll,
    // and a limit of 0 times out without polling. The stop flag is read after the pause, so no
    // poll is sent once a stop is seen there.
    while (waitElapsedMs(watch) < limitMs) {
        pause(pauseUs);
        // A stop must not wait out a time-out of up to two minutes.
        if (stop && stop->load())
            return WaitStopped;
        bool complete = false;
        if (!poll(&complete))
            return WaitFailed;
        if (complete)
            return WaitComplete;
    }
    return WaitTimedOut;
}

int CDeviceWmxZ::pollLegacyComplete(bool* complete)
{
    setFunction(QStringLiteral("vkwmxz_chan_isMeasurementComplete()"));
    VkwmxzBool flag = 0;
    const int code = vkwmxz_chan_isMeasurementComplete(m_session, 1, &flag);
    *complete = code == 0 && flag;
    return code;
}

bool CDeviceWmxZ::simulateSetup(int mode, unsigned int microseconds, bool named)
{
    if (named)
        setFunction(QStringLiteral("simulation()"));
    // Set before the pause, so the mode stays even if the pause answers false.
    m_modeCode = mode;
    return simulatePause(microseconds);
}

// ---- limits and ranges ----

bool CDeviceWmxZ::infoNumber(const QString& infoText, const QString& key, double* value)
{
    // A later line overrides an earlier one.
    bool found = false;
    const QStringList lines = infoText.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || !line.left(colon).contains(key, Qt::CaseInsensitive))
            continue;
        // Takes what stands between the first and second colon: "MinPower: 2e-10" gives 2e-10.
        // Text that is no number converts to 0 and still counts as found.
        const QString number = line.section(QLatin1Char(':'), 1, 1).simplified();
        *value = number.toDouble();
        found = true;
    }
    return found;
}

// Differs from infoNumber() in three ways: the first matching line wins, the name must start with
// the key, and the value keeps later colons. "SW Build: 1.21.5" gives "1.21.5"; a matching line
// without a colon gives an empty value and true.
bool CDeviceWmxZ::parseInfoItem(const QString& infoText, const QString& key, QString* value)
{
    const QStringList lines = infoText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? line : line.left(colon);
        if (name.trimmed().startsWith(key, Qt::CaseInsensitive)) {
            *value = colon < 0 ? QString() : line.mid(colon + 1).simplified();
            return true;
        }
    }
    return false;
}

QString CDeviceWmxZ::withoutOuterQuotes(QString text)
{
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    // Tested on what the first removal left, so a lone quote character ends as an empty text.
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

void CDeviceWmxZ::getPowerRange(double* min, double* max)
{
    enterOperation("getPowerRange");
    if (!min || !max)
        return;
    *min = getTableMinPower();
    *max = getTableMaxPower();
    if (isSimulation() || m_sensorInfo.isEmpty())
        return;
    // Over SCPI a power at or below 1e-12 W reads as that floor.
    double watt = 0;
    // Each end is replaced on its own; one the sensor did not report keeps the table's value. A
    // reported 2e-10 W becomes about -67 dBm.
    if (infoNumber(m_sensorInfo, QStringLiteral("MinPower"), &watt))
        *min = wattToDbm(watt, backend().powerFloorWatt());
    if (infoNumber(m_sensorInfo, QStringLiteral("MaxPower"), &watt))
        *max = wattToDbm(watt, backend().powerFloorWatt());
}

void CDeviceWmxZ::getFrequencyRange(double* min, double* max)
{
    enterOperation("getFrequencyRange");
    if (!min || !max)
        return;
    *min = getTableMinFreq();
    *max = getTableMaxFreq();
    if (isSimulation() || m_sensorInfo.isEmpty())
        return;
    backend().readFrequencyRange(m_sensorInfo, min, max);
}

void CDeviceWmxZ::updateLimits()
{
    enterOperation("updateLimits");
    // Leaving here keeps the limits published before, so readers go on seeing the last complete
    // range.
    if (leftAtStop() || !backend().readSensorInfo(&m_sensorInfo))
        return;
    // The sensor's own range, as the new generation reports it: the level
    // offset of a measurement is the window's to add. The offset the sensor
    // held from an earlier run would count twice. Worked out apart and
    // published whole: the range queries take a round trip each, and a
    // window reads the limits meanwhile.
    SensorLimits limits;
    getPowerRange(&limits.minPower, &limits.maxPower);
    getFrequencyRange(&limits.minFreq, &limits.maxFreq);
    // A range a stop cut short stays unsaid.
    if (leftAtStop())
        return;
    publishLimits(limits);
}

SensorLimits CDeviceWmxZ::limits() const
{
    std::lock_guard<std::mutex> lock(m_limitsMutex);
    return m_limits;
}

void CDeviceWmxZ::publishLimits(const SensorLimits& limits)
{
    // The lock covers just the copy; the sensor was asked beforehand, so a reader does not wait
    // for a round trip.
    std::lock_guard<std::mutex> lock(m_limitsMutex);
    m_limits = limits;
}

bool CDeviceWmxZ::readValueLimits(const char* operation, const QStringList& queries, const LegacyCall& current,
                                  const char* header, double* value, double* min, double* max)
{
    enterOperation(operation);
    if (!value || !min || !max)
        return false;
    *value = *min = *max = 0;
    // The three values are already 0 at this point, so a refusal leaves zeros and not an earlier
    // reading. With a null pointer nothing is written at all.
    if (isSimulation() || !isConnected() || leftAtStop())
        return false;
    return backend().readValueLimits(queries, current, header, value, min, max);
}

bool CDeviceWmxZ::getTriggerLimit(double* value, double* min, double* max)
{
    double level = 0;
    if (!readValueLimits("getTriggerLimit", {"TRIG:LEV?", "TRIG:LEV? MIN", "TRIG:LEV? MAX"},
                         KVN_LEGACY_NOW(vkwmxz_trigger_getLevel, 1, &level), "TRIG:LEV", value, min, max))
        return false;
    // Converted in place, and just after a successful read: 1e-6 W becomes -30 dBm. The floor of 0
    // lets very small levels through and turns an exact zero into -90 dBm.
    for (double* limit : {value, min, max})
        *limit = wattToDbm(*limit, 0.0);
    return true;
}

bool CDeviceWmxZ::getStatRefLimit(double* value, double* min, double* max)
{
    double level = 0;
    // The values go to the caller as read, without the conversion to dBm that getTriggerLimit()
    // makes.
    return readValueLimits("getStatRefLimit", {"", "SENS:STAT:SCALE:X:RLEV:MIN?", "SENS:STAT:SCALE:X:RLEV:MAX?"},
                           KVN_LEGACY_NOW(vkwmxz_stat_getScaleRefLevel, 1, &level), "SENS:STAT:SCALE:X:RLEV", value,
                           min, max);
}

QStringList CDeviceWmxZ::parseSParaDeviceList(const QString& reply)
{
    const QStringList lines = withoutOuterQuotes(QString(reply).remove(QLatin1Char('\r')))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList entries;
    for (const QString& line : lines) {
        const int index = line.section(QLatin1Char(':'), 0, 0).toInt(nullptr, 10);
        const QString name = line.section(QLatin1Char(':'), 1, 1);
        // Applies to index 1 alone; the same name at another index stays in the list.
        if (index == 1 && name.startsWith(QLatin1String("not available"), Qt::CaseInsensitive))
            continue;
        // The name is filled in last, so a percent sign in it is not taken for a placeholder.
        entries << QStringLiteral("%1:%2").arg(index, 4, 10, QLatin1Char('0')).arg(name);
    }
    return entries;
}

QStringList CDeviceWmxZ::getSParaDevices()
{
    enterOperation("getSParaDevices");
    // The empty list does not tell a missing connection from a sensor that reports no devices.
    if (isSimulation() || !isConnected())
        return QStringList();
    return backend().readSParaDevices();
}

bool CDeviceWmxZ::isSParaEnabled(bool* enabled, int* index)
{
    enterOperation("isSParaEnabled");
    // Cleared before the checks, so a refusal or the simulation leaves "off, device 0". The
    // simulation accepts null pointers; a connected sensor needs both.
    if (enabled)
        *enabled = false;
    if (index)
        *index = 0;
    if (isSimulation())
        return true;
    if (!isConnected() || !enabled || !index)
        return false;
    return backend().readSParaState(enabled, index);
}

bool CDeviceWmxZ::isSParaChangeable(bool* changeable, int device)
{
    enterOperation("isSParaChangeable");
    if (changeable)
        *changeable = false;
    // The result says that the question was answered, not what the answer is: the simulation
    // returns true with *changeable false.
    if (isSimulation())
        return true;
    if (!isConnected() || !changeable)
        return false;
    return backend().probeSParaChangeable(changeable, device);
}
