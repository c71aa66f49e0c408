// Network configuration of LAN-capable new-generation sensors.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

namespace {

// Names go into one command line inside double quotes: nothing in them may
// end the string, the command or the line.
bool isSafeText(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(';') || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

bool isDottedQuad(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

// Sensors answer string settings quoted; what is shown must go back as it
// was read, so exactly one enclosing pair goes and quotes inside stay.
QString CDeviceVisa::networkTextFromReply(const QString& reply)
{
    const QString text = reply.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

bool CDeviceVisa::isLanCapable() const
{
    if (!isNewGeneration())
        return false;
    QString name = getSensorName();
    if (name.startsWith(QLatin1String("WMX"), Qt::CaseInsensitive))
        name.remove(0, 3);
    return name.contains(QLatin1Char('N'), Qt::CaseInsensitive);
}

// The network settings in the order the sensor is asked and told them:
// name, host, domain, address, gateway, subnet mask, then the address mode.
const char* const kNetworkHeaders[] = {
    "SYST:SENS:NAME",          "SYST:COMM:NETW:HOST",           "SYST:COMM:NETW:DOM",      "SYST:COMM:NETW:IPAD",
    "SYST:COMM:NETW:IPAD:GAT", "SYST:COMM:NETW:IPAD:SUBN:MASK", "SYST:COMM:NETW:IPAD:MODE"};

bool CDeviceVisa::getNetworkConfig(QString* name, QString* host, QString* domain, QString* ip, QString* mask,
                                   QString* gateway, int* staticMode)
{
    setMethod("CDeviceVisa::getNetworkConfig()");
    if (!isNewGeneration() || !isLanCapable())
        return false;
    if (!name || !host || !domain || !ip || !mask || !gateway || !staticMode)
        return false;
    QString mode;
    QString* const targets[] = {name, host, domain, ip, gateway, mask, &mode};
    for (int i = 0; i < 7; ++i) {
        if (!m_visa.query(QLatin1String(kNetworkHeaders[i]) + QLatin1Char('?'), targets[i]))
            return false;
        *targets[i] = networkTextFromReply(*targets[i]);
    }
    *staticMode = mode.contains(QLatin1String("AUTO"), Qt::CaseInsensitive) ? 0 : 1;
    return true;
}

bool CDeviceVisa::setNetworkConfig(const QString& name, const QString& host, const QString& domain,
                                   const QString& ip, const QString& mask, const QString& gateway, int staticMode)
{
    setMethod("CDeviceVisa::setNetworkConfig()");
    if (!isNewGeneration() || !isLanCapable())
        return false;
    if (!isSafeText(name) || !isSafeText(host) || !isSafeText(domain))
        return Tracer::traceError(
            tr("Network names must not contain quotes, semicolons or control characters."));
    if (!isDottedQuad(ip) || !isDottedQuad(mask) || !isDottedQuad(gateway))
        return Tracer::traceError(tr("IP address, subnet mask and gateway must be dotted quads (a.b.c.d)."));
    const QString* const values[] = {&name, &host, &domain, &ip, &gateway, &mask};
    QString line;
    for (int i = 0; i < 6; ++i)
        line += QStringLiteral("%1 \"%2\"; ").arg(QLatin1String(kNetworkHeaders[i]), *values[i]);
    line += QLatin1String(kNetworkHeaders[6]) + (staticMode ? QLatin1String(" STAT") : QLatin1String(" AUTO"));
    return m_visa.write(line);
}
