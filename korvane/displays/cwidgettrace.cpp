// The trace view's data: construction, setters, scale rules, the display
// conversion and the gate and marker computations.
#include "displays/cwidgettrace.h"

#include "displays/cdlgotamarkers.h"
#include "displays/pixelmath.h"
#include "resources/kvnresources.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Holds the state behind a power-over-time plot and derives gate averages, peaks and marker
// positions from a trace history. Points enter through addTrace, which stores them and then runs
// computeGateResults; that calls computeMarkers first, and both read the trace that measuredTrace
// picks for the view mode. The vertical range is one live pair, m_top and m_bottom, backed by a
// stored pair for the linear and the log scale, which storeRange and setLinearMode keep in step.
// Levels stay in watts until displayCopy converts them for the log scale. In the constructor, the
// menus must exist before setTraceNames can label their actions.
double dbmToWatts(double dBm) { return std::pow(10.0, dBm / 10.0) / 1000.0; }
// The + 30 turns dB over 1 W into dB over 1 mW: 0.001 W gives -30 + 30 = 0 dBm. Zero gives minus
// infinity and a negative value NaN, so setLinearMode tests the sign before it calls this.
double wattsToDbm(double watts) { return 10.0 * std::log10(watts) + 30.0; }

// Equal in the sense of a fuzzy compare: the difference, times 1e12, not
// above the smaller magnitude.
bool fuzzyEqual(double a, double b)
{
    // Against 0 the smaller magnitude is 0, so only an exact 0 matches it; an offset of 1e-15
    // still counts as different from 0.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

} // namespace

CWidgetTrace::CWidgetTrace(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags)
{
    kvnInitResources();
    buildMenus();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    m_markers = CDlgMarkers::CMarkerSettings();
    m_history.setCapacity(HistoryCapacity);
    m_history.clear();
    for (bool& e : m_refEnables)
        e = false;
    m_changed = true;

    connect(&m_triggerWaitTimer, &QTimer::timeout, this, &CWidgetTrace::trigtimeupdate);
    // The tick is ten times finer than the whole seconds that trigtimeupdate compares, so a new
    // second shows up about 0.1 s late at worst.
    m_triggerWaitTimer.setInterval(100);

    setOtaMarkers(false);
    setYMax(20);
    setYMin(-60);
    if (m_timePerDiv != 1e-4) {
        m_timePerDiv = 1e-4;
        emit xrange_changed(1e-4);
    }
    setTraceNames(m_traceNames);
    // Besides the time, this stamps m_triggerArmedAt with the present moment, so the field holds a
    // valid start before setTriggerWait is first called.
    setAcquisitionTime(0, false);
}

CWidgetTrace::~CWidgetTrace() = default;

// The actions are children of the widget, not of a menu. That lets action() find them by text and
// lets addMenuBarEntries put the same objects into a menu bar, so check marks agree in both
// places.
void CWidgetTrace::buildMenus()
{
    m_menu = new QMenu(this);
    auto checkable = [this](const QString& text, bool checked, void (CWidgetTrace::*slot)()) {
        QAction* a = new QAction(text, this);
        a->setCheckable(true);
        a->setChecked(checked);
        // The slot hangs on triggered, not toggled, so code can call setChecked to show a state
        // without running the slot.
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto plain = [this](const QString& text, void (CWidgetTrace::*slot)()) {
        QAction* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    // An action group is exclusive by default, so checking one of the two scales unchecks the
    // other.
    auto* scale = new QActionGroup(this);
    m_actLog = checkable(tr("Log (dBm)"), true, &CWidgetTrace::cm_v_log);
    m_actLin = checkable(tr("Lin (Watt)"), false, &CWidgetTrace::cm_v_lin);
    scale->addAction(m_actLog);
    scale->addAction(m_actLin);
    m_menu->addAction(m_actLog);
    m_menu->addAction(m_actLin);
    m_menu->addSeparator();

    QMenu* readings = m_menu->addMenu(tr("Readings"));
    m_actShowStatus = checkable(tr("Show Status"), true, &CWidgetTrace::cm_readings_state);
    m_actRightSide = checkable(tr("Right Side"), false, &CWidgetTrace::cm_readings_right);
    readings->addAction(m_actShowStatus);
    readings->addAction(m_actRightSide);

    QMenu* traces = m_menu->addMenu(tr("Trace"));
    for (int k = 0; k < 3; ++k) {
        // The trace actions share one slot and belong to no group, so several traces can be
        // checked together.
        m_traceActions[k] = checkable(m_traceNames[k], k == 0, &CWidgetTrace::cm_trace);
        traces->addAction(m_traceActions[k]);
    }

    QMenu* modes = m_menu->addMenu(tr("View Mode"));
    auto* modeGroup = new QActionGroup(this);
    // QT_TR_NOOP only marks the texts for translation; tr() looks them up in the loop below. The
    // row order must match the mode numbers of setViewMode, since the row index is also the index
    // into m_modeActions.
    const struct {
        const char* text;
        const char* icon;
        void (CWidgetTrace::*slot)();
    } modeRows[5] = {{QT_TR_NOOP("Normal"), ":/32points/acq_normal.png", &CWidgetTrace::cm_v_norm},
                     {QT_TR_NOOP("Envelope"), ":/32points/acq_envelope.png", &CWidgetTrace::cm_v_env},
                     {QT_TR_NOOP("Persistent Dots"), ":/32points/acq_dots.png", &CWidgetTrace::cm_v_dots},
                     {QT_TR_NOOP("Moving Average"), ":/32points/acq_average.png", &CWidgetTrace::cm_v_av},
                     {QT_TR_NOOP("Exp. Moving Average"), ":/32points/acq_expav.png", &CWidgetTrace::cm_v_avexp}};
    for (int m = 0; m < 5; ++m) {
        m_modeActions[m] = checkable(tr(modeRows[m].text), m == 0, modeRows[m].slot);
        m_modeActions[m]->setIcon(QIcon(QString::fromLatin1(modeRows[m].icon)));
        modeGroup->addAction(m_modeActions[m]);
        modes->addAction(m_modeActions[m]);
    }
    modes->addSeparator();
    m_actClearPersistence = plain(tr("Clear Persistence"), &CWidgetTrace::cm_v_clrenv);
    modes->addAction(m_actClearPersistence);

    QMenu* lines = m_menu->addMenu(tr("Lines"));
    m_actTimeGate = checkable(tr("Time Gate"), false, &CWidgetTrace::cm_lines);
    m_actLevel = checkable(tr("Level"), false, &CWidgetTrace::cm_lines);
    lines->addAction(m_actTimeGate);
    lines->addAction(m_actLevel);
    lines->addSeparator();
    m_actTimeToWindow = plain(tr("Time Lines to Window"), &CWidgetTrace::cm_tlines_to_win);
    m_actLevelToWindow = plain(tr("Level Lines to Window"), &CWidgetTrace::cm_llines_to_win);
    lines->addAction(m_actTimeToWindow);
    lines->addAction(m_actLevelToWindow);
    lines->addSeparator();
    m_actModDepth = checkable(tr("Measure Mod. Depth"), false, &CWidgetTrace::cm_moddepth);
    m_actModDepth->setEnabled(false);
    lines->addAction(m_actModDepth);

    m_actMarker = plain(tr("Marker..."), &CWidgetTrace::ShowMkrDlg);
    m_menu->addAction(m_actMarker);
    m_menu->addSeparator();
    m_actToRef = plain(tr("Copy To Ref"), &CWidgetTrace::ToRef);
    m_actClearRef = plain(tr("Clear Ref"), &CWidgetTrace::ClearRef);
    m_menu->addAction(m_actToRef);
    m_menu->addAction(m_actClearRef);
}

void CWidgetTrace::addMenuBarEntries(QMenuBar* menuBar)
{
    if (!menuBar)
        return;
    QMenu* scale = menuBar->addMenu(tr("Scale"));
    scale->addAction(m_actLin);
    scale->addAction(m_actLog);
    QMenu* traces = menuBar->addMenu(tr("Traces"));
    for (QAction* a : m_traceActions)
        traces->addAction(a);
    traces->addSeparator();
    traces->addAction(m_actToRef);
    traces->addAction(m_actClearRef);
    QMenu* view = menuBar->addMenu(tr("View"));
    for (QAction* a : m_modeActions)
        view->addAction(a);
    view->addSeparator();
    view->addAction(m_actClearPersistence);
    QMenu* lines = menuBar->addMenu(tr("Lines"));
    lines->addAction(m_actTimeGate);
    lines->addAction(m_actLevel);
    lines->addSeparator();
    lines->addAction(m_actTimeToWindow);
    lines->addAction(m_actLevelToWindow);
    lines->addSeparator();
    lines->addAction(m_actModDepth);
}

// The comparison is with the text as shown now, so a translated menu needs the translated text,
// and a trace action answers to its new name after setTraceNames. With equal texts the first one
// found wins.
QAction* CWidgetTrace::action(const QString& text) const
{
    for (QAction* a : findChildren<QAction*>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// ---------------------------------------------------------------- data input

void CWidgetTrace::addTrace(int count, const double* first, const double* second, const double* third)
{
    m_history.addTrace(CTraceData(count, first, second, third));
    // The envelope bounds are built from the history, so a new trace makes the cached pair stale.
    m_envelopeCacheValid = false;
    // Kept modulo 3 (the dots' offsets repeat every three traces).
    m_dotsPhase = (m_dotsPhase - 1) % 3;
    markChanged();
    // This has to follow the insertion, because measuredTrace reads the newest trace or the
    // averages out of the history.
    computeGateResults();
}

// The reference trace and its enables are left alone; ClearRef deals with those.
void CWidgetTrace::ClearAll()
{
    m_history.clear();
    m_dotsCache.clear();
    m_envelopeCacheValid = false;
    // Without this, getGateResults would go on reporting the averages of the removed traces. The
    // marker results need no such step, since getMarkerResults asks the history first.
    m_gateValid = false;
    markChanged();
    update();
}

void CWidgetTrace::setViewMode(int mode)
{
    if (mode < 0 || mode > 4)
        return;
    // Modes 3 and 4 also change which trace is measured. The held gate and marker results are
    // renewed when computeGateResults next runs, as it does on each added trace.
    m_viewMode = mode;
    markChanged();
}

void CWidgetTrace::setTraceEnables(const bool enables[3])
{
    if (!enables)
        return;
    for (int k = 0; k < 3; ++k)
        m_traceEnables[k] = enables[k];
    markChanged();
}

void CWidgetTrace::setTraceNames(const QString names[3])
{
    if (!names)
        return;
    for (int k = 0; k < 3; ++k) {
        // The constructor passes m_traceNames itself to push the default names into the menu; the
        // address test skips copying a string onto itself.
        if (&names[k] != &m_traceNames[k])
            m_traceNames[k] = names[k];
        if (m_traceActions[k])
            m_traceActions[k]->setText(m_traceNames[k]);
    }
}

void CWidgetTrace::setLevelFloor(double dBm)
{
    // The floor enters the dBm conversion in displayCopy, not the gate and marker calculations,
    // which work on watts.
    if (std::isfinite(dBm))
        m_levelFloor = dBm;
}

void CWidgetTrace::setOffset(double dB)
{
    if (!std::isfinite(dB) || fuzzyEqual(dB, m_offset))
        return;
    // 10 dB gives a factor of 10 and -3 dB about 0.501. 4000 dB would give infinity and -4000 dB
    // zero; both leave the old offset in place.
    const double factor = std::pow(10.0, dB / 10.0);
    // A factor that over- or underflows would make every shown level
    // meaningless.
    if (!std::isfinite(factor) || !(factor > 0))
        return;
    // The dB value and its factor are stored together, only after the checks, so the two always
    // describe the same offset.
    m_offset = dB;
    m_offsetFactor = factor;
    markChanged();
    computeGateResults();
}

void CWidgetTrace::setMessage(const QString& text)
{
    m_message = text;
    update();
}

void CWidgetTrace::setTracePConv(int conversion)
{
    if (conversion == m_pconv)
        return;
    m_pconv = conversion;
    // The conversion number is an input of the log-scale conversion, so bounds made with the old
    // one cannot be reused.
    m_envelopeCacheValid = false;
    markChanged();
}

void CWidgetTrace::ToRef()
{
    // This takes the newest trace even in the averaging modes, where measuredTrace would return an
    // average.
    m_reference = m_history.getTrace(0);
    // The time axis is stored with the copy because the live one may change later. At 1e-4 s per
    // division the span is 10 * 1e-4 = 1e-3 s.
    m_refTimeStart = m_timeStart;
    m_refTimeSpan = 10 * m_timePerDiv;
    for (int k = 0; k < 3; ++k)
        m_refEnables[k] = m_traceEnables[k];
    update();
}

// Only the enables fall; the copied trace stays in m_reference until the next ToRef replaces it.
void CWidgetTrace::ClearRef()
{
    for (bool& e : m_refEnables)
        e = false;
    update();
}

void CWidgetTrace::markChanged() { m_changed = true; }

bool CWidgetTrace::historyHasPoints() const { return m_history.getPointCount() > 0; }

const CTraceData& CWidgetTrace::measuredTrace() const
{
    if (m_viewMode == 3)
        return m_history.getRunningMean();
    if (m_viewMode == 4)
        return m_history.getExpAverage();
    return m_history.getTrace(0);
}

CTraceData CWidgetTrace::displayCopy(const CTraceData& trace) const
{
    // Linear mode shows watts, so the trace goes back unconverted, and the floor and conversion
    // settings have no effect.
    if (bLinearMode)
        return trace;
    return trace.toDbmDisplay(m_levelFloor, m_otaMarkers, m_pconv);
}

// ---------------------------------------------------------------- scale

bool CWidgetTrace::isLinearMode() const { return bLinearMode; }

bool CWidgetTrace::spanUsable(double top, double bottom) const
{
    const double span = top - bottom;
    // The first test refuses empty, inverted and NaN spans. The second refuses a difference that
    // overflows, such as 1e308 - (-1e308).
    return span > 0 && std::isfinite(span);
}

// Copies the live range into the pair of the present mode. It must run after m_top and m_bottom
// change, or the owners would read an outdated pair for that mode.
void CWidgetTrace::storeRange()
{
    if (bLinearMode) {
        m_linTop = m_top;
        m_linBottom = m_bottom;
    } else {
        m_logTop = m_top;
        m_logBottom = m_bottom;
    }
}

void CWidgetTrace::setYMax(double value)
{
    if (!std::isfinite(value) || value == m_top)
        return;
    double bottom = m_bottom;
    // A top at or below the bottom pushes the bottom down instead of being refused: with 20 and
    // -60 in log mode, a top of -70 gives a bottom of -71. The linear gap is 1e-6 W.
    if (value <= bottom)
        bottom = value - (bLinearMode ? 1e-6 : 1.0);
    // The gap can vanish in rounding: at -1e20, subtracting 1 gives the same number, the span is 0
    // and the old range stays.
    if (!spanUsable(value, bottom))
        return;
    markChanged();
    m_top = value;
    m_bottom = bottom;
    storeRange();
    // The signals come after both ends are stored, so a connected slot that reads the range gets
    // the new one.
    emit ymax_changed(m_top);
    emit yrange_changed(m_top - m_bottom);
}

void CWidgetTrace::setYMin(double value)
{
    if (!std::isfinite(value) || value == m_bottom)
        return;
    double top = m_top;
    // The mirror of setYMax: with a top of 20 in log mode, a bottom of 25 raises the top to 26.
    // The flag is kept because ymax_changed is emitted only when the top really moved.
    const bool pushUp = value >= top;
    if (pushUp)
        top = value + (bLinearMode ? 1e-6 : 1.0);
    if (!spanUsable(top, value))
        return;
    markChanged();
    m_bottom = value;
    m_top = top;
    storeRange();
    if (pushUp)
        emit ymax_changed(m_top);
    emit yrange_changed(m_top - m_bottom);
}

void CWidgetTrace::setYDiv(double perDivision)
{
    if (!std::isfinite(perDivision))
        return;
    // The plot is ten divisions high and the top stays put: a top of 20 with 8 per division gives
    // a bottom of -60.
    setYMin(m_top - 10 * perDivision);
    update();
}

void CWidgetTrace::decreaseYDiv()
{
    // The factor 0.9 puts the argument below the present step, so rounding down cannot return that
    // same step. A range of 80 is 8 per division and asks for a step no larger than 7.2.
    const double step = roundDownToStep125((m_top - m_bottom) / 10 * 0.9);
    // Stops at the finest scale: a log step under 0.01 dB, or a linear step of 1e-9 W or less,
    // leaves the range as it is.
    if (bLinearMode ? step <= 1e-9 : step < 0.01)
        return;
    setYMax(m_top);
    setYMin(m_top - 10 * step);
    update();
}

void CWidgetTrace::increaseYDiv()
{
    // Here 1.1 lifts the argument above the present step, so a range of 80 asks for at least 8.8
    // per division. The limits in the next line are 20 dB, a range of 200 dB, and 1e6 W.
    const double step = roundUpToStep125((m_top - m_bottom) / 10 * 1.1);
    if (bLinearMode ? step > 1e6 : step > 20)
        return;
    setYMax(m_top);
    setYMin(m_top - 10 * step);
    update();
}

// Only proposes a level one division higher, 28 for a range of 20 to -60; nothing changes until a
// caller hands the value to a setter.
double CWidgetTrace::refLevelUp() const { return m_top + (m_top - m_bottom) / 10; }

double CWidgetTrace::refLevelDown() const
{
    const double v = m_top - (m_top - m_bottom) / 10;
    // In linear mode the proposal stays at 1e-12 W or more, so stepping down cannot reach zero or
    // a negative power.
    return bLinearMode ? std::max(v, 1e-12) : v;
}

void CWidgetTrace::setRefLevel(double value)
{
    if (!std::isfinite(value))
        return;
    // Both ends move by the same amount, so the span is kept: 20 to -60 with a new top of 0
    // becomes 0 to -80. No range signal is emitted, unlike in setYMax.
    const double bottom = value - (m_top - m_bottom);
    if (!spanUsable(value, bottom))
        return;
    m_top = value;
    m_bottom = bottom;
    storeRange();
    markChanged();
    update();
}

void CWidgetTrace::resetYScale()
{
    // Any drag or zoom in progress refers to the old range, so it is dropped before the range is
    // replaced.
    m_state = 0;
    m_zoomDepth = 0;
    markChanged();
    setCursor(Qt::ArrowCursor);
    if (bLinearMode) {
        m_top = 0.1;
        m_bottom = 0;
    } else {
        // This is 10 dB per division, a wider range than the 20 to -60 set at construction; the
        // linear reset above is 0.01 W per division.
        m_top = 20;
        m_bottom = -80;
    }
    storeRange();
    emit ymax_changed(m_top);
    emit yrange_changed(m_top - m_bottom);
    update();
}

void CWidgetTrace::setLinearMode(bool linear)
{
    if (linear == bLinearMode)
        return;
    markChanged();
    // The zoom steps hold levels in the unit of the mode being left and would be meaningless in
    // the other.
    m_zoomDepth = 0;
    m_state = 0;
    setCursor(Qt::ArrowCursor);
    bLinearMode = linear;
    double* lines[2] = {&m_levelLine1, &m_levelLine2};
    if (linear) {
        // The live range is put away before the other mode's pair overwrites it, so switching back
        // restores what was shown.
        m_logTop = m_top;
        m_logBottom = m_bottom;
        m_top = m_linTop;
        m_bottom = m_linBottom;
        for (double* l : lines) {
            // 20 dBm becomes 0.1 W. A level so high that the power overflows goes to the top of
            // the linear range loaded above.
            const double w = dbmToWatts(*l);
            *l = std::isfinite(w) ? w : m_top;
        }
    } else {
        m_linTop = m_top;
        m_linBottom = m_bottom;
        m_top = m_logTop;
        m_bottom = m_logBottom;
        // 0.1 W becomes 20 dBm. A level of 0 W or below has no dBm value and goes to the bottom of
        // the log range, so that range must be loaded first.
        for (double* l : lines)
            *l = *l > 0 && std::isfinite(*l) ? wattsToDbm(*l) : m_bottom;
    }
    // One signal carries the mode with its top and span, so a listener gets all three together
    // instead of a new range under the old mode.
    emit scaling_mode_changed(linear, m_top, m_top - m_bottom);
    update();
}

// ---------------------------------------------------------------- time base and trigger

void CWidgetTrace::setXRange(double secondsPerDivision)
{
    if (!(secondsPerDivision > 0) || !std::isfinite(secondsPerDivision) || secondsPerDivision == m_timePerDiv)
        return;
    m_timePerDiv = secondsPerDivision;
    markChanged();
    emit xrange_changed(secondsPerDivision);
}

void CWidgetTrace::setTimeStart(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_timeStart = seconds;
    markChanged();
}

void CWidgetTrace::setTriggerTime(double seconds)
{
    if (std::isfinite(seconds))
        m_triggerTime = seconds;
}

void CWidgetTrace::setTriggerOffset(double seconds)
{
    if (std::isfinite(seconds))
        m_triggerOffset = seconds;
}

void CWidgetTrace::setDropoutTime(double seconds)
{
    if (std::isfinite(seconds))
        m_dropoutTime = seconds;
}

void CWidgetTrace::setTriggerLevel(double dBm)
{
    if (std::isfinite(dBm))
        m_triggerLevel = dBm;
}

void CWidgetTrace::setTriggerLevelMin(double dBm)
{
    if (std::isfinite(dBm))
        m_triggerLevelMin = dBm;
}

void CWidgetTrace::setTriggerLevelMax(double dBm)
{
    if (std::isfinite(dBm))
        m_triggerLevelMax = dBm;
}

void CWidgetTrace::setExternalTrigger(bool external) { m_externalTrigger = external; }
void CWidgetTrace::setTriggerMarkerVisible(bool visible) { m_triggerMarkerVisible = visible; }

void CWidgetTrace::setTriggerWait(bool waiting, const QDateTime& since)
{
    m_triggerArmedAt = since;
    m_waitingForTrigger = waiting;
    if (waiting)
        m_triggerWaitTimer.start();
    else
        m_triggerWaitTimer.stop();
}

// An arriving acquisition time also ends the wait for a trigger: the flag falls, the timer stops
// and the waiting time counts from now.
void CWidgetTrace::setAcquisitionTime(int ms, bool show)
{
    m_acquisitionTime = ms;
    m_acquisitionTimeShown = show;
    m_triggerArmedAt = QDateTime::currentDateTime();
    m_waitingForTrigger = false;
    m_triggerWaitTimer.stop();
}

void CWidgetTrace::trigtimeupdate()
{
    // secsTo counts whole seconds, so ticks within the same second find an equal value below and
    // cause no repaint.
    const double seconds = double(m_triggerArmedAt.secsTo(QDateTime::currentDateTime()));
    if (seconds == m_secondsWaiting)
        return;
    m_secondsWaiting = seconds;
    update();
}

// ---------------------------------------------------------------- lines, markers, readings

void CWidgetTrace::setCursorsEnabled(bool levelLines, bool timeLines)
{
    m_levelLinesOn = levelLines;
    m_timeLinesOn = timeLines;
}

void CWidgetTrace::setLevelLines(double line1, double line2)
{
    // Each line is checked by itself, so a NaN leaves one line in place while the other moves.
    // Values are in the unit of the present scale, since setLinearMode converts the stored lines.
    if (std::isfinite(line1))
        m_levelLine1 = line1;
    if (std::isfinite(line2))
        m_levelLine2 = line2;
}

void CWidgetTrace::setTimeLines(double line1, double line2)
{
    // The two lines may come in either order; computeGateResults sorts them.
    if (std::isfinite(line1))
        m_timeLine1 = line1;
    if (std::isfinite(line2))
        m_timeLine2 = line2;
}

void CWidgetTrace::setMarkersEnabled(bool enabled) { m_markersEnabled = enabled; }

void CWidgetTrace::setOtaMarkers(bool ota)
{
    // The marker kind is passed to the dBm conversion in displayCopy, so envelopes made for the
    // other kind are stale.
    if (ota != m_otaMarkers)
        m_envelopeCacheValid = false;
    m_otaMarkers = ota;
    // The two dialogs are made together, so testing one pointer covers both. Before that nothing
    // needs connecting; ensureMarkerDialogs does it later.
    if (m_markerDlg)
        connectMarkerDialog();
}

void CWidgetTrace::ensureMarkerDialogs() const
{
    if (m_markerDlg)
        return;
    // The const getters in the header create the dialogs on first use, which is why the pointers
    // are mutable and the cast supplies a non-const parent.
    auto* self = const_cast<CWidgetTrace*>(this);
    m_markerDlg = new CDlgMarkers(self);
    m_otaMarkerDlg = new CDlgOTAMarkers(self);
    // The dialogs are filled before they are connected, so a signal sent while filling does not
    // come back as an edit.
    self->showMarkersInDialogs();
    self->connectMarkerDialog();
}

// The dialog of the current marker kind reports its edits.
void CWidgetTrace::connectMarkerDialog()
{
    // Both are disconnected first because connect adds a link each time it is called; a second one
    // would run MkrSettingsChanged twice for one edit.
    disconnect(m_markerDlg, &CDlgMarkers::settingsChanged, this, &CWidgetTrace::MkrSettingsChanged);
    disconnect(m_otaMarkerDlg, &CDlgOTAMarkers::settingsChanged, this, &CWidgetTrace::MkrSettingsChanged);
    if (m_otaMarkers)
        connect(m_otaMarkerDlg, &CDlgOTAMarkers::settingsChanged, this, &CWidgetTrace::MkrSettingsChanged);
    else
        connect(m_markerDlg, &CDlgMarkers::settingsChanged, this, &CWidgetTrace::MkrSettingsChanged);
}

// Dialogs not made yet take the markers when they are.
void CWidgetTrace::showMarkersInDialogs()
{
    if (!m_markerDlg)
        return;
    m_markerDlg->showMarkerSettings(&m_markers);
    // Both dialogs get the settings, so switching the marker kind later shows the same markers.
    m_otaMarkerDlg->showMarkerSettings(&m_markers);
}

void CWidgetTrace::ShowMkrDlg()
{
    ensureMarkerDialogs();
    QDialog* dlg = m_otaMarkers ? static_cast<QDialog*>(m_otaMarkerDlg) : static_cast<QDialog*>(m_markerDlg);
    dlg->show();
    dlg->raise();
}

void CWidgetTrace::MkrSettingsChanged(CDlgMarkers::CMarkerSettings settings)
{
    // The whole record is replaced, including its found times and levels, so the markers are
    // searched again at once.
    m_markers = settings;
    computeMarkers();
    update();
}

void CWidgetTrace::setReadingsEnabled(bool enabled) { m_readingsShown = enabled; }
void CWidgetTrace::setContextMenuEnabled(bool enabled) { m_contextMenuAllowed = enabled; }
void CWidgetTrace::setMouseEnabled(bool enabled) { m_mouseEnabled = enabled; }
void CWidgetTrace::setRunning(bool running) { m_running = running; }
void CWidgetTrace::setPulseReadingsShown(bool shown) { m_pulseTableShown = shown; }
void CWidgetTrace::setPulseResults(const CTracePulseData& results) { m_pulse = results; }
void CWidgetTrace::setPulseSettings(const CAutoPulseSettings& settings) { m_pulseSettings = settings; }
void CWidgetTrace::setSqmInfo(const CSqmDisplayInfo& info) { m_sqm = info; }

// ---------------------------------------------------------------- results

bool CWidgetTrace::getGateResults(double* average, double* peak) const
{
    if (!m_gateValid)
        return false;
    if (average)
        *average = m_gateAverage[0];
    if (peak)
        *peak = m_gateMaximum[1];
    return true;
}

bool CWidgetTrace::getGateResults3(double* gate1, double* gate2, double* gate3) const
{
    if (!m_gateValid)
        return false;
    double* out[3] = {gate1, gate2, gate3};
    for (int k = 0; k < 3; ++k) {
        if (out[k])
            *out[k] = m_gateAverage[k];
    }
    return true;
}

bool CWidgetTrace::getMarkerResults(bool* refValid, double* refLevel, bool valid[4], double ratio[4],
                                    double time[4]) const
{
    if (!historyHasPoints())
        return false;
    // The reference level is the divisor of the ratios below, so a level of 0 counts as no
    // reference.
    const bool ref = m_markers.refFound && m_markers.refFoundLevel != 0;
    if (refValid)
        *refValid = ref;
    if (refLevel)
        *refLevel = m_markers.refFoundLevel;
    for (int i = 0; i < 4; ++i) {
        // A delta marker placed relative to another delta still needs the reference here, since
        // its ratio is taken against it.
        const bool ok = m_markers.deltaFound[i] && ref;
        if (valid)
            valid[i] = ok;
        // The time and ratio entries of a marker that is not valid are left untouched, so a caller
        // must look at valid before reading them.
        if (!ok)
            continue;
        if (time)
            time[i] = m_markers.deltaFoundTime[i];
        // A plain power ratio, not dB: 0.5 W against 1 W gives 0.5, about -3 dB.
        if (ratio)
            ratio[i] = m_markers.deltaFoundLevel[i] / m_markers.refFoundLevel;
    }
    return true;
}

// ---------------------------------------------------------------- gate and markers

bool CWidgetTrace::pointIndex(double t, int n, double* x) const
{
    *x = (t - m_timeStart) / (10 * m_timePerDiv) * n;
    // The index is fractional: with a start of -5e-4 s, 1e-4 s per division and 1000 points, time
    // 0 lies at 500. Being inside the trace is not tested here; callers compare in double before
    // casting, because casting an out-of-range double to int is undefined.
    return std::isfinite(*x);
}

bool CWidgetTrace::computeGateResults()
{
    // Cleared first, so that each exit without a gate leaves no old result marked valid.
    m_gateValid = false;
    computeMarkers();
    const CTraceData& trace = measuredTrace();
    const int n = trace.size();
    if (n == 0)
        return false;
    double x1 = 0;
    double x2 = 0;
    if (m_timeLinesOn && pointIndex(m_timeLine1, n, &x1) && pointIndex(m_timeLine2, n, &x2)) {
        // Truncation goes towards zero, so a line less than one point before the start, at -0.4,
        // still counts as point 0.
        double i1 = std::trunc(x1);
        double i2 = std::trunc(x2);
        if (i1 > i2)
            std::swap(i1, i2);
        // The gate must lie wholly inside the trace; it is not clipped. A line exactly at the end
        // of the time axis has index n and gives no gate.
        if (i1 >= 0 && i2 <= n - 1) {
            const int a = int(i1);
            const int b = int(i2);
            for (int k = 0; k < 3; ++k) {
                double sum = 0;
                // Starting from the first gate point instead of 0 keeps the maximum right when the
                // values are negative.
                double maximum = trace.at(a).value(k);
                for (int i = a; i <= b; ++i) {
                    const double v = trace.at(i).value(k);
                    sum += v;
                    if (v > maximum)
                        maximum = v;
                }
                // Both ends belong to the gate: indices 2 to 5 divide by 4. As a is not above b,
                // the divisor is at least 1.
                m_gateAverage[k] = sum / (b - a + 1);
                m_gateMaximum[k] = maximum;
            }
            m_gateValid = true;
        }
    }
    // True only says that there were points; whether a gate was found is in m_gateValid.
    return true;
}

void CWidgetTrace::findAutoPeak(const CTraceData& trace)
{
    const int n = trace.size();
    if (n == 0)
        return;
    double level = 0;
    const int i = trace.indexOfMax(m_markers.refTrace, &level);
    // The reverse of pointIndex: index 250 of 1000 with a start of -5e-4 s and 1e-4 s per division
    // is -2.5e-4 s.
    m_markers.refFoundTime = 10 * m_timePerDiv * i / n + m_timeStart;
    m_markers.refFoundLevel = level;
    m_markers.refFound = true;
}

void CWidgetTrace::computeMarkers()
{
    // An empty history leaves the found flags as they were; getMarkerResults returns false in that
    // case.
    if (!historyHasPoints())
        return;
    const CTraceData& trace = measuredTrace();
    CDlgMarkers::CMarkerSettings& m = m_markers;
    m.refFound = false;
    // The automatic peak sets the reference even when refEnabled is off; that flag counts only for
    // a reference at a fixed time.
    if (m.refAutoPeak) {
        findAutoPeak(trace);
    } else if (m.refTrace >= 0 && m.refTrace <= 2) {
        m.refFoundTime = m.refTime;
        if (m.refEnabled)
            m.refFound = levelAtTime(trace, m.refTrace, m.refFoundTime, &m.refFoundLevel);
    }

    for (bool& f : m.deltaFound)
        f = false;
    // Four passes resolve chains of delta-to-delta references in any order.
    for (int pass = 0; pass < 4; ++pass) {
        for (int d = 0; d < 4; ++d) {
            // The worst chain has marker 0 refer to 1, 1 to 2, 2 to 3 and 3 to the reference: the
            // passes find 3, 2, 1 and 0 in turn. Markers that refer to themselves or in a circle
            // never start and stay not found.
            if (!m.deltaEnabled[d] || m.deltaFound[d])
                continue;
            const int k = m.deltaTrace[d];
            if (k < 0 || k > 2)
                continue;
            const int r = m.deltaRelation[d];
            double tR = 0;
            double levelR = 0;
            if (r == 0) {
                if (!m.refFound)
                    continue;
                tR = m.refFoundTime;
                levelR = m.refFoundLevel;
            } else if (r >= 1 && r <= 4) {
                // Relations 1 to 4 name delta markers counted from 1, hence the index r - 1.
                if (!m.deltaFound[r - 1])
                    continue;
                tR = m.deltaFoundTime[r - 1];
                levelR = m.deltaFoundLevel[r - 1];
            } else {
                continue;
            }
            const int mode = m.deltaMode[d];
            // deltaLevel is in dB relative to the level referred to: -3 gives a factor of about
            // 0.501, so the searches look for about half that power.
            const double factor = std::pow(10.0, m.deltaLevel[d] / 10.0);
            const int direction = (mode == 1 || mode == 3) ? -1 : 1;
            // The excluded time moves the start away from the marker referred to, in the search
            // direction, so the search can skip its immediate surroundings.
            const double start = tR + direction * m.deltaExcludeTime[d];
            bool found = false;
            double t = 0;
            switch (mode) {
            case 0:
                m.deltaFoundTime[d] = tR + m.deltaTime[d];
                found = levelAtTime(trace, k, m.deltaFoundTime[d], &m.deltaFoundLevel[d]);
                break;
            case 1:
            case 2:
                if (searchLevelCrossing(trace, k, factor * levelR, start, direction, &t)) {
                    m.deltaFoundTime[d] = t;
                    // The level is read back from the trace at the found time instead of taking
                    // the wanted level as the result.
                    found = levelAtTime(trace, k, t, &m.deltaFoundLevel[d]);
                }
                break;
            case 3:
            case 4:
                if (searchNextPeak(trace, k, factor * levelR, start, direction, &t)) {
                    m.deltaFoundTime[d] = t;
                    found = levelAtTime(trace, k, t, &m.deltaFoundLevel[d]);
                }
                break;
            default:
                break;
            }
            m.deltaFound[d] = found;
        }
    }
}

bool CWidgetTrace::levelAtTime(const CTraceData& trace, int k, double t, double* level) const
{
    const int n = trace.size();
    double x = 0;
    if (n == 0 || !pointIndex(t, n, &x))
        return false;
    const double whole = std::trunc(x);
    if (whole < 0 || whole >= n)
        return false;
    const int i = int(whole);
    // The share of the next point: at x = 10.25 with values 2 and 4 the level is 0.75 * 2 + 0.25 *
    // 4 = 2.5.
    const double f = x - i;
    const double a = trace.at(i).value(k);
    // The last point has no right neighbour, so its own value is used twice and the level stays
    // flat up to the end.
    const double b = i + 1 < n ? trace.at(i + 1).value(k) : a;
    if (level)
        *level = (1 - f) * a + f * b;
    return true;
}

bool CWidgetTrace::searchLevelCrossing(const CTraceData& trace, int k, double level, double start, int direction,
                                       double* time) const
{
    const int n = trace.size();
    double x = 0;
    if (n == 0 || !pointIndex(start, n, &x))
        return false;
    const double i0 = std::trunc(x);
    // A start outside the trace fails instead of being moved to the nearest end.
    if (i0 < 0 || i0 > n - 1)
        return false;
    double position = 0;
    const int i = direction < 0 ? trace.findCrossingBackward(k, level, int(i0), &position)
                                : trace.findCrossingForward(k, level, int(i0), &position);
    if (i < 0)
        return false;
    // The returned index only tells whether there was a crossing; the time comes from the
    // fractional position, scaled by the span of one point.
    if (time)
        *time = m_timeStart + position * (10 * m_timePerDiv / n);
    return true;
}

bool CWidgetTrace::searchNextPeak(const CTraceData& trace, int k, double minimum, double start, int direction,
                                  double* time) const
{
    const int n = trace.size();
    double x = 0;
    if (n == 0 || !pointIndex(start, n, &x))
        return false;
    const double whole = std::trunc(x);
    if (whole < 0 || whole > n - 1)
        return false;
    const int i0 = int(whole);
    const int step = direction < 0 ? -1 : 1;
    // The lowest value on the way down, later the highest on the way up. For 9, 6, 3, 5, 8, 4 with
    // a minimum of 4.5 it goes 9, 6, skips 3, falls to 5, rises to 8 as the candidate, and the 4
    // ends the search.
    double peak = trace.at(i0).value(k);
    int candidate = -1;
    // Follow the trace down, then take the first rise at or above the
    // minimum and climb with it until the trace falls below the minimum.
    for (int i = i0 + step; i >= 0 && i < n; i += step) {
        const double v = trace.at(i).value(k);
        if (v < minimum) {
            if (candidate >= 0)
                break;
            continue;
        }
        // Only before a candidate exists does a lower value reset the mark. Afterwards a dip that
        // stays at or above the minimum is passed over and a higher point beyond it takes the
        // peak; equal values keep the earlier one.
        if (candidate < 0 && peak > v) {
            peak = v;
        } else if (v > peak) {
            candidate = i;
            peak = v;
        }
    }
    // A trace that only falls or stays level from the start yields no peak.
    if (candidate < 0)
        return false;
    if (time)
        *time = m_timeStart + 10 * m_timePerDiv * candidate / n;
    return true;
}

// ---------------------------------------------------------------- events

void CWidgetTrace::closeEvent(QCloseEvent* event) { event->accept(); }

void CWidgetTrace::hideEvent(QHideEvent* event)
{
    // The dialogs are windows of their own and are hidden along with the plot; both exist once one
    // does.
    if (m_markerDlg) {
        m_markerDlg->hide();
        m_otaMarkerDlg->hide();
    }
    CWidgetBase::hideEvent(event);
}
