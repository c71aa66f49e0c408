// The OTA multi-channel window: construction, the measurement's lifecycle,
// the queue drain with the math channels, the data-sink channels, zeroing,
// the per-channel extra commands and the exports.
#include "average/otamultidlg.h"

#include "average/cmeasotamulti.h"
#include "average/multitableexport.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/tracer.h"
#include "resources/kvnresources.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/debugoptions.h"

#include <QGridLayout>
#include <QMenuBar>
#include <QPixmap>

#include <cmath>
#include <limits>

const char* const OTAMultiDlg::kIcon = ":/32points/action_otamulti.png";

namespace {

constexpr int kPollMs = 20;
constexpr qint64 kRefreshMs = 200;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

QString antennaSinkName(int channel, int antenna)
{
    return QStringLiteral("OTA Multi:Ch %1 Ant %2:W").arg(channel + 1).arg(antenna + 1);
}

QString mathSinkName(int math)
{
    return QStringLiteral("OTA Multi:Math %1:1").arg(math + 1);
}

double antennaValue(const CWidgetOTAMulti::CChannelData& row, int antenna)
{
    switch (antenna) {
    case 0: return row.dValue1;
    case 1: return row.dValue2;
    case 2: return row.dValue3;
    default: return kNaN;
    }
}

// A math channel's value (NaN: none), unit text, operand texts and whether
// it is published, by operation; x and y are the operands' powers in W.
struct MathValue {
    double value = kNaN;
    QString unit;
    QString first;
    QString second;
    bool published = false;
};

MathValue computeMath(const OTAMultiDlg::CMathChannel& m, double x, double y)
{
    MathValue v;
    const QString operand = QStringLiteral(" Ch%1 A%2");
    v.first = operand.arg(m.sourceA).arg(m.antennaA + 1);
    v.second = operand.arg(m.sourceB + 1).arg(m.antennaB + 1);
    double value = kNaN;
    switch (m.operation) {
    case 0:
        v.first += QStringLiteral(" +");
        value = x + y;
        v.published = value > 0 && std::isfinite(value);
        break;
    case 1:
        v.first += QStringLiteral(" -");
        value = std::fabs(x - y);
        v.published = value > 0 && std::isfinite(value);
        break;
    case 2:
        v.first += QStringLiteral(" /");
        if (y != 0) {
            value = std::fabs(x / y);
            v.published = std::isfinite(value);
        }
        if (v.published) {
            v.value = value;
            v.unit = QStringLiteral("PREL");
        }
        return v;
    default:
        v.first = v.second = QStringLiteral("???");
        value = x;
        v.published = std::isfinite(value);
        break;
    }
    if (v.published) {
        v.value = value;
        v.unit = QStringLiteral("W");
    }
    return v;
}

} // namespace

OTAMultiDlg::OTAMultiDlg(QWidget* parent, Qt::WindowFlags flags)
    : MultiChannelDlg(parent, flags, kChannels,
                      {tr("OTA Multi Channel: zeroing refused while the sensors are in use."),
                       tr("Zeroing all OTA sensors..."), tr("Zeroing OTA sensor..."), tr("Zeroing OTA..."),
                       tr("OTA zeroing complete."), tr("OTA zeroing failed.")},
                      {QStringLiteral("OTA multi channel: Adding sensor '%1' to list."),
                       QStringLiteral("OTA sensor '%1' is reused. Turning channel %2 off.")})
{
    kvnInitResources();
    Ui_win_otamulticontav::setupUi(this);
    settingsWidget = new QWidget(settingsPanelParent());
    Ui_win_otamulticontav_settings::setupUi(settingsWidget);

    menuBar = new QMenuBar(this);
    otaReadout = new CWidgetOTAMulti(this, Qt::WindowFlags());
    otaReadout->setAccessibleName(QStringLiteral("otamultinumeric"));
    auto* grid = new QGridLayout(this);
    grid->setMenuBar(menuBar);
    grid->addWidget(otaReadout, 0, 0);
    grid->setContentsMargins(0, 0, 0, 0);
    otaReadout->addMenuBarEntries(menuBar);

    le_dutycycle->setupPercent(0.001, 99.999, 10, 2);
    le_dutycycle->setDecimals(3);
    le_foffset->setupFrequency(5e7, 6.7e10, 1e9, 3);
    le_offset->setupDecibel(-120, 120, 1, 2);
    le_win->setupSeconds(1e-6, 0.1, 0.001, 3);

    maths = QVector<CMathChannel>(kMathChannels);
    for (int i = 0; i < kChannels; ++i)
        devices << new CDeviceVisa();
    CDeviceVisa* first = devices.first();
    CWidgetOTAMulti::CChannelData row;
    row.sType = first->getSensorName();
    row.sSerial = first->getSerialNumber();
    displayRows = QVector<CWidgetOTAMulti::CChannelData>(kChannels + kMathChannels, row);
    CChannelConfig config;
    config.apertureMin = first->getMinAperture();
    config.apertureMax = first->getMaxAperture();
    config.frequencyMin = first->getMinFreq();
    config.frequencyMax = first->getMaxFreq();
    channels = QVector<CChannelConfig>(kChannels, config);

    currentChannel = 0;
    currentMath = 0;
    measThread = new CMeasOTAMulti(this, devices);
    connect(measThread, &QThread::started, this, &OTAMultiDlg::meas_started);
    // Started is said only once the sensors are open.
    connect(measThread, &CMeasThread::sensor_opened, this,
            [this] { emit send_message(tr("OTA Multi Channel Measurement started.")); });
    connect(measThread, &QThread::finished, this, &OTAMultiDlg::meas_finished);
    connect(measThread, &CMeasThread::meas_error, this, &OTAMultiDlg::meas_error);

    slot_clearSensorList();
    fillMathSources();
    gui_update_settings();
    connect(pb_down, &QToolButton::clicked, this, &OTAMultiDlg::gui_prev_sensor);
    connect(pb_up, &QToolButton::clicked, this, &OTAMultiDlg::gui_next_sensor);
    connect(pb_mdown, &QToolButton::clicked, this, &OTAMultiDlg::gui_prev_math);
    connect(pb_mup, &QToolButton::clicked, this, &OTAMultiDlg::gui_next_math);
    gui_math_changed();
    connect(pb_zerothis, &QToolButton::clicked, this, &OTAMultiDlg::gui_zero_this);
    connect(pb_zeroall, &QToolButton::clicked, this, &OTAMultiDlg::gui_zero_all);
    pollTimer.setInterval(kPollMs);
    connect(&pollTimer, &QTimer::timeout, this, &OTAMultiDlg::meas_hasdata);
}

OTAMultiDlg::~OTAMultiDlg()
{
    pollTimer.stop();
    // Both workers use the devices: they end before the devices go.
    measThread->stopAndWait();
    stopZeroing();
    qDeleteAll(devices);
    devices.clear();
}

bool OTAMultiDlg::isRunning()
{
    return measThread->isRunning();
}

QString OTAMultiDlg::getName()
{
    return tr("OTA Multi Sensor");
}

QWidget* OTAMultiDlg::getSettingsWidget()
{
    return settingsWidget;
}

QPixmap OTAMultiDlg::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

void OTAMultiDlg::showRows()
{
    otaReadout->setChannels(displayRows);
    otaReadout->repaint();
}

void OTAMultiDlg::start()
{
    if (measThread->isRunning())
        return;
    if (isZeroing()) {
        Tracer::traceInfo(tr("OTA Multi Channel: measurement not started while zeroing."));
        return;
    }
    pb_zerothis->setEnabled(false);
    pb_zeroall->setEnabled(false);
    // The controls into every channel, then to the devices and the worker.
    gui_read_settings();
    pollTimer.start();
    measThread->startMeasurement();
}

void OTAMultiDlg::stop()
{
    if (measThread->isRunning())
        measThread->requestMeasurementStop();
}

void OTAMultiDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("OTA multi channel measurement was forced to terminate."));
}

void OTAMultiDlg::meas_started()
{
    cb_sensor->setEnabled(false);
    refreshClock.start();
    refreshCount = 0;
    emit datasink_init();
    emit started();
}

void OTAMultiDlg::meas_finished()
{
    cb_sensor->setEnabled(true);
    pb_zerothis->setEnabled(true);
    pb_zeroall->setEnabled(true);
    pollTimer.stop();
    // The rows collected since the last redraw.
    showRows();
    emit send_message(tr("OTA Multi Channel Measurement stopped."));
    emit stopped();
    if (validationPending)
        gui_validate_sensors();
}

void OTAMultiDlg::meas_error()
{
    QString text;
    measThread->takeMeasurementError(&text);
    emit send_message(tr("OTA Multi measurement error. See log for details."));
    // Most failures have been logged by the devices; the worker adds text
    // only for those it detects itself.
    if (!text.isEmpty())
        Tracer::traceError(text);
    emit showLog();
}

void OTAMultiDlg::meas_hasdata()
{
    COTAMultiMeasResult r;
    double t = 0;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        if (!measThread->takeResult(&r, &t, nullptr))
            break;
        if (r.channel < 0 || r.channel >= channelCount) {
            emit send_message(tr("Measurement error. See log for details."));
            Tracer::traceError(tr("OTAMultiDlg::meas_hasdata() - Invalid channel index."));
            return;
        }
        const int k = r.channel;
        const CChannelConfig& c = channels.at(k);
        if (!c.active)
            continue;
        CWidgetOTAMulti::CChannelData& row = displayRows[k];
        CDeviceVisa* device = devices.at(k);
        row.bMath = false;
        row.bEnabled = c.active;
        row.bReady = c.listed;
        row.bError = false;
        row.bZeroing = false;
        row.uAntennaMask = c.antennaMask;
        row.sAntName1 = c.antennaAlias1;
        row.sAntName2 = c.antennaAlias2;
        row.sAntName3 = c.antennaAlias3;
        row.dValue1 = r.antenna1;
        row.dValue2 = r.antenna2;
        row.dValue3 = r.antenna3;
        row.dRangeMin = r.minPower;
        row.dFrequency = c.frequency;
        row.iAverage = r.averageCount;
        row.dAperture = r.aperture;
        row.sTitle = QString::number(k + 1);
        row.sType = device->getSensorName();
        row.sSerial = device->getSerialNumber();
        row.sAlias = sensorAlias(row.sType, row.sSerial, row.sHost);
        row.bDutyCycle = c.dutyCycleEnabled;
        row.bSParam = c.sParaEnabled;
        row.bOffset = std::fabs(c.offset) > 1e-12;
        const double powers[3] = {r.antenna1, r.antenna2, r.antenna3};
        for (int a = 0; a < 3; ++a) {
            // Only numbers of the antennas the channel measures reach the sinks.
            if (!std::isnan(powers[a]) && (c.antennaMask & (1u << a)))
                emit datasink_send_data(antennaSinkName(k, a), powers[a], t);
        }
        for (int j = 0; j < kMathChannels; ++j)
            updateMathRow(j, t);
    }
    if (!refreshClock.isValid() || refreshClock.elapsed() >= kRefreshMs) {
        refreshClock.start();
        ++refreshCount;
        showRows();
    }
}

void OTAMultiDlg::updateMathRow(int math, double time)
{
    CWidgetOTAMulti::CChannelData& row = displayRows[channelCount + math];
    row.bMath = true;
    row.bEnabled = false;
    row.bReady = false;
    row.bError = false;
    row.bZeroing = false;
    // Only the middle column carries the result.
    row.uAntennaMask = 0x02;
    row.dValue1 = row.dValue2 = row.dValue3 = kNaN;
    row.sUnit.clear();
    row.iAverage = -1;
    row.dAperture = -1.0;
    row.sTitle = QStringLiteral("Math %1").arg(math + 1);
    row.sType.clear();
    row.sSerial.clear();
    row.sAlias.clear();

    const CMathChannel& m = maths.at(math);
    if (m.sourceA < 1 || m.sourceA > channelCount || m.sourceB < 0 || m.sourceB >= channelCount)
        return;
    const double x = antennaValue(displayRows.at(m.sourceA - 1), m.antennaA);
    const double y = antennaValue(displayRows.at(m.sourceB), m.antennaB);
    const bool valid = channels.at(m.sourceA - 1).active && !std::isnan(x) && channels.at(m.sourceB).active
                       && !std::isnan(y);
    const MathValue v = computeMath(m, x, y);
    if (valid) {
        row.dValue2 = v.value;
        row.sUnit = v.unit;
        if (v.published)
            emit datasink_send_data(mathSinkName(math), v.value, time);
    }
    row.sType = v.first;
    row.sSerial = v.second;
    row.bEnabled = true;
    row.bReady = valid;
}

void OTAMultiDlg::req_datasink_channels()
{
    for (int n = 0; n < channelCount; ++n) {
        for (int a = 0; a < 3; ++a)
            emit datasink_configure(antennaSinkName(n, a));
    }
    for (int m = 0; m < kMathChannels; ++m)
        emit datasink_configure(mathSinkName(m));
}

void OTAMultiDlg::setDebugOptions(QStringList& sOptions)
{
    if (measThread->isRunning())
        return;
    int invalid = 0;
    const QStringList commands =
        channelOptionCommands(parseDebugOptions(sOptions), QStringLiteral("otamulti.cmd"), channelCount, &invalid);
    for (int i = 0; i < channels.size(); ++i)
        channels[i].extraCommands = commands.value(i);
    for (int i = 0; i < invalid; ++i)
        Tracer::traceError(tr("Invalid channel number used with custom command."));
}

void OTAMultiDlg::setDisableLCD(bool bFlat)
{
    otaReadout->setStyleSheet(lcdPanelStyleSheet(QStringLiteral("QFrame"), bFlat));
}

// The table in screen colours: the first argument of the picture exports is
// not used.
void OTAMultiDlg::copytoclipboard(bool, bool customSize, int width, int height)
{
    const QString message = multitableexport::copy(otaReadout, customSize, width, height);
    if (!message.isEmpty())
        emit send_message(message);
}

// Named to the second, so that every picture is kept.
void OTAMultiDlg::savetofile(bool, bool customSize, int width, int height)
{
    emit send_message(
        multitableexport::save(otaReadout, customSize, width, height, QStringLiteral("yyMMdd-HHmmss")));
}

void OTAMultiDlg::hardcopy(bool customSize, int width, int height)
{
    multitableexport::print(this, otaReadout, customSize, width, height, tr("OTA Multi-Channel Printout"));
}

void OTAMultiDlg::printPage(QPaintDevice* device, const QSizeF& pageMm, const QSize& pictureSize)
{
    multitableexport::printPage(device, pageMm, otaReadout, pictureSize, tr("OTA Multi-Channel Printout"));
}

int OTAMultiDlg::configuredChannels() const
{
    return channels.size();
}

CMultiChannelConfig& OTAMultiDlg::channelConfig(int channel)
{
    return channels[channel];
}

QComboBox* OTAMultiDlg::sensorBox() const
{
    return cb_sensor;
}

bool OTAMultiDlg::listsSensor(const CDeviceVisa& probe) const
{
    return probe.isOTASingleSupported();
}

void OTAMultiDlg::setZeroControlsEnabled(bool enabled)
{
    pb_zerothis->setEnabled(enabled);
    pb_zeroall->setEnabled(enabled);
    cb_sensor->setEnabled(enabled);
}

bool& OTAMultiDlg::rowZeroing(int channel)
{
    return displayRows[channel].bZeroing;
}

bool& OTAMultiDlg::rowZeroError(int channel)
{
    return displayRows[channel].bError;
}
