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

MeasWindowSpec contAvSpec()
{
    MeasWindowSpec s;
    s.context = "ContAvDlg";
    s.icon = ContAvDlg::kIcon;
    s.name = QT_TRANSLATE_NOOP("ContAvDlg", "Continuous");
    s.startedText = QT_TRANSLATE_NOOP("ContAvDlg", "Continuous measurement started.");
    s.stoppedText = QT_TRANSLATE_NOOP("ContAvDlg", "Continuous measurement stopped.");
    s.startedWhenSensorOpens = true;
    s.stoppedOnlyAfterStarted = true;
    s.traceStartStop = true;
    s.forcedEndText = QT_TRANSLATE_NOOP("ContAvDlg", "Continuous measurement was forced to terminate.");
    s.pollMs = 20;
    s.traceSensorUse = true;
    s.zeroLampPerSensor = true;
    s.settingsPanel = true;
    return s;
}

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
    : SingleSensorWindow(parent, flags, contAvSpec())
{
    setupUi(this);
    paneHeights = new SplitterSizes(sp_main);
    const int unitCodes[] = {0, 1, 2, 5, 6};
    for (int i = 0; i < cb_unit->count() && i < 5; ++i)
        cb_unit->setItemData(i, unitCodes[i], Qt::UserRole);

    QWidget* settingsPanel = makeSettingsPanel();
    settingsUi.setupUi(settingsPanel);
    controls = ContAvControls::of(settingsUi);
    if (QLayout* l = settingsPanel->layout())
        l->setAlignment(Qt::AlignTop);

    setStyleProperty(settingsUi.tb_averaging, "expanding", true);
    setStyleProperty(settingsUi.tb_other, "expanding", true);
    useZeroControls(settingsUi.l_zero, settingsUi.pb_zero);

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
    setWorker(measThread);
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

ContAvDlg::~ContAvDlg() = default;

void ContAvDlg::connectSignals()
{
    connect(measThread, &CMeasContAv::range_changed, this, [this](double rangeMin, double rangeMax) {
        runningRangeMin = rangeMin;
        runningRangeMax = rangeMax;
        meas_range_changed(rangeMin, rangeMax);
    });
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
    connect(settingsUi.tb_averaging, &QToolButton::clicked, this, &ContAvDlg::gui_show_averaging);
    connect(settingsUi.tb_other, &QToolButton::clicked, this, &ContAvDlg::gui_show_other);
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

void ContAvDlg::prepareStart()
{
    numeric->setValid(false);
    // The worker configures the sensor with these first.
    gui_settings_changed();
    referenceSaved = false;
    lastRefreshTime = 0;
    refreshCount = 0;
    runningRangeMin = device.getMinPower();
    runningRangeMax = device.getMaxPower();
}

void ContAvDlg::sensorOpened()
{
    // The worker read the limits before it said so; it reads them again
    // only at the next connection.
    emit sensorFrequencyRange(device.getMinFreq(), device.getMaxFreq());
}

void ContAvDlg::runStarted()
{
    pb_ref->setEnabled(true);
    pb_rel->setEnabled(true);
}

void ContAvDlg::runFinished()
{
    pb_ref->setEnabled(false);
    pb_rel->setEnabled(false);
    numeric->setHold(true);
    if (runFailed) {
        // A reading held from before the failure would pass for a valid one.
        numeric->setValid(false);
        showNoBarValue();
    }
    updateDisplay();
}

bool ContAvDlg::measurementFailed()
{
    return !CAppOptions::contains(QStringLiteral("--CLASSIC-QZ"));
}

void ContAvDlg::drain()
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

void ContAvDlg::sensorChanged()
{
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
    numeric->setToolTip(sensorTip());
    settingsGuard = false;
    gui_settings_changed();
}

void ContAvDlg::setDebugOptions(QStringList& lines)
{
    readFastModeOptions(lines, QStringLiteral("contav."), &fastMode, &extraCommands);
    measThread->setFastMode(fastMode);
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
