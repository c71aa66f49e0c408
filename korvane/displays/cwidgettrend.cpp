/*
 * Keeps a rolling history of value pairs and paints it as a trend, a histogram or a normal
 * quantile (Q-Q) plot, chosen from the context menu or through setView(). New pairs only mark the
 * statistics as stale; the next paintEvent() has computeStatistics() renew them for the current
 * view and then calls that view's painter. The statistics members are shared between these steps
 * and fit only the view, length and data they were computed from, so whatever changes one of these
 * must clear statsValid. Only the first value of a pair enters the statistics; the second is drawn
 * as an optional peak trace.
 */
#include "displays/cwidgettrend.h"

#include "displays/cwidgetbase.h"
#include "displays/numbertext.h"
#include "displays/pixelmath.h"
#include "foundation/colorslots.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// More grid lines than this would only fill the plot; a scale that asks for
// them (a tiny step) draws no grid rather than looping for ever.
constexpr double kMaxGridLines = 1000;
// The constructor fills histogramBins to exactly this size; later code only overwrites the entries
// and indexes them without a size check.
constexpr int kBins = 100;
// Fewer values than this give no histogram bars and no Q-Q plot.
constexpr int kMinValuesForPlots = 51;

QPen plainPen(const QColor& colour, int width = 1)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The screen coordinate of a computed value, or false when the value is no
// finite number.
bool pixelOf(double v, int* pixel)
{
    // On false, *pixel keeps its old value. The test comes first because no integer can stand for
    // inf or NaN.
    if (!std::isfinite(v))
        return false;
    *pixel = truncToPixel(v);
    return true;
}

} // namespace

CWidgetTrend::CWidgetTrend(QWidget* parent)
    : QFrame(parent),
      unit(QStringLiteral("dBm"))
{
    histogramBins.reserve(kBins);
    for (int i = 0; i < kBins; ++i)
        histogramBins.append(0);
    textFont = standardFont(4);
    if (parent)
        resize(parent->size());

    menu = new QMenu(this);
    // A QActionGroup is exclusive by default, so ticking one entry unticks the others. The slot
    // hangs on triggered(), which a click sends but setChecked() does not.
    auto addChoice = [this](QActionGroup* group, const QString& text, void (CWidgetTrend::*slot)()) {
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto* lengths = new QActionGroup(this);
    points250Action = addChoice(lengths, tr("250 points"), &CWidgetTrend::cm_250);
    points1kAction = addChoice(lengths, tr("1k points"), &CWidgetTrend::cm_1000);
    points5kAction = addChoice(lengths, tr("5k points"), &CWidgetTrend::cm_5000);
    points10kAction = addChoice(lengths, tr("10k points"), &CWidgetTrend::cm_10000);
    // This only ticks the entry, cm_1000() does not run; the tick therefore has to agree with the
    // initial historyLength. The same holds for trendAction and view below.
    points1kAction->setChecked(true);
    menu->addSeparator();
    auto* views = new QActionGroup(this);
    trendAction = addChoice(views, tr("Trend"), &CWidgetTrend::cm_trend);
    histogramAction = addChoice(views, tr("Histogram"), &CWidgetTrend::cm_stat);
    qqAction = addChoice(views, tr("Q-Q-Plot"), &CWidgetTrend::cm_qplot);
    trendAction->setChecked(true);
    menu->addSeparator();
    connect(menu->addAction(tr("Clear")), &QAction::triggered, this, &CWidgetTrend::Clear);
    show();
}

CWidgetTrend::~CWidgetTrend() = default;

QSize CWidgetTrend::sizeHint() const { return QSize(400, 200); }

QSize CWidgetTrend::minimumSizeHint() const { return QSize(300, 150); }

// Gives null for any other length; setHistoryLength() rounds to one of these four before it uses
// the result.
QAction* CWidgetTrend::lengthAction(int length) const
{
    switch (length) {
    case 250: return points250Action;
    case 1000: return points1kAction;
    case 5000: return points5kAction;
    case 10000: return points10kAction;
    default: return nullptr;
    }
}

// Both lists and count move together, so one index fits either list. At kMaxPairs the oldest pair
// makes room for the new one.
void CWidgetTrend::addValues(double first, double second)
{
    if (count >= kMaxPairs) {
        history1.removeFirst();
        history2.removeFirst();
        --count;
    }
    history1.append(float(first));
    history2.append(float(second));
    ++count;
    // No repaint is requested here; the pair shows at the next paint.
    statsValid = false;
}

void CWidgetTrend::Clear()
{
    history1.clear();
    history2.clear();
    count = 0;
    statsValid = false;
    // paintHistogram() lowers this scale only under certain conditions, so without the reset new
    // data could start on the old, far too tall scale.
    histScale = 1.0;
}

void CWidgetTrend::setYMax(double value) { yMax = value; }

void CWidgetTrend::setYMin(double value) { yMin = value; }

void CWidgetTrend::setGridStep(double step) { gridStep = step; }

void CWidgetTrend::setRelative(bool on) { relative = on; }

void CWidgetTrend::setPeakShown(bool on) { peakShown = on; }

// The unit only changes how formatStatistic() writes the figures, so the computed statistics stay
// valid and a repaint is enough.
void CWidgetTrend::setUnit(const QString& text)
{
    unit = text;
    update();
}

void CWidgetTrend::setHistoryLength(int n)
{
    // Rounds up to the next length on offer, with 10000 as the ceiling: 300 becomes 1000 and 20000
    // becomes 10000.
    const int length = n <= 250 ? 250 : n <= 1000 ? 1000 : n <= 5000 ? 5000 : 10000;
    lengthAction(length)->setChecked(true);
    setLength(length);
}

void CWidgetTrend::setView(int v)
{
    QAction* const actions[] = {trendAction, histogramAction, qqAction};
    // The numbers 0, 1 and 2 are the ones paintEvent() switches on; others are ignored.
    if (v < 0 || v > 2)
        return;
    actions[v]->setChecked(true);
    selectView(v);
}

// Hides only the menu entry; a trend that is on display stays there.
void CWidgetTrend::setTrendHidden(bool hidden) { trendAction->setVisible(!hidden); }

void CWidgetTrend::setLength(int length)
{
    historyLength = length;
    statsValid = false;
    update();
}

// The bins are filled only for view 1, the sorted values and quantiles only for view 2, so a
// switch has to force a new computation.
void CWidgetTrend::selectView(int v)
{
    view = v;
    statsValid = false;
    update();
}

void CWidgetTrend::cm_250() { setLength(250); }

void CWidgetTrend::cm_1000() { setLength(1000); }

void CWidgetTrend::cm_5000() { setLength(5000); }

void CWidgetTrend::cm_10000() { setLength(10000); }

void CWidgetTrend::cm_trend() { selectView(0); }

void CWidgetTrend::cm_stat() { selectView(1); }

void CWidgetTrend::cm_qplot() { selectView(2); }

void CWidgetTrend::contextMenuEvent(QContextMenuEvent* event) { menu->exec(event->globalPos()); }

// Approximates the normal quantiles for p = i / m with a rational formula for one half, mirrored
// for the other. The list falls: m = 4 gives about 0.674, 0, -0.674 and NaN. The last is NaN
// because p = 1 makes q zero and t infinite; paintQQ() drops it with its finite tests.
QList<float> CWidgetTrend::normalQuantiles(int m)
{
    QList<float> out;
    if (m <= 0)
        return out;
    out.reserve(m);
    for (int i = 1; i <= m; ++i) {
        const double p = double(i) / m;
        const double q = p <= 0.5 ? p : 1 - p;
        const double t = std::sqrt(std::log(1 / (q * q)));
        const double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t)
                                 / (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
        out.append(float(p <= 0.5 ? z : -z));
    }
    return out;
}

QVector<double> CWidgetTrend::usedValues() const
{
    const int n = std::min(historyLength, count);
    // Takes the newest pairs: 1200 stored with a length of 1000 start at index 200, while 300
    // stored start at 0. Values that are not finite are dropped, so the result can be shorter than
    // n.
    const int start = std::max(count - historyLength, 0);
    QVector<double> values;
    values.reserve(n);
    for (int i = start; i < start + n; ++i) {
        const double v = history1.at(i);
        if (std::isfinite(v))
            values.append(v);
    }
    return values;
}

void CWidgetTrend::computeStatistics()
{
    // The trend needs no statistics. statsValid stays false here, so each paint of the trend asks
    // again, at the cost of this test.
    if (view != 1 && view != 2)
        return;
    const QVector<double> values = usedValues();
    statCount = values.size();
    // Set even when too few values follow. The other members then keep older figures, and the
    // painters go by statCount to wait or to show "---".
    statsValid = true;
    if (statCount < 2 || (view == 2 && statCount < kMinValuesForPlots))
        return;

    const auto [lowest, highest] = std::minmax_element(values.cbegin(), values.cend());
    statMin = *lowest;
    statMax = *highest;
    double sum = 0;
    for (double v : values)
        sum += v;
    statMean = sum / statCount;
    double squares = 0;
    for (double v : values)
        squares += (v - statMean) * (v - statMean);
    // Sample deviation; the test above makes sure that the divisor is at least 1.
    statSigma = std::sqrt(squares / (statCount - 1));

    if (view == 1) {
        // The range is centred on the mean and reaches its farthest value. Mean 5, lowest 2 and
        // highest 6 give h = 3, the range 2 to 8 and w = 0.06; the value 6 falls into bin 66.
        const double h = std::max(std::fabs(statMean - statMin), std::fabs(statMax - statMean));
        histLow = statMean - h;
        histHigh = statMean + h;
        const double w = 2 * h / kBins;
        for (int& bin : histogramBins)
            bin = 0;
        for (double v : values) {
            // All values equal: no width, every value in the first bin.
            const double q = w > 0 ? (v - histLow) / w : 0;
            // A value on the upper edge gives q = 100, one past the end, and is counted in the
            // last bin.
            const int bin = q <= 0 ? 0 : q >= kBins - 1 ? kBins - 1 : int(q);
            ++histogramBins[bin];
        }
        // Divides by statCount, unlike statSigma. paintHistogram() puts U95 and L95 at twice this
        // distance from the mean.
        statSpread = std::sqrt(squares / statCount);
        return;
    }

    statSpread = statSigma / std::sqrt(double(statCount));
    QVector<double> sorted = values;
    std::stable_sort(sorted.begin(), sorted.end());
    sortedValues.clear();
    sortedValues.reserve(statCount);
    for (double v : sorted)
        sortedValues.append(float(v));
    // The sorted values and the quantiles have the same length and are paired by index in
    // paintQQ(), which also takes the mean and sigma out again.
    theoreticalQuantiles = normalQuantiles(statCount);
    for (float& z : theoreticalQuantiles)
        z = float(z * statSigma + statMean);
}

QString CWidgetTrend::formatStatistic(double x, bool ratio) const
{
    const QString none = QStringLiteral("---");
    // Also catches a ratio whose mean is zero, which comes in as inf or NaN.
    if (statCount < 2 || !std::isfinite(x))
        return none;
    const bool logarithmOk = statMax > 0 && x > 0;
    // Tested before plain "dB", which "dBm" contains as well. Values are taken as watts: 0.001
    // gives 0 dBm. A ratio skips this and ends up as dB below.
    if (unit.contains(QLatin1String("dBm")) && !ratio)
        return logarithmOk ? fixedText(10 * std::log10(x) + 30, 4, 3) + QStringLiteral(" dBm") : none;
    if (!unit.contains(QLatin1String("dB")))
        return formatSiValue(x, unit, 3, false);
    return logarithmOk ? fixedText(10 * std::log10(x), 4, 3) + QStringLiteral(" dB") : none;
}

void CWidgetTrend::drawStatText(QPainter& p, int x, int y, const QString& label, const QString& value) const
{
    const QRect box(x, y, 100, 15);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, value);
}

void CWidgetTrend::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRect(event->rect());
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(textFont);
    // Computing here and not in addValues() means that many pairs between two paints cost one
    // computation.
    if (!statsValid)
        computeStatistics();
    switch (view) {
    case 0: paintTrend(p); break;
    case 1: paintHistogram(p); break;
    case 2: paintQQ(p); break;
    default: break;
    }
}

void CWidgetTrend::paintWaiting(QPainter& p)
{
    p.setPen(plainPen(colors.getColor(ColorSlot::AppLcdGrid, true)));
    p.drawText(QRect(width() / 2 - 100, height() / 2, 200, 15), Qt::AlignCenter, tr("Waiting for data..."));
}

void CWidgetTrend::paintTrend(QPainter& p)
{
    const QColor grid = colors.getColor(ColorSlot::AppLcdGrid, true);
    const int W = width();
    const int H = height();
    const int R = W - 15;
    const double span = yMax - yMin;
    // An empty or broken scale has no levels to place.
    const bool scaleOk = std::isfinite(yMax) && std::isfinite(yMin) && span != 0 && std::isfinite(span);
    // Maps yMax to y = 15 and yMin to H - 15. With H = 230 and a scale from -100 to 0, the level
    // -50 lands at 50 * 200 / 100 + 15 = 115.
    auto levelY = [&](double level, int* y) {
        if (!pixelOf((yMax - level) * (H - 30) / span, y))
            return false;
        *y += 15;
        return true;
    };

    p.setPen(plainPen(grid));
    if (scaleOk && std::isfinite(gridStep) && gridStep > 0 && span / gridStep <= kMaxGridLines) {
        // A short pane labels only every n-th line, so the labels do not overlap.
        const double pitch = gridStep * (H - 30) / std::fabs(span);
        const int textHeight = p.fontMetrics().height();
        // A pitch of 10 pixels with text 15 high labels every second line. The lower bound on
        // pitch guards the division when the pane is 30 pixels high or less.
        const int every = pitch >= textHeight ? 1 : int(std::ceil(textHeight / std::max(pitch, 1e-3)));
        int lines = 0;
        // The line count also ends the loop when the step is too small to change level in floating
        // point.
        for (double level = yMin; level <= yMax && lines <= kMaxGridLines; level += gridStep, ++lines) {
            int y = 0;
            if (!levelY(level, &y))
                continue;
            p.drawLine(35, y, R, y);
            if (lines % every != 0)
                continue;
            // "%3d" of the truncated level, without an int and without "-0".
            const double whole = std::trunc(level) + 0.0;
            p.drawText(QPoint(12, y + 5), QString::asprintf("%3.0f", whole == 0 ? 0.0 : whole));
        }
    }
    p.drawLine(35, 15, 35, H - 15);
    p.drawLine(R, 15, R, H - 15);

    const int n = std::min(historyLength, count);
    if (!scaleOk || n < 2)
        return;
    const int last = std::max(count - historyLength, 0) + n - 1;
    // Adding 30 turns dB relative to one watt into dBm; relative values need no shift.
    const double offset = relative ? 0.0 : 30.0;
    auto drawHistory = [&](const QList<float>& history, const QColor& colour) {
        QPolygon line;
        // Draws the run collected so far and starts a new one, so a value that cannot be placed
        // leaves a gap instead of a joining line.
        auto flush = [&] {
            if (line.size() >= 2)
                p.drawPolyline(line);
            line.clear();
        };
        p.setPen(plainPen(colour));
        for (int k = 0; k < n; ++k) {
            const double v = history.at(last - k);
            int y = 0;
            // The tiny addend keeps zero out of the logarithm: it becomes -320 dB before the
            // offset.
            if (!std::isfinite(v) || !levelY(10 * std::log10(std::fabs(v) + 1e-32) + offset, &y)) {
                flush();
                continue;
            }
            // The newest value, k = 0, stands at the right edge, and the full historyLength fills
            // the width, so a short history covers only the right part. With R = 385 and length
            // 1000, k = 500 lies at 385 - 175 = 210.
            const int x = R - truncToPixel(double(k) / historyLength * (R - 35));
            line.append(QPoint(x, y));
        }
        flush();
        const double newest = history.at(last);
        int y = 0;
        if (std::isfinite(newest) && levelY(10 * std::log10(std::fabs(newest) + 1e-32) + offset, &y)) {
            p.setPen(plainPen(colour, 3));
            p.drawPoint(R, y);
        }
    };
    drawHistory(history1, colors.getColor(ColorSlot::AverageTrace, true));
    if (peakShown)
        drawHistory(history2, colors.getColor(ColorSlot::PeakTrace, true));
}

void CWidgetTrend::paintHistogram(QPainter& p)
{
    if (statCount == 0) {
        paintWaiting(p);
        return;
    }
    const QColor grid = colors.getColor(ColorSlot::AppLcdGrid, true);
    const int W = width();
    const int H = height();
    const int R = W - 15;
    const int B = R - 35;

    p.setPen(plainPen(grid));
    drawStatText(p, 20, 10, tr("Max"), formatStatistic(statMax, false));
    drawStatText(p, 20, 25, tr("Min"), formatStatistic(statMin, false));
    drawStatText(p, 20, 40, tr("Cnt"), QString::number(statCount));
    drawStatText(p, W - 120, 10, tr("U95"), formatStatistic(statMean + 2 * statSpread, false));
    drawStatText(p, W - 120, 25, tr("Avg"), formatStatistic(statMean, false));
    drawStatText(p, W - 120, 40, tr("L95"), formatStatistic(statMean - 2 * statSpread, false));
    const bool db = unit.contains(QLatin1String("dB"));
    // For dB units the deviation becomes a ratio to the mean: sigma 0.1 at mean 1 gives 1.1, shown
    // as about 0.414 dB.
    drawStatText(p, W - 120, 55, tr("s"), formatStatistic(db ? statSigma / statMean + 1 : statSigma, true));
    if (statCount < kMinValuesForPlots)
        return;

    int highest = 0;
    int total = 0;
    int filled = 0;
    for (int c : histogramBins) {
        highest = std::max(highest, c);
        total += c;
        filled += c > 0 ? 1 : 0;
    }
    if (highest == 0)
        highest = 1;
    const int average = filled > 0 ? total / filled : total;
    // Rounds the tallest bin up to a multiple of ten, 37 to 40, and the scale grows to it at once.
    const double top = std::max(1.0, std::ceil(highest / 10.0) * 10);
    if (top > histScale)
        histScale = top;
    // Shrinking waits until the new top is below half the scale and the filled bins average under
    // a fifth of it, which steadies the bars between paints. On scale 100 with top 40, an average
    // of 10 shrinks it to 40, while 25 keeps 100.
    if (histScale * 0.5 > top && average / histScale < 0.2)
        histScale = top;

    const double barWidth = B / double(kBins);
    const double fullHeight = std::max(0, H - 80);
    for (int i = 0; i < kBins; ++i) {
        const double h = histogramBins.at(i) / histScale * fullHeight;
        if (h > 0)
            p.fillRect(QRectF(35 + i * barWidth, H - 30 - h, barWidth, h), grid);
    }
    p.drawLine(35, H - 30, R, H - 30);

    // The range is symmetric about the mean, so the mean's mark falls in the middle.
    const double range = histHigh - histLow;
    auto markAt = [&](double value, const QColor& colour) {
        // All values equal: no range, the marks stand in the middle.
        int x = B / 2;
        if (range > 0 && !pixelOf((value - histLow) / range * B, &x))
            return;
        x += 35;
        p.setPen(plainPen(colour));
        p.drawLine(x, H - 20, x, H - 30);
    };
    const QColor average11 = colors.getColor(ColorSlot::AverageTrace, true);
    markAt(statMean - statSigma, average11);
    markAt(statMean + statSigma, average11);
    markAt(statMean, colors.getColor(ColorSlot::PeakTrace, true));
}

void CWidgetTrend::paintQQ(QPainter& p)
{
    // Below this count computeStatistics() has not filled the sorted values and quantiles for this
    // view.
    if (statCount < kMinValuesForPlots) {
        paintWaiting(p);
        return;
    }
    const QColor grid = colors.getColor(ColorSlot::AppLcdGrid, true);
    const QColor peak = colors.getColor(ColorSlot::PeakTrace, true);
    const int W = width();
    const int H = height();
    // One sigma is a sixth of the widget in either direction; the dotted lines stand at whole
    // sigmas from the centre.
    const int sx = W / 6;
    const int sy = H / 6;
    const int cx = W / 2;
    const int cy = H / 2;
    const QRect plot(20, 20, W - 40, H - 40);

    p.setPen(plainPen(grid));
    p.drawRect(plot);
    QColor dotted = grid;
    dotted.setAlpha(120);
    p.setPen(QPen(dotted, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(cx, 20, cx, H - 20);
    p.drawLine(20, cy, W - 20, cy);
    for (int k = 1; sx > 0 && k * sx < cx - 20; ++k) {
        p.drawLine(cx - k * sx, 20, cx - k * sx, H - 20);
        p.drawLine(cx + k * sx, 20, cx + k * sx, H - 20);
    }
    for (int k = 1; sy > 0 && k * sy < cy - 20; ++k) {
        p.drawLine(20, cy - k * sy, W - 20, cy - k * sy);
        p.drawLine(20, cy + k * sy, W - 20, cy + k * sy);
    }
    // Rounds limit up to a multiple of step, so the diagonal reaches the frame and the clip cuts
    // the rest. With W = 400, step 66 and limit 180 give 198.
    auto firstMultipleReaching = [](int step, int limit) {
        if (step <= 0 || limit <= 0)
            return 0;
        return ((limit + step - 1) / step) * step;
    };
    const int X = firstMultipleReaching(sx, cx - 20);
    const int Y = firstMultipleReaching(sy, cy - 20);

    p.save();
    p.setClipRect(plot, Qt::IntersectClip);
    p.setPen(plainPen(peak));
    p.drawLine(cx - X, cy + Y, cx + X, cy - Y);
    p.restore();

    const QChar sigma(0x03C3);
    p.setPen(plainPen(grid));
    p.drawText(QRect(0, 0, W, 20), Qt::AlignCenter, tr("Normal Quantiles Plot (95 % Tolerance Band)"));
    p.drawText(QRect(0, H - 20, W, 20), Qt::AlignCenter,
               tr("Normal theoretical quantiles [") + sigma + QLatin1Char(']'));
    // Turns the axes for the vertical caption, whose box becomes a strip 20 pixels wide at the
    // left edge; restore() puts them back for the drawing that follows.
    p.save();
    p.translate(W / 2.0, H / 2.0);
    p.rotate(-90);
    p.drawText(QRect(-H / 2, -W / 2, H, 20), Qt::AlignCenter, tr("Measured data quantiles [") + sigma + QLatin1Char(']'));
    p.restore();
    drawStatText(p, 40, 20, tr("Max"), formatStatistic(statMax, false));
    drawStatText(p, 40, 35, tr("Min"), formatStatistic(statMin, false));
    drawStatText(p, 40, 50, tr("Cnt"), QString::number(statCount));
    drawStatText(p, W - 120, H - 60, tr("Avg"), formatStatistic(statMean, false));
    const bool db = unit.contains(QLatin1String("dB"));
    drawStatText(p, W - 120, H - 45, tr("s"), formatStatistic(db ? statSigma / statMean + 1 : statSigma, true));

    p.save();
    p.setClipRect(plot, Qt::IntersectClip);
    QPolygon points;
    points.reserve(sortedValues.size());
    for (int i = 0; i < sortedValues.size() && i < theoreticalQuantiles.size(); ++i) {
        const double q = theoreticalQuantiles.at(i);
        if (!std::isfinite(q))
            continue;
        int x = cx;
        int y = cy;
        // Without spread all points collapse onto the centre.
        if (statSigma > 0) {
            // Both coordinates are distances from the mean in sigmas, scaled by sx and sy. cx and
            // cy are added only after both conversions succeed.
            if (!pixelOf((q - statMean) * sx / statSigma, &x) ||
                !pixelOf((sortedValues.at(i) - statMean) * sy / statSigma, &y))
                continue;
            x += cx;
            y += cy;
        }
        points.append(QPoint(x, y));
    }
    p.setPen(plainPen(colors.getColor(ColorSlot::AverageTrace, true), 3));
    p.drawPoints(points);

    const int P = W - 40;
    if (P > 0) {
        // The list depends on the width alone, so it is kept until the width changes.
        if (bandQuantiles.size() != P)
            bandQuantiles = normalQuantiles(P);
        const double D = 1.36 / std::sqrt(double(P));
        const double density = 1 / std::sqrt(2 * 3.14159265358979323846);
        // F is a running sum of the normal density from -3 to 3, one step of 6 / P per column. It
        // starts at about the probability that lies below -3.
        double F = 0.0013;
        QPolygon band;
        for (int c = 0; c < P; ++c) {
            const double z = (2.0 * c / P - 1) * 3;
            F += std::exp(-z * z / 2) * density * 6 / P;
            // Each bound is a probability that becomes an index: 0.25 with P = 360 reads entry 90.
            // Bounds outside the list are skipped. The falling order of the quantiles suits screen
            // coordinates, where y grows downwards, so the band rises from left to right.
            for (double bound : {(F - D) * P, (F + D) * P}) {
                int index = 0;
                if (!pixelOf(bound, &index) || index < 0 || index >= P)
                    continue;
                int dy = 0;
                if (pixelOf(bandQuantiles.at(index) * double(sy), &dy))
                    band.append(QPoint(c + 20, cy + dy));
            }
        }
        p.setPen(plainPen(peak));
        p.drawPoints(band);
    }
    p.restore();
}
