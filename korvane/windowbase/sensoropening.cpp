#include "windowbase/sensoropening.h"

#include "windowbase/threaddisposal.h"

#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace {

const QString kRowStart = QStringLiteral("<tr> <td width=\"30%\"> %1 </td> ");
const QString kValueCell = QStringLiteral("<td width=\"70%\"> %1 </td> </tr>");
const QString kRangeCell = QStringLiteral("<td width=\"70%\"> %1 to %2 </td> </tr>");

// The window's texts, in the window's translation context.
QString say(const char* text)
{
    return QCoreApplication::translate("SensorDlg", text);
}

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QString row(const QString& label, const QString& value)
{
    return kRowStart.arg(label) + kValueCell.arg(value);
}

} // namespace

double SensorOpening::parseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString SensorOpening::formatPower(double watt)
{
    // log10 of 0 would show "-inf dBm".
    if (!(watt > 0.0) || !std::isfinite(watt))
        return QStringLiteral("---");
    return QString::asprintf("%2.1f dBm", 10.0 * std::log10(watt) + 30.0);
}

QString SensorOpening::formatPowerReading(const QString& text)
{
    // The simulation reports its limits in dBm, sensors in watts.
    const QString t = text.trimmed();
    if (!t.endsWith(QLatin1String("dBm"), Qt::CaseInsensitive))
        return formatPower(parseNumber(t));
    bool ok = false;
    const double dbm = QLocale::c().toDouble(t.chopped(3).trimmed(), &ok);
    if (!ok || !std::isfinite(dbm))
        return QStringLiteral("---");
    return QString::asprintf("%2.1f dBm", dbm);
}

QString SensorOpening::formatFrequency(double hertz)
{
    if (hertz >= 1e9)
        return QString::asprintf("%4.3f GHz", hertz / 1e9);
    return QString::asprintf("%4.3f MHz", hertz / 1e6);
}

SensorOpening::SensorOpening(Job job, const QString& type, const QString& serial, const QString& host,
                             QObject* owner)
    : QThread(owner)
    , m_job(job)
    , m_type(type)
    , m_serial(serial)
    , m_host(host)
{
    m_device.SetSensorType(type);
    m_device.SetSerialNumber(serial);
    m_device.SetSensorHost(host);
    // A silent sensor is told by the window in one plain line.
    m_device.setQuietTimeouts(true);
}

SensorOpening::~SensorOpening()
{
    // The owner deletes an opening only once it has ended; this is the
    // last guard of the device it uses.
    abort();
    wait();
}

void SensorOpening::abort()
{
    m_device.abortIo();
}

void SensorOpening::release(SensorOpening* o)
{
    if (!o)
        return;
    o->abort();
    QObject::disconnect(o, nullptr, nullptr, nullptr);
    if (o->wait(kEndMs)) {
        delete o;
        return;
    }
    // Left to end on its own, apart from its owner.
    o->setParent(nullptr);
    QObject::connect(o, &QThread::finished, o, &QObject::deleteLater);
}

void SensorOpening::releaseAll(QObject* owner)
{
    const QList<SensorOpening*> held = owner->findChildren<SensorOpening*>(QString(), Qt::FindDirectChildrenOnly);
    for (SensorOpening* o : held)
        o->abort();
    for (SensorOpening* o : held)
        release(o);
}

void SensorOpening::letGo(SensorOpening* o)
{
    if (!o)
        return;
    o->abort();
    deleteWhenFinished(o);
}

void SensorOpening::run()
{
    switch (m_job) {
    case Job::Details:
        readDetails();
        break;
    case Job::ExtendedInfo:
        readExtendedInfo();
        break;
    case Job::Identity:
        readIdentity();
        break;
    case Job::SParameters:
        readSParameters();
        break;
    }
}

bool SensorOpening::endedQuietly()
{
    if (m_silent) {
        m_details.outcome = Outcome::Silent;
        return true;
    }
    if (m_device.isIoAborted()) {
        m_details.outcome = Outcome::Aborted;
        Tracer::traceDebug(QStringLiteral("Opening of %1, %2 abandoned.").arg(m_type, m_serial));
        return true;
    }
    if (m_device.hasTimedOut()) {
        m_details.outcome = Outcome::Silent;
        return true;
    }
    return false;
}

void SensorOpening::failed(const char* message, const char* logged)
{
    m_details.outcome = Outcome::Failed;
    if (message)
        m_details.messages << say(message);
    Tracer::traceError(say(logged));
    m_device.traceErrorContext();
}

bool SensorOpening::connect()
{
    bool inUse = false;
    if (m_device.device_connect(&inUse))
        return true;
    if (!endedQuietly()) {
        m_details.outcome = Outcome::Failed;
        // A sensor held by another program: the device has said so.
        if (!inUse)
            failed(m_job == Job::Details ? QT_TRANSLATE_NOOP("SensorDlg", "Failed to connect. See log for details.")
                                         : nullptr,
                   QT_TRANSLATE_NOOP("SensorDlg", "Failed to connect."));
    }
    return false;
}

QString SensorOpening::readInfo(const QString& key, bool* ok)
{
    QString value;
    const bool found = m_device.device_read_info(key, &value);
    if (ok)
        *ok = found;
    // Each later question would wait out a time-out of its own: the first
    // unanswered one ends the opening's talk with the sensor.
    if (!found && m_device.hasTimedOut() && !m_device.isIoAborted()) {
        m_silent = true;
        m_device.abortIo();
    }
    return value;
}

void SensorOpening::readExtendedInfo()
{
    if (!connect()) {
        if (m_details.outcome == Outcome::Failed)
            m_details.outcome = Outcome::CannotConnect;
        return;
    }
    if (!m_device.device_read_info(&m_details.text)) {
        if (!endedQuietly())
            failed(nullptr, QT_TRANSLATE_NOOP("SensorDlg", "Reading sensor info FAILED."));
    } else {
        m_details.outcome = Outcome::Read;
    }
    m_device.device_disconnect();
}

// Each read after a time-out would wait out one more: the first that fails
// ends the opening.
void SensorOpening::readIdentity()
{
    if (!connect())
        return;
    bool ok = true;
    for (const char* key : {"Type", "Serial", "SW Build", "FPGA Build"}) {
        QString value;
        ok = m_device.device_read_info(QLatin1String(key), &value) || !m_device.hasTimedOut();
        if (!ok || m_device.isIoAborted())
            break;
        m_details.info.append({QLatin1String(key), value});
    }
    m_device.device_disconnect();
    if (!ok || m_device.isIoAborted()) {
        m_details.info.clear();
        if (!endedQuietly())
            m_details.outcome = Outcome::Failed;
        return;
    }
    m_details.outcome = Outcome::Read;
}

void SensorOpening::readSParameters()
{
    if (!connect())
        return;
    Details& d = m_details;
    d.sParaDevices = m_device.getSParaDevices();
    if (!m_device.hasTimedOut() && !m_device.isIoAborted()) {
        m_device.isSParaEnabled(&d.sParaEnabled, &d.sParaSelected);
        if (!d.sParaDevices.isEmpty() && !m_device.hasTimedOut() && !m_device.isIoAborted())
            m_device.isSParaChangeable(&d.sParaChangeable, d.sParaSelected);
    }
    const bool silent = m_device.hasTimedOut();
    m_device.device_disconnect();
    if (silent || m_device.isIoAborted()) {
        endedQuietly();
        return;
    }
    d.outcome = Outcome::Read;
}

void SensorOpening::readDetails()
{
    const bool sqm = m_device.isSQMSensor();
    if (!m_device.device_can_connect()) {
        Tracer::traceDebug(QStringLiteral("Cannot connect to sensor."));
        m_details.outcome = Outcome::CannotConnect;
        return;
    }
    if (!connect())
        return;
    if (!m_device.device_reset()) {
        if (!endedQuietly())
            failed(QT_TRANSLATE_NOOP("SensorDlg", "Failed to reset sensor. See log for details."),
                   QT_TRANSLATE_NOOP("SensorDlg", "Failed to reset sensor."));
        m_device.device_disconnect();
        return;
    }
    // A reset that only lacked the sensor's answer to its information.
    if (m_device.hasTimedOut()) {
        m_silent = true;
        m_device.abortIo();
        m_device.device_disconnect();
        m_details.outcome = Outcome::Silent;
        return;
    }
    Tracer::traceDebug(QStringLiteral("...reading device information"));
    const QString typeRead = readInfo(QStringLiteral("Type"));
    const QString serialRead = readInfo(QStringLiteral("Serial"));
    const QString technology = readInfo(QStringLiteral("Technology"));
    const QString swBuild = readInfo(QStringLiteral("SW Build"));
    bool fpgaOk = false;
    QString fpga = readInfo(QStringLiteral("FPGA Build"), &fpgaOk);
    if (!fpgaOk)
        fpga = QStringLiteral("---");
    auto value = [this](const char* key, const char* fallback) {
        bool ok = false;
        const QString text = readInfo(QLatin1String(key), &ok);
        return ok ? text : readInfo(QLatin1String(fallback));
    };
    const QString minPower = formatPowerReading(value("MinPower", "System MinPower"));
    const QString maxPower = formatPowerReading(value("MaxPower", "System MaxPower"));
    const QString minFreq = formatFrequency(parseNumber(value("MinFreq", "System MinFreq")));
    const QString maxFreq = formatFrequency(parseNumber(value("MaxFreq", "System MaxFreq")));
    const QString calAbs = readInfo(QStringLiteral("Cal. Abs."));

    QStringList spDevices = m_device.getSParaDevices();
    Tracer::traceDebug(QStringLiteral("%1 s-parameter devices found").arg(spDevices.size()));
    if (spDevices.isEmpty()) {
        const QString mnemonic = readInfo(QStringLiteral("SPD Mnemonic")).trimmed();
        if (!mnemonic.isEmpty())
            spDevices << mnemonic;
    }
    QString spCorr;
    QString spChangeable;
    bool spEnabled = false;
    bool changeable = false;
    int spIndex = 0;
    if (spDevices.isEmpty()) {
        spCorr = QStringLiteral("Off  (N/A)");
        spChangeable = QStringLiteral("No");
    } else {
        m_device.isSParaEnabled(&spEnabled, &spIndex);
        spCorr = spEnabled ? QStringLiteral("On") : QStringLiteral("Off");
        bool known = false;
        for (const QString& e : spDevices)
            known = known || e.section(QLatin1Char(':'), 0, 0).toInt() == spIndex;
        if (!known)
            spIndex = spDevices.first().section(QLatin1Char(':'), 0, 0).toInt();
        if (spEnabled && spIndex >= 0 && spIndex < spDevices.size())
            spCorr += QStringLiteral("  (%1)").arg(spDevices.at(spIndex));
        m_device.isSParaChangeable(&changeable, spIndex);
        spChangeable = changeable ? QStringLiteral("Yes") : QStringLiteral("No");
    }

    quint16 antennas = 0;
    for (int n = 1; n <= 3; ++n) {
        bool ok = false;
        const QString text = readInfo(QStringLiteral("Antenna %1 Type").arg(n), &ok);
        if (!ok)
            continue;
        if (!text.contains(QLatin1String("not"), Qt::CaseInsensitive))
            antennas |= quint16(1u << (n - 1));
        if (text.trimmed().endsWith(QLatin1Char('G'), Qt::CaseInsensitive))
            antennas |= quint16(1u << (n + 3));
    }

    const bool iqOption = m_device.hasIQAnalysisOption();
    QString netName = QStringLiteral("N/A");
    QString netHost = QStringLiteral("N/A");
    QString netDomain = QStringLiteral("N/A");
    QString netIp = QStringLiteral("000.000.000.000");
    QString netMask = QStringLiteral("000.000.000.000");
    QString netGateway = QStringLiteral("000.000.000.000");
    int netMode = 0;
    const bool netOk =
        m_device.getNetworkConfig(&netName, &netHost, &netDomain, &netIp, &netMask, &netGateway, &netMode);

    if (!m_device.device_disconnect()) {
        if (!endedQuietly())
            failed(QT_TRANSLATE_NOOP("SensorDlg", "Failed to disconnect. See log for details."),
                   QT_TRANSLATE_NOOP("SensorDlg", "Failed to disconnect."));
        return;
    }
    // What was read after an abort is not the sensor's.
    if (m_silent) {
        m_details.outcome = Outcome::Silent;
        return;
    }
    if (m_device.isIoAborted()) {
        m_details.outcome = Outcome::Aborted;
        return;
    }

    const QString firmware = fpga.size() < 4 ? swBuild : swBuild + QStringLiteral(" (") + fpga + QLatin1Char(')');
    QString page = QStringLiteral("<h2> ") + esc(typeRead) + QStringLiteral(", ") + esc(serialRead)
                   + QStringLiteral("</h2>");
    page += QStringLiteral("<p>") + QStringLiteral("<table border=\"0\" width=\"100%\">");
    page += row(QStringLiteral("Technology"), esc(technology));
    page += row(QStringLiteral("Firmware"), esc(firmware));
    page += kRowStart.arg(QStringLiteral("Power Range")) + kRangeCell.arg(minPower, maxPower);
    page += kRowStart.arg(QStringLiteral("Frequency Range")) + kRangeCell.arg(minFreq, maxFreq);
    page += row(QStringLiteral("Last Cal."), esc(calAbs));
    page += row(QString(), QString());
    page += row(QStringLiteral("S-Para Corr"), esc(spCorr));
    page += row(QStringLiteral("S-Para Available"), spChangeable);
    for (const QString& e : spDevices) {
        page += row(QStringLiteral("Device %1").arg(esc(e.section(QLatin1Char(':'), 0, 0))),
                    esc(e.section(QLatin1Char(':'), 1, 1)));
    }
    if (sqm) {
        page += row(QString(), QString());
        page += row(QStringLiteral("SQM-K1"), iqOption ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    page += QStringLiteral("</table> </p> ");
    m_details.page = page;
    m_details.outcome = Outcome::Read;

    auto publish = [this](const char* key, const QString& v) { m_details.info.append({QLatin1String(key), v}); };
    publish("_INIT_", QString());
    publish("type", m_type);
    publish("serial", serialRead);
    publish("firmware", swBuild);
    publish("fpga", fpga);
    publish("spara", QStringLiteral("%1,").arg(spEnabled ? 1 : 0) + QStringLiteral("%1,").arg(changeable ? 1 : 0)
                         + QStringLiteral("%1,").arg(spIndex) + spDevices.join(QLatin1Char('|')));
    publish("sqm", QStringLiteral("%1").arg(sqm ? 1 : 0));
    publish("sqmiq", QStringLiteral("%1").arg(iqOption ? 1 : 0));
    if (antennas != 0)
        publish("ota", QStringLiteral("%1").arg(antennas));
    if (netOk) {
        publish("NetwSensor", netName);
        publish("NetwHost", netHost);
        publish("NetwDomain", netDomain);
        publish("NetwIP", netIp);
        publish("NetwNetmask", netMask);
        publish("NetwGateway", netGateway);
        publish("NetwMode", QStringLiteral("%1").arg(netMode));
    }

    // The check reads what the opening kept; the window warns.
    if (m_device.isKnownSensorType() && !m_device.device_firmwarecheck()) {
        m_details.firmwareTooOld = true;
        m_details.swBuild = readInfo(QStringLiteral("SW Build"));
        m_details.requiredFirmware = m_device.getRequiredFirmware();
    }
}
