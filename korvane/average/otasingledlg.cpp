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

MeasWindowProfile otaSingleProfile()
{
    MeasWindowProfile s = AverageWindow::averageProfile(
        "OTASingleDlg", OTASingleDlg::kIcon, QT_TRANSLATE_NOOP("OTASingleDlg", "OTA Single"),
        QT_TRANSLATE_NOOP("OTASingleDlg", "OTA Single measurement started."),
        QT_TRANSLATE_NOOP("OTASingleDlg", "OTA Single measurement stopped."),
        QT_TRANSLATE_NOOP("OTASingleDlg", "OTA Single measurement did not end in time."));
    return s;
}

// The data-sink channels, in the order the constructor lists them.
enum Channel { Antenna1, Antenna2, Antenna3, Count };

} // namespace

OTASingleDlg::OTASingleDlg(QWidget* parent, Qt::WindowFlags flags)
    : AverageWindow(parent, flags, otaSingleProfile(), QStringLiteral("otasingle."),
                    {QStringLiteral("OTA Single:Antenna 1:W"),
                     QStringLiteral("OTA Single:Antenna 2:W"),
                     QStringLiteral("OTA Single:Antenna 3:W"),
                     QStringLiteral("OTA Single:Average:1")},
                    m_state)
    , measThread(new CMeasOTASingle(this, &device))
{
    setWorker(measThread);
    connect(measThread, &CMeasOTASingle::range_changed, this, &OTASingleDlg::meas_range_changed);
    makeFormOnFirstShow();
    makeSettingsPanel("win_contav_settings_3ch");
}

void OTASingleDlg::buildForm()
{
    setupUi(this);
    useUnitBox(cb_unit);

    QWidget* settingsPanel = makeAveragingPanel(settingsUi);
    // The form and its averaging section have fixed minimum heights below
    // what their rows need; their layouts' own minimums let the settings
    // column scroll instead of squeezing the averaging boxes.
    for (QWidget* w : {settingsPanel, settingsUi.w_averaging})
        w->setMinimumHeight(0);
    setStyleProperty(settingsUi.tb_channels, "expanding", true);
    useZeroControls(settingsUi.l_zero, settingsUi.pb_zero);

    numeric = new CWidgetNumeric3Ch(w_numeric);
    putIntoFrame(w_numeric, numeric);

    resetReadings();
    numeric->setWarning(false);
    numeric->setHold(false);
    updateDisplay();
    bindChannels();
    binding.showAll();
    gui_settings_changed();
}

void OTASingleDlg::bindChannels()
{
    const Ui_win_contav_settings_3ch& f = settingsUi;
    QCheckBox* antennas[3] = {f.cb_ant1, f.cb_ant2, f.cb_ant3};
    QCheckBox* transmit[3] = {f.cb_tx1, f.cb_tx2, f.cb_tx3};
    for (int k = 0; k < 3; ++k) {
        binding.check(antennas[k], m_state.antennas[k]).edited([this] { gui_settings_changed(); });
        binding.check(transmit[k], m_state.transmit[k])
            .enabledWhen([this, k] { return m_state.antennas[k]; })
            .edited([this] { gui_settings_changed(); });
    }
    binding.check(f.tb_channels, m_state.channelsShown).follow([this] { gui_show_channels(); });
    // The paths the sensor's information offers.
    binding.view(f.w_channels, [this] {
        showSensorPaths();
        return false;
    });
    // The panel's look, once the main window said it; else the form's own.
    binding.view(w_numeric, [this] { return flatLcd && showLcdPanels({w_numeric}, *flatLcd); });
}

OTASingleDlg::~OTASingleDlg() = default;

bool OTASingleDlg::canStart()
{
    return device.isUnknownSensorType() || device.isOTASingleSupported();
}

void OTASingleDlg::resetReadings()
{
    // No value until the first reading: the readout shows its "- - -".
    for (double& p : antennaPower)
        p = std::numeric_limits<double>::quiet_NaN();
    averageCount = 1;
    aperture = 0.01;
    hasReading = false;
    soundLatched = false;
    overload = false;
    numeric->setHold(false);
    updateDisplay();
}

quint16 OTASingleDlg::antennaMask() const
{
    quint16 mask = 0;
    for (int k = 0; k < 3; ++k) {
        const bool on = m_state.antennas[k];
        if (on)
            mask |= quint16(1u << k);
        // Offered when the sensor's information offers the path, whether
        // or not the window was ever opened.
        if (!on || !(offeredPaths & (0x10u << k)))
            continue;
        mask |= quint16(0x10u << k);
        if (m_state.transmit[k])
            mask |= quint16(0x100u << k);
    }
    return mask;
}

bool OTASingleDlg::sendSettings()
{
    readSettingsRecord();
    settings.otaFlags = antennaMask();
    measThread->setSettings(settings);
    return true;
}

void OTASingleDlg::showSentSettings()
{
    if (!measThread->isRunning())
        numeric->setHold(false);

    numeric->setDutyCycleIcon(settings.dutyCycleEnabled);
    numeric->setOffsetIcon(std::fabs(settings.offset) > 0.0001);
    numeric->setSParamIcon(settings.sParaEnabled);
    numeric->setAntennaMask(quint8(settings.otaFlags & 0xFF));
    updateDisplay();
}

void OTASingleDlg::runFinished()
{
    numeric->setHold(true);
    if (runFailed) {
        // A reading held from before the failure would pass for a valid one.
        for (double& p : antennaPower)
            p = std::numeric_limits<double>::quiet_NaN();
        hasReading = false;
    }
    updateDisplay();
}

void OTASingleDlg::drain()
{
    COTASingleResult result;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        if (!measThread->takeResult(&result, &measTime, nullptr))
            break;
        const bool refresh = refreshDue();
        averageCount = result.averageCount;
        overload = result.overload;
        antennaPower[0] = result.power1;
        antennaPower[1] = result.power2;
        antennaPower[2] = result.power3;
        aperture = result.aperture;
        hasReading = true;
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
    switch (m_state.unit) {
    case 1:
    case 2:
    case 6:
        numeric->setValuesLog(p[0], p[1], p[2], m_state.unit);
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
    numeric->setValid(hasReading);
    numeric->setAveraging(averageCount);
    numeric->setAperture(aperture);
    numeric->update();
}

void OTASingleDlg::meas_range_changed(double rangeMin, double rangeMax)
{
    saySensorNote(QStringLiteral("power range"),
                  getName()
                      + tr(" using new power range [%1 dBm ... %2 dBm]")
                            .arg(QString::number(rangeMin, 'g', 6), QString::number(rangeMax, 'g', 6)));
    if (std::isfinite(rangeMin))
        numeric->setRangeMin(std::pow(10.0, (rangeMin - 30) / 10));
}

void OTASingleDlg::sensorChanged()
{
    // A sensor this window cannot measure brings no range to use.
    if (canStart())
        meas_range_changed(device.getMinPower() + dOffset, device.getMaxPower() + dOffset);
    numeric->setWarning(false);
    numeric->setSimulation(!device.isKnownSensorType());
    resetReadings();
    // The controls change here; the settings go once afterwards.
    followSensorLimits();
    numeric->setToolTip(sensorTip());
    gui_settings_changed();
}

void OTASingleDlg::sensor_info_receive(QString sKey, QString sValue)
{
    const auto edit = binding.edit();
    if (sKey == QLatin1String("_INIT_")) {
        offeredPaths = 0;
    } else if (sKey == QLatin1String("ota")) {
        bool ok = false;
        const uint bits = sValue.toUInt(&ok, 10);
        // Antennas from bits 0 to 2, their transmit paths from bits 4 to 6.
        offeredPaths = ok ? bits & 0x77u : 0;
    } else {
        return;
    }
}

void OTASingleDlg::showSensorPaths()
{
    Ui_win_contav_settings_3ch& f = settingsUi;
    QCheckBox* boxes[6] = {f.cb_ant1, f.cb_ant2, f.cb_ant3, f.cb_tx1, f.cb_tx2, f.cb_tx3};
    const int bit[6] = {0, 1, 2, 4, 5, 6};
    for (int i = 0; i < 6; ++i)
        boxes[i]->setHidden(!(offeredPaths & (1u << bit[i])));
}

void OTASingleDlg::setDisableLCD(bool bFlat)
{
    const auto edit = binding.edit();
    flatLcd = bFlat;
}

void OTASingleDlg::gui_show_channels()
{
    setFormPartVisible(settingsUi.w_channels, m_state.channelsShown);
}
