#include "displays/cwidgetlog.h"

#include "displays/plotpixels.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "foundation/uiprompter.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kTraces = CWidgetLog::TraceCount;
constexpr int kBins = CWidgetLog::BinCount;
constexpr int kZoomSteps = CWidgetLog::LevelZoomSteps;
// Bounds of the level grid loops: far more lines than a pane has pixels.
constexpr int kMaxGridLines = 1000;
constexpr int kMaxGridTicks = 5 * kMaxGridLines;

bool g_failAllocation = false;

const char* const kGroup = "LogView";

QFont unkernedFont(int pixels)
{
    QFont font = fontForPixelHeight(pixels);
    font.setKerning(false);
    return font;
}

bool isLevelUnit(const QString& unit) { return unit.contains(QLatin1String("dB")); }

// A time in whole hours, minutes and seconds, each kept within int.
struct Hms {
    explicit Hms(double t)
    {
        const double h = std::trunc(t / 3600);
        const double m = std::trunc(t / 60) - 60 * h;
        const double s = std::trunc(t - 3600 * h - 60 * m);
        hh = toInt(h);
        mm = toInt(m);
        ss = toInt(s);
    }
    static int toInt(double v)
    {
        if (std::isnan(v))
            return 0;
        return int(std::max(-2.0e9, std::min(2.0e9, v)));
    }
    int hh;
    int mm;
    int ss;
};

QString threeNumbers(const char* pattern, double t)
{
    const Hms h(t);
    return QString::asprintf(pattern, h.hh, h.mm, h.ss);
}

QString timeLabel(double t)
{
    if (t >= 3600)
        return threeNumbers("%02d:%02d:%02d", t);
    if (t >= 600) {
        const Hms h(t);
        return QString::asprintf("%02d:%02d", h.mm, h.ss);
    }
    if (t > 60)
        return QString::asprintf("%d s", Hms::toInt(std::trunc(t)));
    return formatSeconds(t);
}

// 10^((dBm - 30) / 10) through exp, which costs a fraction of pow; column
// summaries convert every bin of a column each time a bin closes.
double powerOfLevel(double dbm)
{
    constexpr double kLn10Over10 = 0.23025850929940456840;
    return std::exp((dbm - 30) * kLn10Over10);
}

} // namespace

struct CWidgetLog::Trace {
    double top = 20;
    double bottom = -80;
    double division = 10;
    double minorDivision = 2;
    QString unit = QStringLiteral("dBm");
    bool enabled = false;
    bool envelope = true;
    QString name;
    double level1 = 10;
    double level2 = -70;
    bool pointSet = false;
    double pointLevel = 0;
    double pointTime = 0;
    int zoomDepth = 0;
    double zoomTops[kZoomSteps] = {};
    double zoomBottoms[kZoomSteps] = {};
    double binEnd = 0;
    int count = 0;
    double maximum = 0;
    double minimum = 0;
    double mean = 0;
    int binIndex = 0;
    bool noValueYet = true;
    double overallMin = 0;
    double overallMax = 0;
    bool autoLevel = true;
    QVector<Column> columns;
};

void CWidgetLog::setAllocationFailureForTesting(bool fail) { g_failAllocation = fail; }

CWidgetLog::CWidgetLog(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags),
      m_traces(new Trace[kTraces]),
      m_startTime(QDateTime::currentDateTime()),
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

    const size_t total = size_t(kTraces) * kBins;
    if (!g_failAllocation) {
        m_binMax.reset(new (std::nothrow) double[total]());
        m_binMin.reset(new (std::nothrow) double[total]());
        m_binMean.reset(new (std::nothrow) double[total]());
        m_binValid.reset(new (std::nothrow) quint8[total]());
    }
    if (!m_binMax || !m_binMin || !m_binMean || !m_binValid) {
        m_disabled = true;
        m_binMax.reset();
        m_binMin.reset();
        m_binMean.reset();
        m_binValid.reset();
        UiPrompter::current().critical(this, tr("V&K Korvane"),
                                       tr("The allocation of memory\nrequired for the data log failed.\n\n"
                                          "Please close other applications to free additional memory."));
        return;
    }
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

double* CWidgetLog::binMax(int trace) const { return m_binMax.get() + size_t(trace) * kBins; }
double* CWidgetLog::binMin(int trace) const { return m_binMin.get() + size_t(trace) * kBins; }
double* CWidgetLog::binMean(int trace) const { return m_binMean.get() + size_t(trace) * kBins; }
quint8* CWidgetLog::binValid(int trace) const { return m_binValid.get() + size_t(trace) * kBins; }

template <typename F>
void CWidgetLog::forTraces(int trace, F f)
{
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
    if (m_disabled || !traceIsValid(trace) || !std::isfinite(value))
        return false;
    Trace& tc = m_traces[trace];
    if (tc.binIndex >= kBins)
        return false;
    const double s = double(timeMs) / 1000.0;
    m_latestTime = std::max(m_latestTime, s);
    if (tc.noValueYet) {
        tc.overallMin = value;
        tc.overallMax = value;
        tc.noValueYet = false;
    } else {
        tc.overallMin = std::min(tc.overallMin, value);
        tc.overallMax = std::max(tc.overallMax, value);
    }
    if (!(s < tc.binEnd)) {
        closeBin(trace);
        while (s >= tc.binEnd) {
            ++tc.binIndex;
            tc.binEnd += m_binWidth;
            if (tc.binIndex >= kBins)
                return false;
        }
    }
    if (tc.count == 0 || value > tc.maximum)
        tc.maximum = value;
    if (tc.count == 0 || value < tc.minimum)
        tc.minimum = value;
    tc.mean = (tc.count * tc.mean + value) / (tc.count + 1);
    ++tc.count;
    return true;
}

void CWidgetLog::closeBin(int trace)
{
    Trace& tc = m_traces[trace];
    if (tc.count <= 0)
        return;
    const int b = tc.binIndex;
    binMax(trace)[b] = tc.maximum;
    binMin(trace)[b] = tc.minimum;
    binMean(trace)[b] = tc.mean;
    binValid(trace)[b] = 1;
    ++tc.binIndex;
    tc.binEnd += m_binWidth;
    tc.count = 0;
    tc.maximum = tc.minimum = tc.mean = 0;
    if (tc.autoLevel)
        zoom_autolevel(trace);
    updateColumnOfBin(trace, b);
}

// ---------------------------------------------------------------- columns

bool CWidgetLog::columnsUsable() const
{
    return m_columnCount > 0 && m_columnCount <= MaxColumns && std::fabs(m_binWidth) >= 1e-12
           && std::fabs(m_timeDiv) >= 1e-12;
}

int CWidgetLog::columnFirstBin(int column) const
{
    const double t = double(column) / m_columnCount * 10 * m_timeDiv + m_viewStart;
    const double b = t / m_binWidth + 0.5;
    if (std::isnan(b))
        return 0;
    return int(std::max(0.0, std::min(double(kBins), b)));
}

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
        sum += levels ? powerOfLevel(means[b]) : means[b];
        ++c.count;
    }
    if (c.count > 0) {
        const double average = sum / c.count;
        c.mean = levels ? 10 * std::log10(std::fabs(average) + 1e-32) + 30 : average;
    }
    return c;
}

void CWidgetLog::buildTraceColumns(int trace)
{
    Trace& tc = m_traces[trace];
    tc.columns.clear();
    if (!columnsUsable() || !tc.enabled || tc.binIndex <= 0)
        return;
    tc.columns.reserve(m_columnCount);
    for (int c = 0; c < m_columnCount; ++c)
        tc.columns.append(columnSummary(trace, c));
}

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
    if (tc.columns.size() != m_columnCount) {
        if (m_viewStart <= m_latestTime && m_latestTime <= viewEnd())
            buildTraceColumns(trace);
        return;
    }
    const double estimate = ((bin - 0.5) * m_binWidth - m_viewStart) * m_columnCount / (10 * m_timeDiv);
    int c = truncatedPixel(std::max(0.0, std::min(double(m_columnCount - 1), estimate)));
    while (c > 0 && columnFirstBin(c) > bin)
        --c;
    while (c < m_columnCount - 1 && columnFirstBin(c + 1) <= bin)
        ++c;
    if (columnFirstBin(c) <= bin && bin < columnFirstBin(c + 1))
        tc.columns[c] = columnSummary(trace, c);
}

QVector<CWidgetLog::Column> CWidgetLog::columns(int trace) const
{
    return traceIsValid(trace) ? m_traces[trace].columns : QVector<Column>();
}

// ---------------------------------------------------------------- setters

bool CWidgetLog::setTimeSpan(double seconds)
{
    if (!(seconds >= 1) || !std::isfinite(seconds))
        return false;
    if (m_disabled)
        return true;
    m_timeSpan = seconds;
    m_binWidth = seconds / kBins;
    rebuildColumns();
    return true;
}

void CWidgetLog::setTimeDiv(double seconds, bool pullLines)
{
    if (m_disabled || !(seconds > 0))
        return;
    m_timeDiv = seconds;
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
    return index == 0 ? m_traces[trace].level1 : m_traces[trace].level2;
}

bool CWidgetLog::isTraceEnabled(int trace) const { return traceIsValid(trace) && m_traces[trace].enabled; }
bool CWidgetLog::isAutoLevel(int trace) const { return traceIsValid(trace) && m_traces[trace].autoLevel; }
bool CWidgetLog::hasPointMark(int trace) const { return traceIsValid(trace) && m_traces[trace].pointSet; }
int CWidgetLog::levelZoomDepth(int trace) const { return traceIsValid(trace) ? m_traces[trace].zoomDepth : 0; }
int CWidgetLog::binIndex(int trace) const { return traceIsValid(trace) ? m_traces[trace].binIndex : 0; }
double CWidgetLog::overallMinimum(int trace) const { return traceIsValid(trace) ? m_traces[trace].overallMin : 0; }
double CWidgetLog::overallMaximum(int trace) const { return traceIsValid(trace) ? m_traces[trace].overallMax : 0; }

double CWidgetLog::divisionForSpan(double span) const
{
    if (!(span > 0) || !std::isfinite(span))
        return 0;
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
        tc.binEnd = 0;
        tc.count = 0;
        tc.binIndex = 0;
        tc.maximum = tc.minimum = tc.mean = 0;
        tc.overallMin = tc.overallMax = 0;
        tc.noValueYet = true;
        tc.autoLevel = true;
    }
    std::fill_n(m_binValid.get(), size_t(kTraces) * kBins, quint8(0));
    m_zoomStarts.clear();
    m_zoomEnds.clear();
    m_latestTime = 0;
    rebuildColumns();
    emit cleared();
}

void CWidgetLog::writeSettings(QSettings* settings)
{
    if (m_disabled || !settings)
        return;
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
    m_timeLine1 = settings->value(QStringLiteral("logv.val.csrv1"), 0.0).toDouble();
    m_timeLine2 = settings->value(QStringLiteral("logv.val.csrv2"), 0.0).toDouble();
    m_levelLinesShown = settings->value(QStringLiteral("logv.val.csrhen"), 0).toInt() != 0;
    m_timeLinesShown = settings->value(QStringLiteral("logv.val.csrven"), 0).toInt() != 0;
    settings->endGroup();
    m_horizontal->setChecked(m_levelLinesShown);
    m_time->setChecked(m_timeLinesShown);
}

void CWidgetLog::cm_trace()
{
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
    Trace& tc = m_traces[iTrcNo];
    tc.autoLevel = true;
    const double hi = tc.overallMax;
    const double lo = tc.overallMin;
    double range = 1.1 * std::fabs(hi - lo);
    const double magnitude = std::max(std::fabs(hi), std::fabs(lo));
    if (range < 1e-12 && magnitude >= 1)
        range = 10;
    const double centre = lo + (hi - lo) / 2;
    double span = std::max(0.001 * magnitude, range);
    // All values 0: a scale around 0 rather than 0 .. 0.
    if (span == 0)
        span = 10;
    setTraceYMin(centre - span / 2, iTrcNo);
    setTraceYMax(centre + span / 2, iTrcNo);
    setTraceYDiv(divisionForSpan(span), iTrcNo);
    update();
}

void CWidgetLog::cm_zoom_tr_lauto() { zoom_autolevel(m_contextTrace); }

void CWidgetLog::cm_tline_to_view()
{
    if (m_disabled)
        return;
    const double start = m_viewStart;
    const double end = viewEnd();
    if (m_timeLine1 < start || m_timeLine1 > end)
        m_timeLine1 = start + m_timeDiv;
    if (m_timeLine2 < start || m_timeLine2 > end)
        m_timeLine2 = start + 9 * m_timeDiv;
    update();
}

void CWidgetLog::setAutoLevelAll(bool on)
{
    for (int t = 0; t < kTraces; ++t)
        m_traces[t].autoLevel = on;
}

// ---------------------------------------------------------------- export

bool CWidgetLog::saveData(const QString& fileName, const QString& separator)
{
    if (m_disabled)
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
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
    const QString empty = QStringLiteral(" %1 %2 %3").arg(sep, sep, sep);
    for (int b = 0; b < kBins; ++b) {
        bool any = false;
        for (int t : traces)
            any = any || binValid(t)[b];
        if (!any)
            continue;
        out << b * m_binWidth << sep;
        for (int t : traces) {
            if (binValid(t)[b])
                out << binMean(t)[b] << sep << binMin(t)[b] << sep << binMax(t)[b] << sep;
            else
                out << empty;
        }
        out << "\n";
    }
    out.flush();
    if (out.status() != QTextStream::Ok)
        return false;
    return file.commit();
}

// ---------------------------------------------------------------- coordinates

int CWidgetLog::xOf(double seconds) const
{
    if (std::fabs(m_timeDiv) <= 1e-12)
        return 0;
    return roundedPixel((seconds - m_viewStart) * m_columnCount / (10 * m_timeDiv));
}

namespace {
bool degenerate(double top, double bottom)
{
    return std::min(std::fabs(top), std::fabs(bottom)) >= 1e12 * std::fabs(top - bottom);
}
} // namespace

int CWidgetLog::yOf(int trace, double level, int height) const
{
    const Trace& tc = m_traces[trace];
    if (degenerate(tc.top, tc.bottom))
        return 0;
    return roundedPixel((tc.top - level) * height / (tc.top - tc.bottom));
}

double CWidgetLog::timeAtX(int x) const
{
    if (m_columnCount <= 0)
        return m_viewStart;
    return double(x - m_plotLeft) * 10 * m_timeDiv / m_columnCount + m_viewStart;
}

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
        if (y >= top && y <= top + m_paneHeight) {
            *trace = enabledTrace(k);
            *paneTop = top;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- mouse

void CWidgetLog::mousePressEvent(QMouseEvent* event)
{
    if (!m_disabled && event->button() == Qt::LeftButton)
        handleMouse(MouseEvent::Press, event->pos(), 0);
}

void CWidgetLog::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_disabled)
        handleMouse(MouseEvent::Release, event->pos(), 0);
}

void CWidgetLog::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_disabled)
        handleMouse(MouseEvent::Move, event->pos(), 0);
}

void CWidgetLog::wheelEvent(QWheelEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_disabled && handleMouse(MouseEvent::Wheel, pos, event->angleDelta().y()))
        event->accept();
    else
        event->ignore();
}

void CWidgetLog::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void CWidgetLog::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

void CWidgetLog::updateIdleCursor(int x, int y, int trace, int paneTop)
{
    const Trace& tc = m_traces[trace];
    if (m_levelLinesShown) {
        const int y1 = paneTop + yOf(trace, tc.level1, m_paneHeight);
        const int y2 = paneTop + yOf(trace, tc.level2, m_paneHeight);
        if (std::abs(y - y1) <= 4 || std::abs(y - y2) <= 4) {
            setCursor(Qt::SplitVCursor);
            return;
        }
    }
    if (m_timeLinesShown) {
        const int x1 = m_plotLeft + xOf(m_timeLine1);
        const int x2 = m_plotLeft + xOf(m_timeLine2);
        if (std::abs(x - x1) <= 4 || std::abs(x - x2) <= 4) {
            setCursor(Qt::SplitHCursor);
            return;
        }
    }
    setCursor(Qt::ArrowCursor);
}

int CWidgetLog::grabLine(int x, int y, int trace, int paneTop) const
{
    const Trace& tc = m_traces[trace];
    const int d1 = std::abs(y - (paneTop + yOf(trace, tc.level1, m_paneHeight)));
    const int d2 = std::abs(y - (paneTop + yOf(trace, tc.level2, m_paneHeight)));
    const int d3 = std::abs(x - (m_plotLeft + xOf(m_timeLine1)));
    const int d4 = std::abs(x - (m_plotLeft + xOf(m_timeLine2)));
    if (m_levelLinesShown && m_timeLinesShown) {
        const int level = d2 < d1 ? 2 : 1;
        const int dl = std::min(d1, d2);
        const int time = d4 < d3 ? 4 : 3;
        const int dt = std::min(d3, d4);
        if (dl < 5 && dl < dt)
            return level;
        if (dt < 5 && dt < dl)
            return time;
        return 0;
    }
    if (m_levelLinesShown) {
        if (d2 < d1 && d2 < 5)
            return 2;
        return d1 < 5 ? 1 : 0;
    }
    if (m_timeLinesShown) {
        if (d4 < d3 && d4 < 5)
            return 4;
        return d3 < 5 ? 3 : 0;
    }
    return 0;
}

void CWidgetLog::clearPointMarks()
{
    for (int t = 0; t < kTraces; ++t)
        m_traces[t].pointSet = false;
    m_mouseMode = 0;
    setCursor(Qt::ArrowCursor);
    update();
}

bool CWidgetLog::handleMouse(MouseEvent kind, const QPoint& pos, int delta)
{
    int trace = -1;
    int paneTop = 0;
    if (!paneAt(pos.y(), &trace, &paneTop)) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        const int L = m_plotRight - m_plotLeft;
        if (m_mouseMode == 0 && pos.y() >= m_barY && pos.y() <= m_barY + 8 && pos.x() >= m_plotLeft
            && pos.x() <= m_plotRight && m_timeSpan > 0) {
            const int from = m_plotLeft + truncatedPixel(m_viewStart * L / m_timeSpan);
            const int to = m_plotLeft + truncatedPixel(L * viewEnd() / m_timeSpan);
            const bool wholeBar = from <= m_plotLeft && to >= m_plotRight;
            if (!wholeBar && pos.x() >= from && pos.x() <= to)
                shape = Qt::SplitHCursor;
        }
        setCursor(shape);
        return false;
    }
    const int x = std::max(m_plotLeft, std::min(m_plotRight, pos.x()));
    const int y = pos.y();
    Trace& tc = m_traces[trace];
    switch (m_mouseMode) {
    case 0:
        if (kind == MouseEvent::Move) {
            updateIdleCursor(x, y, trace, paneTop);
            return true;
        }
        if (kind == MouseEvent::Press) {
            m_grabbedLine = grabLine(x, y, trace, paneTop);
            if (m_grabbedLine != 0) {
                m_mouseMode = 5;
                setCursor(m_grabbedLine <= 2 ? Qt::SplitVCursor : Qt::SplitHCursor);
            } else {
                m_mouseMode = 1;
            }
            return true;
        }
        if (kind == MouseEvent::Wheel && delta <= 0)
            return timeZoomBack();
        return false;
    case 1:
        if (kind == MouseEvent::Move) {
            m_bandStart = m_bandEnd = timeAtX(x);
            m_mouseMode = 3;
            setCursor(Qt::CrossCursor);
            update();
            return true;
        }
        if (kind == MouseEvent::Release) {
            tc.pointLevel = levelAtY(trace, y, paneTop);
            tc.pointTime = timeAtX(x);
            tc.pointSet = true;
            m_click = QPoint(x, y);
            m_mouseMode = 2;
            update();
            return true;
        }
        return false;
    case 2:
        if (kind == MouseEvent::Press) {
            clearPointMarks();
            return true;
        }
        if (kind == MouseEvent::Move) {
            if (std::abs(x - m_click.x()) + std::abs(y - m_click.y()) > 30)
                clearPointMarks();
            return true;
        }
        if (kind == MouseEvent::Wheel)
            return levelZoom(trace, delta);
        return false;
    case 3:
        if (kind == MouseEvent::Move) {
            m_bandEnd = timeAtX(x);
            update();
            return true;
        }
        if (kind == MouseEvent::Release) {
            m_mouseMode = 4;
            setCursor(Qt::ArrowCursor);
            update();
            return true;
        }
        return false;
    case 4:
        if (kind == MouseEvent::Press) {
            m_mouseMode = 0;
            setCursor(Qt::ArrowCursor);
            update();
            return true;
        }
        if (kind == MouseEvent::Wheel) {
            m_mouseMode = 0;
            if (delta > 0)
                timeZoomIntoBand();
            return true;
        }
        return false;
    case 5:
        if (kind == MouseEvent::Move) {
            switch (m_grabbedLine) {
            case 1: tc.level1 = levelAtY(trace, y, paneTop); break;
            case 2: tc.level2 = levelAtY(trace, y, paneTop); break;
            case 3: m_timeLine1 = timeAtX(x); break;
            case 4: m_timeLine2 = timeAtX(x); break;
            default: break;
            }
            update();
            return true;
        }
        if (kind == MouseEvent::Release) {
            m_mouseMode = 0;
            m_grabbedLine = 0;
            setCursor(Qt::ArrowCursor);
            update();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool CWidgetLog::levelZoom(int trace, int delta)
{
    Trace& tc = m_traces[trace];
    tc.autoLevel = false;
    if (delta > 0) {
        if (tc.zoomDepth >= kZoomSteps)
            return false;
        tc.zoomTops[tc.zoomDepth] = tc.top;
        tc.zoomBottoms[tc.zoomDepth] = tc.bottom;
        ++tc.zoomDepth;
        const double span = (tc.top - tc.bottom) / 2;
        setTraceYMax(tc.pointLevel + span / 2, trace);
        setTraceYMin(tc.pointLevel - span / 2, trace);
        setTraceYDiv(divisionForSpan(span), trace);
    } else {
        if (tc.zoomDepth <= 0)
            return false;
        --tc.zoomDepth;
        const double top = tc.zoomTops[tc.zoomDepth];
        const double bottom = tc.zoomBottoms[tc.zoomDepth];
        setTraceYMax(top, trace);
        setTraceYMin(bottom, trace);
        setTraceYDiv(divisionForSpan(top - bottom), trace);
    }
    update();
    return true;
}

void CWidgetLog::timeZoomIntoBand()
{
    const double lo = std::min(m_bandStart, m_bandEnd);
    const double hi = std::max(m_bandStart, m_bandEnd);
    // A band without width (drawn straight up or down) says nothing.
    if (!(hi - lo >= 1e-12))
        return;
    m_zoomStarts << m_viewStart;
    m_zoomEnds << viewEnd();
    double g = roundUpToStep125(hi - lo);
    const double v = g / 10;
    const double e = std::trunc(lo / v) * v;
    if (hi > e + g)
        g = roundUpToStep125(hi - e);
    if (e >= 0) {
        m_viewStart = e;
        rebuildColumns();
    }
    if (g / 10 > 0) {
        m_timeDiv = g / 10;
        rebuildColumns();
    }
    setAutoLevelAll(false);
    update();
}

bool CWidgetLog::timeZoomBack()
{
    if (m_zoomStarts.isEmpty())
        return false;
    const double s = m_zoomStarts.takeLast();
    const double e = m_zoomEnds.takeLast();
    if (s >= 0)
        m_viewStart = s;
    if ((e - s) / 10 > 0)
        m_timeDiv = (e - s) / 10;
    rebuildColumns();
    setAutoLevelAll(false);
    update();
    return true;
}

void CWidgetLog::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_disabled)
        return;
    int trace = -1;
    int paneTop = 0;
    const int x = event->pos().x();
    if (!paneAt(event->pos().y(), &trace, &paneTop) || x < m_plotLeft || x > m_plotRight)
        return;
    m_contextTrace = trace;
    m_showStatistics->setChecked(m_traces[trace].envelope);
    m_menu->exec(event->globalPos());
}

// ---------------------------------------------------------------- rendering

void CWidgetLog::paintEvent(QPaintEvent* event)
{
    if (m_disabled)
        return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    renderView(painter, rect(), true);
}

void CWidgetLog::paintTo(QPainter* painter, const QRect& rect)
{
    if (m_disabled || !painter)
        return;
    painter->save();
    renderView(*painter, rect, false);
    painter->restore();
}

void CWidgetLog::renderView(QPainter& painter, const QRect& area, bool onView)
{
    const int X0 = area.x();
    const int Y0 = area.y();
    const int W = area.width();
    const int H = area.height();
    iMarginTop = iMarginBottom = iMarginLeft = iMarginRight = 5;
    m_plotLeft = X0 + 65;
    m_plotRight = X0 + W - 5;
    m_columnCount = std::max(0, W - 70);
    m_firstPaneTop = Y0 + 10;
    m_barY = Y0 + H - 88;
    m_boxY = Y0 + H - 70;
    m_panePitch = 0;
    m_paneHeight = 0;

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(area, slotColor(ColorSlot::PanelBackground));
    painter.setFont(m_font14);

    const int n = enabledCount();
    QString refusal;
    if (W <= 100 || H <= 100)
        refusal = tr(" WINDOW IS TOO SMALL ");
    else if (m_timeDiv == 0)
        refusal = tr(" TIME/DIV IS INVALID ");
    else if (n == 0)
        refusal = tr(" NO FEEDS SELECTED ");
    else if ((H - 134) / n - 5 < 20)
        refusal = tr(" INVALID WINDOW HEIGHT ");
    if (!refusal.isEmpty()) {
        drawMessage(&painter, refusal, X0, X0 + W, Y0, Y0 + H, slotColor(ColorSlot::CursorLine));
        return;
    }
    m_panePitch = (H - 134) / n;
    m_paneHeight = m_panePitch - 5;

    if (onView != m_lastOnView || area.size() != m_lastSize) {
        m_lastOnView = onView;
        m_lastSize = area.size();
        rebuildColumns();
    }

    for (int k = 0; k < n; ++k)
        drawPane(painter, enabledTrace(k), m_firstPaneTop + k * m_panePitch);
    drawTimeLabels(painter, Y0 + H - 124);
    drawOverviewBar(painter);
    drawReadingBoxes(painter);
}

void CWidgetLog::drawPane(QPainter& painter, int trace, int P)
{
    const Trace& tc = m_traces[trace];
    const int h = m_paneHeight;
    const int J = P + 2;
    const int C = m_columnCount;
    const int left = m_plotLeft;
    const int right = m_plotRight;
    const double T = tc.top;
    const double B = tc.bottom;
    const QColor colour = slotColor(ColorSlot::AverageTrace + trace);
    const QColor grid = slotColor(ColorSlot::GridLines);
    const QColor text = slotColor(ColorSlot::Text);
    QColor boxFill = slotColor(ColorSlot::PanelBackground);
    boxFill.setAlpha(150);
    auto pen = [](const QColor& c, int width = 1) { return QPen(c, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); };
    auto y = [&](double v) { return P + yOf(trace, v, h); };

    painter.setFont(fontMedium);
    if (m_mouseMode == 3 || m_mouseMode == 4) {
        const QColor marked = slotColor(ColorSlot::MarkedBackground);
        painter.setPen(pen(marked));
        painter.setBrush(marked);
        const int x1 = left + xOf(m_bandStart);
        const int x2 = left + xOf(m_bandEnd);
        const QRect band = QRect(QPoint(x1, P), QPoint(x2, P + h)).normalized();
        painter.drawRect(band);
        if (m_mouseMode == 4)
            drawArrow(&painter, band.left() + band.width() / 2, P + h / 2, 5, grid, true, 10, 10, false);
        painter.setBrush(Qt::NoBrush);
    }

    // The dots mark single values while few bins are in view.
    int validInView = 0;
    if (std::fabs(m_binWidth) >= 1e-12) {
        const double end = viewEnd();
        const quint8* valid = binValid(trace);
        int b = truncatedPixel(std::max(0.0, m_viewStart / m_binWidth));
        for (; b < kBins && b * m_binWidth < end && validInView < 100; ++b)
            validInView += valid[b];
    }

    painter.setPen(pen(text));
    painter.save();
    // Outside painters get the pane clip too, so a printout keeps each
    // trace inside its own pane.
    painter.setClipRect(QRect(left, P, right - left, h), Qt::IntersectClip);
    painter.setPen(pen(colour));
    QPolygon meanLine;
    QPolygon lower;
    QPolygon upper;
    QPolygon dots;
    const int columns = std::min(C, tc.columns.size());
    for (int i = 0; i < columns; ++i) {
        const Column& c = tc.columns[i];
        if (c.count <= 0)
            continue;
        if (tc.envelope) {
            lower << QPoint(left + i, y(c.minimum));
            upper << QPoint(left + i, y(c.maximum));
        }
        meanLine << QPoint(left + i, y(c.mean));
        if (validInView < 100 && B <= c.mean && c.mean <= T)
            dots << QPoint(left + i, y(c.mean));
    }
    if (meanLine.size() > 1)
        painter.drawPolyline(meanLine);
    if (!dots.isEmpty()) {
        painter.setPen(pen(colour, 5));
        painter.drawPoints(dots);
        painter.setPen(pen(colour));
    }
    if (!lower.isEmpty()) {
        QColor fill = colour;
        fill.setAlpha(100);
        painter.setPen(pen(fill));
        painter.setBrush(fill);
        QPolygon band = lower;
        for (int i = upper.size() - 1; i >= 0; --i)
            band << upper[i];
        painter.drawPolygon(band);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen(colour));
    }
    painter.restore();

    // Level grid and its labels.
    painter.setFont(m_font12);
    const double div = tc.division;
    if (div > 0 && std::isfinite(div)) {
        const double first = std::ceil(B / div) * div;
        const double last = std::floor(T / div) * div + div / 10;
        const bool levels = isLevelUnit(tc.unit);
        for (int j = 0; j <= kMaxGridLines; ++j) {
            const double v = first + j * div;
            if (!(v <= last))
                break;
            const int yv = y(v);
            painter.setOpacity(0.3);
            painter.setPen(pen(grid));
            painter.drawLine(left, yv, right, yv);
            painter.setOpacity(1.0);
            painter.setPen(pen(text));
            const QString label = levels ? QString::asprintf("%6.2f", v) : formatSiValue(v, QString(), 3, true);
            const int x0 = m_plotLeft - 65 + iMarginLeft;
            painter.drawText(QRect(x0, yv - 9, left - 5 - x0, 18), Qt::AlignRight, label);
        }
    }

    painter.setFont(m_font14);
    const QFontMetrics fm(m_font14);
    const QString mode = (tc.autoLevel ? tr("Auto Lev., ") : tr("Fixed, ")) + (tc.envelope ? tr("Envel.") : tr("Aver."));
    const int modeW = fm.horizontalAdvance(mode) + 5;
    painter.fillRect(QRect(left + C / 2 - modeW / 2, J, modeW, 18), boxFill);
    painter.setPen(pen(text));
    painter.drawText(QRect(left, J, C, 18), Qt::AlignCenter, mode);

    const bool levels = isLevelUnit(tc.unit);
    const QString maxText = levels ? QString::asprintf("MAX %6.2f", tc.overallMax)
                                   : QStringLiteral("MAX ") + formatSiValue(tc.overallMax, QString(), 3, true);
    const QString minText = levels ? QString::asprintf("MIN %6.2f", tc.overallMin)
                                   : QStringLiteral("MIN ") + formatSiValue(tc.overallMin, QString(), 3, true);
    const int boxW = fm.horizontalAdvance(maxText) + 5;
    painter.fillRect(QRect(left + 5, J, boxW, 18), boxFill);
    painter.drawText(QRect(left + 5, J, boxW, 18), Qt::AlignLeft | Qt::AlignVCenter, maxText);
    painter.fillRect(QRect(left + 5, J + 18, boxW, 18), boxFill);
    painter.drawText(QRect(left + 5, J + 18, boxW, 18), Qt::AlignLeft | Qt::AlignVCenter, minText);

    drawLegend(&painter, {tc.name + QStringLiteral("  /") + tc.unit}, {colour}, J, 18, right - 5);

    painter.setPen(pen(grid));
    painter.drawLine(left, P, right, P);
    painter.drawLine(left, P + h, right, P + h);

    painter.setOpacity(0.3);
    const double minor = tc.minorDivision;
    if (minor > 0 && std::isfinite(minor)) {
        const double first = std::ceil(B / minor) * minor;
        const double last = std::floor(T / minor) * minor + minor / 10;
        for (int j = 0; j <= kMaxGridTicks; ++j) {
            const double v = first + j * minor;
            if (!(v <= last))
                break;
            const int yv = y(v);
            painter.drawLine(left, yv, left + 4, yv);
            painter.drawLine(right - 4, yv, right, yv);
        }
    }
    for (int i = 0; i <= 10; ++i) {
        const int x = left + roundedPixel(double(i) * C / 10);
        painter.drawLine(x, P + h, x, P);
    }
    painter.setOpacity(1.0);

    if (m_viewStart <= m_latestTime && m_latestTime <= viewEnd()) {
        const QColor latest = slotColor(ColorSlot::SecondaryMarker);
        const int x = left + xOf(m_latestTime);
        painter.setPen(pen(latest, 3));
        painter.drawPoint(x, P);
        painter.drawPoint(x, P + h);
        painter.setPen(pen(latest));
        painter.drawLine(x, P, x, P + h);
    }
    const QColor cursor = slotColor(ColorSlot::CursorLine);
    if (m_timeLinesShown)
        drawTimeCursorPair(&painter, left + xOf(m_timeLine1), left + xOf(m_timeLine2), left, right, P, P + h, cursor,
                           false);
    if (m_levelLinesShown)
        drawLevelCursorPair(&painter, y(tc.level1), y(tc.level2), left, right, P, P + h, cursor, false, false,
                            false, QString(), QString());
    if (tc.pointSet)
        drawArrow(&painter, left + xOf(tc.pointTime), y(tc.pointLevel), 4, grid, true, 10, 10, false);
    if (tc.noValueYet) {
        const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRect box(left + (right - left) / 2 - 100, P + h / 2 - 7, 200, 24);
        painter.setPen(pen(cursor, 2));
        painter.setBrush(slotColor(ColorSlot::PanelBackground));
        painter.drawRoundedRect(box, 12, 12);
        painter.setBrush(Qt::NoBrush);
        painter.setFont(m_font14);
        painter.drawText(box, Qt::AlignCenter, tr("Waiting for data..."));
        painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    }
}

void CWidgetLog::drawTimeLabels(QPainter& painter, int y)
{
    painter.setPen(QPen(slotColor(ColorSlot::Text), 1));
    painter.setFont(m_font12);
    const QFontMetrics fm(m_font12);
    for (int i = 0; i <= 10; ++i) {
        const QString text = timeLabel(m_viewStart + i * m_timeDiv);
        const int w = fm.horizontalAdvance(text) + 4;
        const int top = (i % 2 == 0) ? y : y + 14;
        const int x = m_plotLeft + roundedPixel(double(i) * m_columnCount / 10);
        if (i == 0)
            painter.drawText(QRect(x, top, w, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
        else if (i == 10)
            painter.drawText(QRect(x - w, top, w, 18), Qt::AlignRight | Qt::AlignVCenter, text);
        else
            painter.drawText(QRect(x - w / 2, top, w, 18), Qt::AlignCenter, text);
    }
}

void CWidgetLog::drawOverviewBar(QPainter& painter)
{
    painter.setFont(m_font14);
    const int L = m_plotRight - m_plotLeft;
    const int y = m_barY;
    auto at = [this, L](double t) { return m_plotLeft + truncatedPixel(L * t / m_timeSpan); };
    painter.setPen(QPen(slotColor(ColorSlot::GridLines), 1));
    painter.setBrush(slotColor(ColorSlot::PanelBackground));
    painter.drawRect(QRect(m_plotLeft, y, L, 9));
    painter.setBrush(slotColor(ColorSlot::MarkedBackground));
    const int from = m_plotLeft + truncatedPixel(m_viewStart * L / m_timeSpan);
    painter.drawRect(QRect(from, y, at(viewEnd()) - from, 9));
    painter.setBrush(Qt::NoBrush);
    if (0 <= m_latestTime && m_latestTime <= m_timeSpan) {
        painter.setPen(QPen(slotColor(ColorSlot::SecondaryMarker), 1));
        painter.drawLine(at(m_latestTime), y + 1, at(m_latestTime), y + 8);
    }
    painter.setPen(QPen(slotColor(ColorSlot::CursorLine), 1));
    for (double line : {m_timeLine1, m_timeLine2})
        painter.drawLine(at(line), y + 1, at(line), y + 8);
}

void CWidgetLog::drawReadingBoxes(QPainter& painter)
{
    painter.setFont(m_font14);
    const QString dateFormat = QStringLiteral("dd.MM hh:mm:ss");
    const QString delta = QString(QChar(0x0394));
    auto absolute = [&](double t) {
        const double s = std::max(-1e12, std::min(1e12, std::isnan(t) ? 0.0 : std::trunc(t)));
        return QStringLiteral("Abs|  ") + m_startTime.addSecs(qint64(s)).toString(dateFormat);
    };
    const int limit = m_plotRight;
    const int y = m_boxY;
    int x = m_plotLeft;

    const QString total = std::fabs(m_timeSpan) > 600
                              ? threeNumbers("Total|  %02d:%02d:%02d", m_timeSpan)
                              : QString::asprintf("Total|  %d s", Hms::toInt(std::trunc(m_timeSpan)));
    x = drawInfoBox2Rows(&painter, y, x, m_headline, QStringLiteral("Start|") + m_startTime.toString(dateFormat),
                         total, QStringLiteral("Res|") + formatSeconds(m_binWidth), limit);

    if (m_timeLinesShown) {
        const QString rel1 = m_timeLine1 > 600 ? threeNumbers("Rel|  %02d:%02d:%02d", m_timeLine1)
                                               : QStringLiteral("Rel|  ") + formatSeconds(m_timeLine1);
        x = drawInfoBox2Rows(&painter, y, x, tr("Time Line|1"), absolute(m_timeLine1), rel1, QString(), limit);
        const QString rel2 = std::fabs(m_timeLine2) > 600 ? threeNumbers("Rel|  %02d:%02d:%02d", m_timeLine2)
                                                          : QStringLiteral("Rel|  ") + formatSeconds(m_timeLine2);
        const double difference = m_timeLine2 - m_timeLine1;
        const QString span = std::fabs(difference) > 600
                                 ? QStringLiteral("  ") + delta + QLatin1Char('|')
                                       + threeNumbers("  %2d:%2d:%02d", std::fabs(difference))
                                 : QStringLiteral("  ") + delta + QLatin1Char('|') + formatSeconds(difference);
        x = drawInfoBox2Rows(&painter, y, x, tr("Time Line|2"), absolute(m_timeLine2), rel2, span, limit);
    }

    if (m_levelLinesShown) {
        for (int t = 0; t < kTraces; ++t) {
            const Trace& tc = m_traces[t];
            if (!tc.enabled)
                continue;
            QString l1;
            QString l2;
            QString d;
            if (tc.unit.toUpper().contains(QLatin1String("DB"))) {
                l1 = formatLevel(tc.level1, false, 3, true);
                l2 = formatLevel(tc.level2, false, 3, true);
                d = formatLevel(std::fabs(tc.level1 - tc.level2), true, 3, true);
            } else {
                const QString unit = tc.unit == QLatin1String("1") ? QString() : tc.unit;
                l1 = formatSiValue(tc.level1, unit, 3, true);
                l2 = formatSiValue(tc.level2, unit, 3, true);
                d = formatSiValue(std::fabs(tc.level1 - tc.level2), unit, 3, true);
            }
            x = drawInfoBox2Rows(&painter, y, x, tr("Hor Lines|") + tc.name, QStringLiteral("  1|  ") + l1,
                                 QStringLiteral("  2|  ") + l2, QStringLiteral("  ") + delta + QStringLiteral("|  ") + d,
                                 limit);
        }
    }
}
