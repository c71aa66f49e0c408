// Trace mode of the SCPI path: setup, acquisition with the multi-block data
// answer and the pulse values, and abort.
#include "sensor/device/cdevicevisa.h"

#include "sensor/device/traceextracommands.h"

#include "foundation/tracer.h"

#include <cstring>
#include <vector>

namespace {

// Read limits for the trace answer: readScpiTrace() takes this one when a single average block is
// expected and the next one when three are.
constexpr int kOneBlockMaxBytes = 97608;
constexpr int kThreeBlockMaxBytes = 98364;

} // namespace

// Legacy sensors go to the base class unless the trace is an OTA one; everything else is set up
// over SCPI. The SQM settings travel as an optional step, which stays empty without settings or on
// another sensor. That step holds the pointer, not a copy, so *sqm must live until it has run.
bool CDeviceVisa::SetupSqmTrace(const CTraceSettings& s, const CSQMSettings* sqm)
{
    if (!isNewGeneration() && !s.ota)
        return CDeviceWmxZ::SetupTrace(s);
    setMethod("CDeviceVisa::SetupTrace()");
    std::function<bool()> sqmStep;
    if (sqm && isSQMSensor())
        sqmStep = [this, sqm] { return applySQMSettings(*sqm, true); };
    // A legacy sensor's OTA trace goes to the SCPI session too, which it
    // does not have: the set-up fails there.
    return setupTrace(s, sqmStep, scpiBackend());
}

int CDeviceVisa::MeasureSqmTrace(CTraceResult& result, const std::atomic<bool>* stop,
                                 const std::atomic<bool>* settingsChanged, const CPrecisionTimer& timer,
                                 CSQMStatus* sqmStatus)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::MeasureTrace(result, stop, settingsChanged, timer);
    setMethod("CDeviceVisa::MeasureTrace()");
    // readScpiTrace() works with buffers of maxPoints values, so a longer trace is refused before
    // the acquisition starts.
    if (m_tracePointCount > CTraceResult::maxPoints) {
        traceIoError(tr("Trace length exceeds maximum limit."));
        return 1;
    }
    // Seconds to whole milliseconds: 1.25 s gives 1250. The start is handed on so the end of the
    // measurement can be set against it.
    const qint64 startMs = qint64(timer.elapsedSeconds() * 1000.0);
    result.durationMs = qint32(startMs);
    if (!isConnected())
        return 1;
    return walkTrace(backend(), &result, &result.startTime, stop, settingsChanged, startMs, &timer, sqmStatus);
}

// Fetches a finished acquisition: the data blocks first, then the pulse values where they apply,
// then status and overload. Every failed step returns 1 at once, so the result may be partly
// filled; only 0 means it is complete.
int CDeviceVisa::readScpiTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer,
                               CSQMStatus* sqmStatus)
{
    QString reply;
    const int n = m_tracePointCount;
    result.overload = false;
    QByteArray payload;
    int count = 0;
    // One average block, or average, maximum and a third trace.
    const bool one = !m_traceOption && !isTraceAuxSupported();
    // Each buffer has room for the longest trace, whatever length is set at the moment.
    std::vector<double> a(CTraceResult::maxPoints), b(CTraceResult::maxPoints), c(CTraceResult::maxPoints);
    // The chain stops at the first failure. The null pointers tell the parser which blocks to
    // expect: one average alone, or three.
    if (!m_visa.write(QStringLiteral("SENS:TRAC:DATA?"), true)
        || !m_visa.readBinaryBlock(&payload, one ? kOneBlockMaxBytes : kThreeBlockMaxBytes, true) || payload.isEmpty()
        || parseTraceBlocks(payload, a.data(), one ? nullptr : b.data(), one ? nullptr : c.data(), &count) != 0)
        return 1;
    // A trace of another length than the one set up is refused; from here on count is at most
    // maxPoints.
    if (count != n) {
        traceIoError(tr("Returned data length disagrees with expected data length."));
        return 1;
    }
    keepTrace(result, count, a.data(), one ? nullptr : b.data(), m_traceOption ? c.data() : nullptr, 10);
    // Where the third block goes depends on the mode: with m_traceOption keepTrace() has already
    // taken it, otherwise it is the auxiliary trace and is copied here.
    if (!one && !m_traceOption)
        std::memcpy(result.values2, c.data(), sizeof(double) * size_t(count));
    if (!one && !m_traceOption && isPulseAnalysisSupported()) {
        // With pulse analysis switched off the result is marked as having no pulse values, and
        // none of the queries below is sent.
        result.pulseValid = m_tracePulseActive;
        if (m_tracePulseActive) {
            static const char* const queries[] = {
                "SENS:TRAC:MEAS:PULS:DCYC?",     "SENS:TRAC:MEAS:PULS:DUR?",      "SENS:TRAC:MEAS:PULS:PER?",
                "SENS:TRAC:MEAS:TRAN:POS:DUR?",  "SENS:TRAC:MEAS:TRAN:POS:OCC?",  "SENS:TRAC:MEAS:TRAN:POS:OVER?",
                "SENS:TRAC:MEAS:TRAN:NEG:DUR?",  "SENS:TRAC:MEAS:TRAN:NEG:OCC?",  "SENS:TRAC:MEAS:TRAN:NEG:OVER?",
                "SENS:TRAC:MEAS:POW:AVG?",       "SENS:TRAC:MEAS:POW:MIN?",       "SENS:TRAC:MEAS:POW:MAX?",
                "SENS:TRAC:MEAS:POW:PULS:TOP?",  "SENS:TRAC:MEAS:POW:PULS:BASE?", "SENS:TRAC:MEAS:POW:LREF?",
                "SENS:TRAC:MEAS:POW:HREF?",      "SENS:TRAC:MEAS:POW:REF?"};
            double* const fields[] = {&result.dutyCycle,     &result.pulseDuration,  &result.pulsePeriod,
                                      &result.riseDuration,  &result.riseOccurrence, &result.riseOvershoot,
                                      &result.fallDuration,  &result.fallOccurrence, &result.fallOvershoot,
                                      &result.powerAverage,  &result.powerMin,       &result.powerMax,
                                      &result.pulseTop,      &result.pulseBase,      &result.lowRefPower,
                                      &result.highRefPower,  &result.refPower};
            // Query i fills field i. The assertion only catches lists of different length; a
            // swapped pair would still compile, so change both lists together.
            static_assert(sizeof queries / sizeof queries[0] == sizeof fields / sizeof fields[0],
                          "one field per pulse query");
            for (size_t i = 0; i < sizeof queries / sizeof queries[0]; ++i) {
                if (!m_visa.query(QLatin1String(queries[i]), &reply, true))
                    return 1;
                *fields[i] = reply.trimmed().toDouble();
            }
            // Set before the query, so a failed one does not leave the value of an earlier result.
            result.equivalentSamplingAuto = false;
            if (!m_visa.query(QStringLiteral("SENS:TRAC:MEAS:TRANS:ESAM:AUTO?"), &reply, true))
                return 1;
            // Any nonzero number counts as on; "0" and a reply that is no number count as off.
            result.equivalentSamplingAuto = reply.trimmed().toInt() != 0;
            if (!m_visa.query(QStringLiteral("SENS:TRAC:MEAS:TRANS:SPER?"), &reply, true))
                return 1;
            result.samplePeriod = reply.trimmed().toDouble();
        }
    }
    // The status text from one answer; the overload from the next.
    if (!readSensorStatus(isSQMSensor() ? sqmStatus : nullptr, &result.overload, &result.status))
        return 1;

    // Data and status are in, so the acquisition counts as done even if the query below fails.
    m_measurementArmed = false;
    if (!m_visa.query(QStringLiteral("SYST:SERR?"), &reply, true))
        return 1;
    result.overload = reply.contains(QLatin1String("overload"), Qt::CaseInsensitive);
    finishTraceResult(result, startMs, timer);
    return 0;
}
