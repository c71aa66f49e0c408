// The timeslot window: construction, the measurement's lifecycle, the
// hand-over of settings, offset and frequency, results and zeroing.
#include "average/timeslotdlg.h"

#include "average/cmeastimeslot.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/tracer.h"
#include "windowbase/debugoptions.h"

#include <QGridLayout>
#include <QLayout>
#include <QMenuBar>
#include <QPixmap>

#include <cmath>
#include <utility>

const char* const TimeslotDlg::kIcon = ":/32points/action_timeslot.png";

namespace {

MeasWindowProfile timeslotProfile()
{
    MeasWindowProfile s;
    s.context = "TimeslotDlg";
    s.icon = TimeslotDlg::kIcon;
    s.name = QT_TRANSLATE_NOOP("TimeslotDlg", "Timeslot");
    // Started once the sensor took the settings: a start that failed is
    // neither started nor stopped, only its error is said.
    s.startedText = QT_TRANSLATE_NOOP("TimeslotDlg", "Timeslot measurement started.");
    s.stoppedText = QT_TRANSLATE_NOOP("TimeslotDlg", "Timeslot measurement stopped.");
    s.startedWhenConfigured = true;
    s.stoppedOnlyAfterStarted = true;
    s.forcedEndText = QT_TRANSLATE_NOOP("TimeslotDlg", "Timeslot measurement did not end in time.");
    s.errorText = QT_TRANSLATE_NOOP("TimeslotDlg", "Measurement error. See log for details.");
    s.zeroGreenOnError = true;
    s.zeroButtonOffAtEnd = true;
    s.settingsPanel = true;
    s.print = true;
    s.copyToClipboard = true;
    s.saveImage = true;
    return s;
}

constexpr double kOffsetLimit = 200;
// The reference level field spans this far below and above the offset.
constexpr double kReferenceBelow = 260;
constexpr double kReferenceAbove = 250;
constexpr int kRedrawMs = 200;

const QString& markerChannel(int marker)
{
    static const QString names[4] = {
        QStringLiteral("Timeslot:Mkr 1:W"),
        QStringLiteral("Timeslot:Mkr 2:W"),
        QStringLiteral("Timeslot:Mkr 3:W"),
        QStringLiteral("Timeslot:Mkr 4:W"),
    };
    return names[marker];
}

} // namespace

TimeslotDlg::TimeslotDlg(QWidget* parent, Qt::WindowFlags flags)
    : SensorWindow(parent, flags, timeslotProfile())
{
    peakDebug = true;
    acquisitionTimeDebug = false;
    makeFormOnFirstShow();
    makeSettingsPanel("win_timeslot_settings");
}

void TimeslotDlg::buildForm()
{
    settingsGuard = true;
    setupUi(this);
    makeSettingsPanel(settingsUi);
    for (QToolButton* b : {settingsUi.tb_averaging, settingsUi.tb_scaling, settingsUi.tb_timing, settingsUi.tb_trigger})
        setStyleProperty(b, "expanding", true);
    useZeroControls(settingsUi.l_zero, settingsUi.pb_zero);

    menu = new QMenuBar(this);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("timeslotLayout"));
    grid->setMenuBar(menu);
    grid->setContentsMargins(0, 0, 0, 0);
    timeslotPlot = new CWidgetTimeslot(this);
    grid->addWidget(timeslotPlot, 0, 0);
    timeslotPlot->addMenuBarEntries(menu);

    measThread = new CMeasTimeslot(this, &device);
    setWorker(measThread);
    connectSignals();
    setUpFields();

    settingsGuard = false;
    gui_settings_changed();
}

TimeslotDlg::~TimeslotDlg() = default;

void TimeslotDlg::connectSignals()
{
    Ui_win_timeslot_settings& f = settingsUi;
    connect(measThread, &CMeasTimeslot::no_trigger, this, &TimeslotDlg::meas_no_trigger);
    connect(measThread, &CMeasTimeslot::trigger_changed, this, &TimeslotDlg::meas_trigger_changed);
    for (QComboBox* box : {f.cb_tslot_averaging, f.cb_tslot_trgsrc, f.cb_tslot_trgslope})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TimeslotDlg::gui_settings_changed);
    connect(f.sb_tslot_count, QOverload<int>::of(&QSpinBox::valueChanged), this, &TimeslotDlg::gui_settings_changed);
    // Dragging the trigger line sets the field.
    connect(timeslotPlot, &CWidgetTimeslot::trigger_level_changed, f.le_tslot_triglev,
            QOverload<double>::of(&QtNumericEdit::setVal));
    for (QtNumericEdit* field : {f.le_tslot_width, f.le_tslot_excludestart, f.le_tslot_excludestop,
                                 f.le_tslot_triggerdelay, f.le_tslot_holdoff, f.le_tslot_dropout, f.le_tslot_triglev,
                                 f.le_tslot_hysteresis})
        connect(field, &QtNumericEdit::valueUpdated, this, &TimeslotDlg::gui_settings_changed);
    for (QtNumericEdit* field : {f.le_tslot_refpos, f.le_tslot_ydiv})
        connect(field, &QtNumericEdit::valueUpdated, this, &TimeslotDlg::gui_view_changed);
    connect(f.tb_averaging, &QToolButton::clicked, this, &TimeslotDlg::gui_show_averaging);
    connect(f.tb_scaling, &QToolButton::clicked, this, &TimeslotDlg::gui_show_scaling);
    connect(f.tb_timing, &QToolButton::clicked, this, &TimeslotDlg::gui_show_timing);
    connect(f.tb_trigger, &QToolButton::clicked, this, &TimeslotDlg::gui_show_trigger);
}

void TimeslotDlg::setUpFields()
{
    Ui_win_timeslot_settings& f = settingsUi;
    f.le_tslot_refpos->setupDecibel(-kReferenceBelow, kReferenceAbove, 20, 2);
    f.le_tslot_refpos->setUnit(QStringLiteral("dBm"));
    f.le_tslot_ydiv->setupDecibel(0.1, 20, 10, 2);
    f.le_tslot_width->setupSeconds(1e-7, 0.1, 0.000576563, 3);
    for (QtNumericEdit* field : {f.le_tslot_excludestart, f.le_tslot_excludestop, f.le_tslot_triggerdelay,
                                 f.le_tslot_holdoff, f.le_tslot_dropout})
        field->setupSeconds(0, 0.1, 0, 3);
    f.le_tslot_hysteresis->setupDecibel(0, 10, 3, 2);
    f.le_tslot_triglev->setupDecibel(-300, 300, -10, 2);
    f.le_tslot_triglev->setUnit(QStringLiteral("dBm"));
    // A sensor's limits hold what these show, never what was chosen.
    for (QtNumericEdit* field : sensorLimitedFields())
        field->setKeepsChosenValue(true);
}

std::array<QtNumericEdit*, 7> TimeslotDlg::sensorLimitedFields() const
{
    const Ui_win_timeslot_settings& f = settingsUi;
    return {f.le_tslot_width,   f.le_tslot_excludestart, f.le_tslot_excludestop, f.le_tslot_triggerdelay,
            f.le_tslot_holdoff, f.le_tslot_dropout,      f.le_tslot_triglev};
}

bool TimeslotDlg::canStart()
{
    return device.isUnknownSensorType() || (device.isTimeslotSupported() && !device.isOTASingleSupported());
}

void TimeslotDlg::req_datasink_channels()
{
    for (int m = 0; m < 4; ++m)
        emit datasink_configure(markerChannel(m));
}

int TimeslotDlg::triggerSourceCode(int index, bool newGeneration)
{
    switch (index) {
    case 1:
        return 1;
    case 2:
        return newGeneration ? 5 : 1;
    case 3:
        return newGeneration ? 6 : 1;
    default:
        return 4;
    }
}

int TimeslotDlg::averagingCount(const QString& entry)
{
    if (entry.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        return 1;
    return entry.toInt(nullptr, 10);
}

void TimeslotDlg::gui_settings_changed()
{
    if (settingsWaitForForm() || settingsGuard)
        return;
    Ui_win_timeslot_settings& f = settingsUi;
    settings.slotCount = f.sb_tslot_count->value();
    settings.slotWidth = f.le_tslot_width->doubleValue();
    settings.excludeStart = f.le_tslot_excludestart->doubleValue();
    settings.excludeStop = f.le_tslot_excludestop->doubleValue();
    settings.triggerDelay = f.le_tslot_triggerdelay->doubleValue();
    settings.triggerSource = triggerSourceCode(f.cb_tslot_trgsrc->currentIndex(), device.isNewGeneration());
    settings.triggerSlope = f.cb_tslot_trgslope->currentIndex() == 0 ? 1 : 0;
    // Level, dropout and hysteresis apply to the internal trigger only.
    const bool internal = settings.triggerSource == 4;
    for (QWidget* w : {static_cast<QWidget*>(f.le_tslot_triglev), static_cast<QWidget*>(f.le_tslot_dropout),
                       static_cast<QWidget*>(f.le_tslot_hysteresis)})
        w->setEnabled(internal);
    settings.averageCount = averagingCount(f.cb_tslot_averaging->currentText());
    settings.triggerHoldoff = f.le_tslot_holdoff->doubleValue();
    settings.triggerDropout = f.le_tslot_dropout->doubleValue();
    settings.triggerLevel = f.le_tslot_triglev->doubleValue();
    settings.triggerHysteresis = f.le_tslot_hysteresis->doubleValue();

    timeslotPlot->setWidth(settings.slotWidth);
    timeslotPlot->setAveraging(settings.averageCount);
    timeslotPlot->setLevelOffset(dOffset);
    timeslotPlot->setTriggerLevel(settings.triggerLevel);
    timeslotPlot->update();

    settings.frequency = sensorFrequency();
    settings.offset = dOffset;
    settings.gammaEnabled = bGammaState;
    settings.gammaMagnitude = dGammaMag;
    settings.gammaPhase = dGammaPhase;
    settings.sParaEnabled = bSParaEnable;
    settings.sParaDevice = iSParaDevice;
    measThread->setSettings(settings);
    ++handOverCount;
}

void TimeslotDlg::prepareStart()
{
    gui_settings_changed();
    lastDrawnTime = 0;
    redrawCount = 0;
}

void TimeslotDlg::runFinished()
{
    timeslotPlot->setMessage(QString());
}

void TimeslotDlg::meas_no_trigger()
{
    ensureForm();
    timeslotPlot->setMessage(tr("No Trigger"));
}

void TimeslotDlg::drain()
{
    timeslotPlot->setMessage(QString());
    CTimeslotResult result;
    if (!measThread->takeResult(&result)) {
        emit send_message(tr("Measurement error. See log for details."));
        Tracer::traceError(tr("Cannot read data from measurement thread."));
        return;
    }
    // Whole milliseconds since the last drawn reading, compared in double.
    const bool redraw = std::trunc((result.timestamp - lastDrawnTime) * 1000.0) > kRedrawMs;
    if (redraw) {
        lastDrawnTime = result.timestamp;
        timeslotPlot->setData(result);
        timeslotPlot->setAcquisitionTime(result.elapsedMs, acquisitionTimeDebug);
    }
    int markerSlots[4];
    for (int m = 0; m < 4; ++m)
        markerSlots[m] = timeslotPlot->markerSlot(m);
    if (redraw) {
        ++redrawCount;
        timeslotPlot->update();
    }
    for (int m = 0; m < 4; ++m) {
        const int s = markerSlots[m];
        if (s >= 0 && s < result.averages.size())
            emit datasink_send_data(markerChannel(m), result.averages.at(s), result.timestamp);
    }
}

bool TimeslotDlg::measurementFailed()
{
    timeslotPlot->setMessage(QString());
    return true;
}

void TimeslotDlg::meas_trigger_changed(double level, double min, double max)
{
    ensureForm();
    timeslotPlot->setTriggerLevel(level);
    settingsGuard = true;
    if (std::isfinite(min) && std::isfinite(max) && min <= max) {
        // What the sensor made of the level is its limit, not the user's choice.
        const QtNumericEdit::ChoiceKept keep(settingsUi.le_tslot_triglev);
        settingsUi.le_tslot_triglev->setVal(min, max, level);
    }
    settingsGuard = false;
    Tracer::traceInfo(tr("Trigger Level Range %1 dBm ... %2 dBm ( %3 dBm )")
                          .arg(QString::number(min, 'f', 2), QString::number(max, 'f', 2),
                               QString::number(level, 'f', 2)));
}

void TimeslotDlg::gui_view_changed(double)
{
    ensureForm();
    const double top = settingsUi.le_tslot_refpos->doubleValue();
    const double division = settingsUi.le_tslot_ydiv->doubleValue();
    timeslotPlot->setYMax(top);
    timeslotPlot->setYMin(top - 10 * division);
    timeslotPlot->setYDiv(division);
    timeslotPlot->update();
}

void TimeslotDlg::showGroups()
{
    gui_show_averaging();
    gui_show_scaling();
    gui_show_timing();
    gui_show_trigger();
}

void TimeslotDlg::gui_show_averaging()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_averaging, settingsUi.tb_averaging->isChecked());
}

void TimeslotDlg::gui_show_scaling()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_scaling, settingsUi.tb_scaling->isChecked());
}

void TimeslotDlg::gui_show_timing()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_timing, settingsUi.tb_timing->isChecked());
}

void TimeslotDlg::gui_show_trigger()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_trigger, settingsUi.tb_trigger->isChecked());
}

void TimeslotDlg::setOffset(double dOfs)
{
    // Not a number: the offset stays.
    if (std::isnan(dOfs))
        return;
    double x = dOfs;
    if (x < -kOffsetLimit) {
        x = -kOffsetLimit;
        emit send_message(tr("Offset limit reached (-200.0)."));
    } else if (x > kOffsetLimit) {
        x = kOffsetLimit;
        emit send_message(tr("Offset limit reached (+200.0)."));
    }
    whenFormBuilt([this, x] { moveLevelsByOffset(x); });
}

void TimeslotDlg::moveLevelsByOffset(double x)
{
    settingsGuard = true;
    const double d = x - dOffset;
    Ui_win_timeslot_settings& f = settingsUi;
    // The trigger level field shows the level with the offset: limits and
    // value move together, so the value is shifted once and never clamped
    // by a limit on the way.
    QtNumericEdit* level = f.le_tslot_triglev;
    level->setVal(level->minimum() + d, level->maximum() + d, level->chosenValue() + d);
    timeslotPlot->setLevelOffset(x);
    dOffset = x;
    {
        const QSignalBlocker block(f.le_tslot_refpos);
        f.le_tslot_refpos->setVal(x - kReferenceBelow, x + kReferenceAbove, f.le_tslot_refpos->doubleValue() + d);
    }
    gui_view_changed();
    settingsGuard = false;
    gui_settings_changed();
}

void TimeslotDlg::setFreqGHz(double dFrequency)
{
    if (std::isnan(dFrequency))
        return;
    // The choice stays as given: each sensor, chosen now or later, gets it
    // inside its own range.
    dFreq = dFrequency;
    sensorFrequency();
    gui_settings_changed();
}

double TimeslotDlg::sensorFrequency()
{
    // One set: a running worker refreshes the limits meanwhile.
    const SensorLimits range = device.limits();
    return frequencyForSensor(range.minFreq, range.maxFreq);
}

void TimeslotDlg::updateTriggerLevelRange()
{
    QtNumericEdit* level = settingsUi.le_tslot_triglev;
    level->setMinimum(device.getMinTriggerLevel() + dOffset);
    level->setMaximum(device.getMaxTriggerLevel() + dOffset);
}

void TimeslotDlg::sensorChanged()
{
    Ui_win_timeslot_settings& f = settingsUi;
    settingsGuard = true;
    f.sb_tslot_count->setRange(1, 16);
    auto limit = [](QtNumericEdit* field, double minimum, double maximum) {
        field->setMinimum(minimum);
        field->setMaximum(maximum);
    };
    limit(f.le_tslot_width, device.getMinTimeslotWidth(), 0.1);
    limit(f.le_tslot_excludestart, 0, 0.1);
    limit(f.le_tslot_excludestop, 0, device.getMaxExcludeTime());
    for (QtNumericEdit* field : {f.le_tslot_triggerdelay, f.le_tslot_holdoff, f.le_tslot_dropout})
        limit(field, 0, 1);
    updateTriggerLevelRange();
    const std::pair<QtNumericEdit*, QString> said[] = {
        {f.le_tslot_width, tr("timeslot width")},   {f.le_tslot_excludestart, tr("exclude start")},
        {f.le_tslot_excludestop, tr("exclude end")}, {f.le_tslot_triggerdelay, tr("trigger delay")},
        {f.le_tslot_holdoff, tr("trigger holdoff")}, {f.le_tslot_dropout, tr("trigger dropout")},
        {f.le_tslot_triglev, tr("trigger level")}};
    for (const auto& field : said)
        sayLimited(field.first, field.second);
    settingsGuard = false;
    gui_settings_changed();
    timeslotPlot->bSimulation = !device.isKnownSensorType();
    timeslotPlot->setPeakVisible(device.isTraceAuxSupported() && peakDebug);
    timeslotPlot->update();
}

void TimeslotDlg::setDebugOptions(QStringList& options)
{
    whenFormBuilt([this, options] { takeDebugOptions(options); });
}

void TimeslotDlg::takeDebugOptions(const QStringList& options)
{
    peakDebug = true;
    acquisitionTimeDebug = false;
    // "tsl." followed anywhere by the option's name.
    auto names = [](const QString& key, const char* name) {
        const int at = key.indexOf(QLatin1String("tsl."), 0, Qt::CaseInsensitive);
        return at >= 0 && key.indexOf(QLatin1String(name), at + 4, Qt::CaseInsensitive) >= 0;
    };
    for (const DebugOption& o : parseDebugOptions(options)) {
        if (names(o.key, "peak"))
            peakDebug = o.number() != 0;
        if (names(o.key, "meastime"))
            acquisitionTimeDebug = o.number() != 0;
    }
    timeslotPlot->setPeakVisible(device.isTraceAuxSupported() && peakDebug);
    timeslotPlot->update();
}
