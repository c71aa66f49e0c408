// The frequency-selective sensor: its settings and status, ACLR and the
// signal check (I/Q record or magnitude spectrum).
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/sensorbackend.h"

#include "sensor/device/traceextracommands.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <cmath>

namespace {

// The filter types' SCPI words by their codes.
const char* const kFilterWords[] = {nullptr, "FLAT", "NORM", "LTE", "W3GP"};

} // namespace

// Codes 0 to 4 pick their own name; 5, negative and larger codes all land on index 5, "INV". The
// table only marks the names for translation, tr() looks them up at each call.
QString CDeviceVisa::getFilterName(int code)
{
    static const char* const names[] = {QT_TR_NOOP("Auto"), QT_TR_NOOP("Flat"), QT_TR_NOOP("Norm"),
                                        QT_TR_NOOP("LTE"),  QT_TR_NOOP("3GPP"), QT_TR_NOOP("INV")};
    return tr(names[code >= 0 && code < 5 ? code : 5]);
}

// Asks the sensor one setting at a time and leaves the reading of the texts to
// parseSQMStatusReplies(). The first query that fails ends the call, with the filter code already
// at 5, so an old filter name is not shown as current.
bool CDeviceVisa::readSQMStatus(CSQMStatus* status)
{
    if (!status)
        return false;
    status->filterCode = 5;
    // The order is a contract with parseSQMStatusReplies(), which finds each reply by its index: a
    // query added or moved here needs the same change there.
    static const char* const queries[] = {"SENS:BAND:RES:TYPE?", "SENS:BAND:RES:CUV?", "SENS:FREQ:TRAC:CUV:STAT?",
                                          "SENS:FREQ:TRAC:FREQ?", "SENS:INP:ATT?"};
    QStringList replies;
    for (const char* q : queries) {
        QString reply;
        if (!m_visa.query(QLatin1String(q), &reply, true))
            return false;
        replies << reply;
    }
    return parseSQMStatusReplies(replies, status);
}

// A null sqmStatus skips the SQM queries and reads only the static error; if the SQM queries fail,
// the static error is not read.
bool CDeviceVisa::readSensorStatus(CSQMStatus* sqmStatus, bool* overload, QString* statusText)
{
    return (!sqmStatus || readSQMStatus(sqmStatus)) && readStaticError(overload, statusText);
}

// Refuses any list that is not five replies long before touching the status. A number that cannot
// be read becomes 0, as Qt's conversions do, and does not fail the call.
bool CDeviceVisa::parseSQMStatusReplies(const QStringList& replies, CSQMStatus* status)
{
    if (replies.size() != 5)
        return false;
    // The filter words are upper case and the search below is case-sensitive, so the reply is
    // brought to upper case first.
    const QString type = replies.at(0).toUpper();
    // Stays 5 if no known word is found. As codes are tried in the order 1, 2, 4, 3, a reply
    // holding both W3GP and LTE ends as 3, while "w3gp" alone gives 4.
    status->filterCode = 5;
    // The last of these words the reply holds names the filter.
    for (const int code : {1, 2, 4, 3})
        if (type.contains(QLatin1String(kFilterWords[code])))
            status->filterCode = code;
    status->resolutionBandwidth = replies.at(1).toDouble();
    status->tracking = replies.at(2).toInt() != 0;
    status->trackingFrequency = replies.at(3).toDouble();
    status->attenuation = replies.at(4).toDouble();
    status->valid = true;
    return true;
}

// Writes *samples only on success, so the caller's value survives a refused reply. "0", "12.5" and
// an empty reply are all refused.
bool CDeviceVisa::parseCaptureLength(const QString& reply, int* samples)
{
    bool ok = false;
    const int n = reply.toInt(&ok);
    // The count comes from the sensor: bounded before anything is sized by it.
    if (!ok || n < 1 || n > kMaxCaptureSamples)
        return false;
    *samples = n;
    return true;
}

// Turns a binary block into I/Q pairs or into a dBm spectrum. A pair takes 8 bytes and a spectrum
// point 4: for 100 samples an I/Q block must have exactly 800 bytes, a spectrum block at least
// 400, and anything beyond that is ignored. The length is checked before the first byte is read,
// since the loops index the block by the sample count alone.
bool CDeviceVisa::parseCaptureBlock(const QByteArray& block, int samples, bool iq,
                                    QVector<QPair<float, float>>* iqSamples, CTraceData* spectrum, QString* error)
{
    // Computed in 64 bits because the sample count is checked only on the next line; a huge count
    // must not overflow here.
    const qint64 expected = (iq ? 8 : 4) * qint64(samples);
    if (samples < 1 || samples > kMaxCaptureSamples || (iq ? block.size() != expected : block.size() < expected)) {
        if (error)
            *error = tr("Binary data block has invalid length. Expected %1, received %2.").arg(expected).arg(block.size());
        return false;
    }
    const char* data = block.constData();
    if (iq) {
        iqSamples->clear();
        iqSamples->reserve(samples);
        for (int i = 0; i < samples; ++i)
            iqSamples->append(qMakePair(littleEndianFloat(data + 8 * i), littleEndianFloat(data + 8 * i + 4)));
        return true;
    }
    *spectrum = CTraceData();
    for (int i = 0; i < samples; ++i) {
        // Watts to dBm, with the sign dropped. 0.001 gives 10 * -3 + 30 = 0 dBm; the added 1e-16
        // keeps the logarithm finite for a zero, which comes out as -130 dBm.
        const double dbm = 10.0 * std::log10(std::fabs(double(littleEndianFloat(data + 4 * i))) + 1e-16) + 30.0;
        // All three values of the point get the same level; MeasureSQMSignalCheck() later reads
        // value 0 of the averaged points.
        spectrum->append(CTracePoint(float(dbm), float(dbm), float(dbm)));
    }
    return true;
}

// Appends the SQM settings to a step list without sending anything. Each entry leads with the
// condition under which it applies, so one fixed list covers every combination of settings.
// withFilterType is false where the filter type is not to be touched; both filter type steps then
// drop out.
void CDeviceVisa::sqmSettingsSteps(SetupSteps& steps, const CSQMSettings& s, bool withFilterType)
{
    static const char* const sources[] = {"INT", "REFIO", "CLKIO", "USB"};
    static const char* const averaging[] = {"POW", "VID", "LIN"};
    // Every command text in the list below is built, even for a step that does not apply. These
    // flags therefore also guard the table lookups.
    const bool knownSource = s.referenceClockSource >= 0 && s.referenceClockSource < 4;
    const bool namedFilter = withFilterType && s.filterType >= 1 && s.filterType <= 4;
    const bool knownAveraging = s.averagingType >= 0 && s.averagingType < 3;
    // Gives an empty word for an index outside its table instead of reading past the end; the same
    // flag switches the step off, so the incomplete command is not used.
    const auto word = [](const char* const* names, bool known, int index) {
        return known ? QLatin1String(names[index]) : QLatin1String();
    };
    // Order matters for the attenuator: the automatic mode is set before a fixed value. Mode 2
    // switches the automatic off and then sends 30, mode 0 switches it on and sends no value.
    // Likewise the filter's automatic comes before a named type.
    steps.insert(steps.end(), {
        {true, QStringLiteral("SENS:INP:ATT:AUTO %1").arg(scpiOnOff(s.attenuationMode == 0)), {}},
        {s.attenuationMode == 1, QStringLiteral("SENS:INP:ATT 0"), {}},
        {s.attenuationMode == 2, QStringLiteral("SENS:INP:ATT 30"), {}},
        {knownSource,
         QStringLiteral("SENS:ROSC:SOUR %1;*OPC?").arg(word(sources, knownSource, s.referenceClockSource)), {}},
        {s.referenceClockSource != 0,
         QStringLiteral("SENS:ROSC:REF:FREQ %1;*OPC?").arg(scpiNumber(s.referenceFrequency)), {}},
        {withFilterType,
         QStringLiteral("SENS:BAND:RES:TYPE:AUTO:STAT %1;*OPC?").arg(scpiOnOff(s.filterType == 0)), {}},
        {namedFilter, QStringLiteral("SENS:BAND:RES:TYPE %1").arg(word(kFilterWords, namedFilter, s.filterType)), {}},
        {true, QStringLiteral("SENS:BAND:RES %1;*OPC?").arg(scpiNumber(s.resolutionBandwidth)), {}},
        {true, QStringLiteral("SENS:FREQ:TRAC %1").arg(scpiOnOff(s.frequencyTracking)), {}},
        {knownAveraging,
         QStringLiteral("SENS:AVER:TYPE %1;*OPC?").arg(word(averaging, knownAveraging, s.averagingType)), {}},
    });
}

// Sends the settings on their own, outside setupSQMMode(); the trace set-up uses it as its SQM
// step.
bool CDeviceVisa::applySQMSettings(const CSQMSettings& settings, bool withFilterType)
{
    SetupSteps steps;
    sqmSettingsSteps(steps, settings, withFilterType);
    return runScpiSteps(steps);
}

// Joins each command and its argument again with one space; a command without an argument gets no
// trailing space.
QStringList CDeviceVisa::splitExtraCommands(const QString& text)
{
    QStringList commands;
    for (const auto& command : splitTraceExtraCommands(text, -1))
        commands << (command.second.isEmpty() ? command.first : command.first + QLatin1Char(' ') + command.second);
    return commands;
}

// Only ever sets *overload, never clears it, so the caller has to start it at false. The text
// stays empty for a reply that contains "no error" in any case; otherwise it is the whole reply.
// Either pointer may be null.
void CDeviceVisa::parseSensorStatus(const QString& reply, bool* overload, QString* statusText)
{
    if (overload && (reply.contains(QLatin1String("overload"), Qt::CaseInsensitive)
                     || reply.contains(QLatin1String("overrange"), Qt::CaseInsensitive)))
        *overload = true;
    if (statusText) {
        statusText->clear();
        if (!reply.contains(QLatin1String("no error"), Qt::CaseInsensitive))
            *statusText = reply;
    }
}

// Delivers exactly five values or none. The two failures differ in *error: a wrong count fills it,
// an unreadable number empties it, and MeasureSQMAclr() traces the text only if there is one. A
// reply of "1,2,3,4,x" thus leaves no values and no text.
bool CDeviceVisa::parseAclrValues(const QString& reply, QVector<double>* values, QString* error)
{
    values->clear();
    const QStringList parts = reply.split(QLatin1Char(','));
    if (parts.size() != 5) {
        if (error)
            *error = tr("Measurement result does not contain 5 values.");
        return false;
    }
    for (const QString& p : parts) {
        bool ok = false;
        const double v = p.trimmed().toDouble(&ok);
        if (!ok) {
            values->clear();
            if (error)
                error->clear();
            return false;
        }
        values->append(v);
    }
    return true;
}

// Common set-up of both SQM modes: check the ranges, keep the working values, stop a running
// measurement, then send function, corrections, SQM settings, mode steps and extra commands. The
// caller supplies what differs: keep stores its own working values, modeSteps builds commands that
// need the sensor already configured, and running is the member that tells whether a measurement
// has been started. Both functions may be empty.
bool CDeviceVisa::setupSQMMode(int mode, const char* function, bool* running, double frequency, double offset,
                               const CSQMSettings& sqm, const QString& extraCommands, const char* failure,
                               const std::function<void()>& keep, const std::function<SetupSteps()>& modeSteps)
{
    setFunction(QStringLiteral("(Parameter Check)"));
    const SensorLimits range = limits();
    // Range checks come before anything is stored, so refused settings leave the working offset
    // and whatever keep() would change as they were.
    if (isBelowLimit(frequency, range.minFreq) || isAboveLimit(frequency, range.maxFreq))
        return Tracer::traceError(
            tr("Frequency out of range (MIN=%1 Hz, MAX=%2 Hz).").arg(range.minFreq).arg(range.maxFreq));
    if (isBelowLimit(offset, -200) || isAboveLimit(offset, 200))
        return Tracer::traceError(tr("Offset out of range (RANGE=-200...+200, SET=%1).").arg(offset));
    m_workingOffset = offset;
    if (keep)
        keep();
    // Stands after keep(), so that a simulated set-up stores the same working values as a real
    // one, but needs no open session.
    if (isSimulation())
        return simulateSetup(mode, 200000);
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    // The function is selected only when the mode really changes; setting up the same mode again
    // sends just its settings.
    const bool modeChange = m_modeCode != mode;
    // A started measurement is stopped before anything is changed. The flag is cleared by the step
    // itself, so it stays set when no abort was sent; the step holds the pointer, which must stay
    // valid until the steps have run.
    SetupSteps steps = {
        SetupStep{*running, QStringLiteral("ABOR"), {}}.then([running] { *running = false; }),
        {modeChange, QStringLiteral("SENS:FUNC \"%1\"").arg(QLatin1String(function)), {}},
        {modeChange, QStringLiteral("INIT:CONT OFF"), {}},
    };
    CorrectionValues corrections;
    corrections.frequency = frequency;
    corrections.offset = offset;
    // Every write of these set-ups counts, the offset switch too.
    setupblocks::frequencyOffset(steps, corrections, false, true);
    // The filter type is the signal check's to set.
    sqmSettingsSteps(steps, sqm, mode == ModeSQMSignalCheck);
    // With mode steps the list is run in two parts, because modeSteps() may depend on limits that
    // are right only once the settings above are in the sensor. Without them everything goes out
    // in one run at the end.
    if (modeSteps) {
        if (!runScpiSteps(steps))
            return traceIoError(tr(failure));
        steps = modeSteps();
    }
    // The extra commands come after all own settings, so they have the last word, and before the
    // error check, so that errors they cause are seen too.
    setupblocks::statusRegisterEnd(steps, false);
    setupblocks::scpiCommands(steps, splitExtraCommands(extraCommands));
    setupblocks::errorCheck(steps);
    return finishSetup(runScpiSteps(steps), false, failure, mode);
}

// ---- ACLR ----

bool CDeviceVisa::SetupSQMAclr(const CSQMAclrSettings* settings, const CSQMSettings* sqm)
{
    setMethod("CDeviceVisa::SetupSQMAclr()");
    m_traceOption = false;
    if (!measuresMode(ModeSQMAclr) || !settings || !sqm)
        return refuseUnsupportedMode();
    // Passes m_contAvInitiated as the running flag: a measurement that MeasureSQMAclr() started
    // ahead is aborted before the settings change. ACLR has no working values or mode steps of its
    // own, hence the two empty functions.
    return setupSQMMode(ModeSQMAclr, "POW:ACLR:AVG", &m_contAvInitiated, settings->frequency, settings->offset, *sqm,
                        settings->extraCommands, "Error configuring SQM ACLR measurement.", {}, {});
}

// Works one measurement ahead: waits for the current one, fetches and parses it, reads the status
// and starts the next before returning, so a later call may only have to wait. Returns 0 with a
// complete result and a nonzero code otherwise; timer and status may be null.
int CDeviceVisa::MeasureSQMAclr(CSQMAclrResult* result, const std::atomic<bool>* stop,
                                const std::atomic<bool>* changed, CPrecisionTimer* timer, CSQMStatus* status)
{
    setMethod("CDeviceVisa::MeasureSQMAclr()");
    if (!isNewGeneration() && !isSQMSensor())
        return 1;
    if (isSimulation())
        return simulateSQMMeasurement(ModeSQMAclr);
    if (!m_visa.isOpen() || !result)
        return 1;
    const auto failed = [this] { return aclrFailed(); };
    // Must be cleared here, because parseSensorStatus() only sets it.
    result->overload = false;
    // The current function of a start: its command, then none for the wait.
    setFunction(m_contAvInitiated ? QStringLiteral("---") : QStringLiteral("INIT:IMM"));
    if (const int code = awaitContinuous(backend(), stop, changed,
                                         "ACLR measurement did not complete in time and was aborted.", true))
        return code;

    setFunction(QStringLiteral("FETCH?"));
    QString reply;
    if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
        return failed();
    QString error;
    if (!parseAclrValues(reply, &result->values, &error)) {
        if (!error.isEmpty())
            traceIoError(error);
        return failed();
    }
    if (timer)
        result->timeStamp = timer->elapsedSeconds();
    // The next measurement is started last, and only if the status could be read.
    if (!readSensorStatus(status, &result->overload, &result->statusText)
        || !m_visa.write(QStringLiteral("INIT:IMM"), true))
        return failed();
    // Set only after the start was written; the next call and the next set-up rely on it to know
    // that a measurement is running.
    m_contAvInitiated = true;
    return 0;
}

// ---- signal check ----

bool CDeviceVisa::SetupSQMSignalCheck(const CSQMSignalCheckSettings* settings, const CSQMSettings* sqm)
{
    setMethod("CDeviceVisa::SetupSQMSignalCheck()");
    m_traceOption = false;
    if (!measuresMode(ModeSQMSignalCheck) || !settings || !sqm)
        return refuseUnsupportedMode();
    // Runs inside setupSQMMode() after the range checks. The measurement later uses these kept
    // values, not the settings object.
    const auto keep = [this, settings] {
        m_autoTrigger = false;
        m_tracePointCount = 0;
        m_workingIQ = settings->iqData;
        // Bounded while still a double, so the conversion to int cannot overflow: -5 becomes 0,
        // 150.7 becomes 150, and anything too long becomes kMaxCaptureSamples.
        m_workingRecordLength = int(qBound(0.0, settings->recordLength, double(kMaxCaptureSamples)));
        if (m_traceHistory.getCapacity() != 16) {
            m_traceHistory.keepNewest();
            m_traceHistory.setCapacity(16);
        }
        // Each set-up starts with an empty history, so the mean does not mix spectra taken with
        // different settings.
        m_traceHistory.clear();
    };
    // The I/Q record is what the IQ analyzer window captures: its failure names it.
    const char* const failure =
        settings->iqData ? "Error configuring SQM IQ analyzer." : "Error configuring SQM signal check.";
    // The trigger level is clamped to the limits the sensor reports once its
    // own settings are in.
    const auto modeSteps = [this, settings] {
        // Uses the clamped length, not the one from the settings.
        SetupSteps steps = {{true, QStringLiteral("SENS:TRAC:IQ:RLEN %1").arg(m_workingRecordLength), {}}};
        if (settings->triggerSettingsOn) {
            steps.push_back({true, QStringLiteral("TRIG:ATR:STAT OFF"), {}});
            setupblocks::trigger(steps, signalCheckTrigger(*settings));
        }
        steps.push_back({settings->iqData, QStringLiteral("SENS:TRAC:IQ:DATA:FORM IQP"), {}});
        return steps;
    };
    // m_measurementArmed is the running flag here, so an acquisition still armed is aborted first.
    // Both lambdas hold the settings pointer and are called before this returns.
    return setupSQMMode(ModeSQMSignalCheck, "XTIM:VOLT:IQ", &m_measurementArmed, settings->frequency,
                        settings->offset, *sqm, settings->extraCommands, failure, keep, modeSteps);
}

// Translates the settings into the form the common trigger steps take. Slope 1 is positive and
// every other value negative; trigger mode 1 alone turns the automatic trigger on. The level is
// converted to watts.
TriggerValues CDeviceVisa::signalCheckTrigger(const CSQMSignalCheckSettings& s)
{
    TriggerValues t;
    t.source = scpiTriggerSource(s.triggerMode, s.triggerSource);
    t.impedance = scpiExt2Impedance(s.triggerSource);
    t.positiveSlope = s.slope == 1;
    t.scpiDelay = s.triggerDelay;
    t.dropout = s.dropoutTime;
    t.holdoff = s.holdoff;
    t.hysteresis = s.hysteresis;
    t.levelWatt = triggerLevelWatt(s.triggerLevel);
    t.autoTrigger = s.triggerMode == 1;
    return t;
}

// Waits for one acquisition, then fetches sample rate, record length and data block in turn, and
// finally the status. I/Q pairs go straight into the result; a spectrum passes through the trace
// history, and the result gets its running mean. A return of 0 means everything was read; on
// another code the result may be partly filled.
int CDeviceVisa::MeasureSQMSignalCheck(CSQMSignalCheckResult* result, const std::atomic<bool>* stop,
                                       const std::atomic<bool>* changed, CPrecisionTimer* timer, CSQMStatus* status)
{
    setMethod("CDeviceVisa::MeasureSQMSignalCheck()");
    if (!result)
        return 1;
    // duration holds the start time until the end of the call, where the elapsed time replaces it:
    // a start at 2000 ms and an end at 2350 ms give 350.
    const qint32 startMs = result->duration = elapsedMsOf(timer);
    if (!isNewGeneration() && !isSQMSensor())
        return 1;
    if (isSimulation())
        return simulateSQMMeasurement(ModeSQMSignalCheck);
    if (!m_visa.isOpen())
        return 1;

    // The current function of a start: its command, then none for the wait.
    setFunction(m_measurementArmed ? QStringLiteral("---") : QStringLiteral("INIT:IMM"));
    if (const int code = walkTrace(backend(), nullptr, &result->acquisitionStart, stop, changed))
        return code;

    // The acquisition is over: a failing fetch below must not leave the next
    // call waiting for a completion that never comes.
    m_measurementArmed = false;
    setFunction(QStringLiteral("SENS:TRAC:IQ:DATA?"));
    result->overload = false;
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:TRAC:SRAT?"), &reply, true))
        return 1;
    bool ok = false;
    const double rate = reply.toDouble(&ok);
    // Written as a negation so that a NaN is refused as well.
    if (!ok || !(rate > 0))
        return 1;
    result->sampleRate = rate;
    // The transfer is sized by the count the sensor reports, not by the length that was requested.
    if (!m_visa.query(QStringLiteral("SENS:TRAC:IQ:RLEN?"), &reply, true))
        return 1;
    int n = 0;
    if (!parseCaptureLength(reply, &n)) {
        traceIoError(tr("Sensor reports invalid result length. Value < 100 000 expexted."));
        return 1;
    }

    const bool iq = m_workingIQ;
    // For n = 1000 this is 8000 bytes of I/Q pairs or 4000 bytes of spectrum. The read below is
    // allowed 50 bytes more, and parseCaptureBlock() decides on the exact length.
    const int expected = iq ? 8 * n : 4 * n;
    QByteArray block;
    // The switch to binary must precede the data query; if either write fails, the block read is
    // skipped.
    bool transferred = m_visa.write(QStringLiteral("FORMAT REAL,32"), true)
                       && m_visa.write(iq ? QStringLiteral("SENS:TRAC:IQ:DATA?")
                                          : QStringLiteral("SENS:TRAC:IQ:FFT:SPEC:ABS:DATA?"),
                                       true);
    transferred = transferred && m_visa.readBinaryBlock(&block, expected + 50, true);
    // Back to text replies whatever happened to the block; a sensor that
    // did not answer is not asked (the open of its next session does it).
    transferred = !m_visa.hasTimedOut() && m_visa.write(QStringLiteral("FORMAT ASCII"), true) && transferred;
    if (!transferred)
        return 1;
    CTraceData trace;
    QString error;
    if (!parseCaptureBlock(block, n, iq, &result->iqSamples, &trace, &error)) {
        traceIoError(error);
        return 1;
    }
    if (!iq) {
        m_traceHistory.addTrace(trace);
        const CTraceData& mean = m_traceHistory.getRunningMean();
        result->spectrum.resize(mean.size());
        for (int i = 0; i < mean.size(); ++i)
            result->spectrum[i] = mean.at(i).value(0);
    }

    // Needs text replies again, so it has to stay behind the switch back to ASCII.
    if (!readSensorStatus(status, &result->overload, &result->statusText))
        return 1;
    if (!m_visa.query(QStringLiteral("SYST:SERR?"), &reply, true))
        return 1;
    // Replaces the flag that readSensorStatus() may have set: the text comes from that call, the
    // final overload from this reply.
    result->overload = reply.contains(QLatin1String("overload"));
    if (timer)
        result->timeStamp = timer->elapsedSeconds();
    result->duration = elapsedMsOf(timer) - startMs;
    return 0;
}

// Traces the general failure and gives the code to return, so each failing step of
// MeasureSQMAclr() ends the same way.
int CDeviceVisa::aclrFailed()
{
    traceIoError(tr("ACLR measurement failed."));
    return 1;
}

int CDeviceVisa::AbortSQMSignalCheck()
{
    setMethod("CDeviceVisa::AbortSQMSignalCheck()");
    if (!isNewGeneration() && !isSQMSensor())
        return 1;
    // A sensor that did not answer is not asked to abort: the close lets it go.
    if (!m_visa.isOpen() || m_visa.hasTimedOut() || !m_visa.write(QStringLiteral("ABOR")))
        return 1;
    // Cleared only once the abort was written. Otherwise the flag stays as it was, and if it is
    // set, the next set-up sends its own abort.
    m_measurementArmed = false;
    return 0;
}
