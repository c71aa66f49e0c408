// The OTA single window: construction, the measurement's lifecycle, the
// hand-over of settings with the antenna mask, the queue drain, the display
// and zeroing.
#include "average/otasingledlg.h"

#include "average/cmeasotasingle.h"
#include "displays/cwidgetnumeric3ch.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/tracer.h"
#include "resources/kvnresources.h"

#include <QLayout>
#include <QPixmap>

#include <cmath>
#include <limits>

const char* const OTASingleDlg::kIcon = ":/32points/action_ota.png";

namespace {

constexpr int kPollMs = 20;

// The data-sink channels, in the order they are announced.
enum Channel { Antenna1, Antenna2, Antenna3, Count, ChannelCount };
const QString& channel(int c)
{
    static const QString names[ChannelCount] = {
        QStringLiteral("OTA Single:Antenna 1:W"),
        QStringLiteral("OTA Single:Antenna 2:W"),
        QStringLiteral("OTA Single:Antenna 3:W"),
        QStringLiteral("OTA Single:Average:1"),
    };
    return names[c];
}

} // namespace

OTASingleDlg::OTASingleDlg(QWidget* parent, Qt::WindowFlags flags)
    : BaseDlg(parent, flags)
{
    kvnInitResources();
    setupUi(this);
    const int unitCodes[] = {0, 1, 2, 5, 6};
    for (int i = 0; i < cb_unit->count() && i < 5; ++i)
        cb_unit->setItemData(i, unitCodes[i], Qt::UserRole);

    settingsPanel = new QWidget(settingsPanelParent());
    settingsUi.setupUi(settingsPanel);
    controls = ContAvControls::of(settingsUi);
    if (QLayout* l = settingsPanel->layout())
        l->setAlignment(Qt::AlignTop);
    // The form and its averaging section have fixed minimum heights below
    // what their rows need; their layouts' own minimums let the settings
    // column scroll instead of squeezing the averaging boxes.
    for (QWidget* w : {settingsPanel, settingsUi.w_averaging})
        w->setMinimumHeight(0);
    // They appear only for a sensor that reports transmit paths.
    for (QCheckBox* tx : {settingsUi.cb_tx1, settingsUi.cb_tx2, settingsUi.cb_tx3})
        tx->hide();
    for (QToolButton* b : {settingsUi.tb_averaging, settingsUi.tb_other, settingsUi.tb_channels})
        setStyleProperty(b, "expanding", true);
    settingsUi.l_zero->setEnabled(false);
    settingsUi.pb_zero->setEnabled(false);

    numeric = new CWidgetNumeric3Ch(w_numeric);
    putIntoFrame(w_numeric, numeric);
    controls.setUp();
    fillAveragingCounts(settingsUi.cb_avcnt, device.getMaxAverageExponent());

    measThread = new CMeasOTASingle(this, &device);
    pollTimer.setInterval(kPollMs);
    zeroLed = new ZeroLed(settingsUi.l_zero, this);
    connectSignals();

    fastMode = true;
    measThread->setFastMode(fastMode);
    unitMode = 1;
    {
        // The unit box shows the unit in use from the start.
        const QSignalBlocker block(cb_unit);
        cb_unit->setCurrentIndex(cb_unit->findData(unitMode, Qt::UserRole));
    }
    extraCommands.clear();

    resetReadings();
    numeric->setWarning(false);
    numeric->setHold(false);
    updateDisplay();
}

OTASingleDlg::~OTASingleDlg()
{
    pollTimer.stop();
    zeroLed->blinkTimer().stop();
    // The worker is a child and would go after the members; it uses the
    // device member, so it ends first.
    measThread->stopAndWait();
}

void OTASingleDlg::connectSignals()
{
    connect(measThread, &QThread::started, this, &OTASingleDlg::meas_started);
    // Started is said only once the sensor is open.
    connect(measThread, &CMeasThread::sensor_opened, this, [this] {
        runAnnounced = true;
        const QString text = tr("OTA Single measurement started.");
        emit send_message(text);
        Tracer::traceInfo(text);
    });
    connect(measThread, &QThread::finished, this, &OTASingleDlg::meas_finished);
    connect(measThread, &CMeasThread::meas_error, this, &OTASingleDlg::meas_error);
    connect(measThread, &CMeasOTASingle::range_changed, this, &OTASingleDlg::meas_range_changed);
    connect(settingsUi.pb_zero, &QToolButton::clicked, this, &OTASingleDlg::gui_zero);
    connect(measThread, &CMeasThread::zero_begin, this, &OTASingleDlg::zero_begin);
    connect(measThread, &CMeasThread::zero_end, this, &OTASingleDlg::zero_complete);
    connect(measThread, &CMeasThread::zero_error, this, &OTASingleDlg::zero_error);
    // Any thread error also ends a zeroing: after meas_error itself.
    connect(measThread, &CMeasThread::meas_error, this, [this] { zeroLed->endZeroing(); });
    for (QComboBox* box : {settingsUi.cb_filter, settingsUi.cb_avcnt})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &OTASingleDlg::gui_settings_changed);
    for (QtNumericEdit* field : {settingsUi.le_dutycycle, settingsUi.le_win})
        connect(field, &QtNumericEdit::valueUpdated, this, &OTASingleDlg::gui_settings_changed);
    for (QCheckBox* box : {settingsUi.cb_dutycycle, settingsUi.cb_winmanual, settingsUi.cb_smoothing, settingsUi.cb_ant1,
                           settingsUi.cb_ant2, settingsUi.cb_ant3, settingsUi.cb_tx1, settingsUi.cb_tx2,
                           settingsUi.cb_tx3})
        connect(box, &QCheckBox::clicked, this, &OTASingleDlg::gui_settings_changed);
    connect(cb_unit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &OTASingleDlg::gui_set_unit);
    connect(&pollTimer, &QTimer::timeout, this, &OTASingleDlg::meas_hasdata);
    connect(settingsUi.tb_averaging, &QToolButton::clicked, this, &OTASingleDlg::gui_show_averaging);
    connect(settingsUi.tb_other, &QToolButton::clicked, this, &OTASingleDlg::gui_show_other);
    connect(settingsUi.tb_channels, &QToolButton::clicked, this, &OTASingleDlg::gui_show_channels);
}

bool OTASingleDlg::isRunning()
{
    return measThread->isRunning();
}

bool OTASingleDlg::canStart()
{
    return device.isUnknownSensorType() || device.isOTASingleSupported();
}

QString OTASingleDlg::getName()
{
    return tr("OTA Single");
}

QWidget* OTASingleDlg::getSettingsWidget()
{
    return settingsPanel;
}

QPixmap OTASingleDlg::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

void OTASingleDlg::resetReadings()
{
    // No value until the first reading: the readout shows its "- - -".
    for (double& p : antennaPower)
        p = std::numeric_limits<double>::quiet_NaN();
    averageCount = 1;
    aperture = 0.01;
    soundLatched = false;
    overload = false;
    numeric->setHold(false);
    updateDisplay();
}

int OTASingleDlg::currentUnitCode() const
{
    const int i = cb_unit->currentIndex();
    return i < 0 ? 0 : cb_unit->itemData(i, Qt::UserRole).toInt();
}

quint16 OTASingleDlg::antennaMask()
{
    const QCheckBox* antennas[3] = {settingsUi.cb_ant1, settingsUi.cb_ant2, settingsUi.cb_ant3};
    QCheckBox* transmit[3] = {settingsUi.cb_tx1, settingsUi.cb_tx2, settingsUi.cb_tx3};
    quint16 mask = 0;
    for (int k = 0; k < 3; ++k) {
        const bool on = antennas[k]->isChecked();
        transmit[k]->setEnabled(on);
        if (on)
            mask |= quint16(1u << k);
        // Offered when the sensor's information has not hidden the box,
        // whether or not its settings page is on screen.
        if (!on || transmit[k]->isHidden())
            continue;
        mask |= quint16(0x10u << k);
        if (transmit[k]->isChecked())
            mask |= quint16(0x100u << k);
    }
    return mask;
}

void OTASingleDlg::gui_settings_changed()
{
    controls.readInto(&settings, device);
    settings.gammaEnabled = bGammaState;
    settings.gammaMagnitude = dGammaMag;
    settings.gammaPhase = dGammaPhase;
    settings.sParaEnabled = bSParaEnable;
    settings.sParaDevice = iSParaDevice;
    settings.frequency = dFreq;
    settings.offset = dOffset;
    settings.extraCommands = extraCommands;
    settings.otaFlags = antennaMask();

    if (!measThread->isRunning())
        numeric->setHold(false);
    measThread->setSettings(settings);

    numeric->setDutyCycleIcon(settings.dutyCycleEnabled);
    numeric->setOffsetIcon(std::fabs(settings.offset) > 0.0001);
    numeric->setSParamIcon(settings.sParaEnabled);
    numeric->setAntennaMask(quint8(settings.otaFlags & 0xFF));
    updateDisplay();
}

void OTASingleDlg::start()
{
    if (measThread->isRunning())
        return;
    // The worker configures the sensor with these first.
    gui_settings_changed();
    lastRefreshTime = 0;
    refreshCount = 0;
    runFailed = false;
    runAnnounced = false;
    measTimeout.apply(device);
    pollTimer.start();
    measThread->startMeasurement();
    settingsUi.pb_zero->setEnabled(true);
}

void OTASingleDlg::stop()
{
    if (!measThread->isRunning())
        return;
    measThread->requestMeasurementStop();
    settingsUi.pb_zero->setEnabled(false);
}

void OTASingleDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("OTA Single measurement was forced to terminate."));
}

void OTASingleDlg::meas_started()
{
    emit datasink_init();
    emit started();
}

void OTASingleDlg::meas_finished()
{
    pollTimer.stop();
    // Also after a run that ended by itself.
    settingsUi.pb_zero->setEnabled(false);
    // A run whose sensor never opened did not start either.
    if (runAnnounced) {
        runAnnounced = false;
        const QString text = tr("OTA Single measurement stopped.");
        emit send_message(text);
        Tracer::traceInfo(text);
    }
    numeric->setHold(true);
    if (runFailed) {
        // A reading held from before the failure would pass for a valid one.
        for (double& p : antennaPower)
            p = std::numeric_limits<double>::quiet_NaN();
    }
    updateDisplay();
    emit stopped();
}

void OTASingleDlg::meas_error()
{
    runFailed = true;
    QString text;
    measThread->takeMeasurementError(&text);
    // Most failures have been logged by the device; the thread adds text
    // only for those it detects itself.
    if (!text.isEmpty())
        Tracer::traceError(text);
    emit showLog();
}

void OTASingleDlg::meas_hasdata()
{
    COTASingleResult result;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        if (!measThread->takeResult(&result, &measTime, nullptr))
            break;
        // Whole milliseconds since the last refresh, compared in double.
        const bool refresh = std::trunc((measTime - lastRefreshTime) * 1000.0) > 200.0;
        if (refresh)
            lastRefreshTime = measTime;
        averageCount = result.averageCount;
        overload = result.overload;
        antennaPower[0] = result.power1;
        antennaPower[1] = result.power2;
        antennaPower[2] = result.power3;
        aperture = result.aperture;
        if (refresh) {
            ++refreshCount;
            numeric->setHold(false);
            updateDisplay();
        }
        for (int k = 0; k < 3; ++k) {
            if (!std::isnan(antennaPower[k]) && (settings.otaFlags & (1u << k)))
                emit datasink_send_data(channel(k), antennaPower[k], measTime);
        }
        emit datasink_send_data(channel(Count), double(averageCount), measTime);
    }
}

void OTASingleDlg::updateDisplay()
{
    playWarningOnRisingEdge(overload, &soundLatched);
    numeric->setWarning(overload);
    numeric->setAntennaMask(quint8(settings.otaFlags & 0xFF));
    const double* p = antennaPower;
    switch (unitMode) {
    case 1:
    case 2:
    case 6:
        numeric->setValuesLog(p[0], p[1], p[2], unitMode);
        break;
    case 0:
        numeric->setValuesWatt(p[0], p[1], p[2]);
        break;
    case 5:
        numeric->setValuesVolt(voltsAcross50Ohm(p[0]), voltsAcross50Ohm(p[1]), voltsAcross50Ohm(p[2]));
        break;
    default:
        break;
    }
    numeric->setAveraging(averageCount);
    numeric->setAperture(aperture);
    numeric->update();
}

void OTASingleDlg::gui_set_unit(int)
{
    unitMode = currentUnitCode();
    updateDisplay();
}

void OTASingleDlg::meas_range_changed(double rangeMin, double rangeMax)
{
    Tracer::traceInfo(getName()
                      + tr(" using new power range [%1 dBm ... %2 dBm]")
                            .arg(QString::number(rangeMin, 'g', 6), QString::number(rangeMax, 'g', 6)));
    if (std::isfinite(rangeMin))
        numeric->setRangeMin(std::pow(10.0, (rangeMin - 30) / 10));
}

bool OTASingleDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (!changeSensor(device, measThread->isRunning(), getName(), sType, sSerial, sHost))
        return false;
    zeroLed->selectSensor(sensorKey(sType, sSerial, sHost));
    meas_range_changed(device.getMinPower() + dOffset, device.getMaxPower() + dOffset);
    numeric->setWarning(false);
    numeric->setSimulation(!device.isKnownSensorType());
    {
        // The controls change here; the settings go once afterwards.
        const QSignalBlocker blockCounts(settingsUi.cb_avcnt);
        const QSignalBlocker blockAperture(settingsUi.le_win);
        resetReadings();
        settingsUi.le_win->setMinimum(device.getMinAperture());
        settingsUi.le_win->setMaximum(device.getMaxAperture());
        fillAveragingCounts(settingsUi.cb_avcnt, device.getMaxAverageExponent());
    }
    numeric->setToolTip(sType + QLatin1Char(' ') + sSerial);
    gui_settings_changed();
    return true;
}

void OTASingleDlg::sensor_info_receive(QString sKey, QString sValue)
{
    Ui_win_contav_settings_3ch& f = settingsUi;
    QCheckBox* boxes[6] = {f.cb_ant1, f.cb_ant2, f.cb_ant3, f.cb_tx1, f.cb_tx2, f.cb_tx3};
    if (sKey == QLatin1String("_INIT_")) {
        for (QCheckBox* box : boxes)
            box->hide();
    } else if (sKey == QLatin1String("ota")) {
        bool ok = false;
        uint bits = sValue.toUInt(&ok, 10);
        if (!ok)
            bits = 0;
        // Antennas from bits 0 to 2, their transmit paths from bits 4 to 6.
        const int bit[6] = {0, 1, 2, 4, 5, 6};
        for (int i = 0; i < 6; ++i)
            boxes[i]->setHidden(!(bits & (1u << bit[i])));
    }
}

void OTASingleDlg::setDebugOptions(QStringList& options)
{
    readFastModeOptions(options, QStringLiteral("otasingle."), &fastMode, &extraCommands);
    measThread->setFastMode(fastMode);
}

void OTASingleDlg::setMTimo(int iMs)
{
    measTimeout.set(device, measThread->isRunning(), iMs);
}

void OTASingleDlg::setDisableLCD(bool bFlat)
{
    w_numeric->setStyleSheet(lcdPanelStyleSheet(QStringLiteral("QFrame"), bFlat));
}

void OTASingleDlg::req_datasink_channels()
{
    for (int c = 0; c < ChannelCount; ++c)
        emit datasink_configure(channel(c));
}

void OTASingleDlg::gui_zero()
{
    if (measThread->isRunning())
        measThread->requestZero();
}

void OTASingleDlg::zero_begin()
{
    zeroLed->show(ZeroLed::kBlue);
}

void OTASingleDlg::zero_complete()
{
    zeroLed->show(ZeroLed::kGreen);
}

void OTASingleDlg::zero_error()
{
    zeroLed->showError();
}

void OTASingleDlg::gui_show_averaging()
{
    setFormPartVisible(settingsUi.w_averaging, settingsUi.tb_averaging->isChecked());
}

void OTASingleDlg::gui_show_other()
{
    setFormPartVisible(settingsUi.w_other, settingsUi.tb_other->isChecked());
}

void OTASingleDlg::gui_show_channels()
{
    setFormPartVisible(settingsUi.w_channels, settingsUi.tb_channels->isChecked());
}
