#include "mainwindow/sensordlg.h"

#include "mainwindow/cmeasselftest.h"
#include "mainwindow/cscan.h"
#include "windowbase/scanwidget.h"

#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "sensor/records/csensordb.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

bool SensorDlg::firstCall = true;

namespace {

const QString kRowStart = QStringLiteral("<tr> <td width=\"30%\"> %1 </td> ");
const QString kValueCell = QStringLiteral("<td width=\"70%\"> %1 </td> </tr>");
const QString kRangeCell = QStringLiteral("<td width=\"70%\"> %1 to %2 </td> </tr>");

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QString row(const QString& label, const QString& value)
{
    return kRowStart.arg(label) + kValueCell.arg(value);
}

ToolWindowProfile sensorProfile()
{
    ToolWindowProfile p;
    p.context = "SensorDlg";
    p.name = QT_TRANSLATE_NOOP("SensorDlg", "Sensor");
    p.menuEntry = false;
    p.quietStartStop = true;
    p.formOnFirstShow = true;
    return p;
}

} // namespace

SensorDlg::SensorDlg(QWidget* parent, Qt::WindowFlags f, CSensorDb* db, QList<VisaSensorEntry>* lan)
    : ToolWindow(parent, f, sensorProfile())
    , Ui_win_sensor()
    , sensorDb(db)
    , lanSensors(lan)
{
    scanThread = new CScan(this, sensorDb, lanSensors);
    connect(scanThread, &CScan::meas_ok, this, &SensorDlg::scan_ok);
    connect(scanThread, &CScan::meas_error, this, &SensorDlg::scan_err);
    connect(scanThread, &CScan::send_message, this, &SensorDlg::send_message);
    connect(scanThread, &CScan::clearSensorList, this, &SensorDlg::clearSensorList);
    connect(scanThread, &CScan::addSensor, this, &SensorDlg::addSensor);
    selfTestThread = new CMeasSelfTest(this, &device);
    connect(selfTestThread, &CMeasSelfTest::meas_ok, this, &SensorDlg::selftest_ok);
    connect(selfTestThread, &CMeasSelfTest::meas_error, this, &SensorDlg::selftest_err);
    // Shown on its own while a sensor opens, also at the start.
    overlay = new ScanWidget(this);
}

void SensorDlg::buildForm()
{
    setupUi(this);
}

SensorDlg::~SensorDlg()
{
    // Both threads use objects that go before the children do.
    scanThread->wait();
    selfTestThread->wait();
    delete overlay;
}

void SensorDlg::resetFirstCallForTesting()
{
    firstCall = true;
}

double SensorDlg::parseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString SensorDlg::formatPower(double watt)
{
    // log10 of 0 would show "-inf dBm".
    if (!(watt > 0.0) || !std::isfinite(watt))
        return QStringLiteral("---");
    return QString::asprintf("%2.1f dBm", 10.0 * std::log10(watt) + 30.0);
}

QString SensorDlg::formatPowerReading(const QString& text)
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

QString SensorDlg::formatFrequency(double hertz)
{
    if (hertz >= 1e9)
        return QString::asprintf("%4.3f GHz", hertz / 1e9);
    return QString::asprintf("%4.3f MHz", hertz / 1e6);
}

QString SensorDlg::buildInfoTable(const QString& text)
{
    QString table = QStringLiteral("<p>") + QStringLiteral("<table border=\"0\" width=\"100%\">");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Everything after the first colon is the value, further colons included.
        table += kRowStart.arg(esc(line.section(QLatin1Char(':'), 0, 0)))
                 + kValueCell.arg(esc(line.section(QLatin1Char(':'), 1, 99)));
    }
    return table + QStringLiteral("</table> </p> ");
}

QString SensorDlg::buildSelfTestPage(const QString& report)
{
    QString page = QStringLiteral("<h2>Sensor Self Test</h2>") + QStringLiteral("<p>")
                   + QStringLiteral("<table border=\"0\" width=\"100%\">");
    const QStringList lines = report.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        QString line = esc(raw);
        // The whole word takes the colour: "PASSED", "failed".
        static const QRegularExpression passed(QStringLiteral("\\b((?:pass|PASS)\\w*)"));
        static const QRegularExpression failed(QStringLiteral("\\b((?:fail|FAIL)\\w*)"));
        line.replace(passed, QStringLiteral("<font color=\"green\">\\1</font>"));
        line.replace(failed, QStringLiteral("<font color=\"red\">\\1</font>"));
        QString label = line.section(QLatin1Char(':'), 0, 0);
        label.replace(QLatin1Char('\t'), QLatin1String("&nbsp;&nbsp;&nbsp;"));
        label.replace(QLatin1String("   "), QLatin1String("&nbsp;&nbsp;&nbsp;"));
        page += QStringLiteral("<tr><td width=\"50%\">%1</td>").arg(label);
        page += QStringLiteral("<td width=\"50%\">%1</td></tr>").arg(line.section(QLatin1Char(':'), 1, 1));
    }
    return page + QStringLiteral("</table></p> ");
}

void SensorDlg::showPage(const QString& html)
{
    // Each page replaces the last.
    whenFormBuilt(QStringLiteral("page"), [this, html] { te_info->setHtml(html); });
}

// ---- scan ----

void SensorDlg::slot_LANSensorsChanged()
{
    scanThread->relistSensors();
}

void SensorDlg::scan(QString sType, QString sSerial, QString sHost)
{
    if (!sType.isEmpty()) {
        scanThread->addSingleSensor(sType, sSerial, sHost);
        return;
    }
    if (scanThread->isRunning())
        return;
    emit started();
    QCoreApplication::processEvents();
    scanThread->startScan();
}

void SensorDlg::scan(QString sType, QString sSerial)
{
    scan(sType, sSerial, QString());
}

void SensorDlg::scan(QString sType)
{
    scan(sType, QString(), QString());
}

void SensorDlg::scan()
{
    scan(QString(), QString(), QString());
}

void SensorDlg::scan_ok()
{
    emit scan_finished();
    emit stopped();
    emit send_message(tr("Scanning finished."));
    emit run_post_scan_actions();
}

void SensorDlg::scan_err()
{
    emit send_message(tr("Scanning for sensors FAILED. See log for details."));
    Tracer::traceError(tr("Scanning FAILED."));
    QString text;
    scanThread->takeErrorText(text);
    Tracer::traceError(text);
    emit stopped();
}

// ---- sensor opening ----

QString SensorDlg::readInfo(const QString& key, bool* ok)
{
    QString value;
    const bool found = device.device_read_info(key, &value);
    if (ok)
        *ok = found;
    return value;
}

bool SensorDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    return openSensor(sType, sSerial, sHost, false);
}

void SensorDlg::slot_RefreshSensor()
{
    Tracer::traceDebug(QStringLiteral("Updating sensor information..."));
    openSensor(device.getSensorName(), device.getSerialNumber(), device.getHost(), true);
}

bool SensorDlg::openSensor(const QString& type, const QString& serial, const QString& host, bool force)
{
    bool result = true;
    Tracer::traceDebug(QStringLiteral("SensorDlg::setSensor(bFirstCall=%1,bForce=%2)")
                           .arg(firstCall ? 1 : 0)
                           .arg(force ? 1 : 0));
    if (!force && !firstCall && device.getSensorName() == type && device.getSerialNumber() == serial)
        return true;
    // The self-test thread owns the device until it reports back.
    if (selfTestThread->isRunning())
        return Tracer::traceError(tr("The sensor is busy with its self test."));

    sensorInfo.clear();
    if (!device.SetSensorType(type))
        return false;
    device.SetSerialNumber(serial);
    device.SetSensorHost(host);
    const bool sqm = device.isSQMSensor();
    Tracer::traceDebug(QStringLiteral("...using sensor %1,%2 (Hostname:%3)").arg(type, serial, host));
    firstCall = false;

    if (!device.device_can_connect()) {
        Tracer::traceDebug(QStringLiteral("Cannot connect to sensor."));
        result = false;
    } else {
        overlay->showOverlay(tr("Initializing Sensor\n%1, %2").arg(type, serial));
        bool inUse = false;
        if (!device.device_connect(&inUse)) {
            if (!inUse) {
                emit send_message(tr("Failed to connect. See log for details."));
                Tracer::traceError(tr("Failed to connect."));
                device.traceErrorContext();
            }
            result = false;
        } else if (!device.device_reset()) {
            emit send_message(tr("Failed to reset sensor. See log for details."));
            Tracer::traceError(tr("Failed to reset sensor."));
            device.traceErrorContext();
            result = false;
            device.device_disconnect();
        } else {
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

            QStringList spDevices = device.getSParaDevices();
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
                device.isSParaEnabled(&spEnabled, &spIndex);
                spCorr = spEnabled ? QStringLiteral("On") : QStringLiteral("Off");
                bool known = false;
                for (const QString& e : spDevices)
                    known = known || e.section(QLatin1Char(':'), 0, 0).toInt() == spIndex;
                if (!known)
                    spIndex = spDevices.first().section(QLatin1Char(':'), 0, 0).toInt();
                if (spEnabled && spIndex >= 0 && spIndex < spDevices.size())
                    spCorr += QStringLiteral("  (%1)").arg(spDevices.at(spIndex));
                device.isSParaChangeable(&changeable, spIndex);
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

            const bool iqOption = device.hasIQAnalysisOption();
            QString netName = QStringLiteral("N/A");
            QString netHost = QStringLiteral("N/A");
            QString netDomain = QStringLiteral("N/A");
            QString netIp = QStringLiteral("000.000.000.000");
            QString netMask = QStringLiteral("000.000.000.000");
            QString netGateway = QStringLiteral("000.000.000.000");
            int netMode = 0;
            const bool netOk =
                device.getNetworkConfig(&netName, &netHost, &netDomain, &netIp, &netMask, &netGateway, &netMode);

            if (!device.device_disconnect()) {
                emit send_message(tr("Failed to disconnect. See log for details."));
                Tracer::traceError(tr("Failed to disconnect."));
                device.traceErrorContext();
                result = false;
            } else {
                const QString firmware =
                    fpga.size() < 4 ? swBuild : swBuild + QStringLiteral(" (") + fpga + QLatin1Char(')');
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
                sensorInfo = page;
                show_properties();

                emit sensor_info_available(QStringLiteral("_INIT_"), QString());
                emit sensor_info_available(QStringLiteral("type"), type);
                emit sensor_info_available(QStringLiteral("serial"), serialRead);
                emit sensor_info_available(QStringLiteral("firmware"), swBuild);
                emit sensor_info_available(QStringLiteral("fpga"), fpga);
                emit sensor_info_available(QStringLiteral("spara"),
                                           QStringLiteral("%1,").arg(spEnabled ? 1 : 0)
                                               + QStringLiteral("%1,").arg(changeable ? 1 : 0)
                                               + QStringLiteral("%1,").arg(spIndex)
                                               + spDevices.join(QLatin1Char('|')));
                emit sensor_info_available(QStringLiteral("sqm"), QStringLiteral("%1").arg(sqm ? 1 : 0));
                emit sensor_info_available(QStringLiteral("sqmiq"), QStringLiteral("%1").arg(iqOption ? 1 : 0));
                if (antennas != 0)
                    emit sensor_info_available(QStringLiteral("ota"), QStringLiteral("%1").arg(antennas));
                if (netOk) {
                    emit sensor_info_available(QStringLiteral("NetwSensor"), netName);
                    emit sensor_info_available(QStringLiteral("NetwHost"), netHost);
                    emit sensor_info_available(QStringLiteral("NetwDomain"), netDomain);
                    emit sensor_info_available(QStringLiteral("NetwIP"), netIp);
                    emit sensor_info_available(QStringLiteral("NetwNetmask"), netMask);
                    emit sensor_info_available(QStringLiteral("NetwGateway"), netGateway);
                    emit sensor_info_available(QStringLiteral("NetwMode"), QStringLiteral("%1").arg(netMode));
                }
            }
        }
    }
    overlay->hideOverlay();

    if (device.isKnownSensorType() && result && !device.device_firmwarecheck()) {
        const QString sw = readInfo(QStringLiteral("SW Build"));
        UiPrompter::current().warning(
            nullptr, QStringLiteral("V&K Korvane"),
            tr("The firmware version of the selected sensor\n%1, %2\nmust be updated to run this "
               "application.\n\nYour firmware: '%3'\nRequired: '%4'")
                .arg(device.getSensorName(), device.getSerialNumber(), sw,
                     QString::number(device.getRequiredFirmware(), 'g', QLocale::FloatingPointShortest)));
    }
    return result;
}

void SensorDlg::show_properties()
{
    showPage(sensorInfo.isEmpty() ? tr("No sensor information available.") : sensorInfo);
}

// ---- extended information and sensors in use ----

void SensorDlg::read_info()
{
    if (selfTestThread->isRunning()) {
        Tracer::traceError(tr("The sensor is busy with its self test."));
        return;
    }
    emit started();
    QCoreApplication::processEvents();
    QString page = QStringLiteral("<h2>Extended Sensor Information</h2>");
    Tracer::traceInfo(tr("Reading extended sensor information..."));
    bool inUse = false;
    if (!device.device_connect(&inUse)) {
        if (!inUse) {
            Tracer::traceError(tr("Failed to connect."));
            device.traceErrorContext();
        }
        emit stopped();
        page += QStringLiteral("<p>") + tr("Cannot connect to sensor.") + QStringLiteral("</p>");
        showPage(page);
        return;
    }
    QString text;
    if (!device.device_read_info(&text)) {
        Tracer::traceError(tr("Reading sensor info FAILED."));
        device.traceErrorContext();
        page += QStringLiteral("<p>") + tr("Cannot read sensor information.") + QStringLiteral("</p>");
    } else {
        page += buildInfoTable(text);
    }
    showPage(page);
    device.device_disconnect();
    emit stopped();
}

void SensorDlg::read_sensor_use()
{
    // Reading the usage map writes the device's error context, as the self test does.
    if (selfTestThread->isRunning()) {
        Tracer::traceError(tr("The sensor is busy with its self test."));
        return;
    }
    QString text = device.getUsageMap();
    // Replaced before escaping, which would turn the marker into "&lt;--".
    text.replace(QLatin1String("<--"), QLatin1String(" used by "));
    if (text.isEmpty())
        return;
    showPage(QStringLiteral("<h2>Legacy USB Sensors in Use</h2>") + QStringLiteral("<p>")
             + tr("The following overview lists all USB power sensor that are currently in used by an application. "
                  "The list only shows the sensors opened with the legacy driver (WmxControl).")
             + QStringLiteral("</p>") + QStringLiteral("<p>%1</p>").arg(esc(text)));
}

// ---- self test ----

void SensorDlg::selftest()
{
    if (selfTestThread->isRunning())
        return;
    emit started();
    QCoreApplication::processEvents();
    showPage(QStringLiteral("<h2> Sensor Self Test </h2>") + QStringLiteral("<p> Running... </p>"));
    overlay->showOverlay(tr("Self Test\nin progress..."));
    selfTestThread->start(QThread::InheritPriority);
}

void SensorDlg::selftest_ok(QString sReport)
{
    overlay->hideOverlay();
    QString page = buildSelfTestPage(sReport);
    QString problem;
    selfTestThread->takeErrorText(problem);
    if (!problem.isEmpty())
        page += QStringLiteral("<p>") + esc(problem) + QStringLiteral("</p>");
    showPage(page);
    emit stopped();
}

void SensorDlg::selftest_err()
{
    overlay->hideOverlay();
    Tracer::traceError(tr("Self test FAILED."));
    QString text;
    selfTestThread->takeErrorText(text);
    Tracer::traceError(text);
    showPage(QStringLiteral("<h2> Sensor Self Test </h2>")
             + QStringLiteral("<p> The self test failed with the following error(s): </p>") + QStringLiteral("<p>")
             + esc(text) + QStringLiteral("</p>"));
    emit stopped();
}
