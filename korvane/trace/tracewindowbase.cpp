// The trace windows' base: construction, the controls and their
// application, the program-wide setters, the debug options, the settings
// keys both windows write, the printout and the data file.
#include "trace/tracewindowbase.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/fieldtable.h"
#include "foundation/formbinding.h"
#include "foundation/formparts.h"
#include "foundation/qleftcollabel.h"
#include "foundation/qtnumericedit.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"
#include "trace/ctracemeasbase.h"
#include "trace/tracetimebase.h"
#include "windowbase/printoutpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include <cmath>
#include <utility>

// Translates the trace profile into the one PlotWindow expects. It is called while the base class
// is still being constructed, so it may use only its argument and no member of the window.
MeasWindowProfile TraceWindowBase::windowProfile(const Profile& profile)
{
    MeasWindowProfile w;
    w.context = profile.context;
    w.icon = profile.icon;
    w.name = profile.name;
    w.nameTranslated = false;
    w.startedText = profile.startedText;
    w.stoppedText = profile.stoppedText;
    w.forcedEndText = profile.forcedEndText;
    // In the window's own context, as every text of the profile.
    w.errorText = "Measurement error. See log for details.";
    w.sensorContext = profile.context;
    w.zeroGreenOnError = true;
    return w;
}

// Only the profile and the channel names are taken here. The controls arrive later through
// buildParts(), so nothing in this constructor may touch c or the plot.
TraceWindowBase::TraceWindowBase(QWidget* parent, Qt::WindowFlags flags, const Profile& profile)
    : PlotWindow(parent, flags, windowProfile(profile)), traceProfile(profile)
{
    // The profile's channels array has to hold at least channelCount entries.
    for (int i = 0; i < profile.channelCount; ++i)
        channelNames << QString::fromLatin1(profile.channels[i]);
}

CTraceMeasBase* TraceWindowBase::traceWorker() const
{
    // The cast is not checked at run time: the worker given to this window has to be a
    // CTraceMeasBase.
    return static_cast<CTraceMeasBase*>(worker());
}

// Takes the form's controls and creates the plot. It has to run before connectControls(),
// setUpEdits(), setUpPlotScale() and bindState(), which all use c or the plot.
void TraceWindowBase::buildParts(const TraceControls& controls)
{
    c = controls;
    for (const TraceControls::Section& s : {c.vertical, c.horizontal, c.trigger, c.averagingPart, c.measurements})
        setStyleProperty(s.toggle, "expanding", true);
    // The panel has more columns than the other windows' panels: narrower
    // captions and the auto-set text under its icon keep it within the
    // main window's settings column. The empty caption under the level
    // edits only keeps the grid.
    for (QLeftColLabel* caption : getSettingsWidget()->findChildren<QLeftColLabel*>())
        caption->setMinWidthEm(5);
    c.gridKeeper->setMinWidthEm(2);
    c.autoset->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    useZeroControls(c.zeroLamp, c.zero);

    auto* menuBar = new QMenuBar(this);
    plot = new CWidgetTrace(this);
    outputPlot(plot);
    // The lambda looks up the plot at the time of saving, and it holds this, so the registration
    // must not be used beyond the window's life.
    outputData([this](const QString& name, const QString& separator) { return plot->saveData(name, separator); },
               "Saving trace data...", false);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setMenuBar(menuBar);
    grid->addWidget(plot, 0, 0);
    plot->addMenuBarEntries(menuBar);
    // The plot paints its whole area itself, so Qt need not erase the background first, which
    // would flicker at each new trace.
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    plot->setOtaMarkers(traceProfile.otaSensor);
    const QString names[3] = {QString::fromLatin1(traceProfile.traceNames[0]), QString::fromLatin1(traceProfile.traceNames[1]),
                              QString::fromLatin1(traceProfile.traceNames[2])};
    plot->setTraceNames(names);
    c.autoset->setEnabled(false);
}

// Connects the buttons, the two level edits and the plot's reports. The other edits and boxes are
// left to bindState(), which ties them to the state; connecting them here too would handle an edit
// twice.
void TraceWindowBase::connectControls()
{
    connect(c.faster, &QToolButton::clicked, this, &TraceWindowBase::gui_xdiv_changed_faster);
    connect(c.slower, &QToolButton::clicked, this, &TraceWindowBase::gui_xdiv_changed_slower);
    connect(c.refDown, &QToolButton::clicked, this, &TraceWindowBase::gui_ref_changed_down);
    connect(c.refUp, &QToolButton::clicked, this, &TraceWindowBase::gui_ref_changed_up);
    connect(c.refLevel, &QtNumericEdit::valueUpdated, this, &TraceWindowBase::gui_ref_changed_numeric);
    connect(c.levelDivDown, &QToolButton::clicked, this, &TraceWindowBase::gui_ydiv_changed_down);
    connect(c.levelDivUp, &QToolButton::clicked, this, &TraceWindowBase::gui_ydiv_changed_up);
    connect(c.levelDiv, &QtNumericEdit::valueUpdated, this, &TraceWindowBase::gui_ydiv_changed_numeric);
    connect(c.left, &QToolButton::clicked, this, &TraceWindowBase::gui_xtrig_changed_left);
    connect(c.right, &QToolButton::clicked, this, &TraceWindowBase::gui_xtrig_changed_right);
    connect(c.fullScale, &QPushButton::clicked, this, &TraceWindowBase::gui_yreset);
    connect(c.autoset, &QToolButton::clicked, this, &TraceWindowBase::gui_autoset);
    connect(c.markerSettings, &QPushButton::clicked, this, &TraceWindowBase::gui_mkrsettings);
    connect(c.arm, &QToolButton::clicked, this, &TraceWindowBase::gui_trigger);
    connect(c.rise, &QPushButton::clicked, this, &TraceWindowBase::gui_trg_rise);
    connect(c.fall, &QPushButton::clicked, this, &TraceWindowBase::gui_trg_fall);
    connect(plot, &CWidgetTrace::trigger_level_changed, this, &TraceWindowBase::slotTrigLevChanged);
    connect(plot, &CWidgetTrace::trigger_time_changed, this, &TraceWindowBase::slotTriggerTimeChanged);
    connect(plot, &CWidgetTrace::scaling_mode_changed, this, &TraceWindowBase::slotScalingModeChanged);
    connect(plot, &CWidgetTrace::ymax_changed, this, &TraceWindowBase::slotYMaxChanged);
    connect(plot, &CWidgetTrace::yrange_changed, this, &TraceWindowBase::slotYRangeChanged);
    connect(plot, &CWidgetTrace::xrange_changed, this, &TraceWindowBase::slotXRangeChanged);
    connect(plot, &CWidgetTrace::time_changed, this, &TraceWindowBase::slotXChanged);
}

// Both panels' numbers; their labels are each form's own. The reference and
// the level division change unit with the scale, and the trigger position
// is a fraction of the trace: they are set up by the window.
const TraceFields& TraceWindowBase::traceFields()
{
    using S = TraceState;
    using L = TraceLimits;
    using C = TraceControls;
    using W = TraceWindowBase;
    using E = TraceFields::Entry;
    using R = CTraceSettings;
    // Each row below describes one number completely: its key in the settings file, default, range
    // and step, and where it lives in the state, the limits, the controls and the record for the
    // thread. Binding, loading, saving, limiting and sending all work from these rows, so a new
    // number needs a row and not code in each of those places.
    const QtNumericEdit::Format seconds = fieldformat::seconds(3);
    // The quoted keys are the names in stored settings, so they have to keep their spelling; under
    // a changed key, a saved value would no longer be found.
    static const TraceFields fields({
        E(FieldRow("Holdoff", "trc.val.holdoff", 0, 0, 0.1, 0.1, seconds, "trc.step.holdoff"))
            .keptIn(&S::holdoff)
            .stepIn(&S::holdoffStep)
            .shownBy(&C::holdoff)
            .heldIn(&L::holdoff)
            .keepsChoice()
            .sentTo(&R::triggerHoldoff),
        E(FieldRow("Dropout", "trc.val.droupot", 0, 0, 0.1, 0.1, seconds, "trc.step.droupot"))
            .keptIn(&S::dropout)
            .stepIn(&S::dropoutStep)
            .shownBy(&C::dropout)
            .heldIn(&L::dropout)
            .keepsChoice()
            .sentTo(&R::triggerDropout),
        // What the sensor made of the level shows until the choice or the
        // limits change, and the field keeps the choice meanwhile.
        E(FieldRow("Level", "trc.val.triglev", -10, -300, 300, 1, fieldformat::level(2), "trc.step.triglev"))
            .keptIn(&S::trigLevel)
            .stepIn(&S::trigLevelStep)
            .shownBy(&C::trigLevel)
            .heldIn(&L::trigLevel)
            .keepsChoice()
            .sensorValueIn(&W::sensorTrigLevel)
            .sentTo(&R::triggerLevel),
        E(FieldRow("Hysteresis", "trc.val.hysteresis", 0.1, 0, 10, 0.1, fieldformat::decibel(2), "trc.step.hysteresis"))
            .keptIn(&S::hysteresis)
            .stepIn(&S::hysteresisStep)
            .shownBy(&C::hysteresis)
            .heldIn(&L::hysteresis)
            .sentTo(&R::triggerHysteresis),
        E(FieldRow("Horizontal /div", "trc.val.xdiv", 1e-5, 5e-9, 0.03, 1, seconds))
            .keptIn(&S::timeDiv)
            .shownBy(&C::timeDiv)
            .heldIn(&L::timeDiv)
            .keepsChoice()
            .onEdit(&W::timeDivEdited),
        E(FieldRow("Delay", "trc.val.xofs", 0, -0.005, 1, 1, seconds))
            .keptIn(&S::trigDelay)
            .shownBy(&C::trigDelay)
            .heldIn(&L::trigDelay)
            .sentTo(&R::triggerDelay),
    });
    // The table is built once, on the first call, and shared by all windows, so it holds pointers
    // to members and no pointers to a particular window's controls.
    return fields;
}

TraceLimits::TraceLimits()
{
    // The limits start from the ranges in the rows, which also apply again after
    // sensorNotMeasured().
    TraceWindowBase::traceFields().resetLimits(*this);
}

void TraceWindowBase::setUpEdits()
{
    // The reference and the level division change unit with the scale, and
    // the trigger position is a fraction of the trace: their set-up is
    // their own; their names are the labels'.
    c.refLevel->setupDecibel(-200, 200, 0, 2);
    // A reference level is absolute, so its unit is changed to dBm after the decibel set-up. The
    // level division is a difference and stays in dB.
    c.refLevel->setUnit(QStringLiteral("dBm"));
    c.refLevel->setDecimals(3);
    c.refLevel->setAccessibleName(tr("Ref"));
    c.levelDiv->setupDecibel(0.001, 20, 10, 2);
    c.levelDiv->setDecimals(3);
    c.levelDiv->setAccessibleName(tr("Vertical /div"));
    // The values are seconds: from -1 s to 1 s, starting at 5 ms, with steps of 1 ms. The sensor's
    // own limit replaces the upper one once a sensor is selected.
    c.trigPos->setupSeconds(-1, 1, 0.005, 3);
    c.trigPos->setStep(0.001);
    c.trigPos->setAccessibleName(tr("Position"));
    // Bound by no row: their lines are the window's all the same.
    for (QtNumericEdit* field : {c.refLevel, c.levelDiv, c.trigPos})
        sayFieldLines(field);
}

void TraceWindowBase::setUpPlotScale()
{
    // A logarithmic scale from -100 to 0 and 1 ms per division, until a view record or a
    // measurement sets another; setXRange() takes the time of one division, not of the whole
    // trace.
    plot->setLinearMode(false);
    plot->setYMax(0);
    plot->setYMin(-100);
    plot->setXRange(0.001);
}

void TraceWindowBase::finishBuilding()
{
    // Needs the controls, the plot and the bindings in place, since applying the settings reads
    // the state and writes to the plot.
    gui_settings_changed();
    plot->setRunning(false);
}

bool TraceWindowBase::canStart()
{
    // A sensor of unknown type is let through without asking for its abilities. A known one has to
    // support traces and has to match the window: the OTA window takes only sensors with OTA
    // support, the other window only those without.
    if (device.isUnknownSensorType())
        return true;
    return device.isTraceSupported() && device.isOTASingleSupported() == traceProfile.otaSensor;
}

namespace {

// The trigger position as its edit shows it within its limits.
double shown(double v, const FieldRange& r)
{
    // Gives the number as the edit would display it, so that the position used in calculations is
    // the one the user reads.
    return QtNumericEdit::shownValue(v, r.lo, r.hi, fieldformat::seconds(3));
}

// The averaging box's entries: real time, then the powers of two from 2.
int averagingOfEntry(int index)
{
    // Entry 3 gives 8 and entry 14 gives 16384. Entry 0, a box without a selection (-1) and
    // anything above 14 give 1, which is no averaging.
    return index >= 1 && index <= 14 ? 1 << index : 1;
}

} // namespace

// Worked out from the state and the limits, not read from the edit, so it is right even before the
// edit has been refreshed. The chosen division in the state stays as it is when a sensor's limits
// hold it to another value.
double TraceWindowBase::shownTimeDiv() const
{
    return traceFields().sent(traceFields().of(&TraceState::timeDiv), m_state, limits, this);
}

void TraceWindowBase::timeDivEdited()
{
    // The edit's rule passes on the division after limiting, not the number typed.
    gui_xdiv_changed_numeric(shownTimeDiv());
}

double TraceWindowBase::shownPosition(double position) const
{
    return shown(position, limits.trigPos);
}

double TraceWindowBase::shownTriggerPosition() const
{
    // With 10 µs per division and a fraction of 0.5, the trace lasts 100 µs and the position is 50
    // µs, unless the limit for the position is lower.
    return shownPosition(10 * shownTimeDiv() * m_state.trigPosFraction);
}

// Ties each control to its member of the state. An edit changes the state first and then calls its
// follow-up, in most cases gui_settings_changed(). The bindings refer to members of this window,
// so they must not outlive it.
void TraceWindowBase::bindState()
{
    TraceState& st = m_state;
    const auto send = [this] { gui_settings_changed(); };
    binding.index(c.source, st.source).edited([this] { gui_trgsrc_set(); });
    binding.index(c.mode, st.mode).edited(send);
    binding.index(c.masterPort, st.masterPort).edited(send);
    // The slope buttons act as a pair: their clicks set the state.
    binding.view(c.rise, [this] {
        // The old look is remembered before both buttons are set, so the result tells whether the
        // pair had shown the other slope.
        const bool was = c.rise->isChecked();
        c.rise->setChecked(m_state.rising);
        c.fall->setChecked(!m_state.rising);
        return was != m_state.rising;
    });
    // Each number within its limits of the moment; a field that keeps the
    // choice keeps the state's.
    const QString form = settingsPanel ? settingsPanel->objectName() : QString();
    // State and limits are handed over as functions, so each use sees the present values. A sensor
    // change replaces the limits, and copies taken here would go stale.
    traceFields().bind(TraceFields::Binder(binding, c, [this]() -> TraceState& { return m_state; })
                           .limitsIn([this]() -> const TraceLimits& { return limits; })
                           .labelledIn(form)
                           .rulesOf(this)
                           .afterEdit(send));
    binding.index(c.averaging, st.averaging).edited(send);
    // The fraction is the choice; the limits of the moment hold only the
    // position shown.
    const auto position = [this] { return 10 * shownTimeDiv() * m_state.trigPosFraction; };
    // A typed position is stored as its share of the trace: 50 µs at 10 µs per division becomes
    // 0.5. When the division changes later, the trigger stays at the same place on the screen. The
    // edit gets its limits together with the value, so a new limit is not applied to an old
    // position.
    binding
        .number(
            c.trigPos, position, [this](double v) { m_state.trigPosFraction = v / (10 * shownTimeDiv()); })
        .before([this, position] { c.trigPos->setVal(limits.trigPos.lo, limits.trigPos.hi, position()); })
        .edited(send);
    binding.check(c.markers, st.markers).edited(send);
    // The section toggles only fold parts of the panel, so they lead to the gui_show_ functions
    // and send no settings.
    binding.check(c.averagingPart.toggle, st.averagingShown).follow([this] { gui_show_averaging(); });
    binding.check(c.horizontal.toggle, st.horizontalShown).follow([this] { gui_show_horiz(); });
    binding.check(c.measurements.toggle, st.measurementsShown).follow([this] { gui_show_meas(); });
    binding.check(c.trigger.toggle, st.triggerShown).follow([this] { gui_show_trigger(); });
    binding.check(c.vertical.toggle, st.verticalShown).follow([this] { gui_show_vertical(); });
    // The plot: the trigger level's limits and level at the offset, and the
    // look the debug options give it.
    binding.view(plot, [this] {
        // The plot takes trigger levels without the offset and adds it through setOffset(): with
        // 20 dB of offset, a limit of 30 dBm is passed as 10 dBm.
        plot->setTriggerLevelMin(limits.trigLevel.lo - dOffset);
        plot->setTriggerLevelMax(limits.trigLevel.hi - dOffset);
        // Read from the edit and not from the state, because the edit may show what the sensor
        // made of the level while the state keeps the user's choice.
        plot->setTriggerLevel(c.trigLevel->doubleValue() - dOffset);
        plot->setOffset(dOffset);
        plot->bThickTraces = thickTraces;
        plot->bStatusHidden = statusHiddenByOption;
        plot->update();
        return false;
    });
    // The plot's view record, once read, with the plot's signals open: its
    // scale goes into the level edits.
    binding.view(plot, [this] { return std::exchange(viewStateUnshown, false); }).follow([this] {
        // The flag viewStateUnshown is cleared as it is tested, so a record is shown once for each
        // reading and does not undo what the user changes in the plot afterwards.
        if (viewStateRead)
            plot->showViewSettings(viewState);
    });
}

// Fills the record for the measurement thread from the state and the limits. The table's fields
// come first, then those that need a calculation, and handOverSettings() last, so the derived
// window sees a completed record and can still change it. showSentSettings() afterwards works from
// the same record.
bool TraceWindowBase::sendSettings()
{
    const TraceState& st = m_state;
    // Kept as a member, because showSentSettings() needs to know whether the source just sent was
    // the internal one.
    sentSource = triggerSource();
    // The box counts from 0, the modes from one higher. A box without a selection gives 0, which
    // lies outside the range and becomes ModeAuto.
    int mode = st.mode + 1;
    if (mode < ModeAuto || mode > ModeFreeRun)
        mode = ModeAuto;
    const bool freeRun = mode == ModeFreeRun;
    const double xdiv = shownTimeDiv();
    // Computed from the shown division, so the trace time sent is ten times what the user reads,
    // held to the device's limits at their exact values.
    const double traceTime = tracetimebase::traceTimeOfDivision(xdiv, device.getMinTraceTime(), device.getMaxTraceTime());

    CTraceSettings& s = settings;
    traceFields().fill(s, m_state, limits, this);
    s.frequency = sensorFrequency();
    s.offset = dOffset;
    s.traceTime = traceTime;
    // The offset is where the trace starts relative to the trigger: a position of 50 µs gives -50
    // µs, a start before the trigger.
    s.traceOffset = -shownPosition(10 * xdiv * st.trigPosFraction);
    s.triggerSlope = st.rising ? 1 : 0;
    s.triggerSource = sentSource.code;
    s.triggerMasterPort = st.masterPort;
    s.triggerMode = mode;
    // Free run takes single traces whatever the averaging box says; the choice stays in the state
    // and applies again in the other modes.
    s.averageCount = freeRun ? 1 : averagingOfEntry(st.averaging);
    s.points = trcPoints;
    copyCorrections(s);
    s.extraCommands = extraCommands;
    handOverSettings(s, mode);
    return true;
}

// Enables the controls that matter for what was sent, and brings the plot in line. It reads the
// settings record, so sendSettings() has to have run before.
void TraceWindowBase::showSentSettings()
{
    const bool freeRun = settings.triggerMode == ModeFreeRun;
    // Free run waits for no trigger, so source, slope and holdoff have no effect, and averaging is
    // fixed at 1.
    for (QWidget* w : {static_cast<QWidget*>(c.source), static_cast<QWidget*>(c.rise), static_cast<QWidget*>(c.fall),
                       static_cast<QWidget*>(c.holdoff), static_cast<QWidget*>(c.averaging)})
        w->setEnabled(!freeRun);
    c.markers->setEnabled(true);
    // Arming by hand is offered only in single mode.
    c.arm->setEnabled(settings.triggerMode == ModeSingle);
    // Level, hysteresis and dropout describe a trigger taken from the measured power itself, so
    // they are open only with the internal source.
    const bool internalLevel = sentSource.internal && !freeRun;
    c.dropout->setEnabled(internalLevel);
    c.trigLevel->setEnabled(internalLevel);
    c.hysteresis->setEnabled(internalLevel);
    showHandedOver(settings);

    plot->bNoTransparency = noTransparency;
    plot->bNoAntiAliasing = noAntiAliasing;
    // What was sent, as the controls show it.
    plot->setTimeStart(settings.traceOffset);
    plot->setXRange(shownTimeDiv());
    // Times in the plot count from the trigger, which therefore lies at 0, while the start of the
    // trace was set to the negative position.
    plot->setTriggerTime(0);
    plot->setTriggerOffset(settings.triggerDelay);
    plot->setOffset(dOffset);
    // The level sent includes the offset, and the plot is given it without, as in bindState().
    plot->setTriggerLevel(settings.triggerLevel - dOffset);
    plot->setDropoutTime(settings.triggerDropout);
    plot->setExternalTrigger(!sentSource.internal);
    plot->setMarkersEnabled(m_state.markers);
    plot->update();
}

// Takes the new sensor's limits. Only the limits change here, not the choices in the state, so a
// choice that one sensor cannot follow can return with the next.
void TraceWindowBase::sensorSelected()
{
    limits.holdoff = {0, 1};
    limits.dropout = {0, 1};
    // The device gives its trigger range without the offset, while the edit shows levels with it:
    // with 20 dB of offset, a range of -40 to 20 dBm becomes -20 to 40 dBm.
    limits.trigLevel = {device.getMinTriggerLevel() + dOffset, device.getMaxTriggerLevel() + dOffset};
    // The device limits the whole trace time; the edit shows one of its ten divisions.
    limits.timeDiv = {device.getMinTraceTime() / 10, device.getMaxTraceTime() / 10};
    // Has to follow the limits of the division, since shownTimeDiv() works with them; in the other
    // order the bound would belong to the previous sensor's time base. The device gives the
    // earliest start as a negative offset, hence the change of sign.
    limits.trigPos = {-1, -device.getMinTraceOffset(trcPoints, 10 * shownTimeDiv())};
    // NaN stands for no level reported by the sensor, so the edit goes back to the user's choice.
    sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
}

void TraceWindowBase::sensorNotMeasured()
{
    // Without a measured sensor, the ranges of the field table apply again.
    limits = TraceLimits();
    sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
}

void TraceWindowBase::gui_trgsrc_set()
{
    gui_settings_changed();
}

// This and the four functions after it take the visibility from the state and not from the toggle,
// so they also work after settings have been read. bindState() has them follow the flag.
void TraceWindowBase::gui_show_trigger()
{
    setFormPartVisible(c.trigger.part, m_state.triggerShown);
}

void TraceWindowBase::gui_show_averaging()
{
    setFormPartVisible(c.averagingPart.part, m_state.averagingShown);
}

void TraceWindowBase::gui_show_meas()
{
    setFormPartVisible(c.measurements.part, m_state.measurementsShown);
}

void TraceWindowBase::gui_show_vertical()
{
    setFormPartVisible(c.vertical.part, m_state.verticalShown);
}

void TraceWindowBase::gui_show_horiz()
{
    setFormPartVisible(c.horizontal.part, m_state.horizontalShown);
}

void TraceWindowBase::gui_mkrsettings()
{
    plot->ShowMkrDlg();
}

void TraceWindowBase::setTrcPoints(int iPnt)
{
    // Only stored: the new count reaches the thread with the next sendSettings(). It also enters
    // the limit of the trigger position, which sensorSelected() works out.
    trcPoints = iPnt;
}

void TraceWindowBase::setURate(int iRate)
{
    pause = iRate;
}

void TraceWindowBase::setDisableTransparency(bool bEn)
{
    // Kept here and passed to the plot by showSentSettings(), as is the anti-aliasing choice
    // below, so the plot changes with the next settings sent.
    noTransparency = bEn;
}

void TraceWindowBase::setDisableAntiAliasing(bool bEn)
{
    noAntiAliasing = bEn;
}

// Runs after the new sensor's limits have been taken. It says what they hold back, empties the
// plot and sends the settings again for the new sensor.
void TraceWindowBase::sensorChanged()
{
    // Lives until the function returns. The hold on the notes is declared after it and so is
    // released before the edit ends.
    const auto edit = binding.edit();
    // What the new limits hold is said once they are all in place.
    const NoteHold hold(this);
    // The limits sensorSelected() took hold what the edits show.
    sayTriggerPositionHeld();
    // The derived window shows what the sensor can do before the remaining held values are named.
    showSensorAbilities();
    sayKeptHolds();
    // Another sensor's trace does not belong under this one's time base.
    plot->ClearAll();
    // Sent only after the plot is empty, so that the next trace is drawn on the new sensor's time
    // base alone.
    gui_settings_changed();
    plot->bSimulation = !device.isKnownSensorType();
    // The master port can be chosen only on sensors of the new generation.
    c.masterPort->setEnabled(device.isNewGeneration());
}

bool TraceWindowBase::hasDebugOption(const DebugOption& option, const char* name) const
{
    // The key only has to contain the prefix followed by the name, in upper or lower case. A
    // longer key that contains them matches too, so a new option name should not contain one of
    // the existing ones.
    return option.key.contains(QLatin1String(traceProfile.debugPrefix) + QLatin1String(name), Qt::CaseInsensitive);
}

// The debug options both windows know under their prefix: "meastime",
// "thick", "noinfo" and "cmd"; the window takes its own from the list.
void TraceWindowBase::setDebugOptions(QStringList& sOptions)
{
    // Held open while the options are taken, so that the changes to the plot's look belong to one
    // edit.
    const auto edit = binding.edit();
    takeTraceDebugOptions(sOptions);
}

void TraceWindowBase::takeTraceDebugOptions(const QStringList& sOptions)
{
    // All options go back to their defaults first, so one that is missing from the new list is
    // switched off and not left from the last.
    extraCommands.clear();
    showAcqTime = false;
    thickTraces = false;
    statusHiddenByOption = false;
    const QList<DebugOption> options = parseDebugOptions(sOptions);
    for (const DebugOption& option : options) {
        // The value counts as a number: "1" switches on, while "0", an empty value and a word such
        // as "on" give 0 and switch off.
        const bool on = option.value.simplified().toInt(nullptr, 10) != 0;
        if (hasDebugOption(option, "meastime"))
            showAcqTime = on;
        if (hasDebugOption(option, "thick"))
            thickTraces = on;
        if (hasDebugOption(option, "noinfo"))
            statusHiddenByOption = on;
    }
    // The commands are collected from the options with the prefix and "cmd"; sendSettings() hands
    // them to the thread with the other settings.
    extraCommands = debugOptionCommands(options, QLatin1String(traceProfile.debugPrefix) + QStringLiteral("cmd"));
    // The whole parsed list goes on to the derived window, which picks out its own options.
    takeDebugOptions(options);
}

namespace {

const SettingsTable<TraceState>& settingsTable()
{
    // Built once by the lambda and constant from then on. The same table serves the defaults, the
    // reading and the writing of a TraceState, so a key cannot be saved under one name and read
    // under another.
    static const SettingsTable<TraceState> table = [] {
        SettingsTable<TraceState> t;
        // The last argument of each entry is the default for a missing key. The averaging default
        // of 6 is a box entry, not a count: averagingOfEntry() makes it 64.
        t.integer(QStringLiteral("trc.index.trgsource"), &TraceState::source, 0)
            .integer(QStringLiteral("trc.index.trgmode"), &TraceState::mode, 0)
            .custom(
                QStringLiteral("trc.index.trgslp"),
                [](const QSettings& s, TraceState& st) {
                    // The file holds 0 for the rising edge and 1 for the falling one, the reverse
                    // of the flag, so the entry needs its own functions. Any number other than 0
                    // reads as falling.
                    st.rising = settingsInt(&s, QStringLiteral("trc.index.trgslp"), 0) == 0;
                },
                [](QSettings& s, const TraceState& st) {
                    s.setValue(QStringLiteral("trc.index.trgslp"), st.rising ? 0 : 1);
                },
                [](TraceState& st) { st.rising = true; })
            .integer(QStringLiteral("trc.index.avg"), &TraceState::averaging, 6)
            .custom(
                QStringLiteral("trc.val.xofspercent"),
                [](const QSettings& s, TraceState& st) {
                    // The file holds a percentage, the state a fraction: 50 is read as 0.5 and
                    // written back as 50. Both directions have to keep the same factor.
                    st.trigPosFraction = settingsDouble(&s, QStringLiteral("trc.val.xofspercent"), 50) / 100;
                },
                [](QSettings& s, const TraceState& st) {
                    s.setValue(QStringLiteral("trc.val.xofspercent"), st.trigPosFraction * 100);
                },
                [](TraceState& st) { st.trigPosFraction = 0.5; })
            .flag(QStringLiteral("gui.aver.vis"), &TraceState::averagingShown, true)
            .flag(QStringLiteral("gui.horiz.vis"), &TraceState::horizontalShown, true)
            .flag(QStringLiteral("gui.meas.vis"), &TraceState::measurementsShown, false)
            .flag(QStringLiteral("gui.trig.vis"), &TraceState::triggerShown, true)
            .flag(QStringLiteral("gui.vert.vis"), &TraceState::verticalShown, true);
        // A step of zero is none: the edit keeps the one it has.
        TraceWindowBase::traceFields().addTo(t);
        return t;
    }();
    return table;
}

} // namespace

// A new state starts with the defaults of the table, the same ones that reading uses for missing
// keys.
TraceState::TraceState() { settingsTable().reset(*this); }
void TraceState::read(const QSettings& s) { settingsTable().read(s, *this); }
void TraceState::write(QSettings& s) const { settingsTable().write(s, *this); }

// Reads both the common keys and, through readOwn, those of the derived window, which have to lie
// in the same group. The controls are not set here one by one; they follow the state through the
// bindings.
void TraceWindowBase::readTraceState(QSettings* s, const QString& group, const QString& viewPrefix,
                                     const std::function<void(const QSettings&)>& readOwn)
{
    // Opened before the first change and held to the end, so the whole reading counts as one edit.
    const auto edit = binding.edit();
    s->beginGroup(group);
    m_state.read(*s);
    if (readOwn)
        readOwn(*s);
    s->endGroup();
    // Read after endGroup(), because the plot's record is kept outside the window's group under
    // its own prefix; writeTraceState() does the same.
    viewState.read(s, viewPrefix);
    viewStateRead = true;
    // Asks the plot's binding to show this record once; reading again sets it again.
    viewStateUnshown = true;
    // A level read is a choice: what the sensor made of the last goes.
    sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
    sayTriggerPositionHeld();
    gui_settings_changed();
}

// The counterpart of readTraceState(), with the same group, prefix and order. writeOwn may be
// empty when the window has no keys of its own.
void TraceWindowBase::writeTraceState(QSettings* s, const QString& group, const QString& viewPrefix,
                                      const std::function<void(QSettings&)>& writeOwn)
{
    s->beginGroup(group);
    m_state.write(*s);
    if (writeOwn)
        writeOwn(*s);
    s->endGroup();
    // The plot's record changes with its menus, drags and dialogs: taken
    // as it stands, it misses none of them. Until the plot exists, what was
    // read.
    if (plot) {
        plot->viewSettings().write(s, viewPrefix);
        return;
    }
    // A copy is adjusted and written, so the record as read stays unchanged for the plot that may
    // still be built.
    TraceViewSettings view = viewState;
    drawnTraces(view.traceEnables);
    view.write(s, viewPrefix);
}

// Most lines print what the controls show, while frequency and offset come from the last settings
// sent. The lines follow each other through next(), so a row added here moves the picture down.
void TraceWindowBase::paintPrintout(PrintoutPage& page, const QPixmap& view)
{
    const int index = c.source->currentIndex();
    // The profile says where the external sources begin, as the windows' lists differ. With a
    // first external entry of 1, entry 0 prints as Internal, 1 as External and later ones as
    // External SMB.
    const QString sourceText = index < traceProfile.firstExternalSource    ? QStringLiteral("Internal")
                               : index == traceProfile.firstExternalSource ? QStringLiteral("External")
                                                                   : QStringLiteral("External SMB");
    printoutHead(page, traceProfile.printoutTitle, QStringLiteral("Filter"), QStringLiteral("Averaging:"),
                 c.averaging->currentText());
    page.next();
    page.left(QStringLiteral("Trigger"));
    // What the sensor measured at, beside the trigger.
    page.right(QStringLiteral("Frequency: ") + PrintoutPage::quantity(settings.frequency, QStringLiteral("Hz")));
    page.next();
    page.row(QStringLiteral("Mode:"), QStringLiteral("%1").arg(c.mode->currentText()));
    page.right(QStringLiteral("Offset: %1 dB").arg(settings.offset, 0, 'g'));
    page.next();
    page.row(QStringLiteral("Source:"), sourceText);
    page.next();
    page.row(QStringLiteral("Slope:"),
             c.rise->isChecked() ? QStringLiteral("Rising Edge") : QStringLiteral("Falling Edge"));
    page.next();
    // The edit's level is printed, so when the sensor has adjusted it, the page shows the level
    // the sensor uses.
    page.row(QStringLiteral("Level:"), QStringLiteral("%1 dBm").arg(c.trigLevel->doubleValue(), 0, 'g'));
    page.next();
    page.row(QStringLiteral("Hysteresis:"), QStringLiteral("%1 dB").arg(c.hysteresis->doubleValue(), 0, 'g'));
    page.next();
    page.row(QStringLiteral("Holdoff:"), PrintoutPage::quantity(c.holdoff->doubleValue(), QStringLiteral("s")));
    page.next();
    page.row(QStringLiteral("Dropout:"), PrintoutPage::quantity(c.dropout->doubleValue(), QStringLiteral("s")));
    // Lines 14 and 15 stay empty; the picture starts at line 16.
    page.next(3);
    page.pictureAndEmblem(view);
}
