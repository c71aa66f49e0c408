#include "sqm/csqmanalyzermeas.h"

#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>
#include <cmath>

CSQMAnalyzerMeas::CSQMAnalyzerMeas(QObject* parent, CDeviceVisa* device)
    : CSQMCaptureMeas(parent, device)
{
}

CSQMAnalyzerMeas::~CSQMAnalyzerMeas()
{
    stopAndWait();
}

QString CSQMAnalyzerMeas::configureTraceText() const
{
    return QStringLiteral("Configuring SQM analyzer...");
}

void CSQMAnalyzerMeas::beforeSetup()
{
    Tracer::traceDebug(QStringLiteral("  Trigger Mode = %1, Trigger Source = %2, Level = %3 dBm ")
                           .arg(m_settings.triggerMode)
                           .arg(m_settings.triggerSource)
                           .arg(m_settings.triggerLevel, 0, 'g', 6));
    m_requestedLevel = m_settings.triggerLevel;
    // What the sensor could not tell counts as 0.
    if (device()->getTriggerLimit(&m_levelBefore, &m_minBefore, &m_maxBefore) && m_minBefore <= m_maxBefore
        && std::isfinite(m_settings.triggerLevel)) {
        // A level the sensor would refuse is sent as the nearest it takes;
        // the window learns it from trigger_changed.
        m_settings.triggerLevel = std::max(m_minBefore, std::min(m_maxBefore, m_settings.triggerLevel));
    }
}

void CSQMAnalyzerMeas::sensorConfigured()
{
    double level = 0, minimum = 0, maximum = 0;
    if (!device()->getTriggerLimit(&level, &minimum, &maximum))
        return;
    Tracer::traceDebug(tr("Current sensor trigger level is %1 dBm").arg(level, 0, 'g', 6));
    emit trigger_limits(minimum, maximum);
    // Compared so that a value that is no number counts as a change.
    const auto same = [](double a, double b) { return std::fabs(a - b) <= kLevelTolerance; };
    if (!same(minimum, m_minBefore) || !same(maximum, m_maxBefore) || !same(level, m_requestedLevel))
        emit trigger_changed(level, minimum, maximum);
}

CMeasThread::Outcome CSQMAnalyzerMeas::handleCode(int code)
{
    switch (code) {
    case 3:
        // No trigger yet: the sensor stays armed and the next pass waits on.
        Tracer::traceDebug(QStringLiteral("No trigger occured."));
        setErrorText(QString());
        emit no_trigger(m_lastArmed);
        return Outcome::Continue;
    case 2:
    case 5:
        reportAndContinue();
        return Outcome::Continue;
    default:
        return Outcome::Failed;
    }
}
