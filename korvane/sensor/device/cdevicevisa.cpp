#include "sensor/device/cdevicevisa.h"
#include "sensor/device/scpibackend.h"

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

CDeviceVisa::CDeviceVisa()
{
    offerScpiBackend(std::make_unique<ScpiBackend>(*this, m_visa));
}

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

// ---- limits and ranges ----

bool CDeviceVisa::queryNumber(const QString& command, double* value, bool* parsed)
{
    // Numbers are what set-ups and limits ask for: a stopped run sends none.
    QString reply;
    if (leftAtStop() || !m_visa.query(command, &reply))
        return false;
    *value = reply.toDouble(parsed);
    return true;
}

