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

// Runs the timeslot measurement in its window: it builds the form, starts and ends runs, shows the
// worker's results and passes the markers' powers on to data sinks. User input lands in m_state
// through the binding, and sendSettings turns it into the record given to measThread. Results come
// back through drain, which feeds the plot at a limited rate but the sinks at the full rate.
// Offset, frequency and sensor changes alter the state or limits first and then call
// gui_settings_changed. The plot and the bound fields exist once buildForm has run.
const char* const TimeslotDlg::kIcon = ":/32points/action_timeslot.png";

namespace {

// The translation macros mark the texts for extraction and leave them untranslated here. Their
// context has to stay the same as s.context, or a lookup under that context misses them.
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
    s.settingsPanel = true;
    s.print = true;
    s.copyToClipboard = true;
    s.saveImage = true;
    return s;
}

constexpr double kOffsetLimit = 200;
// The reference level field spans this far below and above the offset.
constexpr int kRedrawMs = 200;

// The marker must be 0 to 3, as nothing checks it. Announcing and sending both take the name from
// here, so a sink is fed under the name it was configured with. The static array keeps the
// returned reference valid.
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
    , measThread(new CMeasTimeslot(this, &device))
{
    setWorker(measThread);
    connect(measThread, &CMeasTimeslot::no_trigger, this, &TimeslotDlg::meas_no_trigger);
    connect(measThread, &CMeasTimeslot::trigger_changed, this, &TimeslotDlg::meas_trigger_changed);
    peakDebug = true;
    acquisitionTimeDebug = false;
    makeFormOnFirstShow();
    makeSettingsPanel("win_timeslot_settings");
}

void TimeslotDlg::buildForm()
{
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

    // Comes after the plot is made, because bindFields binds the plot as well as the fields and
    // connects to its signal.
    bindFields();
    // What the debug options show, once they were given; else the plot's own.
    binding.view(timeslotPlot, [this] {
        if (debugOptionsGiven)
            showDebugOptions();
        return false;
    });
    binding.showAll();
    connectSignals();
    gui_settings_changed();
}

TimeslotDlg::~TimeslotDlg() = default;

void TimeslotDlg::connectSignals()
{
    Ui_win_timeslot_settings& f = settingsUi;
    // Dragging the trigger line sets the field.
    connect(timeslotPlot, &CWidgetTimeslot::trigger_level_changed, f.le_tslot_triglev,
            QOverload<double>::of(&QtNumericEdit::setVal));
}

// A sensor of unknown type may start. Any other needs timeslot support and must not be a single
// OTA sensor, even if it reports timeslot support.
bool TimeslotDlg::canStart()
{
    return device.isUnknownSensorType() || (device.isTimeslotSupported() && !device.isOTASingleSupported());
}

void TimeslotDlg::req_datasink_channels()
{
    for (int m = 0; m < 4; ++m)
        emit datasink_configure(markerChannel(m));
}

// Entries 2 and 3 fall back to code 1 on an older sensor, so a stored choice of the second input
// still gives an external trigger there. Entry 0 and any index outside the list, such as -1 for no
// selection, give 4, the value internalTrigger compares with.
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

// An entry "64" gives 64. sendSettings does not call this: it works out its count from the entry's
// index, so a change to the box's entries touches both.
int TimeslotDlg::averagingCount(const QString& entry)
{
    if (entry.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        return 1;
    return entry.toInt(nullptr, 10);
}

void TimeslotDlg::prepareStart()
{
    gui_settings_changed();
    // Result times are compared with this, so a value left from an earlier run could hold back the
    // drawing of the new one.
    lastDrawnTime = 0;
    redrawCount = 0;
}

void TimeslotDlg::runFinished()
{
    timeslotPlot->setMessage(QString());
}

// The message stays until a reading is drained, the run fails or the run finishes; each of these
// sets an empty text.
void TimeslotDlg::meas_no_trigger()
{
    timeslotPlot->setMessage(tr("No Trigger"));
}

// Takes one result from the worker. When there is none, the error is sent and logged, and nothing
// is drawn or published.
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
    // Read for a reading that is not drawn too, since the markers' values are published at the
    // full rate.
    int markerSlots[4];
    for (int m = 0; m < 4; ++m)
        markerSlots[m] = timeslotPlot->markerSlot(m);
    if (redraw) {
        ++redrawCount;
        timeslotPlot->update();
    }
    for (int m = 0; m < 4; ++m) {
        const int s = markerSlots[m];
        // A marker without a slot, or on a slot beyond those this result holds, publishes nothing.
        // This can happen when the slot count was lowered after the marker was placed.
        if (s >= 0 && s < result.averages.size())
            emit datasink_send_data(markerChannel(m), result.averages.at(s), result.timestamp);
    }
}

bool TimeslotDlg::measurementFailed()
{
    timeslotPlot->setMessage(QString());
    // The bars of the last run stand under settings the sensor refused.
    timeslotPlot->clearData();
    timeslotPlot->update();
    return true;
}

// The plot's line follows the level even when the range is unusable. The field's limits change
// only with a finite, ordered range, so a NaN or reversed pair leaves the former limits standing.
// takeTriggerRange keeps the level apart from m_state, so the user's own choice survives.
void TimeslotDlg::meas_trigger_changed(double level, double min, double max)
{
    timeslotPlot->setTriggerLevel(level);
    if (std::isfinite(min) && std::isfinite(max) && min <= max)
        takeTriggerRange(level, min, max);
    Tracer::traceInfo(tr("Trigger Level Range %1 dBm ... %2 dBm ( %3 dBm )")
                          .arg(QString::number(min, 'f', 2), QString::number(max, 'f', 2),
                               QString::number(level, 'f', 2)));
}

void TimeslotDlg::gui_show_averaging()
{
    setFormPartVisible(settingsUi.w_averaging, m_state.averagingShown);
}

void TimeslotDlg::gui_show_scaling()
{
    setFormPartVisible(settingsUi.w_scaling, m_state.scalingShown);
}

void TimeslotDlg::gui_show_timing()
{
    setFormPartVisible(settingsUi.w_timing, m_state.timingShown);
}

void TimeslotDlg::gui_show_trigger()
{
    setFormPartVisible(settingsUi.w_trigger, m_state.triggerShown);
}

// Clamps to -200 to +200 dB and says so; infinities are clamped as well. The levels then move by
// the difference from the old offset: going from 10 to a requested 250 uses 200 and shifts the
// trigger level and its limits by 190.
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
    moveLevelsByOffset(x);
}

void TimeslotDlg::setFreqGHz(double dFrequency)
{
    // A NaN would otherwise replace the last usable choice.
    if (std::isnan(dFrequency))
        return;
    // The choice stays as given: each sensor, chosen now or later, gets it
    // inside its own range.
    dFreq = dFrequency;
    gui_settings_changed();
}

void TimeslotDlg::sensorChanged()
{
    const auto edit = binding.edit();
    Ui_win_timeslot_settings& f = settingsUi;
    // One change: the exclusions' own words are the last on them.
    const NoteHold hold(this);
    sayKeptHolds();
    sayExclusionsHeld();
    // Unknown sensor types count here like the new generation, whose entries 2 and 3 have codes of
    // their own in triggerSourceCode.
    showExternalInputs(f.cb_tslot_trgsrc, 2, device.isNewGeneration() || device.isUnknownSensorType());
    gui_settings_changed();
    timeslotPlot->bSimulation = !device.isKnownSensorType();
    timeslotPlot->setPeakVisible(device.isTraceAuxSupported() && peakDebug);
    // Another sensor's bars do not belong to this one's settings.
    timeslotPlot->clearData();
    timeslotPlot->update();
}

// Only stores the options. The view bound in buildForm puts the peak option on the plot, and it
// leaves the plot alone until debugOptionsGiven is set; the acquisition time option takes effect
// with the next drawn reading.
void TimeslotDlg::setDebugOptions(QStringList& options)
{
    const auto edit = binding.edit();
    takeDebugOptions(options);
    debugOptionsGiven = true;
}

void TimeslotDlg::takeDebugOptions(const QStringList& options)
{
    // Back to the defaults first, so an option missing from the new list does not keep its earlier
    // value.
    peakDebug = true;
    acquisitionTimeDebug = false;
    // "tsl." followed anywhere by the option's name.
    auto names = [](const QString& key, const char* name) {
        const int at = key.indexOf(QLatin1String("tsl."), 0, Qt::CaseInsensitive);
        // The search for the name starts after the four characters of "tsl.", so a name standing
        // before the prefix does not count. In "tsl.peak" the prefix is at 0 and "peak" is found
        // from 4 on.
        return at >= 0 && key.indexOf(QLatin1String(name), at + 4, Qt::CaseInsensitive) >= 0;
    };
    for (const DebugOption& o : parseDebugOptions(options)) {
        if (names(o.key, "peak"))
            peakDebug = o.number() != 0;
        if (names(o.key, "meastime"))
            acquisitionTimeDebug = o.number() != 0;
    }
}

void TimeslotDlg::showDebugOptions()
{
    const bool peak = device.isTraceAuxSupported() && peakDebug;
    // The view can run often; without a change there is no need to repaint.
    if (timeslotPlot->isPeakVisible() == peak)
        return;
    timeslotPlot->setPeakVisible(peak);
    timeslotPlot->update();
}
