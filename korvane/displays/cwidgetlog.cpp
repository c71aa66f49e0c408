/*
 * Logs several traces over time in a fixed number of equal time bins and condenses them to one
 * summary for each pixel column of the view. A value goes through addValue into its trace's open
 * bin; closeBin moves that bin to the arrays, refits the level scale if asked and renews the one
 * column it touches. Changes of view, span or trace selection rebuild the columns from the bins.
 * When the bin arrays cannot be allocated, the widget is marked disabled and its methods do
 * nothing. The coordinate functions convert between time or level and pixels for the panes, one
 * below the other, of the enabled traces.
 */
#include "displays/cwidgetlog.h"

#include "displays/pixelmath.h"
#include "foundation/filedoor.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr int kTraces = CWidgetLog::TraceCount;
constexpr int kBins = CWidgetLog::BinCount;

// Read in the constructor only, so it has to be set before the widget is made.
bool g_failAllocation = false;

// Reading and writing the settings must use the same group, or stored cursor lines are not found
// again.
const char* const kGroup = "LogView";

QFont unkernedFont(int pixels)
{
    QFont font = fontForPixelHeight(pixels);
    font.setKerning(false);
    return font;
}

// 10^((dBm - 30) / 10) through exp, which costs a fraction of pow; column
// summaries convert every bin of a column each time a bin closes.
double powerOfLevel(double dbm)
{
    // The natural logarithm of 10, divided by 10. A level of 30 dBm gives exp(0) = 1 W and 0 dBm
    // gives 0.001 W.
    constexpr double kLn10Over10 = 0.23025850929940456840;
    return std::exp((dbm - 30) * kLn10Over10);
}

} // namespace

void CWidgetLog::setAllocationFailureForTesting(bool fail) { g_failAllocation = fail; }

// Is case-sensitive and decides whether a column averages powers or plain values.
bool CWidgetLog::isLevelUnit(const QString& unit) { return unit.contains(QLatin1String("dB")); }

CWidgetLog::CWidgetLog(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags),
      m_traces(new Trace[kTraces]),
      m_headline(QStringLiteral("---")),
      m_lastSize(-1, -1),
      m_font14(unkernedFont(14)),
      m_font12(unkernedFont(12))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    for (int t = 0; t < kTraces; ++t)
        m_traces[t].name = QStringLiteral("Trace %1").arg(t);
    m_traces[0].enabled = true;

    // The cast comes before the product, so it is computed in size_t and not in int.
    const size_t total = size_t(kTraces) * kBins;
    if (!g_failAllocation) {
        m_binMax.reset(static_cast<double*>(std::calloc(total, sizeof(double))));
        m_binMin.reset(static_cast<double*>(std::calloc(total, sizeof(double))));
        m_binMean.reset(static_cast<double*>(std::calloc(total, sizeof(double))));
        m_binValid.reset(static_cast<quint8*>(std::calloc(total, sizeof(quint8))));
    }
    // All four arrays or none: if one is missing the others are released, and later calls need to
    // test only m_disabled.
    if (!m_binMax || !m_binMin || !m_binMean || !m_binValid) {
        m_disabled = true;
        m_binMax.reset();
        m_binMin.reset();
        m_binMean.reset();
        m_binValid.reset();
        UiPrompter::current().critical(this, tr("V&K Korvane"),
                                       tr("The allocation of memory\nrequired for the data log failed.\n\n"
                                          "Please close other applications to free additional memory."));
        // Leaves before the menus are built, so the action pointers are not set up in a disabled
        // widget. Code that uses them has to test m_disabled first.
        return;
    }
    // Sets the end of the first bin and the automatic levels; without it the traces would not have
    // a consistent starting state.
    Clear(false);
    buildMenus();
}

CWidgetLog::~CWidgetLog() = default;

void CWidgetLog::buildMenus()
{
    m_menu = new QMenu(this);
    m_autoLevelThis = m_menu->addAction(tr("Auto Level This"), this, &CWidgetLog::cm_zoom_tr_lauto);
    m_entireTime = m_menu->addAction(tr("Entire Time"), this, &CWidgetLog::cm_zoom_tall);
    m_autoScaleAll = m_menu->addAction(tr("Auto Scale All"), this, &CWidgetLog::cm_zoom_all_auto);
    m_menu->addSeparator();
    m_showStatistics = m_menu->addAction(tr("Show Statistics"));
    m_showStatistics->setCheckable(true);
    m_showStatistics->setChecked(true);
    connect(m_showStatistics, &QAction::triggered, this, &CWidgetLog::cm_trace);
    m_menu->addSeparator();
    QMenu* lines = m_menu->addMenu(tr("Lines"));
    m_horizontal = lines->addAction(tr("Horizontal"));
    m_horizontal->setCheckable(true);
    // Connected to triggered, which setChecked does not emit. With toggled, setCursorLines would
    // enter cm_lines after its first tick, and the old state of the second would overwrite the new
    // flag.
    connect(m_horizontal, &QAction::triggered, this, &CWidgetLog::cm_lines);
    m_time = lines->addAction(tr("Time"));
    m_time->setCheckable(true);
    connect(m_time, &QAction::triggered, this, &CWidgetLog::cm_lines);
    m_linesToWindow = lines->addAction(tr("Time Lines to Window"), this, &CWidgetLog::cm_tline_to_view);
    m_menu->addSeparator();
    m_clearAll = m_menu->addAction(tr("Clear All Data"), this, &CWidgetLog::ClearAction);
}

void CWidgetLog::addMenuBarEntries(QMenuBar* menuBar)
{
    // The menu bar gets the same action objects as the context menu, so ticks and texts agree in
    // both without extra work.
    if (!menuBar || m_disabled)
        return;
    QMenu* view = menuBar->addMenu(tr("View"));
    view->addAction(m_entireTime);
    view->addAction(m_autoScaleAll);
    view->addSeparator();
    view->addAction(m_clearAll);
    QMenu* lines = menuBar->addMenu(tr("Lines"));
    lines->addAction(m_horizontal);
    lines->addAction(m_time);
    lines->addSeparator();
    lines->addAction(m_linesToWindow);
}

// The traces lie one after another in a single block, kBins entries each. The index is not checked
// here, so callers pass a valid trace number.
double* CWidgetLog::binMax(int trace) const { return m_binMax.get() + size_t(trace) * kBins; }
double* CWidgetLog::binMin(int trace) const { return m_binMin.get() + size_t(trace) * kBins; }
double* CWidgetLog::binMean(int trace) const { return m_binMean.get() + size_t(trace) * kBins; }
quint8* CWidgetLog::binValid(int trace) const { return m_binValid.get() + size_t(trace) * kBins; }

template <typename F>
void CWidgetLog::forTraces(int trace, F f)
{
    // As unsigned, a negative number becomes very large, so -1 and numbers beyond the last trace
    // both mean all traces. The getters further down treat such numbers differently and return 0
    // or false.
    if (unsigned(trace) > unsigned(kTraces - 1)) {
        for (int t = 0; t < kTraces; ++t)
            f(m_traces[t]);
    } else {
        f(m_traces[trace]);
    }
}

// ---------------------------------------------------------------- binning

bool CWidgetLog::addValue(double value, qint64 timeMs, int trace)
{
    // NaN and infinities are refused before they can spoil the extremes and the running mean,
    // which have no way to drop a value again.
    if (m_disabled || !traceIsValid(trace) || !std::isfinite(value))
        return false;
    Trace& tc = m_traces[trace];
    // A trace whose bins are used up takes no more values until Clear.
    if (tc.binIndex >= kBins)
        return false;
    const double s = double(timeMs) / 1000.0;
    m_latestTime = std::max(m_latestTime, s);
    // These extremes cover the whole log, not the view, and feed fitLevelScale.
    if (tc.noValueYet) {
        tc.overallMin = value;
        tc.overallMax = value;
        tc.noValueYet = false;
    } else {
        tc.overallMin = std::min(tc.overallMin, value);
        tc.overallMax = std::max(tc.overallMax, value);
    }
    // Closes the open bin, then skips ahead to the one that holds this time. With bins of 1 s, a
    // value at 0.4 and the next at 3.2, bin 0 is closed, bins 1 and 2 stay marked invalid as a
    // gap, and the value opens bin 3. A time before the open bin is counted in the open bin.
    if (!(s < tc.binEnd)) {
        closeBin(trace);
        while (s >= tc.binEnd) {
            ++tc.binIndex;
            tc.binEnd += m_binWidth;
            if (tc.binIndex >= kBins)
                return false;
        }
    }
    // With a count of 0 the stored extreme belongs to no value, so the first one replaces it
    // whatever its size.
    if (tc.count == 0 || value > tc.maximum)
        tc.maximum = value;
    if (tc.count == 0 || value < tc.minimum)
        tc.minimum = value;
    // Running mean without a stored sum: a mean of 2 over three values and a new 6 give (3 * 2 +
    // 6) / 4 = 3.
    tc.mean = (tc.count * tc.mean + value) / (tc.count + 1);
    ++tc.count;
    return true;
}

// Moves the finished bin to the arrays and opens the next. A bin without values is left open and
// the index unchanged, which is why addValue has its own loop for stepping over gaps.
void CWidgetLog::closeBin(int trace)
{
    Trace& tc = m_traces[trace];
    if (tc.count <= 0)
        return;
    // Kept because the index advances below, while the column update at the end still needs the
    // bin just written.
    const int b = tc.binIndex;
    binMax(trace)[b] = tc.maximum;
    binMin(trace)[b] = tc.minimum;
    binMean(trace)[b] = tc.mean;
    binValid(trace)[b] = 1;
    // Tells Clear that the valid flags need wiping.
    m_everFilled = true;
    ++tc.binIndex;
    tc.binEnd += m_binWidth;
    tc.count = 0;
    tc.maximum = tc.minimum = tc.mean = 0;
    // The owner repaints at its own pace; a bin closes with nearly every value.
    if (tc.autoLevel)
        fitLevelScale(trace);
    // Comes last, since it reads the arrays and the advanced index. The refit above needs no
    // rebuild, as columns hold levels and not pixels.
    updateColumnOfBin(trace, b);
}

// ---------------------------------------------------------------- columns

bool CWidgetLog::columnsUsable() const
{
    // Guards the divisions by column count, bin width and time division in the functions that map
    // bins to columns.
    return m_columnCount > 0 && m_columnCount <= MaxColumns && std::fabs(m_binWidth) >= 1e-12
           && std::fabs(m_timeDiv) >= 1e-12;
}

// Turns a column's left edge into a time, the view being ten divisions wide, and rounds to the
// nearest bin. With 100 columns over 100 s and bins of 0.4 s, column 10 starts at 10 s, which is
// bin 25.
int CWidgetLog::columnFirstBin(int column) const
{
    const double t = double(column) / m_columnCount * 10 * m_timeDiv + m_viewStart;
    const double b = t / m_binWidth + 0.5;
    if (std::isnan(b))
        return 0;
    // Limited before the conversion, because converting a double outside the range of int is
    // undefined. The result may equal kBins, which serves as an exclusive end.
    return int(std::max(0.0, std::min(double(kBins), b)));
}

// Takes the bins from this column's first up to, but not including, the next column's first, so
// neighbouring columns do not count a bin twice. When bins are wider than a column the range can
// be empty and the count stays 0.
CWidgetLog::Column CWidgetLog::columnSummary(int trace, int column) const
{
    const int first = columnFirstBin(column);
    const int end = std::min(columnFirstBin(column + 1), int(kBins));
    const bool levels = isLevelUnit(m_traces[trace].unit);
    const double* maxima = binMax(trace);
    const double* minima = binMin(trace);
    const double* means = binMean(trace);
    const quint8* valid = binValid(trace);
    Column c;
    double sum = 0;
    for (int b = first; b < end; ++b) {
        if (!valid[b])
            continue;
        if (c.count == 0) {
            c.minimum = minima[b];
            c.maximum = maxima[b];
        } else {
            c.minimum = std::min(c.minimum, minima[b]);
            c.maximum = std::max(c.maximum, maxima[b]);
        }
        // Levels are averaged as powers: -10 and -20 dBm are 0.1 and 0.01 mW, whose mean of 0.055
        // mW is about -12.6 dBm and not -15. For a plain dB unit the offset of 30 cancels out when
        // the mean is converted back.
        sum += levels ? powerOfLevel(means[b]) : means[b];
        ++c.count;
    }
    if (c.count > 0) {
        const double average = sum / c.count;
        // The tiny addend keeps the logarithm finite when the mean power is 0; the result is then
        // -290.
        c.mean = levels ? 10 * std::log10(std::fabs(average) + 1e-32) + 30 : average;
    }
    return c;
}

// Leaves the list either empty or with exactly m_columnCount entries. updateColumnOfBin relies on
// this when it compares the size.
void CWidgetLog::buildTraceColumns(int trace)
{
    Trace& tc = m_traces[trace];
    tc.columns.clear();
    if (!columnsUsable() || !tc.enabled || tc.binIndex <= 0)
        return;
    tc.columns.reserve(size_t(m_columnCount));
    for (int c = 0; c < m_columnCount; ++c)
        tc.columns.push_back(columnSummary(trace, c));
}

// Goes through all bins in view for each enabled trace, so it is meant for changes of the mapping
// or the selection and not for single values.
void CWidgetLog::rebuildColumns()
{
    if (m_disabled)
        return;
    for (int t = 0; t < kTraces; ++t)
        buildTraceColumns(t);
}

// A closed bin changes one column only, so binning stays O(1) per value.
void CWidgetLog::updateColumnOfBin(int trace, int bin)
{
    Trace& tc = m_traces[trace];
    if (!columnsUsable() || !tc.enabled)
        return;
    // There is no matching list yet, as after a trace's first closed bin, so one column cannot be
    // replaced. The whole list is built if the newest time lies in the view.
    if (tc.columns.size() != size_t(m_columnCount)) {
        if (m_viewStart <= m_latestTime && m_latestTime <= viewEnd())
            buildTraceColumns(trace);
        return;
    }
    // Inverts the formula of columnFirstBin. Rounding can put the estimate one column off, so the
    // two loops below settle it with columnFirstBin itself: in the example there, bin 25 gives
    // 9.8, hence column 9, and the second loop moves on to 10.
    const double estimate = ((bin - 0.5) * m_binWidth - m_viewStart) * m_columnCount / (10 * m_timeDiv);
    int c = truncToPixel(std::max(0.0, std::min(double(m_columnCount - 1), estimate)));
    while (c > 0 && columnFirstBin(c) > bin)
        --c;
    while (c < m_columnCount - 1 && columnFirstBin(c + 1) <= bin)
        ++c;
    // Fails for a bin outside the view, for which the search stops at an edge column that must not
    // change.
    if (columnFirstBin(c) <= bin && bin < columnFirstBin(c + 1))
        tc.columns[size_t(c)] = columnSummary(trace, c);
}

QVector<CWidgetLog::Column> CWidgetLog::columns(int trace) const
{
    if (!traceIsValid(trace))
        return QVector<Column>();
    const std::vector<Column>& list = m_traces[trace].columns;
    return QVector<Column>(list.begin(), list.end());
}

// ---------------------------------------------------------------- setters

bool CWidgetLog::setTimeSpan(double seconds)
{
    // Written as a negation so that NaN is refused too.
    if (!(seconds >= 1) || !std::isfinite(seconds))
        return false;
    if (m_disabled)
        return true;
    m_timeSpan = seconds;
    // Bins store no times of their own. Once the width changes, a bin filled earlier is read at
    // its index times the new width.
    m_binWidth = seconds / kBins;
    // A trace that holds nothing yet starts at bin 0 of the new width.
    for (int t = 0; t < kTraces; ++t) {
        if (m_traces[t].noValueYet)
            m_traces[t].binEnd = m_binWidth;
    }
    rebuildColumns();
    return true;
}

void CWidgetLog::setTimeDiv(double seconds, bool pullLines)
{
    if (m_disabled || !(seconds > 0))
        return;
    m_timeDiv = seconds;
    // Only the right edge is looked after here; setViewStart does the same for the left edge.
    if (pullLines) {
        const double end = viewEnd();
        m_timeLine1 = std::min(m_timeLine1, end);
        m_timeLine2 = std::min(m_timeLine2, end);
    }
    rebuildColumns();
}

void CWidgetLog::setViewStart(double seconds, bool pullLines)
{
    if (m_disabled || !(seconds >= 0))
        return;
    m_viewStart = seconds;
    if (pullLines) {
        m_timeLine1 = std::max(m_timeLine1, seconds);
        m_timeLine2 = std::max(m_timeLine2, seconds);
    }
    rebuildColumns();
}

void CWidgetLog::setStartTime(const QDateTime& start)
{
    if (!m_disabled)
        m_startTime = start;
}

void CWidgetLog::setHeadline(const QString& headline)
{
    if (!m_disabled)
        m_headline = headline;
}

bool CWidgetLog::setTraceEnabled(bool enabled, int trace)
{
    if (m_disabled)
        return true;
    forTraces(trace, [enabled](Trace& tc) { tc.enabled = enabled; });
    // Disabled traces have no columns, so one that is switched on needs them built from its bins.
    rebuildColumns();
    return true;
}

bool CWidgetLog::setTraceName(const QString& name, int trace)
{
    if (!m_disabled)
        forTraces(trace, [&name](Trace& tc) { tc.name = name; });
    return true;
}

void CWidgetLog::setTraceUnit(const QString& unit, int trace)
{
    if (!m_disabled)
        forTraces(trace, [&unit](Trace& tc) { tc.unit = unit; });
}

void CWidgetLog::setTraceYDiv(double division, int trace)
{
    // Also drops the 0 that divisionForSpan returns for an unusable span; the old division then
    // stays.
    if (m_disabled || !(division > 0))
        return;
    forTraces(trace, [division](Trace& tc) {
        tc.division = division;
        tc.minorDivision = division / 5;
    });
}

namespace {
// How far the other end of a scale moves when it would meet the new one.
double scaleGap(double value) { return value == 0 ? 1.0 : 0.1 * std::fabs(value); }
} // namespace

// Keeps the top above the bottom by moving the bottom when needed, and pulls both level lines down
// to the new top. With a bottom of -50, a new top of -60 moves the bottom to -60 - 6 = -66.
void CWidgetLog::setTraceYMax(double value, int trace)
{
    if (m_disabled)
        return;
    forTraces(trace, [value](Trace& tc) {
        tc.top = value;
        if (!(value > tc.bottom))
            tc.bottom = value - scaleGap(value);
        tc.level1 = std::min(tc.level1, value);
        tc.level2 = std::min(tc.level2, value);
    });
}

// The mirror image of setTraceYMax: the top gives way and the level lines are raised to the new
// bottom.
void CWidgetLog::setTraceYMin(double value, int trace)
{
    if (m_disabled)
        return;
    forTraces(trace, [value](Trace& tc) {
        tc.bottom = value;
        if (!(value < tc.top))
            tc.top = value + scaleGap(value);
        tc.level1 = std::max(tc.level1, value);
        tc.level2 = std::max(tc.level2, value);
    });
}

double CWidgetLog::traceYMax(int trace) const { return traceIsValid(trace) ? m_traces[trace].top : 0; }
double CWidgetLog::traceYMin(int trace) const { return traceIsValid(trace) ? m_traces[trace].bottom : 0; }
double CWidgetLog::traceYDiv(int trace) const { return traceIsValid(trace) ? m_traces[trace].division : 0; }

double CWidgetLog::levelLine(int trace, int index) const
{
    if (!traceIsValid(trace))
        return 0;
    // Any index other than 0 means the second line.
    return index == 0 ? m_traces[trace].level1 : m_traces[trace].level2;
}

bool CWidgetLog::isTraceEnabled(int trace) const { return traceIsValid(trace) && m_traces[trace].enabled; }
bool CWidgetLog::isAutoLevel(int trace) const { return traceIsValid(trace) && m_traces[trace].autoLevel; }
bool CWidgetLog::hasPointMark(int trace) const { return traceIsValid(trace) && m_traces[trace].pointSet; }
int CWidgetLog::levelZoomDepth(int trace) const { return traceIsValid(trace) ? m_traces[trace].zoomDepth : 0; }
int CWidgetLog::binIndex(int trace) const { return traceIsValid(trace) ? m_traces[trace].binIndex : 0; }
double CWidgetLog::overallMinimum(int trace) const { return traceIsValid(trace) ? m_traces[trace].overallMin : 0; }
double CWidgetLog::overallMaximum(int trace) const { return traceIsValid(trace) ? m_traces[trace].overallMax : 0; }

// Picks a division of 1, 2 or 5 times a power of ten from the span plus ten per cent. A span of 20
// has a = 10, and 22 lies below 30, so it gets 5; 50 gets 10; 95 exceeds 100 with its margin and
// gets 20.
double CWidgetLog::divisionForSpan(double span) const
{
    if (!(span > 0) || !std::isfinite(span))
        return 0;
    // Truncation goes towards zero, which for spans below 1 is upwards. The correction makes 0.5
    // start from 0.1 instead of 1.
    int p = int(std::trunc(std::log10(span)));
    if (span < 1)
        --p;
    const double a = std::pow(10.0, p);
    if (1.1 * span >= 10 * a)
        return 2 * a;
    if (3 * a >= 1.1 * span)
        return a / 2;
    return a;
}

// ---------------------------------------------------------------- slots

void CWidgetLog::ClearAction() { Clear(true); }

void CWidgetLog::Clear() { Clear(false); }

// Empties the log but keeps names, units and the choice of enabled traces. A refusal of the
// question leaves everything as it was.
void CWidgetLog::Clear(bool bAsk)
{
    if (m_disabled)
        return;
    if (bAsk
        && !UiPrompter::current().question(this, tr("V&K Korvane"),
                                           tr("Do you want to terminate the data log\nand erase all captured data ?")))
        return;
    for (int t = 0; t < kTraces; ++t) {
        Trace& tc = m_traces[t];
        // Bin k holds the times k * w <= s < (k + 1) * w: the first value of
        // a log goes into bin 0 and the last bin holds the end of the span.
        tc.binEnd = m_binWidth;
        tc.count = 0;
        tc.binIndex = 0;
        tc.maximum = tc.minimum = tc.mean = 0;
        tc.overallMin = tc.overallMax = 0;
        tc.noValueYet = true;
        // Automatic levels come back on, so the scale follows the new data from its first closed
        // bin.
        tc.autoLevel = true;
    }
    // Wiping the flags is enough, because minimum, maximum and mean of a bin are read only where
    // its flag is set.
    if (m_everFilled)
        std::fill_n(m_binValid.get(), size_t(kTraces) * kBins, quint8(0));
    m_zoomStarts.clear();
    m_zoomEnds.clear();
    m_latestTime = 0;
    // The bin indexes are 0 by now, so this empties the column lists.
    rebuildColumns();
    emit cleared();
}

void CWidgetLog::writeSettings(QSettings* settings)
{
    if (m_disabled || !settings)
        return;
    // Only the time lines and the two visibility flags are stored. The keys must match those in
    // readSettings.
    settings->beginGroup(QLatin1String(kGroup));
    settings->setValue(QStringLiteral("logv.val.csrv1"), m_timeLine1);
    settings->setValue(QStringLiteral("logv.val.csrv2"), m_timeLine2);
    settings->setValue(QStringLiteral("logv.val.csrhen"), m_levelLinesShown ? 1 : 0);
    settings->setValue(QStringLiteral("logv.val.csrven"), m_timeLinesShown ? 1 : 0);
    settings->endGroup();
}

void CWidgetLog::readSettings(QSettings* settings)
{
    if (m_disabled || !settings)
        return;
    settings->beginGroup(QLatin1String(kGroup));
    // A stored number that is not finite counts as missing.
    const double t1 = settingsDouble(settings, QStringLiteral("logv.val.csrv1"), 0.0);
    const double t2 = settingsDouble(settings, QStringLiteral("logv.val.csrv2"), 0.0);
    const bool levelLines = settingsInt(settings, QStringLiteral("logv.val.csrhen"), 0) != 0;
    const bool timeLines = settingsInt(settings, QStringLiteral("logv.val.csrven"), 0) != 0;
    settings->endGroup();
    // Goes through the setter so that the menu ticks match the restored flags.
    setCursorLines(t1, t2, levelLines, timeLines);
}

void CWidgetLog::setCursorLines(double timeLine1, double timeLine2, bool levelLines, bool timeLines)
{
    if (m_disabled)
        return;
    m_timeLine1 = timeLine1;
    m_timeLine2 = timeLine2;
    m_levelLinesShown = levelLines;
    m_timeLinesShown = timeLines;
    m_horizontal->setChecked(m_levelLinesShown);
    m_time->setChecked(m_timeLinesShown);
}

void CWidgetLog::cm_trace()
{
    // The flag belongs to the trace the context menu refers to, and without a valid one nothing is
    // changed.
    if (m_disabled || !traceIsValid(m_contextTrace))
        return;
    m_traces[m_contextTrace].envelope = m_showStatistics->isChecked();
    update();
}

void CWidgetLog::cm_lines()
{
    if (m_disabled)
        return;
    m_levelLinesShown = m_horizontal->isChecked();
    m_timeLinesShown = m_time->isChecked();
    update();
}

void CWidgetLog::cm_zoom_all_auto()
{
    if (m_disabled)
        return;
    cm_zoom_tall();
    for (int t = 0; t < kTraces; ++t)
        zoom_autolevel(t);
}

void CWidgetLog::cm_zoom_tall()
{
    if (m_disabled)
        return;
    // The remembered zoom steps are dropped, since the view returns to its full width.
    m_zoomStarts.clear();
    m_zoomEnds.clear();
    m_viewStart = 0;
    m_timeLine1 = std::max(m_timeLine1, 0.0);
    m_timeLine2 = std::max(m_timeLine2, 0.0);
    if (m_timeSpan / 10 > 0) {
        m_timeDiv = m_timeSpan / 10;
        const double end = viewEnd();
        m_timeLine1 = std::min(m_timeLine1, end);
        m_timeLine2 = std::min(m_timeLine2, end);
    }
    rebuildColumns();
    update();
}

void CWidgetLog::zoom_autolevel(int iTrcNo)
{
    if (m_disabled || !traceIsValid(iTrcNo))
        return;
    fitLevelScale(iTrcNo);
    update();
}

// Centres the scale on the extremes of the whole log with a margin of ten per cent. For 2 to 12
// the span is 11, so the scale runs from 1.5 to 12.5 with a division of 5. It does not repaint, so
// closeBin can call it for each closed bin.
void CWidgetLog::fitLevelScale(int iTrcNo)
{
    Trace& tc = m_traces[iTrcNo];
    // From here on every closed bin refits this trace until its automatic level is switched off.
    tc.autoLevel = true;
    const double hi = tc.overallMax;
    const double lo = tc.overallMin;
    double range = 1.1 * std::fabs(hi - lo);
    const double magnitude = std::max(std::fabs(hi), std::fabs(lo));
    // Equal values of magnitude 1 or more get a span of 10: a constant 20 is shown from 15 to 25.
    if (range < 1e-12 && magnitude >= 1)
        range = 10;
    const double centre = lo + (hi - lo) / 2;
    // At least a thousandth of the magnitude, so small noise on a large value does not fill the
    // pane: 1000 to 1000.1 gets a span of 1, not 0.11.
    double span = std::max(0.001 * magnitude, range);
    // All values 0: a scale around 0 rather than 0 .. 0.
    if (span == 0)
        span = 10;
    // The bottom setter may push the old top upwards to keep the order. Setting the top afterwards
    // puts it where it belongs, and as it lies above the new bottom, the bottom stays.
    setTraceYMin(centre - span / 2, iTrcNo);
    setTraceYMax(centre + span / 2, iTrcNo);
    setTraceYDiv(divisionForSpan(span), iTrcNo);
}

void CWidgetLog::cm_zoom_tr_lauto() { zoom_autolevel(m_contextTrace); }

void CWidgetLog::cm_tline_to_view()
{
    if (m_disabled)
        return;
    // Lines already in view keep their place. Others go to the first and ninth division: a view
    // from 100 s with 10 s divisions puts them at 110 and 190.
    const double start = m_viewStart;
    const double end = viewEnd();
    // Written so that a line that is no number is moved as well.
    if (!(m_timeLine1 >= start && m_timeLine1 <= end))
        m_timeLine1 = start + m_timeDiv;
    if (!(m_timeLine2 >= start && m_timeLine2 <= end))
        m_timeLine2 = start + 9 * m_timeDiv;
    update();
}

void CWidgetLog::setAutoLevelAll(bool on)
{
    // Switching on does not fit anything yet; the scale follows when the trace's next bin closes.
    for (int t = 0; t < kTraces; ++t)
        m_traces[t].autoLevel = on;
}

// ---------------------------------------------------------------- export

bool CWidgetLog::saveData(const QString& fileName, const QString& separator)
{
    if (m_disabled)
        return false;
    // The table is built in memory and written in one go. Only closed bins are in it; values still
    // gathering in an open bin are not.
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    QVector<int> traces;
    for (int t = 0; t < kTraces; ++t) {
        if (m_traces[t].enabled)
            traces << t;
    }
    const QString& sep = separator;
    out << "Time" << sep;
    for (int t : traces)
        out << QStringLiteral("Average%1%2Min%3%4Max%5%6").arg(t).arg(sep).arg(t).arg(sep).arg(t).arg(sep);
    out << "\n\n";
    // Three separators stand in for the three numbers, so the columns of later traces stay aligned
    // in rows where this trace has a gap.
    const QString empty = QStringLiteral(" %1 %2 %3").arg(sep, sep, sep);
    for (int b = 0; b < kBins; ++b) {
        bool any = false;
        for (int t : traces)
            any = any || binValid(t)[b];
        if (!any)
            continue;
        // The time written is the start of the bin, in seconds from the start of the log.
        out << b * m_binWidth << sep;
        for (int t : traces) {
            if (binValid(t)[b])
                out << binMean(t)[b] << sep << binMin(t)[b] << sep << binMax(t)[b] << sep;
            else
                out << empty;
        }
        out << "\n";
    }
    // The stream buffers its output, so without the flush the byte array could lack the last rows.
    out.flush();
    // The caller says that it failed; the log names the file and why.
    filedoor::Failure failure;
    if (filedoor::writeFile(fileName, text, &failure))
        return true;
    return Tracer::traceError(failure.message(QCoreApplication::translate("DataExport", "Cannot write the data file")));
}

// ---------------------------------------------------------------- coordinates

int CWidgetLog::xOf(double seconds) const
{
    // The result counts from the left edge of the plot, and timeX adds that edge. With 500 columns
    // over a view from 0 to 100 s, 25 s is at 125. Times outside the view give positions outside
    // the plot.
    if (std::fabs(m_timeDiv) <= 1e-12)
        return 0;
    return roundedPixel((seconds - m_viewStart) * m_columnCount / (10 * m_timeDiv));
}

namespace {
bool degenerate(double top, double bottom)
{
    // True when the ends are equal or so close for their size that hardly any digits of the
    // difference remain. A scale with one end at 0 passes as long as the other is not 0.
    return std::min(std::fabs(top), std::fabs(bottom)) >= 1e12 * std::fabs(top - bottom);
}
} // namespace

// Counts downwards from the top of the pane: with a scale of 0 to 10 and a height of 200, a level
// of 7.5 is at 50. The result is not limited to the pane.
int CWidgetLog::yOf(int trace, double level, int height) const
{
    const Trace& tc = m_traces[trace];
    if (degenerate(tc.top, tc.bottom))
        return 0;
    return roundedPixel((tc.top - level) * height / (tc.top - tc.bottom));
}

// The inverse of timeX, taking a widget coordinate. Without any columns it falls back to the start
// of the view.
double CWidgetLog::timeAtX(int x) const
{
    if (m_columnCount <= 0)
        return m_viewStart;
    return double(x - m_plotLeft) * 10 * m_timeDiv / m_columnCount + m_viewStart;
}

// The inverse of yOf for a widget coordinate; the pane top is what paneAt reports for the same y.
double CWidgetLog::levelAtY(int trace, int y, int paneTop) const
{
    const Trace& tc = m_traces[trace];
    if (degenerate(tc.top, tc.bottom) || m_paneHeight <= 0)
        return 0;
    return tc.top - double(y - paneTop) * (tc.top - tc.bottom) / m_paneHeight;
}

int CWidgetLog::timeX(double seconds) const { return m_plotLeft + xOf(seconds); }

int CWidgetLog::levelY(int trace, double level) const
{
    if (!traceIsValid(trace))
        return 0;
    // Panes are handed out to enabled traces only, so the pane number is the count of enabled
    // traces before this one.
    int k = 0;
    for (int t = 0; t < trace; ++t)
        k += m_traces[t].enabled ? 1 : 0;
    return m_firstPaneTop + k * m_panePitch + yOf(trace, level, m_paneHeight);
}

QRect CWidgetLog::paneRect(int k) const
{
    return QRect(m_plotLeft, m_firstPaneTop + k * m_panePitch, m_plotRight - m_plotLeft, m_paneHeight);
}

int CWidgetLog::enabledCount() const
{
    int n = 0;
    for (int t = 0; t < kTraces; ++t)
        n += m_traces[t].enabled ? 1 : 0;
    return n;
}

int CWidgetLog::enabledTrace(int k) const
{
    for (int t = 0; t < kTraces; ++t) {
        // The order of the two tests matters: k is counted down at enabled traces only. With
        // traces 0, 2 and 5 enabled, k = 1 gives trace 2.
        if (m_traces[t].enabled && k-- == 0)
            return t;
    }
    return -1;
}

bool CWidgetLog::paneAt(int y, int* trace, int* paneTop) const
{
    if (m_paneHeight <= 0 || m_panePitch <= 0)
        return false;
    const int n = enabledCount();
    for (int k = 0; k < n; ++k) {
        const int top = m_firstPaneTop + k * m_panePitch;
        // Both edges belong to the pane. Between panes the search finds nothing, and the output
        // arguments keep their old values.
        if (y >= top && y <= top + m_paneHeight) {
            *trace = enabledTrace(k);
            *paneTop = top;
            return true;
        }
    }
    return false;
}
