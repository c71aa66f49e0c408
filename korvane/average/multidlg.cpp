// The multi-channel window: construction, the measurement's lifecycle, the
// queue drain with the math channels, the data-sink channels, zeroing and
// the per-channel extra commands.
#include "average/multidlg.h"

#include "average/cmeasmulti.h"
#include "average/multitableexport.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/tracer.h"
#include "resources/kvnresources.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/debugoptions.h"

#include <QGridLayout>
#include <QMenuBar>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <limits>

const char* const MultiDlg::kIcon = ":/32points/action_multi.png";

namespace {

constexpr int kPollMs = 20;
constexpr qint64 kRefreshMs = 200;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

QString channelSinkName(int channel)
{
    return QStringLiteral("Multi:Ch %1:W").arg(channel + 1);
}

QString mathSinkName(int math)
{
    return QStringLiteral("Multi:Math %1:1").arg(math + 1);
}

// A math channel's value, its unit text and whether it is published, by
// operation; x and y are the operands' powers in W.
struct MathValue {
    double value = 0;
    QString unit;
    bool published = false;
    QString formula;
};

MathValue computeMath(int operation, double x, double y, int first, int second)
{
    MathValue m;
    switch (operation) {
    case 0:
        m.formula = QString::asprintf("%d+%d", first, second);
        m.value = x + y;
        m.published = m.value > 0;
        break;
    case 1:
        m.formula = QString::asprintf("%d-%d", first, second);
        m.value = std::fabs(x - y);
        m.published = m.value > 0;
        break;
    case 2:
        m.formula = QString::asprintf("%d/%d", first, second);
        // A divisor of 0 leaves the value at 0, without unit or publication.
        if (y != 0) {
            m.value = std::fabs(x / y);
            m.unit = QStringLiteral("PREL");
            m.published = true;
        }
        return m;
    case 3:
        m.formula = QString::asprintf("RC %d,%d", first, second);
        m.value = x != 0 ? std::sqrt(std::fabs(y / x)) : kNaN;
        m.published = x != 0;
        return m;
    case 4: {
        m.formula = QString::asprintf("SWR %d,%d", first, second);
        const double r = x != 0 ? std::sqrt(std::fabs(y / x)) : kNaN;
        m.value = x != y && x != 0 ? (1 + r) / (1 - r) : kNaN;
        // A reflection coefficient of exactly 1 has no finite ratio.
        if (!std::isfinite(m.value))
            m.value = kNaN;
        m.published = std::isfinite(m.value);
        return m;
    }
    default:
        m.formula = QStringLiteral("???");
        m.value = x;
        m.unit = QStringLiteral("W");
        m.published = true;
        return m;
    }
    // Sum and difference: watts when positive, else no reading.
    if (m.published) {
        m.unit = QStringLiteral("W");
    } else {
        m.value = kNaN;
    }
    return m;
}

} // namespace

MultiDlg::MultiDlg(QWidget* parent, Qt::WindowFlags flags)
    : MultiChannelDlg(parent, flags, kChannels,
                      {tr("Multi Channel: zeroing refused while the sensors are in use."), tr("Zeroing all sensors..."),
                       tr("Zeroing sensor..."), tr("Zeroing..."), tr("Zeroing complete."), tr("Zeroing failed.")},
                      {QStringLiteral("Multi Channel: Adding sensor '%1' to list."),
                       QStringLiteral("Sensor '%1' is reused. Turning channel %2 off.")})
{
    kvnInitResources();
    Ui_win_multicontav::setupUi(this);
    settingsWidget = new QWidget(settingsPanelParent());
    Ui_win_multicontav_settings::setupUi(settingsWidget);

    menuBar = new QMenuBar(this);
    multiReadout = new CWidgetMulti(this, Qt::WindowFlags());
    multiReadout->setAccessibleName(QStringLiteral("multinumeric"));
    auto* grid = new QGridLayout(this);
    grid->setMenuBar(menuBar);
    grid->addWidget(multiReadout, 0, 0);
    grid->setContentsMargins(0, 0, 0, 0);
    multiReadout->addMenuBarEntries(menuBar);

    le_dutycycle->setupPercent(0.001, 99.999, 10, 2);
    le_dutycycle->setDecimals(3);
    le_foffset->setupFrequency(5e7, 6.7e10, 1e9, 3);
    le_offset->setupDecibel(-120, 120, 1, 2);
    le_win->setupSeconds(1e-6, 0.1, 0.001, 3);

    for (int i = 0; i < kChannels; ++i)
        devices << new CDeviceVisa();
    CDeviceVisa* first = devices.first();
    CWidgetMulti::CChannelData row;
    row.dValue = kNaN;
    row.sUnit = QStringLiteral("dBm");
    row.sTitle = QStringLiteral("Off");
    row.sType = first->getSensorName();
    row.sSerial = first->getSerialNumber();
    displayRows = QVector<CWidgetMulti::CChannelData>(kChannels + kMathChannels, row);
    CChannelConfig config;
    config.apertureMin = first->getMinAperture();
    config.apertureMax = first->getMaxAperture();
    config.frequencyMin = first->getMinFreq();
    config.frequencyMax = first->getMaxFreq();
    channels = QVector<CChannelConfig>(kChannels, config);

    currentChannel = 0;
    currentMath = 0;
    measThread = new CMeasMulti(this, devices);
    connect(measThread, &QThread::started, this, &MultiDlg::meas_started);
    // Started is said only once the sensors are open.
    connect(measThread, &CMeasThread::sensor_opened, this,
            [this] { emit send_message(tr("Multi Channel Measurement started.")); });
    connect(measThread, &QThread::finished, this, &MultiDlg::meas_finished);
    connect(measThread, &CMeasThread::meas_error, this, &MultiDlg::meas_error);

    slot_clearSensorList();
    fillMathSources();
    gui_update_settings();
    connect(pb_down, &QToolButton::clicked, this, &MultiDlg::gui_prev_sensor);
    connect(pb_up, &QToolButton::clicked, this, &MultiDlg::gui_next_sensor);
    connect(pb_mdown, &QToolButton::clicked, this, &MultiDlg::gui_prev_math);
    connect(pb_mup, &QToolButton::clicked, this, &MultiDlg::gui_next_math);
    gui_view_changed(0);
    connect(pb_zerothis, &QToolButton::clicked, this, &MultiDlg::gui_zero_this);
    connect(pb_zeroall, &QToolButton::clicked, this, &MultiDlg::gui_zero_all);
    connect(pb_ident, &QToolButton::clicked, this, &MultiDlg::gui_ident_this);
    pollTimer.setInterval(kPollMs);
    connect(&pollTimer, &QTimer::timeout, this, &MultiDlg::meas_hasdata);
}

MultiDlg::~MultiDlg()
{
    pollTimer.stop();
    // Both workers use the devices: they end before the devices go.
    measThread->stopAndWait();
    stopZeroing();
    qDeleteAll(devices);
    devices.clear();
}

bool MultiDlg::isRunning()
{
    return measThread->isRunning();
}

QString MultiDlg::getName()
{
    return tr("Multi Channel");
}

QWidget* MultiDlg::getSettingsWidget()
{
    return settingsWidget;
}

QPixmap MultiDlg::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

int MultiDlg::mathSourceOf(int math, bool second) const
{
    if (math < 0 || math >= kMathChannels)
        return -1;
    return second ? mathSourceB[math] : mathSourceA[math];
}

int MultiDlg::mathOperationOf(int math) const
{
    return math < 0 || math >= kMathChannels ? -1 : mathOperation[math];
}

void MultiDlg::showRows()
{
    multiReadout->setChannels(displayRows);
    multiReadout->repaint();
}

void MultiDlg::start()
{
    if (measThread->isRunning())
        return;
    if (isZeroing()) {
        Tracer::traceInfo(tr("Multi Channel: measurement not started while zeroing."));
        return;
    }
    pb_zerothis->setEnabled(false);
    pb_zeroall->setEnabled(false);
    // The stored configurations, not the controls, go to the devices and the worker.
    gui_transfer_settings(IdentNone);
    pollTimer.start();
    measThread->startMeasurement();
}

void MultiDlg::stop()
{
    if (measThread->isRunning())
        measThread->requestMeasurementStop();
}

void MultiDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("Multi Channel measurement was forced to terminate."));
}

void MultiDlg::meas_started()
{
    cb_sensor->setEnabled(false);
    refreshClock.start();
    refreshCount = 0;
    emit datasink_init();
    emit started();
}

void MultiDlg::meas_finished()
{
    cb_sensor->setEnabled(true);
    pb_zerothis->setEnabled(true);
    pb_zeroall->setEnabled(true);
    pollTimer.stop();
    // The rows collected since the last redraw.
    showRows();
    emit send_message(tr("Multi Channel Measurement stopped."));
    emit stopped();
    if (validationPending)
        gui_validate_sensors();
}

void MultiDlg::meas_error()
{
    QString text;
    measThread->takeMeasurementError(&text);
    emit send_message(tr("Measurement error. See log for details."));
    // Most failures have been logged by the devices; the worker adds text
    // only for those it detects itself.
    if (!text.isEmpty())
        Tracer::traceError(text);
    emit showLog();
}

void MultiDlg::meas_hasdata()
{
    CMultiMeasResult r;
    double t = 0;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        if (!measThread->takeResult(&r, &t, nullptr))
            break;
        if (r.channel < 0 || r.channel >= channelCount) {
            emit send_message(tr("Measurement error. See log for details."));
            Tracer::traceError(tr("MultiDlg::meas_hasdata() - Invalid channel index."));
            return;
        }
        const int k = r.channel;
        const CChannelConfig& c = channels.at(k);
        if (!c.active)
            continue;
        CWidgetMulti::CChannelData& row = displayRows[k];
        CDeviceVisa* device = devices.at(k);
        row.bMath = false;
        row.bEnabled = c.active;
        row.bReady = c.listed;
        row.bZeroing = false;
        row.bError = false;
        row.dValue = r.average;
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
        emit datasink_send_data(channelSinkName(k), r.average, t);
        for (int j = 0; j < kMathChannels; ++j)
            updateMathRow(j, k, t);
    }
    if (!refreshClock.isValid() || refreshClock.elapsed() >= kRefreshMs) {
        refreshClock.start();
        ++refreshCount;
        showRows();
    }
}

CWidgetMulti::CChannelData& MultiDlg::resetMathRow(int math)
{
    CWidgetMulti::CChannelData& row = displayRows[kChannels + math];
    row.bZeroing = false;
    row.bError = false;
    row.sUnit.clear();
    row.iAverage = -1;
    row.dAperture = -1.0;
    row.sTitle = QStringLiteral("M %1").arg(math + 1);
    row.sType.clear();
    row.sSerial.clear();
    row.sAlias.clear();
    return row;
}

void MultiDlg::updateMathRow(int math, int channel, double time)
{
    const int a = mathSourceA[math];
    const int b = mathSourceB[math];
    if (a < 1 || a > channelCount || b < 0 || b >= channelCount)
        return;
    if (channel != a - 1 && channel != b)
        return;
    CWidgetMulti::CChannelData& row = resetMathRow(math);
    row.bMath = true;
    row.bEnabled = false;
    row.bReady = false;
    row.dValue = 0;

    const double x = displayRows.at(a - 1).dValue;
    const double y = displayRows.at(b).dValue;
    const bool valid = channels.at(a - 1).active && channels.at(b).active;
    const MathValue m = computeMath(mathOperation[math], x, y, a, b + 1);
    if (valid) {
        row.dValue = m.value;
        row.sUnit = m.unit;
        // Only numbers reach the sinks.
        if (m.published && std::isfinite(m.value))
            emit datasink_send_data(mathSinkName(math), m.value, time);
    } else {
        row.dValue = kNaN;
    }
    row.sAlias = m.formula;
    row.bEnabled = true;
    row.bReady = valid;
}

void MultiDlg::req_datasink_channels()
{
    for (int n = 0; n < channelCount; ++n)
        emit datasink_configure(channelSinkName(n));
    for (int m = 0; m < kMathChannels; ++m)
        emit datasink_configure(mathSinkName(m));
}

void MultiDlg::setDebugOptions(QStringList& sOptions)
{
    if (measThread->isRunning())
        return;
    // The OTA multi-channel window's keys hold ours; they are its own.
    QList<DebugOption> options = parseDebugOptions(sOptions);
    options.erase(std::remove_if(options.begin(), options.end(),
                                 [](const DebugOption& o) {
                                     return o.key.contains(QLatin1String("otamulti.cmd"), Qt::CaseInsensitive);
                                 }),
                  options.end());
    int invalid = 0;
    const QStringList commands = channelOptionCommands(options, QStringLiteral("multi.cmd"), channelCount, &invalid);
    for (int i = 0; i < channels.size(); ++i)
        channels[i].extraCommands = commands.value(i);
    for (int i = 0; i < invalid; ++i)
        Tracer::traceError(tr("Invalid channel number used with custom command."));
}

void MultiDlg::setDisableLCD(bool bFlat)
{
    multiReadout->setStyleSheet(lcdPanelStyleSheet(QStringLiteral("QFrame"), bFlat));
}

// The table in screen colours: the first argument of the picture exports is
// not used.
void MultiDlg::copytoclipboard(bool, bool customSize, int width, int height)
{
    const QString message = multitableexport::copy(multiReadout, customSize, width, height);
    if (!message.isEmpty())
        emit send_message(message);
}

// One file a day: a second picture replaces the first.
void MultiDlg::savetofile(bool, bool customSize, int width, int height)
{
    emit send_message(multitableexport::save(multiReadout, customSize, width, height, QStringLiteral("yyMMdd")));
}

void MultiDlg::hardcopy(bool customSize, int width, int height)
{
    multitableexport::print(this, multiReadout, customSize, width, height, tr("Multi-Channel Printout"));
}

void MultiDlg::printPage(QPaintDevice* device, const QSizeF& pageMm, const QSize& pictureSize)
{
    multitableexport::printPage(device, pageMm, multiReadout, pictureSize, tr("Multi-Channel Printout"));
}

int MultiDlg::configuredChannels() const
{
    return channels.size();
}

CMultiChannelConfig& MultiDlg::channelConfig(int channel)
{
    return channels[channel];
}

QComboBox* MultiDlg::sensorBox() const
{
    return cb_sensor;
}

bool MultiDlg::listsSensor(const CDeviceVisa& probe) const
{
    // OTA sensors belong to the OTA multi-channel window.
    return !probe.isOTASingleSupported();
}

void MultiDlg::setZeroControlsEnabled(bool enabled)
{
    pb_zerothis->setEnabled(enabled);
    pb_zeroall->setEnabled(enabled);
    cb_sensor->setEnabled(enabled);
}

bool& MultiDlg::rowZeroing(int channel)
{
    return displayRows[channel].bZeroing;
}

bool& MultiDlg::rowZeroError(int channel)
{
    return displayRows[channel].bError;
}
