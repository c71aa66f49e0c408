// The continuous-average window: construction, the measurement's
// lifecycle, the hand-over of settings, the queue drain and zeroing.
#include "average/contavdlg.h"

#include "average/cmeascontav.h"
#include "displays/cwidgetbar.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgettrend.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/cappoptions.h"
#include "foundation/formparts.h"
#include "foundation/splittersizes.h"
#include "foundation/tracer.h"
#include "resources/kvnresources.h"
#include "windowbase/zeroled.h"
#include "windowbase/debugoptions.h"
#include "windowbase/sensorselection.h"

#include <QLayout>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <limits>

const char* const ContAvDlg::kIcon = ":/32points/action_contav.png";
const char* const ContAvDlg::kWarningSound = measwindow::kWarningSound;
const char* const ContAvDlg::kLedGray = ZeroLed::kGray;
const char* const ContAvDlg::kLedGreen = ZeroLed::kGreen;
const char* const ContAvDlg::kLedBlue = ZeroLed::kBlue;
const char* const ContAvDlg::kLedRed = ZeroLed::kRed;

namespace {

constexpr int kPollMs = 20;

// The data-sink channels, in the order they are announced.
enum Channel { Average, Peak, Relative, RelativePercent, Count, ChannelCount };
const QString& channel(Channel c)
{
    static const QString names[ChannelCount] = {
        QStringLiteral("Continuous:Pav:W"),     QStringLiteral("Continuous:Ppk:W"),
        QStringLiteral("Continuous:Pav,rel:1"), QStringLiteral("Continuous:Pav,rel:%"),
        QStringLiteral("Continuous:Average:1"),
    };
    return names[c];
}

} // namespace

ContAvDlg::ContAvDlg(QWidget* parent, Qt::WindowFlags flags)
    : BaseDlg(parent, flags)
{
    kvnInitResources();
    setupUi(this);
    paneHeights = new SplitterSizes(sp_main);
    const int unitCodes[] = {0, 1, 2, 5, 6};
    for (int i = 0; i < cb_unit->count() && i < 5; ++i)
        cb_unit->setItemData(i, unitCodes[i], Qt::UserRole);

    settingsPanel = new QWidget(settingsPanelParent());
    settingsUi.setupUi(settingsPanel);
    controls = ContAvControls::of(settingsUi);
    if (QLayout* l = settingsPanel->layout())
        l->setAlignment(Qt::AlignTop);

    setStyleProperty(settingsUi.tb_averaging, "expanding", true);
    setStyleProperty(settingsUi.tb_other, "expanding", true);
    settingsUi.l_zero->setEnabled(false);
    settingsUi.pb_zero->setEnabled(false);
    zeroLed = new ZeroLed(settingsUi.l_zero, this);

    numeric = new CWidgetNumeric(w_numeric);
    bar = new CWidgetBar(w_bar);
    trend = new CWidgetTrend(w_trend);
    putIntoFrame(w_numeric, numeric);
    putIntoFrame(w_bar, bar);
    putIntoFrame(w_trend, trend);

    controls.setUp();
    settingsUi.le_win->setKeepsChosenValue(true);

    fillAveragingCounts(settingsUi.cb_avcnt, device.getMaxAverageExponent());
    measThread = new CMeasContAv(this, &device);
    pollTimer.setInterval(kPollMs);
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
    pb_ref->setEnabled(false);
    pb_rel->setEnabled(false);

    const bool classic = CAppOptions::contains(QStringLiteral("--CLASSIC-QZ"));
    pb_analog->setVisible(!classic);
    pb_trendstat->setVisible(!classic);
    updateDisplay();
}

ContAvDlg::~ContAvDlg()
{
    pollTimer.stop();
    zeroLed->blinkTimer().stop();
    // The worker is a child and would go after the members; it uses the
    // device member, so it ends first.
    measThread->stopAndWait();
}

void ContAvDlg::connectSignals()
{
    connect(measThread, &QThread::started, this, &ContAvDlg::meas_started);
    // Started is said only once the sensor is open.
    connect(measThread, &CMeasThread::sensor_opened, this, [this] {
        runAnnounced = true;
        const QString text = tr("Continuous measurement started.");
        emit send_message(text);
        Tracer::traceInfo(text);
        // The worker read the limits before it said so; it reads them again
        // only at the next connection.
        emit sensorFrequencyRange(device.getMinFreq(), device.getMaxFreq());
    });
    connect(measThread, &QThread::finished, this, &ContAvDlg::meas_finished);
    connect(measThread, &CMeasThread::meas_error, this, &ContAvDlg::meas_error);
    connect(measThread, &CMeasContAv::range_changed, this, [this](double rangeMin, double rangeMax) {
        runningRangeMin = rangeMin;
        runningRangeMax = rangeMax;
        meas_range_changed(rangeMin, rangeMax);
    });
    connect(settingsUi.pb_zero, &QToolButton::clicked, this, &ContAvDlg::gui_zero);
    connect(measThread, &CMeasThread::zero_begin, this, &ContAvDlg::zero_begin);
    connect(measThread, &CMeasThread::zero_end, this, &ContAvDlg::zero_complete);
    connect(measThread, &CMeasThread::zero_error, this, &ContAvDlg::zero_error);
    // Any thread error also ends a zeroing: after meas_error itself.
    connect(measThread, &CMeasThread::meas_error, this, [this] { zeroLed->endZeroing(); });
    connect(settingsUi.cb_filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ContAvDlg::gui_settings_changed);
    connect(settingsUi.cb_avcnt, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ContAvDlg::gui_settings_changed);
    // Only the user's own picks are choices; a sensor's limits are not.
    connect(settingsUi.cb_filter, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { chosenFilter = index; });
    connect(settingsUi.cb_avcnt, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { chosenCount = index; });
    connect(settingsUi.le_dutycycle, &QtNumericEdit::valueUpdated, this, &ContAvDlg::gui_settings_changed);
    connect(settingsUi.cb_dutycycle, &QCheckBox::clicked, this, &ContAvDlg::gui_settings_changed);
    connect(settingsUi.cb_winmanual, &QCheckBox::clicked, this, &ContAvDlg::gui_settings_changed);
    connect(settingsUi.le_win, &QtNumericEdit::valueUpdated, this, &ContAvDlg::gui_settings_changed);
    connect(settingsUi.cb_smoothing, &QCheckBox::clicked, this, &ContAvDlg::gui_settings_changed);
    connect(pb_ref, &QPushButton::clicked, this, &ContAvDlg::gui_save_refpos);
    connect(pb_rel, &QPushButton::clicked, this, &ContAvDlg::gui_set_rel_abs);
    connect(cb_unit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ContAvDlg::gui_set_unit);
    connect(pb_trendstat, &QPushButton::toggled, this, &ContAvDlg::gui_trendSetVisible);
    connect(pb_analog, &QPushButton::toggled, this, &ContAvDlg::gui_barSetVisible);
    connect(&pollTimer, &QTimer::timeout, this, &ContAvDlg::meas_hasdata);
    connect(settingsUi.tb_averaging, &QToolButton::clicked, this, &ContAvDlg::gui_show_averaging);
    connect(settingsUi.tb_other, &QToolButton::clicked, this, &ContAvDlg::gui_show_other);
}

bool ContAvDlg::isRunning()
{
    return measThread->isRunning();
}

bool ContAvDlg::canStart()
{
    // OTA models belong to the OTA single window.
    return device.isUnknownSensorType() || !device.isOTASingleSupported();
}

QString ContAvDlg::startRefusal()
{
    if (canStart())
        return QString();
    return tr("%1 is a three-antenna sensor: the OTA Single window measures it.").arg(device.getSensorName());
}

QString ContAvDlg::getName()
{
    return tr("Continuous");
}

QWidget* ContAvDlg::getSettingsWidget()
{
    return settingsPanel;
}

QPixmap ContAvDlg::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

void ContAvDlg::resetReadings()
{
    aperture = 0.01;
    average = 0.001;
    peak = 0.001;
    averageCount = 1;
    relAverage = 1.0;
    relPeak = 1.0;
    referenceSaved = false;
    refAverage = 0.001;
    refPeak = 0.001;
    relativeMode = false;
    soundLatched = false;
    overload = false;
    numeric->setValid(false);
    numeric->setHold(false);
    showNoBarValue();
    updateDisplay();
}

void ContAvDlg::showNoBarValue()
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    bar->setValues(none, none);
    bar->update();
}

int ContAvDlg::currentUnitCode() const
{
    const int i = cb_unit->currentIndex();
    return i < 0 ? 0 : cb_unit->itemData(i, Qt::UserRole).toInt();
}

void ContAvDlg::gui_settings_changed()
{
    if (settingsGuard)
        return;
    controls.readInto(&settings, device);
    settings.gammaEnabled = bGammaState;
    settings.gammaMagnitude = dGammaMag;
    settings.gammaPhase = dGammaPhase;
    settings.sParaEnabled = bSParaEnable;
    settings.sParaDevice = iSParaDevice;
    settings.frequency = dFreq;
    settings.offset = dOffset;
    settings.extraCommands = extraCommands;

    if (!measThread->isRunning()) {
        numeric->setValid(false);
        numeric->setHold(false);
    }
    measThread->setSettings(settings, pSQMSettings);

    numeric->setDutyCycleIcon(settings.dutyCycleEnabled);
    numeric->setOffsetIcon(std::fabs(settings.offset) > 0.0001);
    numeric->setSParamIcon(settings.sParaEnabled);
    if (dOffset != rangeOffset && std::isfinite(sensorRangeMin))
        meas_range_changed(sensorRangeMin, sensorRangeMax);
    updateDisplay();
}

void ContAvDlg::start()
{
    if (measThread->isRunning())
        return;
    numeric->setValid(false);
    // The worker configures the sensor with these first.
    gui_settings_changed();
    referenceSaved = false;
    runFailed = false;
    runAnnounced = false;
    lastRefreshTime = 0;
    refreshCount = 0;
    measTimeout.apply(device);
    runningRangeMin = device.getMinPower();
    runningRangeMax = device.getMaxPower();
    pollTimer.start();
    measThread->startMeasurement();
    settingsUi.pb_zero->setEnabled(true);
}

void ContAvDlg::stop()
{
    if (!measThread->isRunning())
        return;
    measThread->requestMeasurementStop();
    settingsUi.pb_zero->setEnabled(false);
}

void ContAvDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("Continuous measurement was forced to terminate."));
}

void ContAvDlg::meas_started()
{
    pb_ref->setEnabled(true);
    pb_rel->setEnabled(true);
    emit datasink_init();
    emit started();
}

void ContAvDlg::meas_finished()
{
    pb_ref->setEnabled(false);
    pb_rel->setEnabled(false);
    pollTimer.stop();
    // A run whose sensor never opened did not start either.
    if (runAnnounced) {
        runAnnounced = false;
        const QString text = tr("Continuous measurement stopped.");
        emit send_message(text);
        Tracer::traceInfo(text);
    }
    numeric->setHold(true);
    if (runFailed) {
        // A reading held from before the failure would pass for a valid one.
        numeric->setValid(false);
        showNoBarValue();
    }
    updateDisplay();
    emit stopped();
}

void ContAvDlg::meas_error()
{
    runFailed = true;
    if (CAppOptions::contains(QStringLiteral("--CLASSIC-QZ")))
        return;
    QString text;
    measThread->takeMeasurementError(&text);
    // Most failures have been logged by the device; the thread adds text
    // only for those it detects itself.
    if (!text.isEmpty())
        Tracer::traceError(text);
    emit showLog();
}

void ContAvDlg::meas_hasdata()
{
    bar->setDbwMode(unitMode == 2);
    const bool aux = device.isContAvAuxSupported();
    CContAvResult result;
    CSQMStatus status;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        if (!measThread->takeResult(&result, &status, &measTime, nullptr))
            break;
        // Whole milliseconds since the last refresh, compared in double.
        const bool refresh = std::trunc((measTime - lastRefreshTime) * 1000.0) > 200.0;
        if (refresh)
            lastRefreshTime = measTime;
        average = result.average;
        peak = result.peak;
        averageCount = result.averageCount;
        aperture = result.aperture;
        overload = result.overload;
        sqmStatus = status;
        if (referenceSaved) {
            relAverage = ratioOf(average, refAverage);
            relPeak = ratioOf(peak, refPeak);
        }
        if (refresh) {
            ++refreshCount;
            numeric->setValid(true);
            numeric->setHold(false);
            updateDisplay();
            if (relativeMode) {
                trend->addValues(relAverage, relPeak);
                bar->setValues(relAverage, relPeak);
            } else {
                trend->addValues(average, peak);
                bar->setValues(average, peak);
            }
            trend->update();
            bar->update();
        }
        emit datasink_send_data(channel(Average), average, measTime);
        if (aux)
            emit datasink_send_data(channel(Peak), peak, measTime);
        if (relativeMode) {
            emit datasink_send_data(channel(Relative), relAverage, measTime);
            emit datasink_send_data(channel(RelativePercent), (relAverage - 1) * 100, measTime);
        }
        emit datasink_send_data(channel(Count), double(averageCount), measTime);
    }
}

void ContAvDlg::req_datasink_channels()
{
    for (int c = 0; c < ChannelCount; ++c)
        emit datasink_configure(channel(Channel(c)));
}

void ContAvDlg::gui_zero()
{
    if (measThread->isRunning())
        measThread->requestZero();
}

void ContAvDlg::zero_begin()
{
    zeroLed->show(ZeroLed::kBlue);
}

void ContAvDlg::zero_complete()
{
    zeroLed->show(ZeroLed::kGreen);
}

void ContAvDlg::zero_error()
{
    zeroLed->showError();
}

bool ContAvDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (!changeSensor(device, measThread->isRunning(), getName(), sType, sSerial, sHost))
        return false;
    zeroLed->selectSensor(sensorKey(sType, sSerial, sHost));

    settingsGuard = true;
    meas_range_changed(device.getMinPower(), device.getMaxPower());
    const bool aux = device.isContAvAuxSupported();
    trend->setPeakShown(aux);
    trend->setGridStep(10);
    trend->setRelative(false);
    trend->Clear();
    trend->update();
    bar->setScaleDiv(10);
    bar->setPeakVisible(aux);
    bar->setShowOverRange(true);
    bar->setRelative(false);
    bar->update();
    numeric->setWarning(false);
    numeric->setSimulation(!device.isKnownSensorType());
    numeric->setSqmInfo(CSQMStatus());
    pb_rel->setChecked(false);
    resetReadings();

    Ui_win_contav_settings& f = settingsUi;
    f.le_win->setMinimum(device.getMinAperture());
    f.le_win->setMaximum(device.getMaxAperture());
    const bool sqm = device.isSQMSensor();
    // A frequency-selective sensor averages by count only; what was chosen
    // for other sensors comes back with them.
    f.cb_filter->setCurrentIndex(sqm ? 1 : chosenFilter);
    f.cb_filter->setEnabled(!sqm);
    for (QWidget* w : {static_cast<QWidget*>(f.cb_smoothing), static_cast<QWidget*>(f.l_smoothing),
                       static_cast<QWidget*>(f.cb_dutycycle), static_cast<QWidget*>(f.le_dutycycle),
                       static_cast<QWidget*>(f.l_dutycycle)})
        w->setVisible(!sqm);
    fillAveragingCounts(f.cb_avcnt, device.getMaxAverageExponent());
    if (chosenCount >= 0)
        f.cb_avcnt->setCurrentIndex(std::min(chosenCount, f.cb_avcnt->count() - 1));
    numeric->setToolTip(sType + QLatin1Char(' ') + sSerial);
    settingsGuard = false;
    gui_settings_changed();
    return true;
}

void ContAvDlg::setDebugOptions(QStringList& lines)
{
    readFastModeOptions(lines, QStringLiteral("contav."), &fastMode, &extraCommands);
    measThread->setFastMode(fastMode);
}

void ContAvDlg::setMTimo(int iMs)
{
    measTimeout.set(device, measThread->isRunning(), iMs);
}

void ContAvDlg::setDisableLCD(bool bFlat)
{
    const QString sheet = lcdPanelStyleSheet(QStringLiteral("QFrame"), bFlat);
    w_bar->setStyleSheet(sheet);
    w_trend->setStyleSheet(sheet);
    w_numeric->setStyleSheet(sheet);
}

void ContAvDlg::gui_show_averaging()
{
    setFormPartVisible(settingsUi.w_averaging, settingsUi.tb_averaging->isChecked());
}

void ContAvDlg::gui_show_other()
{
    setFormPartVisible(settingsUi.w_other, settingsUi.tb_other->isChecked());
}
