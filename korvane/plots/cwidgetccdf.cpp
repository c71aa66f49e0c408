/*
 * Holds a power statistics curve (CCDF, CDF or density over level) and draws it with grid,
 * cursors, stored references and numeric readouts. setData() checks and clamps a curve, then by
 * mode derives readings, peak and running averages, or averages a history of densities; clear()
 * drops all of that, and a change of mode goes through it. Screen and off-screen drawing share
 * renderPlot(), which first sets the margins that the coordinate mapping and the mouse code read
 * afterwards. Cursor positions and view flags go to and from the settings store through
 * CcdfViewSettings.
 */
#include "plots/cwidgetccdf.h"

#include "displays/numbertext.h"
#include "foundation/colorslots.h"
#include "foundation/filedoor.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "plots/plotsupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QSettings>
#include <QTextStream>

#include <algorithm>
#include <cmath>

using plotsupport::nearlyEqual;

namespace {

constexpr int kAwgnPoints = 500;
// A press or hover this close to a cursor line (in pixels) catches it.
constexpr int kGrabDistance = 5;

// 30 dBm is 1 W and 0 dBm is 0.001 W. Powers are averaged and interpolated in watts, as a mean of
// dBm values would come out too low.
double dbmToWatt(double dbm) { return std::pow(10.0, (dbm - 30) / 10); }

// An empty list passes, so setData() tests for emptiness on its own.
bool allFinite(const QList<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

const QString kNoValue = QStringLiteral("---");

} // namespace

// Target and plot rectangle of one drawing.
struct CWidgetCcdf::Frame {
    // The origin stays 0, 0 for the widget itself and becomes the corner of the target rectangle
    // in paintTo().
    int X0 = 0;
    int Y0 = 0;
    int W = 0;
    int H = 0;
    int plotLeft = 0;
    int plotRight = 0;
    int plotTop = 0;
    int plotBottom = 0;
    int plotWidth = 0;
    int plotHeight = 0;

    // The mapping functions know nothing of the target's origin, so it is added here. W is passed
    // because an off-screen target may differ in width from the widget.
    int x(const CWidgetCcdf* w, double level) const { return w->levelToPixel(level, W, w->iMarginLeft) + X0; }
    int y(const CWidgetCcdf* w, double p) const { return w->probabilityToPixel(p, H, w->iMarginTop) + Y0; }
};

CWidgetCcdf::CWidgetCcdf(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags)
{
    // The level cursors start one division inside the two ends of the axis.
    m_levelCursor1 = m_xMin + m_xDivision;
    m_levelCursor2 = m_xMax - m_xDivision;
    // One step inside the ends of a logarithmic axis, where a step is a factor: a top of 100 and a
    // step of 10 give 10.
    m_probabilityCursor1 = m_yMax / m_yStep;
    m_probabilityCursor2 = m_yStep * m_yMin;
    // Slot numbers count from 1 and the list from 0. The drawing code indexes up to ReferenceCount
    // without a check, so the list has to keep its full length.
    for (int slot = 1; slot <= ReferenceCount; ++slot) {
        CRefCurve r;
        r.name = QStringLiteral("REF %1").arg(slot);
        m_references.append(r);
    }
    // Runs after the slots are filled in, since it also marks them invalid.
    clear();

    // As a child of the widget the menu is deleted with it, and so are its submenu and actions.
    m_contextMenu = new QMenu(this);
    QMenu* lines = m_contextMenu->addMenu(tr("Lines"));
    m_actProbabilityLines = lines->addAction(tr("Probability"));
    m_actProbabilityLines->setCheckable(true);
    m_actLevelLines = lines->addAction(tr("Level"));
    m_actLevelLines->setCheckable(true);
    // triggered() comes from the user and not from setChecked(), so showViewSettings() can set the
    // check marks without running these slots.
    connect(m_actProbabilityLines, &QAction::triggered, this, &CWidgetCcdf::cm_lines);
    connect(m_actLevelLines, &QAction::triggered, this, &CWidgetCcdf::cm_lines);
    m_contextMenu->addSeparator();
    m_actTableView = m_contextMenu->addAction(tr("Table View"));
    m_actTableView->setCheckable(true);
    connect(m_actTableView, &QAction::triggered, this, &CWidgetCcdf::cm_tableview);
    m_contextMenu->addSeparator();
    // This also drops the reference curves, not just the current result.
    connect(m_contextMenu->addAction(tr("Clear")), &QAction::triggered, this, &CWidgetCcdf::clear);
}

CWidgetCcdf::~CWidgetCcdf() = default;

// popup() returns at once, without waiting for a choice; the actions report it later through their
// slots.
void CWidgetCcdf::contextMenuEvent(QContextMenuEvent* event) { m_contextMenu->popup(event->globalPos()); }

// The menu bar gets the same QAction objects as the context menu, so a check mark changed in one
// shows in the other.
void CWidgetCcdf::addMenuBarEntries(QMenuBar* bar)
{
    if (!bar)
        return;
    QMenu* view = bar->addMenu(QStringLiteral("View"));
    view->addAction(m_actTableView);
    QMenu* lines = bar->addMenu(QStringLiteral("Lines"));
    lines->addAction(m_actProbabilityLines);
    lines->addAction(m_actLevelLines);
}

// Serves both line actions: it reads the two check marks afresh, so it need not know which one was
// triggered.
void CWidgetCcdf::cm_lines()
{
    m_probabilityLines = m_actProbabilityLines->isChecked();
    m_levelLines = m_actLevelLines->isChecked();
    update();
}

void CWidgetCcdf::cm_tableview(bool on)
{
    m_tableView = on;
    update();
}

// ---- data ----

void CWidgetCcdf::clear()
{
    // Axes, mode, cursors and the message stay as they are; what goes is the data and everything
    // accumulated from it.
    m_probabilities.clear();
    m_levels.clear();
    m_pdfHistory.clear();
    m_averageHistory.clear();
    m_averageHistoryValid.clear();
    for (int k = 0; k < ReadingCount; ++k) {
        m_readings[k] = 0;
        m_readingValid[k] = false;
    }
    // With this false the next peak replaces the held one instead of being compared with it.
    m_accumulated = false;
    m_peakHold = 0;
    m_averageOfAverages = 0;
    m_resultCount = 0;
    // At 0 the next reported average is taken over as it is, so the value of m_averageOfAverages
    // has no weight in it.
    m_averagedResults = 0;
    // The flag alone decides whether a slot is drawn; its old curve stays in memory until the next
    // capture.
    for (CRefCurve& r : m_references)
        r.valid = false;
    update();
}

// Takes over one result. Both tests come before the first assignment, so a false return leaves the
// previous result whole. A CDF is just clamped and stored; the other two modes go on to their own
// branches. No repaint is requested here.
bool CWidgetCcdf::setData(const QList<double>& probabilities, const QList<double>& levels, double averagePowerW)
{
    const int n = probabilities.size();
    if (n != levels.size() || n == 0 || n > MaxPoints)
        return false;
    if (!std::isfinite(averagePowerW) || !allFinite(probabilities) || !allFinite(levels))
        return false;
    // Exactly 0 W stands for "no average reported".
    m_averageValid = averagePowerW != 0;
    // The small addend keeps the logarithm finite: 0 W gives -320 + 30 = -290 dBm, while 1 W gives
    // 30 dBm unchanged. m_averageValid tells the -290 apart from a measured level.
    m_averagePower = 10 * std::log10(std::fabs(averagePowerW) + 1e-32) + 30;
    m_levels = levels;
    m_probabilities = probabilities;
    // A density has no upper end: its axis follows it.
    const bool density = m_mode == Pdf;
    // Clamping to the axis works on the copy; the caller's list stays as passed and is still
    // needed for the peak search below.
    for (double& p : m_probabilities) {
        if (p > m_yMax && !density)
            p = m_yMax;
        if (p < m_yMin)
            p = m_yMin;
    }
    // Readings belong to one curve, so those of the previous result go before it is known whether
    // this one gives new ones.
    for (int k = 0; k < ReadingCount; ++k) {
        m_readings[k] = 0;
        m_readingValid[k] = false;
    }

    if (m_mode == Ccdf) {
        // Readings are relative to the average power and mean nothing without it.
        if (m_averageValid)
            computeReadings();
        // The peak is the last point before the curve settles at its end
        // value, found on the probabilities as passed.
        int peak = 0;
        // Searches back from the end. For 100, 10, 1, 0, 0 the last value is 0, index 2 is the
        // first that differs, and the peak is index 3. The clamped copy would not do: its tail is
        // raised to m_yMin, which could hide small probabilities. A flat curve or a single point
        // leaves index 0.
        const double last = probabilities.at(n - 1);
        for (int j = n - 2; j >= 0; --j) {
            const double q = probabilities.at(j);
            if (q >= 1e-12 && !nearlyEqual(q, last)) {
                peak = j + 1;
                break;
            }
        }
        const double levelPeak = levels.at(peak);
        m_peakToAverage = levelPeak - m_averagePower;
        // After clear() the first peak is taken as it is; later ones can only raise the held
        // value.
        m_peakHold = m_accumulated ? std::max(m_peakHold, levelPeak) : levelPeak;
        if (m_averageValid) {
            if (m_averagedResults == 0) {
                m_averageOfAverages = m_averagePower;
            } else {
                // Running mean in watts, where the old mean counts for its c results. After 0 dBm,
                // a second result of 10 dBm gives (0.001 + 0.01) / 2 = 0.0055 W, which is 7.4 dBm
                // and not 5.
                const double c = m_averagedResults;
                m_averageOfAverages =
                    10 * std::log10((c * dbmToWatt(m_averageOfAverages) + dbmToWatt(m_averagePower)) / (c + 1)) + 30;
            }
            // Counts just the results that came with an average, whereas m_resultCount counts all
            // of them; the mean above has to use this one as its weight.
            ++m_averagedResults;
        }
        ++m_resultCount;
        m_accumulated = true;
    } else if (m_mode == Pdf) {
        // Curves are averaged point by point, so a new length cannot join the history and starts
        // it again.
        if (!m_pdfHistory.isEmpty() && m_pdfHistory.first().size() != n) {
            m_pdfHistory.clear();
            m_averageHistory.clear();
            m_averageHistoryValid.clear();
        }
        // The three lists drop their oldest entry together, so that one index stands for the same
        // result in all of them.
        if (m_pdfHistory.size() > PdfHistoryLimit) {
            m_pdfHistory.removeFirst();
            m_averageHistory.removeFirst();
            m_averageHistoryValid.removeFirst();
        }
        // The curve goes into the history before the loop below replaces m_probabilities with the
        // mean; the other way round, means would be averaged again.
        m_pdfHistory.append(m_probabilities);
        m_averageHistory.append(m_averagePower);
        m_averageHistoryValid.append(m_averageValid);
        // At least 1, since a curve has just been appended.
        const double count = m_pdfHistory.size();
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (const QList<double>& curve : m_pdfHistory)
                sum += curve.at(i);
            m_probabilities[i] = sum / count;
        }
        // The mean of the averages that were reported.
        double sum = 0;
        int reported = 0;
        for (int i = 0; i < m_averageHistory.size(); ++i) {
            if (m_averageHistoryValid.at(i)) {
                sum += m_averageHistory.at(i);
                ++reported;
            }
        }
        // From here on the flag speaks for the whole history: one reported average in it is
        // enough.
        m_averageValid = reported > 0;
        if (reported > 0)
            m_averagePower = sum / reported;
        // Comes last because the axis follows the averaged curve, not the single result.
        fitDensityAxis();
    }
    return true;
}

// Rounds the highest density up to 1, 2, 5 or 10 times a power of ten. For 0.034 the decade is
// 0.01; 0.01 and 0.02 are too low, so the top is 0.05 and the step 0.005. For 0.07 none of the
// three fits and the top is 0.1.
void CWidgetCcdf::fitDensityAxis()
{
    double highest = 0;
    for (double p : qAsConst(m_probabilities))
        highest = std::max(highest, p);
    // A curve of zeros has no logarithm to work with; the previous axis stays.
    if (!(highest > 0) || !std::isfinite(highest))
        return;
    const double decade = std::pow(10.0, std::floor(std::log10(highest)));
    double top = 10 * decade;
    for (double step : {1.0, 2.0, 5.0}) {
        // The slack lets a value that should equal a step pass in spite of rounding, instead of
        // jumping to the next one.
        if (highest <= step * decade * (1 + 1e-9)) {
            top = step * decade;
            break;
        }
    }
    // A bottom of 0 can be drawn on a linear axis only; probabilityAxisUsable() refuses it on a
    // logarithmic one.
    m_yMin = 0;
    m_yMax = top;
    m_yStep = top / 10;
}

void CWidgetCcdf::setSampleCount(qint64 samples)
{
    // Negative counts become 0, and 0 turns off the sample test in computeReadings().
    m_sampleCount = std::max<qint64>(0, samples);
}

// Reading k: where the clamped curve first reaches 10 * 10^-k %, linear in
// watts between the two bracketing points.
void CWidgetCcdf::computeReadings()
{
    const QList<double>& p = m_probabilities;
    const QList<double>& L = m_levels;
    const int n = p.size();
    double t = 10;
    // The product in the test below is the number of samples expected above the level: 10000
    // samples at 0.1 % leave 10. Skipped readings stay invalid, and t still moves on to the next
    // decade.
    for (int k = 0; k < ReadingCount; ++k, t /= 10) {
        // Below a few samples the curve only steps down to the next level
        // after the largest sample: no reading there.
        if (m_sampleCount > 0 && double(m_sampleCount) * t / 100 < kSamplesBehindReading)
            continue;
        // i becomes the first point at or below t. It stays at the last index when none is found
        // before that.
        int i = n - 1;
        for (int j = 0; j <= n - 2; ++j) {
            if (t >= p.at(j)) {
                i = j;
                break;
            }
        }
        // At 0 the curve starts at or below t and has no left neighbour to interpolate from; at
        // the last index no earlier point reached t.
        if (i == 0 || i == n - 1)
            continue;
        const double wa = std::pow(10.0, L.at(i - 1) / 10) / 1000;
        const double wb = std::pow(10.0, L.at(i) / 10) / 1000;
        double power = wa;
        // Equal neighbours would make the divisor 0; the left point's power is used then.
        if (!nearlyEqual(p.at(i), p.at(i - 1))) {
            // Share of the way from the left to the right point. With 20 % at 0 dBm and 5 % at 3
            // dBm, t = 10 gives f = 10 / 15; the power is about 1.66 mW, which is 2.21 dBm.
            const double f = (p.at(i - 1) - t) / (p.at(i - 1) - p.at(i));
            power = wa + f * (wb - wa);
        }
        // Stored as dB above the average; drawReadouts() adds the average back where it needs an
        // absolute level.
        const double reading = 10 * std::log10(power) + 30 - m_averagePower;
        // Levels beyond the range of a double give no reading.
        if (std::isfinite(reading)) {
            m_readings[k] = reading;
            m_readingValid[k] = true;
        }
    }
}

// Divides step by step like the loops in computeReadings() and drawReadouts(), so all three arrive
// at the same doubles. Index 0 gives 10 and index 3 gives 0.01.
double CWidgetCcdf::readingPercent(unsigned int index)
{
    double t = 10;
    for (unsigned int k = 0; k < index; ++k)
        t /= 10;
    return t;
}

// A true return says that the index exists, not that there is a reading: that is in *valid, and
// *level is 0 without one. Levels are dB above the average. On false the outputs are not written.
bool CWidgetCcdf::getReading(unsigned int index, bool* valid, double* percent, double* level) const
{
    if (index >= ReadingCount || !valid || !percent || !level)
        return false;
    *percent = readingPercent(index);
    *level = m_readings[index];
    *valid = m_readingValid[index];
    return true;
}

// An empty text takes the message away, since renderPlot() draws it just when it is not empty.
void CWidgetCcdf::setMessage(const QString& text, bool flag)
{
    Q_UNUSED(flag);
    m_message = text;
    update();
}

// Copies the curve as shown, which in density mode is the averaged one. Without a curve, or for a
// slot out of range, the slot keeps what it had.
void CWidgetCcdf::captureReference(int slot)
{
    if (m_probabilities.isEmpty() || slot < 1 || slot > ReferenceCount)
        return;
    CRefCurve& r = m_references[slot - 1];
    r.curve = m_probabilities;
    r.averagePower = m_averagePower;
    // The level list is not stored. drawReferences() spreads the points evenly between these two
    // ends, so they must be the axis ends that belong to the curve.
    r.xMin = m_xMin;
    r.xMax = m_xMax;
    r.count = m_probabilities.size();
    r.valid = true;
}

void CWidgetCcdf::removeReference(int slot)
{
    // A negative slot means all of them, 0 and numbers beyond the last slot mean none.
    if (slot < 0) {
        for (CRefCurve& r : m_references)
            r.valid = false;
        return;
    }
    if (slot == 0 || slot > ReferenceCount)
        return;
    m_references[slot - 1].valid = false;
}

const CWidgetCcdf::CRefCurve& CWidgetCcdf::reference(int slot) const
{
    // A slot out of range is moved to the nearest one, so the returned reference refers to an
    // existing element; slot 0 gives the first. Callers have to look at valid.
    return m_references.at(qBound(1, slot, int(ReferenceCount)) - 1);
}

// ---- axes ----

void CWidgetCcdf::setMode(int mode)
{
    // Held peaks, averages and histories of one mode mean nothing in another, so they go, even
    // when the same mode is set again.
    m_mode = mode;
    clear();
    update();
}

void CWidgetCcdf::setXMin(double v)
{
    // A higher lower end pushes the cursors up with it; setXMax() does the same from the other
    // side.
    m_xMin = v;
    m_levelCursor1 = std::max(m_levelCursor1, v);
    m_levelCursor2 = std::max(m_levelCursor2, v);
}

void CWidgetCcdf::setXMax(double v)
{
    m_xMax = v;
    m_levelCursor1 = std::min(m_levelCursor1, v);
    m_levelCursor2 = std::min(m_levelCursor2, v);
}

void CWidgetCcdf::setXDivision(double v) { m_xDivision = v; }

void CWidgetCcdf::setRelative(bool on)
{
    // Cursor values change meaning with the view: dBm in the absolute one, dB above the average in
    // the relative one. The test keeps a repeated call from shifting them twice.
    if (on != m_relative) {
        if (on) {
            // With an average of -10 dBm a cursor at -4 dBm becomes 6 dB and returns to -4. One
            // below the average is held at 0 and so returns at the average itself.
            m_levelCursor1 = std::max(0.0, m_levelCursor1 - m_averagePower);
            m_levelCursor2 = std::max(0.0, m_levelCursor2 - m_averagePower);
        } else {
            m_levelCursor1 += m_averagePower;
            m_levelCursor2 += m_averagePower;
        }
    }
    m_relative = on;
}

void CWidgetCcdf::setRelativeSpan(double v) { m_relativeSpan = v; }

void CWidgetCcdf::setYMax(double v)
{
    m_yMax = v;
    m_probabilityCursor1 = std::max(m_probabilityCursor1, m_yMin);
    m_probabilityCursor2 = std::max(m_probabilityCursor2, m_yMin);
}

void CWidgetCcdf::setYMin(double v)
{
    m_yMin = v;
    m_probabilityCursor1 = std::max(m_probabilityCursor1, v);
    m_probabilityCursor2 = std::max(m_probabilityCursor2, v);
}

void CWidgetCcdf::setYStep(double v) { m_yStep = v; }

void CWidgetCcdf::setLinearYAxis(bool on)
{
    // A real change of scale drops the curve, histories and references; setting the present value
    // again keeps them.
    if (on != m_linearYAxis)
        clear();
    m_linearYAxis = on;
}

void CWidgetCcdf::setYUnit(const QString& unit) { m_yUnit = unit; }

void CWidgetCcdf::setPeakToAverageVisible(bool on) { m_showPeakToAverage = on; }

void CWidgetCcdf::setAwgnReferenceVisible(bool on) { m_showAwgn = on; }

// ---- settings and export ----

namespace {

// The group's rows, with the plots' reading rules: a number that is no
// finite number gives the default, a flag may also be stored as text.
const SettingsTable<CcdfViewSettings>& ccdfViewTable()
{
    // Built once, on first use, and then shared by reading and writing, which keeps their keys the
    // same.
    static const SettingsTable<CcdfViewSettings> table = [] {
        using V = CcdfViewSettings;
        SettingsTable<V> t;
        // The defaults repeat the initial values of CcdfViewSettings; a change in one place needs
        // the same change in the other.
        const struct {
            const char* key;
            double V::*member;
            double def;
        } numbers[] = {{"statv.val.csrh1", &V::probabilityCursor1, 100},
                       {"statv.val.csrh2", &V::probabilityCursor2, 1},
                       {"statv.val.csrv1", &V::levelCursor1, -20},
                       {"statv.val.csrv2", &V::levelCursor2, 0}};
        for (const auto& n : numbers)
            t.real(QLatin1String(n.key), n.member, n.def);
        const struct {
            const char* key;
            bool V::*member;
        } flags[] = {{"statv.val.csrhen", &V::probabilityLines},
                     {"statv.val.csrven", &V::levelLines},
                     {"statv.val.tableen", &V::tableView}};
        for (const auto& f : flags) {
            const QString key = QLatin1String(f.key);
            // The three callables read a flag, write it and set its default. They run long after
            // this loop has ended, so they hold the key and member pointer by value.
            t.custom(
                key,
                [key, m = f.member](const QSettings& s, V& v) { v.*m = plotsupport::settingsFlag(s.value(key), false); },
                [key, m = f.member](QSettings& s, const V& v) { s.setValue(key, v.*m ? 1 : 0); },
                [m = f.member](V& v) { v.*m = false; });
        }
        return t;
    }();
    return table;
}

} // namespace

// A null store leaves the members as they were.
void CcdfViewSettings::read(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("StatisticsView"));
    ccdfViewTable().read(*settings, *this);
    // Closes the group opened above; otherwise the caller's next keys would land inside it.
    settings->endGroup();
}

void CcdfViewSettings::write(QSettings* settings) const
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("StatisticsView"));
    ccdfViewTable().write(*settings, *this);
    settings->endGroup();
}

// Reads into a fresh struct and then shows it, so cursors, flags and check marks change together.
// A null store changes nothing, whereas an untested one would put the defaults on the plot.
void CWidgetCcdf::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    CcdfViewSettings v;
    v.read(settings);
    showViewSettings(v);
}

// A copy of the present state; writeSettings() stores exactly this.
CcdfViewSettings CWidgetCcdf::viewSettings() const
{
    CcdfViewSettings v;
    v.probabilityCursor1 = m_probabilityCursor1;
    v.probabilityCursor2 = m_probabilityCursor2;
    v.levelCursor1 = m_levelCursor1;
    v.levelCursor2 = m_levelCursor2;
    v.probabilityLines = m_probabilityLines;
    v.levelLines = m_levelLines;
    v.tableView = m_tableView;
    return v;
}

void CWidgetCcdf::showViewSettings(const CcdfViewSettings& v)
{
    m_probabilityCursor1 = v.probabilityCursor1;
    m_probabilityCursor2 = v.probabilityCursor2;
    m_levelCursor1 = v.levelCursor1;
    m_levelCursor2 = v.levelCursor2;
    m_probabilityLines = v.probabilityLines;
    m_levelLines = v.levelLines;
    m_tableView = v.tableView;
    // The check marks have to follow the flags: cm_lines() reads both marks at the next click and
    // would otherwise bring back the old state of the other pair.
    m_actProbabilityLines->setChecked(m_probabilityLines);
    m_actLevelLines->setChecked(m_levelLines);
    m_actTableView->setChecked(m_tableView);
    // Stored level cursors may come from a different axis range and would lie outside the present
    // one.
    clampLevelCursors();
}

void CWidgetCcdf::clampLevelCursors()
{
    // Goes through pointers so that the members themselves change. A value below the axis moves to
    // its start and one above it to its end.
    for (double* c : {&m_levelCursor1, &m_levelCursor2}) {
        if (*c < m_xMin)
            *c = m_xMin;
        if (*c > m_xMax)
            *c = m_xMax;
    }
}

// A null store is dealt with in CcdfViewSettings::write().
void CWidgetCcdf::writeSettings(QSettings* settings) { viewSettings().write(settings); }

bool CWidgetCcdf::exportText(const QString& fileName, const QString& separator) const
{
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    // Numbers get a decimal point whatever the user's locale, so the file reads the same
    // everywhere.
    out.setLocale(QLocale::c());
    out << "Average Power /dBm " << '\n';
    // Missing on the screen, missing in the file: never the -290 dBm of 0 W.
    if (averagePowerShown())
        out << m_averagePower;
    // Written with or without a value, so that the rows below keep their place in the file.
    out << '\n';
    out << "Level /dBm" << separator << " Probability/%" << '\n' << '\n';
    const int n = m_probabilities.size();
    if (n == 0) {
        out << "No data";
    } else {
        for (int i = 0; i < n; ++i) {
            // Levels are spread evenly over the absolute axis, not taken from m_levels: five
            // points from -60 to 20 give -60, -40, -20, 0 and 20. A single point is set apart
            // because n - 1 would divide by 0.
            const double level = n == 1 ? m_xMin : m_xMin + i * (m_xMax - m_xMin) / (n - 1);
            out << level << separator << ' ' << m_probabilities.at(i) << '\n';
        }
    }
    // The stream may still hold text in its own buffer; it has to reach the byte array before that
    // is written out.
    out.flush();
    // The caller says that it failed; the log names the file and why.
    filedoor::Failure failure;
    if (filedoor::writeFile(fileName, text, &failure))
        return true;
    return Tracer::traceError(failure.message(QCoreApplication::translate("DataExport", "Cannot write the data file")));
}

// ---- coordinate mapping ----

bool CWidgetCcdf::levelAxisUsable() const
{
    // Guards the divisors of the level mapping: the span in the relative view, the distance
    // between the ends in the absolute one.
    return m_relative ? m_relativeSpan > 0 : m_xMin < m_xMax;
}

bool CWidgetCcdf::probabilityAxisUsable() const
{
    // A logarithmic axis also needs a bottom above 0, or its logarithm would not be finite.
    return m_yMin < m_yMax && (m_linearYAxis || m_yMin > 0);
}

// A width or left of 0 means the widget's own. Levels off the axis are not clamped and land
// outside the plot, so the callers filter them. At width 430 with margins of 15, an axis from -60
// to 20 has 5 pixels per dB, and -20 falls on 15 + 200 = 215.
int CWidgetCcdf::levelToPixel(double v, int width, int left) const
{
    if (width == 0)
        width = this->width();
    if (left == 0)
        left = iMarginLeft;
    if (!levelAxisUsable())
        return left;
    const double plotWidth = width - iMarginLeft - iMarginRight;
    // In the relative view v is already dB above the average, so the axis starts at 0 and no start
    // value is subtracted.
    if (m_relative)
        return plotsupport::rounded(left + plotWidth / m_relativeSpan * v);
    return plotsupport::rounded(left + plotWidth / (m_xMax - m_xMin) * (v - m_xMin));
}

int CWidgetCcdf::probabilityToPixel(double p, int height, int top) const
{
    if (height == 0)
        height = this->height();
    if (top == 0)
        top = iMarginTop;
    if (!probabilityAxisUsable())
        return top;
    const double plotHeight = height - iMarginTop - iMarginBottom;
    // Pixels grow downwards, hence the distance is measured from m_yMax. Values off a linear axis
    // are not clamped here.
    if (m_linearYAxis)
        return plotsupport::rounded(top + plotHeight / (m_yMax - m_yMin) * (m_yMax - p));
    // Clamped before the logarithm, as 0 % has none. From 100 to 0.01 there are four decades; in a
    // plot 400 pixels high, 1 % lies two of them, or 200 pixels, below the top.
    const double q = std::min(m_yMax, std::max(m_yMin, p));
    return plotsupport::rounded(top + (std::log10(m_yMax) - std::log10(q)) * plotHeight
                                          / (std::log10(m_yMax) - std::log10(m_yMin)));
}

// Inverse of levelToPixel() in widget coordinates, up to its rounding; pixel 215 of the example
// there gives -20 again. Without a usable axis or any width the start of the axis is returned.
double CWidgetCcdf::pixelToLevel(int x) const
{
    const double plotWidth = width() - iMarginLeft - iMarginRight;
    if (!levelAxisUsable() || plotWidth <= 0)
        return m_relative ? 0 : m_xMin;
    if (m_relative)
        return (x - iMarginLeft) * m_relativeSpan / plotWidth;
    return m_xMin + (x - iMarginLeft) * (m_xMax - m_xMin) / plotWidth;
}

double CWidgetCcdf::pixelToProbability(int y) const
{
    const double plotHeight = height() - iMarginTop - iMarginBottom;
    if (!probabilityAxisUsable() || plotHeight <= 0)
        return m_yMax;
    if (m_linearYAxis)
        return m_yMax - (y - iMarginTop) * (m_yMax - m_yMin) / plotHeight;
    // Equal pixel steps are equal factors: halfway down an axis from 100 to 0.01 the result is 10
    // to the power 2 - 2, which is 1 %.
    return std::pow(10.0, std::log10(m_yMax)
                              - (y - iMarginTop) * (std::log10(m_yMax) - std::log10(m_yMin)) / plotHeight);
}

// ---- mouse ----

bool CWidgetCcdf::insidePlot(int x, int y) const
{
    const int plotWidth = width() - iMarginLeft - iMarginRight;
    const int plotHeight = height() - iMarginTop - iMarginBottom;
    // The edges count as inside, so a dragged cursor can reach both ends of an axis. The margins
    // are those of the last drawing.
    return x >= iMarginLeft && x <= iMarginLeft + plotWidth && y >= iMarginTop && y <= iMarginTop + plotHeight;
}

void CWidgetCcdf::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (!insidePlot(x, y))
        return;
    const int dH1 = std::abs(y - probabilityToPixel(m_probabilityCursor1));
    const int dH2 = std::abs(y - probabilityToPixel(m_probabilityCursor2));
    const int dV1 = std::abs(x - levelToPixel(m_levelCursor1));
    const int dV2 = std::abs(x - levelToPixel(m_levelCursor2));
    // Cleared before the search, so a press away from the lines starts no drag. 1 and 2 stand for
    // the probability cursors, 3 and 4 for the level cursors.
    m_dragCursor = 0;
    // With both pairs visible a line must be strictly nearer than both lines of the other
    // direction. Distances of 2 to a horizontal and 2 to a vertical line catch neither; within a
    // pair the first cursor wins a tie.
    if (m_probabilityLines && m_levelLines) {
        if (dH1 < dV1 && dH1 < dV2 && dH1 <= dH2 && dH1 < kGrabDistance)
            m_dragCursor = 1;
        else if (dH2 < dV1 && dH2 < dV2 && dH2 < dH1 && dH2 < kGrabDistance)
            m_dragCursor = 2;
        else if (dV1 < dH1 && dV1 < dH2 && dV1 <= dV2 && dV1 < kGrabDistance)
            m_dragCursor = 3;
        else if (dV2 < dH1 && dV2 < dH2 && dV2 < dV1 && dV2 < kGrabDistance)
            m_dragCursor = 4;
    } else if (m_probabilityLines) {
        if (std::min(dH1, dH2) < kGrabDistance)
            m_dragCursor = dH1 <= dH2 ? 1 : 2;
    } else if (m_levelLines) {
        if (std::min(dV1, dV2) < kGrabDistance)
            m_dragCursor = dV1 <= dV2 ? 3 : 4;
    }
    if (m_dragCursor == 1 || m_dragCursor == 2)
        setCursor(Qt::SplitVCursor);
    else if (m_dragCursor == 3 || m_dragCursor == 4)
        setCursor(Qt::SplitHCursor);
}

void CWidgetCcdf::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (m_dragCursor != 0) {
        // Positions outside are ignored while the drag goes on, so the cursor waits at its last
        // place inside until the mouse comes back.
        if (!insidePlot(x, y))
            return;
        switch (m_dragCursor) {
        case 1: m_probabilityCursor1 = pixelToProbability(y); break;
        case 2: m_probabilityCursor2 = pixelToProbability(y); break;
        case 3: m_levelCursor1 = pixelToLevel(x); break;
        case 4: m_levelCursor2 = pixelToLevel(x); break;
        default: break;
        }
        update();
        return;
    }
    // No drag is running: the pointer shape shows what a press could catch. Hidden lines are
    // skipped, and the probability lines are tested first.
    if (m_probabilityLines
        && (std::abs(y - probabilityToPixel(m_probabilityCursor1)) < kGrabDistance
            || std::abs(y - probabilityToPixel(m_probabilityCursor2)) < kGrabDistance))
        setCursor(Qt::SplitVCursor);
    else if (m_levelLines
             && (std::abs(x - levelToPixel(m_levelCursor1)) < kGrabDistance
                 || std::abs(x - levelToPixel(m_levelCursor2)) < kGrabDistance))
        setCursor(Qt::SplitHCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void CWidgetCcdf::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    // Ends the drag whichever button is released; the cursor keeps the value of the last move.
    m_dragCursor = 0;
}

// ---- drawing ----

void CWidgetCcdf::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    renderPlot(event, &painter, nullptr);
}

// Draws the same picture into a rectangle of any painter, for example one on an image. A null
// painter draws nothing.
void CWidgetCcdf::paintTo(QPainter* painter, const QRect& rect)
{
    if (painter)
        renderPlot(nullptr, painter, &rect);
}

void CWidgetCcdf::renderPlot(QPaintEvent* event, QPainter* painter, const QRect* rect)
{
    // Readings are computed for a CCDF alone, so the table stays away in the other modes even when
    // it is switched on.
    const bool tableShown = m_tableView && m_mode == Ccdf;
    // The row below the plot is given up when the table shows and no cursor lines do, as the table
    // already carries the average and the peak.
    const bool readoutRow = !(tableShown && !m_levelLines && !m_probabilityLines);
    // The margins come first: all mapping below reads them, and so do the mouse handlers later. At
    // a height of 400 the plot gets 292 pixels with the readout row and 362 without it.
    iMarginTop = 18;
    iMarginBottom = readoutRow ? 90 : 20;
    iMarginLeft = 15;
    // The table starts 235 pixels before the right edge, which leaves a gap of 10 between plot and
    // table.
    iMarginRight = tableShown ? 245 : 15;

    Frame f;
    if (rect) {
        f.X0 = rect->x();
        f.Y0 = rect->y();
        f.W = rect->width();
        f.H = rect->height();
    } else {
        f.W = width();
        f.H = height();
    }
    // On the screen just the exposed part is redrawn. Off the screen, clipping left over on the
    // painter is turned off so that it cannot cut the picture.
    if (event)
        painter->setClipRect(event->rect());
    else
        painter->setClipping(false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    f.plotLeft = f.X0 + iMarginLeft;
    f.plotRight = f.X0 + f.W - iMarginRight;
    f.plotTop = f.Y0 + iMarginTop;
    f.plotBottom = f.Y0 + f.H - iMarginBottom;
    f.plotWidth = f.plotRight - f.plotLeft;
    f.plotHeight = f.plotBottom - f.plotTop;

    const QColor background = slotColor(ColorSlot::PanelBackground);
    painter->fillRect(QRect(f.X0, f.Y0, f.W, f.H), background);
    painter->fillRect(QRect(f.plotLeft, f.plotTop, f.plotWidth, f.plotHeight), background);
    painter->setFont(fontForPixelHeight(14));

    if (bSimulation) {
        const QString text = tr("SIMULATION");
        painter->setPen(plotsupport::pen(slotColor(ColorSlot::CursorLine)));
        painter->drawText(QRect(f.plotLeft + 100, f.plotTop - 18, painter->fontMetrics().horizontalAdvance(text), 18),
                          Qt::AlignCenter, text);
    }

    const QColor labelColour = translucent(slotColor(ColorSlot::Text), 100);
    painter->setPen(plotsupport::pen(labelColour));
    const QRect bottomRow(f.plotLeft, f.plotBottom + 2, f.plotWidth, 18);
    // In a narrow picture the centred texts are left out, which leaves the row to the two axis
    // ends.
    if (f.W > 300) {
        painter->drawText(bottomRow, Qt::AlignCenter, QString::asprintf("%d pnts", int(m_probabilities.size())));
        if (!tableShown)
            painter->drawText(QRect(f.plotLeft, f.plotTop - 18, f.plotWidth, 18), Qt::AlignCenter,
                              formatLevel(m_xDivision, true, 3, true) + QStringLiteral("/div"));
    }
    // The relative axis starts at the average, so its ends are 0 and the span.
    const double axisStart = m_relative ? 0 : m_xMin;
    const double axisEnd = m_relative ? m_relativeSpan : m_xMax;
    painter->drawText(bottomRow, Qt::AlignLeft | Qt::AlignVCenter, formatLevel(axisStart, m_relative, 3, true));
    painter->drawText(bottomRow, Qt::AlignRight | Qt::AlignVCenter, formatLevel(axisEnd, m_relative, 3, true));

    // Names and colours are parallel lists: an entry added to one needs its partner in the other.
    QStringList names{m_curveName};
    QList<QColor> colours{slotColor(ColorSlot::AverageTrace)};
    if (m_showAwgn) {
        names << QStringLiteral("AWGN");
        colours << slotColor(ColorSlot::GridLines);
    }
    for (int i = 0; i < ReferenceCount; ++i) {
        if (m_references.at(i).valid) {
            names << m_references.at(i).name;
            colours << slotColor(plotsupport::kRefSlots[i]);
        }
    }
    drawLegend(painter, names, colours, f.plotTop - 18, 18, f.plotRight);

    // The grid comes first so that the curves lie over it; cursors, readouts and the message
    // follow on top.
    drawGrid(painter, f);
    // Without this test an unusable axis would map all points to the plot's edge and draw the
    // curves as a line there.
    const bool curvesDrawable = levelAxisUsable() && probabilityAxisUsable();
    if (curvesDrawable) {
        if (m_showAwgn)
            drawAwgn(painter, f);
        if (!m_probabilities.isEmpty() && !relativeViewUnavailable())
            drawCurve(painter, f);
        drawReferences(painter, f);
    }

    // In the relative view the average is the left end of the axis and needs no mark; off the axis
    // the arrows would fall outside the plot.
    if (m_averageValid && !m_relative && m_xMin <= m_averagePower && m_averagePower <= m_xMax) {
        const int x = f.x(this, m_averagePower);
        const QColor mark = slotColor(ColorSlot::RandomTrace);
        drawArrow(painter, x, f.plotTop, 1, mark, true, 5, 5, false);
        drawArrow(painter, x, f.plotBottom, 0, mark, true, 5, 5, false);
    }
    const QColor cursorColour = slotColor(ColorSlot::CursorLine);
    if (m_levelLines)
        drawTimeCursorPair(painter, f.x(this, m_levelCursor1), f.x(this, m_levelCursor2), f.plotLeft, f.plotRight,
                           f.plotTop, f.plotBottom, cursorColour, false);
    if (m_probabilityLines)
        drawLevelCursorPair(painter, f.y(this, m_probabilityCursor1), f.y(this, m_probabilityCursor2), f.plotLeft,
                            f.plotRight, f.plotTop, f.plotBottom, cursorColour, false, false, false, QString(),
                            QString());
    drawReadouts(painter, f, tableShown, readoutRow);
    // A message set by the caller takes precedence over the notice about the relative view.
    if (!m_message.isEmpty())
        drawMessage(painter, m_message, f.plotLeft, f.plotRight, f.plotTop, f.plotBottom, cursorColour);
    else if (relativeViewUnavailable())
        drawMessage(painter, tr("no average power from this sensor: relative view unavailable"), f.plotLeft,
                    f.plotRight, f.plotTop, f.plotBottom, cursorColour);
}

bool CWidgetCcdf::relativeViewUnavailable() const
{
    // Other modes and an empty plot do not count, so the notice appears just where a CCDF is
    // present but cannot be placed relative to its average.
    return m_relative && m_mode == Ccdf && !m_probabilities.isEmpty() && !m_averageValid;
}

void CWidgetCcdf::drawGrid(QPainter* painter, const Frame& f)
{
    const QColor gridColour = translucent(slotColor(ColorSlot::GridLines), 100);
    const QColor labelColour = translucent(slotColor(ColorSlot::Text), 100);
    // A linear step is added and must be above 0; a logarithmic one multiplies and must exceed 1
    // from a positive start. Otherwise the lines would not move up the axis.
    const bool stepUsable = m_linearYAxis ? m_yStep > 0 : m_yStep > 1 && m_yMin > 0;
    if (m_yMax >= m_yMin && stepUsable && std::isfinite(m_yMin) && std::isfinite(m_yMax)) {
        QVector<double> levels;
        double v = m_yMin;
        // The near-equality keeps the top line when rounding overshoots: 0.1 added three times
        // from 0 is slightly more than 0.3. The line limit bounds the loop for very small steps.
        for (int line = 0; line < plotsupport::kMaxGridLines && (v <= m_yMax || nearlyEqual(v, m_yMax)); ++line) {
            levels << v;
            v = m_linearYAxis ? v + m_yStep : v * m_yStep;
        }
        // One notation for the whole axis ("0.00001 %" under "0.0001 %");
        // three digits for percentages, so the top decade reads 100 %.
        const bool percent = m_yUnit == QLatin1String("%");
        const QStringList numbers = axisNumbers(levels, percent ? 3 : 6);
        for (int i = 0; i < levels.size(); ++i) {
            const double level = levels.at(i);
            const int y = f.y(this, level);
            painter->setPen(plotsupport::pen(gridColour));
            painter->drawLine(f.plotLeft, y, f.plotRight, y);
            painter->setPen(plotsupport::pen(labelColour));
            const QString label = percent ? numbers.at(i) + QStringLiteral(" %") : numbers.at(i);
            painter->drawText(QPoint(f.plotLeft + 2, y - 2), label);
            if (!m_linearYAxis && level < m_yMax && !nearlyEqual(level, m_yMax)) {
                painter->setPen(plotsupport::pen(gridColour));
                for (int m = 2; m <= 9; ++m) {
                    const int ym = f.y(this, m * level);
                    painter->drawLine(f.plotLeft, ym, f.plotRight, ym);
                }
            }
        }
    }

    painter->setPen(plotsupport::pen(gridColour));
    // Written as a negation so that a NaN division ends here too.
    if (!(m_xDivision > 0))
        return;
    const double start = m_relative ? 0 : m_xMin;
    const double end = m_relative ? m_relativeSpan : m_xMax;
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    double v = start;
    // From -60 to 20 with a division of 10 this draws nine lines. The line limit stops it when the
    // division is tiny against the range.
    for (int line = 0; line < plotsupport::kMaxGridLines && v <= end; ++line, v += m_xDivision) {
        const int x = f.x(this, v);
        painter->drawLine(x, f.plotTop, x, f.plotBottom);
    }
}

void CWidgetCcdf::drawSegment(QPainter* painter, const Frame& f, double x0, double p0, double x1, double p1) const
{
    painter->drawLine(f.x(this, x0), f.y(this, p0), f.x(this, x1), f.y(this, p1));
}

void CWidgetCcdf::drawAwgn(QPainter* painter, const Frame& f)
{
    double X[kAwgnPoints];
    double C[kAwgnPoints];
    double D[kAwgnPoints];
    double E[kAwgnPoints];
    const double pav = dbmToWatt(m_averagePower);
    double largest = 0;
    for (int i = 0; i < kAwgnPoints; ++i) {
        X[i] = m_xMin + i * (m_xMax - m_xMin) / (kAwgnPoints - 1);
        // The power of Gaussian noise exceeds x with probability exp(-x / average): 36.8 % at the
        // average itself and about 0.0045 % at 10 dB above it. C is that in percent, D its
        // complement, and E becomes the density further down.
        E[i] = std::exp(-dbmToWatt(X[i]) / pav);
        C[i] = 100 * E[i];
        D[i] = 100 - C[i];
        largest = std::max(largest, E[i]);
    }
    // The density of noise power per mW, on the scale of the measured one;
    // an average far below the axis leaves every density at 0.
    const double pavMilliwatt = pav * 1000;
    const bool densityDrawable = largest > 0 && std::isfinite(largest) && pavMilliwatt > 0;
    if (densityDrawable) {
        // The density is the exponential divided by the average in mW: for an average of 0 dBm it
        // is 0.368 per mW at 0 dBm.
        for (double& e : E)
            e /= pavMilliwatt;
    }
    // Only the density needs E from here on, so the other modes carry on. Leaving before the
    // render hint is changed also spares restoring it.
    if (m_mode == Pdf && !densityDrawable)
        return;

    const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, !bNoAntiAliasing);
    painter->setPen(plotsupport::pen(translucent(slotColor(ColorSlot::GridLines), 100)));
    for (int i = 0; i + 1 < kAwgnPoints; ++i) {
        if (m_mode == Ccdf) {
            if (C[i] < m_yMin)
                continue;
            if (m_relative) {
                // The relative view shows the part from the average upwards.
                if (X[i] < m_averagePower)
                    continue;
                // Levels grow with i, so nothing after this point can lie within the span.
                if (X[i] - m_averagePower > m_relativeSpan)
                    break;
                drawSegment(painter, f, X[i] - m_averagePower, C[i], X[i + 1] - m_averagePower, C[i + 1]);
            } else {
                drawSegment(painter, f, X[i], C[i], X[i + 1], C[i + 1]);
            }
        } else if (m_mode == Cdf) {
            if (C[i] < m_yMin)
                continue;
            drawSegment(painter, f, X[i], D[i], X[i + 1], D[i + 1]);
        } else if (m_mode == Pdf) {
            drawSegment(painter, f, X[i], E[i], X[i + 1], E[i + 1]);
        }
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiasing);
}

void CWidgetCcdf::drawCurve(QPainter* painter, const Frame& f)
{
    const QList<double>& p = m_probabilities;
    const QList<double>& L = m_levels;
    // The shorter list sets the limit, so that neither index can run over.
    const int n = std::min(p.size(), L.size());
    // Cuts a segment's outer end to the axis. setData() clamped to the axis of its time, and the
    // limits may have been moved since.
    auto clampP = [this](double v) { return std::min(m_yMax, std::max(m_yMin, v)); };
    const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, !bNoAntiAliasing);
    painter->setPen(plotsupport::pen(slotColor(ColorSlot::AverageTrace)));
    for (int i = 0; i + 1 < n; ++i) {
        const double p0 = p.at(i);
        const double p1 = p.at(i + 1);
        if (m_relative) {
            // The loop takes the levels as ascending: points before the range are skipped, and the
            // first one beyond it ends the drawing.
            if (L.at(i) < m_averagePower || L.at(i + 1) < m_averagePower)
                continue;
            if (L.at(i + 1) - m_averagePower > m_relativeSpan)
                break;
            if (p0 < m_yMin && p1 < m_yMin)
                break;
            if (p0 > m_yMax && p1 > m_yMax)
                continue;
            drawSegment(painter, f, L.at(i) - m_averagePower, clampP(p0), L.at(i + 1) - m_averagePower, clampP(p1));
        } else {
            if (L.at(i) < m_xMin || L.at(i + 1) < m_xMin)
                continue;
            if (L.at(i + 1) > m_xMax)
                break;
            // Segments wholly above or below the axis are dropped; one that crosses its edge is
            // drawn with the outer end clamped.
            if ((p0 < m_yMin && p1 < m_yMin) || (p0 > m_yMax && p1 > m_yMax))
                continue;
            drawSegment(painter, f, L.at(i), clampP(p0), L.at(i + 1), clampP(p1));
        }
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiasing);
}

void CWidgetCcdf::drawReferences(QPainter* painter, const Frame& f)
{
    for (int slot = 0; slot < ReferenceCount; ++slot) {
        const CRefCurve& r = m_references.at(slot);
        // Two points are the least that make a segment, and xAt below divides by count - 1.
        const int count = std::min(r.count, int(r.curve.size()));
        if (!r.valid || count < 2)
            continue;
        painter->setPen(plotsupport::pen(slotColor(plotsupport::kRefSlots[slot])));
        // Puts the points back on the axis they were captured with: five points from -60 to 20 lie
        // 20 dB apart.
        auto xAt = [&r, count](int j) { return r.xMin + j * (r.xMax - r.xMin) / (count - 1); };
        for (int j = 0; j + 1 < count; ++j) {
            const double x0 = xAt(j);
            const double x1 = xAt(j + 1);
            if (m_relative) {
                // Measured from the reference's own average, not the present one, so that curves
                // of different power start together at 0 dB.
                if (x1 - r.averagePower > m_relativeSpan)
                    break;
                if (x0 <= r.averagePower || x1 <= r.averagePower)
                    continue;
                drawSegment(painter, f, x0 - r.averagePower, r.curve.at(j), x1 - r.averagePower, r.curve.at(j + 1));
            } else {
                // The axis may have changed since the capture; a segment is drawn only when both
                // of its ends lie on the present one.
                if (x0 < m_xMin || x0 > m_xMax || x1 < m_xMin || x1 > m_xMax)
                    continue;
                drawSegment(painter, f, x0, r.curve.at(j), x1, r.curve.at(j + 1));
            }
        }
    }
}

void CWidgetCcdf::drawReadouts(QPainter* painter, const Frame& f, bool tableShown, bool readoutRow)
{
    const bool hasData = !m_probabilities.isEmpty();
    const bool average = averagePowerShown();
    if (tableShown) {
        QStringList left;
        QStringList right;
        left << tr("Current Scan");
        right << QStringLiteral(" ");
        double t = 10;
        for (int k = 0; k < ReadingCount; ++k, t /= 10) {
            left << QStringLiteral("  ") + formatPercent(t, 6);
            const bool valid = hasData && m_readingValid[k];
            right << (valid ? formatLevel(m_readings[k], true, 2, false) : kNoValue);
            if (valid) {
                // Readings are dB above the average, which is already the position in the relative
                // view; the absolute axis needs the average added.
                const double level = m_readings[k] + (m_relative ? 0 : m_averagePower);
                if (levelAxisUsable() && probabilityAxisUsable())
                    drawArrow(painter, f.x(this, level), f.y(this, t), 6, slotColor(ColorSlot::AverageTrace), false, 3,
                              3, false);
            }
        }
        const QString blank(10, QLatin1Char(' '));
        // Left and right texts pair up by index, so both lists have to grow by the same number of
        // entries, blank rows included.
        left << blank << QStringLiteral("  Pav") << QStringLiteral("  Ppk") << QStringLiteral("  Pk/Av");
        // Adding the average to the ratio gives back the peak level even without a reported
        // average: a peak of 5 dBm is stored as 295 against -290, and the sum is 5.
        right << blank << (average ? formatLevel(m_averagePower, false, 2, false) : kNoValue)
              << (hasData ? formatLevel(m_peakToAverage + m_averagePower, false, 2, false) : kNoValue)
              << (average ? formatLevel(m_peakToAverage, true, 2, false) : kNoValue);
        if (m_accumulated) {
            // The mean over all scans exists once a result has brought an average; peak and count
            // need just data.
            const bool allAverage = hasData && m_averagedResults > 0;
            left << blank << tr("All Scans") << QStringLiteral("  Pav") << QStringLiteral("  Ppk")
                 << QStringLiteral("  Pk/Av");
            right << blank << (hasData ? QString::number(m_resultCount) : kNoValue)
                  << (allAverage ? formatLevel(m_averageOfAverages, false, 2, false) : kNoValue)
                  << (hasData ? formatLevel(m_peakHold, false, 2, false) : kNoValue)
                  << (allAverage ? formatLevel(m_peakHold - m_averageOfAverages, true, 2, false) : kNoValue);
        }
        drawTableBox(painter, f.plotTop, f.X0 + f.W - 235, tr("Numeric Results"), left, right, 230, f.plotHeight, 20);
    }

    if (!readoutRow)
        return;
    const int y = f.plotBottom + 20;
    const int limit = f.X0 + f.W;
    int x = f.plotLeft;
    // The boxes run from left to right, where each returns the start of the next. With the table
    // shown the first two are left out, since it has their values.
    if (!tableShown) {
        x = drawInfoBox(painter, y, x, QStringLiteral("Pav"),
                        average ? formatLevel(m_averagePower, false, 2, false) : kNoValue, limit);
        // Only the CCDF gives a peak to set against the average.
        if (m_showPeakToAverage)
            x = drawInfoBox(painter, y, x, QStringLiteral("Pk/Av"),
                            average && m_mode == Ccdf ? formatLevel(m_peakToAverage, true, 2, false) : kNoValue,
                            limit);
    }
    if (m_levelLines) {
        // The third text is the distance between the cursors, taken without sign so that their
        // order does not matter. A difference of levels is in dB in both views, hence the fixed
        // true.
        x = drawInfoBox2Rows(painter, y, x, tr("Level"),
                             QStringLiteral("  1|  ") + formatLevel(m_levelCursor1, m_relative, 2, false),
                             QStringLiteral("  2|  ") + formatLevel(m_levelCursor2, m_relative, 2, false),
                             QStringLiteral("  ") + QChar(0x0394) + QStringLiteral("|  ")
                                 + formatLevel(std::fabs(m_levelCursor2 - m_levelCursor1), true, 2, true)
                                 + QLatin1Char(' '),
                             limit);
    }
    if (m_probabilityLines) {
        // Kept in a variable because constData() points into it while the texts are formatted;
        // asprintf() reads %s as UTF-8. A cursor at 100 shows as 1.0e+02.
        const QByteArray unit = m_yUnit.toUtf8();
        x = drawInfoBox2Rows(painter, y, x, tr("Y Values"),
                             QString::asprintf("  1|  %5.1e %s", m_probabilityCursor1, unit.constData()),
                             QString::asprintf("  2|  %5.1e %s", m_probabilityCursor2, unit.constData()), QString(),
                             limit);
    }
}
