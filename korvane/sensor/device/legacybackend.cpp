// The adapter's column of a set-up's steps, and its side of one
// measurement: start, poll and abort of channel 1.
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

#include <QStringList>

QString LegacyBackend::wording(const char* text) const
{
    return QString::fromLatin1(text);
}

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
    const QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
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
    return (m_device.m_lastResult = m_device.pollLegacyComplete(complete)) == 0;
}

bool LegacyBackend::abortMeasurement()
{
    // What the abort answers does not change how the measurement ended.
    m_device.setFunction(QStringLiteral("vkwmxz_chan_abort()"));
    vkwmxz_chan_abort(m_device.m_session, 1);
    return true;
}
