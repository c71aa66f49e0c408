// Statistics mode over SCPI: the scale, a start without the event clear,
// the operation condition polled, the distribution and the static error.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/records/cstatisticssettings.h"

PollTiming ScpiBackend::statisticsTiming() const
{
    return {m_device.measurementWaitMs(), 50000};
}

// *points is written even when the query failed, and text that is no integer gives 0, so check the
// returned value before using it.
bool ScpiBackend::readStatisticsPoints(int* points)
{
    QString reply;
    const bool ok = m_visa.query(QStringLiteral("SENS:STAT:SCALE:X:POIN?"), &reply, true);
    *points = reply.trimmed().toInt();
    return ok;
}

// When the first query fails both outputs stay untouched; when the second fails *range has already
// been overwritten.
bool ScpiBackend::readStatisticsWindow(double* range, double* referenceLevel)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:STAT:SCALE:X:RANG?"), &reply, true))
        return false;
    *range = reply.trimmed().toDouble();
    const bool ok = m_visa.query(QStringLiteral("SENS:STAT:SCALE:X:RLEV?"), &reply, true);
    *referenceLevel = reply.trimmed().toDouble();
    return ok;
}

bool ScpiBackend::startStatistics()
{
    // No event needs clearing first because pollStatistics reads the condition register, which
    // shows the present state and latches nothing.
    return m_visa.write(QStringLiteral("INIT:IMM"), true);
}

bool ScpiBackend::pollStatistics(bool* complete)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("STAT:OPER:COND?"), &reply, true))
        return false;
    // isInt keeps an empty or garbled reply from ending the wait, as toInt gives 0 for those too:
    // "0" completes, "16" does not, and "" does not.
    bool isInt = false;
    *complete = reply.trimmed().toInt(&isInt) == 0 && isInt;
    return true;
}

void ScpiBackend::abortStatistics()
{
    m_visa.write(QStringLiteral("ABOR"), true);
}

// A refused abort skips the message and answers false.
bool ScpiBackend::statisticsTimedOut()
{
    // The measurement ends here once the sensor took the abort.
    return m_visa.write(QStringLiteral("ABOR"))
           && !m_device.traceIoError(
               CDeviceVisa::tr("Statistics measurement did not complete in time and was aborted."));
}

// The requested count is ignored and the parser gets kMaxStatisticsPoints as its bound. A short
// reply still answers true, so the caller must compare *delivered with what it asked for. The mean
// power is never written.
bool ScpiBackend::fetchStatistics(int, QList<double>* values, double*, int* delivered)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
        return false;
    *values = CDeviceVisa::parseStatisticsValues(reply, kMaxStatisticsPoints, delivered);
    return true;
}

// The status is read whether or not the fetch succeeded, and failing to read it fails the
// measurement. result must not be null.
SensorBackend::StatisticsEnd ScpiBackend::endStatistics(bool, CStatisticsResult* result, const CPrecisionTimer*)
{
    bool overload = false;
    QString status;
    if (!m_device.readStaticError(&overload, &status)) {
        m_device.traceIoError(CDeviceWmxZ::tr("Cannot read static instrument errors."));
        return StatisticsFailed;
    }
    result->overload = overload;
    result->status = status;
    return StatisticsGoOn;
}

QString ScpiBackend::statisticsShortText() const
{
    // The %d marks are printf-style, so QString::arg would not fill them; requested comes before
    // received.
    return CDeviceWmxZ::tr("Requested %d points but received %d.");
}
