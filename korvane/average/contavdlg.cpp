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

#include <QEvent>
#include <QLayout>
#include <QPixmap>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

const char* const ContAvDlg::kIcon = ":/32points/action_contav.png";
const char* const ContAvDlg::kWarningSound = measwindow::kWarningSound;
const char* const ContAvDlg::kLedGray = ZeroLed::kGray;
const char* const ContAvDlg::kLedGreen = ZeroLed::kGreen;
const char* const ContAvDlg::kLedBlue = ZeroLed::kBlue;
const char* const ContAvDlg::kLedRed = ZeroLed::kRed;

namespace {

MeasWindowProfile contAvProfile()
{
    return AverageWindow::averageProfile(
        "ContAvDlg", ContAvDlg::kIcon, QT_TRANSLATE_NOOP("ContAvDlg", "Continuous"),
        QT_TRANSLATE_NOOP("ContAvDlg", "Continuous measurement started."),
        QT_TRANSLATE_NOOP("ContAvDlg", "Continuous measurement stopped."),
        QT_TRANSLATE_NOOP("ContAvDlg", "Continuous measurement did not end in time."));
}

// The data-sink channels, in the order the constructor lists them.
enum Channel { Average, Peak, Relative, RelativePercent, Count };

} // namespace

ContAvDlg::ContAvDlg(QWidget* parent, Qt::WindowFlags flags)
    : AverageWindow(parent, flags, contAvProfile(), QStringLiteral("contav."),
                    {QStringLiteral("Continuous:Pav:W"),
                     QStringLiteral("Continuous:Ppk:W"),
                     QStringLiteral("Continuous:Pav,rel:1"),
                     QStringLiteral("Continuous:Pav,rel:%"),
                     QStringLiteral("Continuous:Average:1")},
                    m_state)
    , measThread(new CMeasContAv(this, &device))
{
    setWorker(measThread);
    connect(measThread, &CMeasContAv::range_changed, this, [this](double rangeMin, double rangeMax) {
        runningRangeMin = rangeMin;
        runningRangeMax = rangeMax;
        meas_range_changed(rangeMin, rangeMax);
    });
    makeFormOnFirstShow();
    makeSettingsPanel("win_contav_settings");
}

namespace {

// Calls back after the panes of a splitter were resized, shown or hidden.
class PaneWatch : public QObject
{
public:
    PaneWatch(QSplitter* splitter, std::function<void()> changed)
        : QObject(splitter)
        , m_changed(std::move(changed))
    {
        for (int i = 0; i < splitter->count(); ++i)
            splitter->widget(i)->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

void ContAvDlg::buildForm()
{
    setupUi(this);
    paneHeights = new SplitterSizes(sp_main);
    paneWatch = new PaneWatch(sp_main, [this] { followPaneHeights(); });
    connect(sp_main, &QSplitter::splitterMoved, this, &ContAvDlg::followPaneHeights);
    useUnitBox(cb_unit);

    makeAveragingPanel(settingsUi);
    useZeroControls(settingsUi.l_zero, settingsUi.pb_zero);

    numeric = new CWidgetNumeric(w_numeric);
    bar = new CWidgetBar(w_bar);
    trend = new CWidgetTrend(w_trend);
    putIntoFrame(w_numeric, numeric);
    putIntoFrame(w_bar, bar);
    putIntoFrame(w_trend, trend);

    connectSignals();

    resetReadings();
    numeric->setWarning(false);
    numeric->setHold(false);
    pb_ref->setEnabled(false);
    pb_rel->setEnabled(false);

    const bool classic = CAppOptions::contains(QStringLiteral("--CLASSIC-QZ"));
    pb_analog->setVisible(!classic);
    pb_trendstat->setVisible(!classic);
    updateDisplay();
    bindPanes();
    binding.showAll();
    gui_settings_changed();
}

void ContAvDlg::bindPanes()
{
    binding.check(pb_trendstat, m_state.trendShown).follow([this] { gui_trendSetVisible(m_state.trendShown); });
    binding.check(pb_analog, m_state.barShown).follow([this] { gui_barSetVisible(m_state.barShown); });
    // The splitter tells its heights itself (followPaneHeights).
    binding.view(sp_main, [this] {
        paneHeights->setSizes(m_state.paneHeights);
        return false;
    });
    // The panels' look, once the main window said it; else the form's own.
    binding.view(w_numeric, [this] { return flatLcd && showLcdPanels({w_bar, w_trend, w_numeric}, *flatLcd); });
}

void ContAvDlg::followPaneHeights()
{
    // While the state is shown the splitter does not hold it yet; until it
    // is first shown the heights read stay as they are.
    if (binding.isShowing() || !sp_main->isVisible())
        return;
    m_state.paneHeights = shownPaneHeights();
    // A pass in the middle of the splitter's layout sees some panes moved
    // and others not; a second pass once it settled sees them all.
    if (paneHeightsDue)
        return;
    paneHeightsDue = true;
    QTimer::singleShot(0, this, [this] {
        paneHeightsDue = false;
        if (!binding.isShowing() && sp_main->isVisible())
            m_state.paneHeights = shownPaneHeights();
    });
}

QList<int> ContAvDlg::shownPaneHeights() const
{
    // As the splitter's sizes, 0 for a hidden pane; asking the splitter
    // would polish its hidden handles as well.
    QList<int> heights;
    for (int i = 0; i < sp_main->count(); ++i) {
        const QWidget* pane = sp_main->widget(i);
        heights << (pane->isHidden() ? 0 : pane->height());
    }
    return heights;
}

ContAvDlg::~ContAvDlg()
{
    // The panes hide as the form goes, after the state went.
    delete paneWatch;
}

void ContAvDlg::connectSignals()
{
    connect(pb_ref, &QPushButton::clicked, this, &ContAvDlg::gui_save_refpos);
    connect(pb_rel, &QPushButton::clicked, this, &ContAvDlg::gui_set_rel_abs);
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

bool ContAvDlg::sendSettings()
{
    readSettingsRecord();
    measThread->setSettings(settings, pSQMSettings);
    return true;
}

void ContAvDlg::showSentSettings()
{
    if (!measThread->isRunning()) {
        numeric->setValid(false);
        numeric->setHold(false);
    }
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
    AverageWindow::prepareStart();
    referenceSaved = false;
    runningRangeMin = device.getMinPower();
    runningRangeMax = device.getMaxPower();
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
    if (runFailed) {
        // A reading held from before the failure would pass for a valid one.
        numeric->setValid(false);
        showNoBarValue();
    } else if (readingUnshown) {
        // The run's last reading is what the display holds, however soon
        // after the last refresh it came.
        showLatestReading();
    }
    readingUnshown = false;
    numeric->setHold(true);
    updateDisplay();
}

bool ContAvDlg::measurementFailed()
{
    return !CAppOptions::contains(QStringLiteral("--CLASSIC-QZ"));
}

void ContAvDlg::drain()
{
    bar->setDbwMode(m_state.unit == 2);
    const bool aux = device.isContAvAuxSupported();
    CContAvResult result;
    CSQMStatus status;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        if (!measThread->takeResult(&result, &status, &measTime, nullptr))
            break;
        const bool refresh = refreshDue();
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
        readingUnshown = !refresh;
        if (refresh)
            showLatestReading();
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

void ContAvDlg::showLatestReading()
{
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

void ContAvDlg::sensorChanged()
{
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
    // The last reading's filter line belongs to the sensor that sent it.
    sqmStatus = CSQMStatus();
    numeric->setSqmInfo(sqmStatus);
    pb_rel->setChecked(false);
    resetReadings();

    Ui_win_contav_settings& f = settingsUi;
    const bool sqm = device.isSQMSensor();
    for (QWidget* w : {static_cast<QWidget*>(f.cb_smoothing), static_cast<QWidget*>(f.l_smoothing),
                       static_cast<QWidget*>(f.cb_dutycycle), static_cast<QWidget*>(f.le_dutycycle),
                       static_cast<QWidget*>(f.l_dutycycle)})
        w->setVisible(!sqm);
    // A frequency-selective sensor averages by count only; what was chosen
    // for other sensors comes back with them.
    followSensorLimits();
    numeric->setToolTip(sensorTip());
    gui_settings_changed();
}

void ContAvDlg::setDisableLCD(bool bFlat)
{
    const auto edit = binding.edit();
    flatLcd = bFlat;
}
