/*
 * Keeps a short run of readings and shows the newest one as plain text, as Nixie tubes or on a
 * half-circle meter. A value enters through setValue, is added to a copy of the readings by take,
 * and showReadings stores the result and lets autoRange refit the scale. Wheel and menu change
 * that same scale and set a flag that stops autoRange until a new unit or the Auto Range entry
 * clears it. The digital and Nixie looks share valueText and unitText; the meter uses the smoothed
 * value, the extremes and the scale instead.
 */
#include "displays/cwidgetbasicnumeric.h"

#include "displays/cwidgetbase.h"
#include "displays/nixietubes.h"
#include "displays/numbertext.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "resources/kvnresources.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

const QString kNoReading = QStringLiteral("- - - ");
// Length of the reading window. The smoothing weights in take are 1/9 and 8/9 to match it, and
// autoRange waits for a full window before it narrows a dB scale.
constexpr int kHistory = 9;

// Fonts of the digital look, shared by all readouts and refitted when the
// box changes.
struct DigitalFonts {
    // The sizes the fonts were last fitted to; -1 in all three matches no box, so the first paint
    // fits them.
    int valueWidth = -1;
    int unitWidth = -1;
    int height = -1;
    QFont value;
    QFont unit;
};

// A local static is built at the first call, so its QFont members are not constructed during
// static initialisation, before an application object exists.
DigitalFonts& digitalFonts()
{
    static DigitalFonts fonts;
    return fonts;
}

struct Prefix {
    const char* text;
    double factor;
};

// The scale's SI prefix for units other than dB, from the larger end.
Prefix scalePrefix(double rangeMin, double rangeMax)
{
    // The 3 taken off leaves the larger end at 100 or more in the chosen prefix, so the labels,
    // which have no decimals, stay distinct. A scale of 0 to 5000 gives 3 - 3 = 0, hence no
    // prefix; 0 to 1 gives 0 - 3 = -3, hence "m" and labels from 0 to 1000.
    const double e = std::trunc(std::log10(std::max(std::fabs(rangeMax), std::fabs(rangeMin)))) - 3;
    if (e >= 9)
        return {"G", 1e9};
    if (e >= 6)
        return {"M", 1e6};
    if (e >= 3)
        return {"k", 1e3};
    if (e >= 0)
        return {"", 1};
    if (e >= -3)
        return {"m", 1e-3};
    if (e >= -6)
        return {"u", 1e-6};
    if (e >= -9)
        return {"n", 1e-9};
    return {"p", 1e-12};
}

} // namespace

CWidgetBasicNumeric::CWidgetBasicNumeric(QWidget* parent)
    : QFrame(parent)
{
    m_readings.unit = QStringLiteral("   ");
    kvnInitResources();
    setMouseTracking(true);
    // The letter keys and the Ctrl display need keyboard focus, which this policy grants on Tab,
    // click and wheel.
    setFocusPolicy(Qt::WheelFocus);
    m_menu = new QMenu(this);
    m_actDigital = m_menu->addAction(QStringLiteral("Digital"));
    m_actAnalog = m_menu->addAction(QStringLiteral("Analog"));
    m_actHistoric = m_menu->addAction(QStringLiteral("Historic"));
    m_menu->addSeparator();
    m_actDefault = m_menu->addAction(QStringLiteral("to Default"));
    m_actAutoRange = m_menu->addAction(QStringLiteral("Auto Range"));
    m_actAutoRange->setCheckable(true);
    m_actAutoRange->setChecked(true);
    // The two hint entries are disabled because they only tell the user about the wheel; no slot
    // is behind them.
    m_actRangeHint = m_menu->addAction(QStringLiteral("Range: Use mouse wheel"));
    m_actRangeHint->setEnabled(false);
    m_actOffsetHint = m_menu->addAction(QStringLiteral("Offset: Use Ctrl + mouse wheel"));
    m_actOffsetHint->setEnabled(false);
    connect(m_actDigital, &QAction::triggered, this, &CWidgetBasicNumeric::slot_mode_digital);
    connect(m_actAnalog, &QAction::triggered, this, &CWidgetBasicNumeric::slot_mode_analog);
    connect(m_actHistoric, &QAction::triggered, this, &CWidgetBasicNumeric::slot_mode_historic);
    connect(m_actDefault, &QAction::triggered, this, &CWidgetBasicNumeric::slot_todefault);
    connect(m_actAutoRange, &QAction::toggled, this, &CWidgetBasicNumeric::slot_autorange);
}

CWidgetBasicNumeric::~CWidgetBasicNumeric() = default;

QSize CWidgetBasicNumeric::sizeHint() const { return QSize(300, 100); }

QSize CWidgetBasicNumeric::minimumSizeHint() const { return QSize(150, 50); }

// Ignores case, so "dB" and "dBm" both count. The answer selects fixed notation, a scale without
// SI prefix and the dB rules of autoRange and the wheel.
bool CWidgetBasicNumeric::isDbUnit() const { return m_readings.unit.contains(QLatin1String("DB"), Qt::CaseInsensitive); }

bool CWidgetBasicNumeric::isPercentUnit() const { return m_readings.unit == QLatin1String("%"); }

// Either extends the window or restarts it. The extremes and the mean are recomputed from the
// window, so a peak drops out once nine newer values have come, while the smoothed value carries a
// fading trace of older ones.
bool NumericReadings::take(double value, const QString& valueUnit)
{
    if (valueUnit == unit && !history.isEmpty()) {
        // Trims to eight before appending, so the window ends at nine at most; the loop also
        // shortens a longer list that was set from outside.
        while (history.size() > kHistory - 1)
            history.removeFirst();
        history.append(value);
        min = *std::min_element(history.cbegin(), history.cend());
        max = *std::max_element(history.cbegin(), history.cend());
        double sum = 0;
        for (double v : history)
            sum += v;
        mean = sum / history.size();
        // Moves one ninth of the way to the new value: with the needle at 0 and readings of 9, it
        // goes to 1 and then to about 1.89.
        smoothed = 0.11111111111111116 * value + 0.8888888888888888 * smoothed;
        return false;
    }
    unit = valueUnit;
    smoothed = value;
    history = {value};
    min = max = mean = value;
    return true;
}

void CWidgetBasicNumeric::setValue(double value, QString unit)
{
    // A value that is not finite only sets the flag. It must not reach take, where one NaN would
    // stay in the smoothed value for as long as the unit lasts.
    m_noReading = !std::isfinite(value);
    if (m_noReading)
        return;
    // Works on a copy so that showReadings can still compare the new unit with the one in
    // m_readings.
    NumericReadings r = m_readings;
    r.take(value, unit);
    showReadings(r);
}

void CWidgetBasicNumeric::showReadings(const NumericReadings& r)
{
    if (r.history.isEmpty())
        return;
    m_noReading = false;
    // A new unit restarts automatic ranging.
    if (r.unit != m_readings.unit || r.history.size() == 1)
        m_fixedRange = false;
    // Stored only after the comparison above, which needs the previous unit, and before autoRange,
    // which reads the new extremes.
    m_readings = r;
    autoRange();
}

void CWidgetBasicNumeric::setValid(bool valid) { m_valid = valid; }

// A number outside the Mode values is kept as it is, and paintEvent then draws nothing.
void CWidgetBasicNumeric::setMode(int mode) { m_mode = mode; }

// Fits the scale to the extremes of the window, unless the user has fixed it. It runs with new
// readings only, so a scale released by the menu moves when the next value arrives.
void CWidgetBasicNumeric::autoRange()
{
    if (m_fixedRange)
        return;
    const double spread = m_readings.max - m_readings.min;
    if (isDbUnit()) {
        const bool inside = m_readings.max <= m_rangeMax && m_readings.min >= m_rangeMin;
        // A dB scale that still holds the readings stays put, so the meter does not jump about. It
        // is refitted early only when nine readings together cover less than a tenth of it, such
        // as 8 dB on a 100 dB scale.
        if (inside && !(m_readings.history.size() >= kHistory && spread < 0.1 * (m_rangeMax - m_rangeMin)))
            return;
        const double v = m_readings.max;
        struct Step {
            double spread;
            double unit;   // the top is a multiple of this
            double span;
        };
        // The first row whose spread is large enough wins, so the rows must stay in rising order.
        // The added 0.5 puts the top at least half a unit above the highest reading: for a maximum
        // of -20.3 and a spread of 1.2, the top is ceil(-19.8) = -19 and the bottom -25.
        static const Step steps[] = {{0.5, 1, 2}, {1.5, 1, 6}, {2.5, 1, 10}, {5, 10, 20}, {15, 10, 60}, {25, 10, 100}};
        for (const Step& s : steps) {
            if (spread <= s.spread) {
                m_rangeMax = s.unit * std::ceil(v / s.unit + 0.5);
                m_rangeMin = m_rangeMax - s.span;
                return;
            }
        }
        m_rangeMax = 100 * std::trunc(0.01 * v + 0.5);
        m_rangeMin = m_rangeMax - 100;
        return;
    }
    if (isPercentUnit()) {
        m_rangeMin = 0;
        m_rangeMax = 100;
        return;
    }
    // Readings that are all 0 match none of the cases below and keep this scale, which is not
    // empty and can be divided by.
    m_rangeMin = 0;
    m_rangeMax = 1;
    if (m_readings.max > 0 && m_readings.min >= 0) {
        // Ten per cent of headroom before rounding: a maximum of 4 gives 4.4 and a top of 5, while
        // 4.8 gives 5.28 and a top of 10.
        m_rangeMax = roundUpToStep125(1.1 * m_readings.max);
    } else if (m_readings.max > 0 && m_readings.min < 0) {
        // Mixed signs get a symmetric scale with 0 in the middle: -3 to 8 becomes -10 to 10.
        const double m = std::max(std::fabs(m_readings.max), std::fabs(m_readings.min));
        m_rangeMin = -roundUpToStep125(m);
        m_rangeMax = roundUpToStep125(m);
    } else if (m_readings.max < 0 && m_readings.min < 0) {
        m_rangeMin = -roundUpToStep125(std::fabs(m_readings.min));
        m_rangeMax = 0;
    }
}

// Gives the newest raw reading, not the smoothed one. m_decimals applies to dB units only; other
// units use three decimals with trailing zeros stripped, and the part before the first space is
// taken.
QString CWidgetBasicNumeric::valueText() const
{
    if (!m_valid || m_readings.history.isEmpty() || m_noReading)
        return kNoReading;
    const double v = m_readings.history.last();
    if (isDbUnit())
        return fixedText(v, 7, m_decimals);
    return formatSiValue(v, m_readings.unit, 3, true).trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

// The counterpart of valueText: it formats the same reading with the same decimals and takes the
// second word, so the prefix shown belongs to the number beside it.
QString CWidgetBasicNumeric::unitText() const
{
    if (!m_valid || m_readings.history.isEmpty() || m_noReading)
        return QStringLiteral("   ");
    // A level is no bare number either: "dBm" beside "-20.000".
    if (isDbUnit())
        return m_readings.unit;
    // A number without a unit ("1") shows no unit, only its prefix.
    const QString unit = m_readings.unit == QLatin1String("1") ? QString() : m_readings.unit;
    return formatSiValue(m_readings.history.last(), unit, 3, true)
        .trimmed()
        .section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
}

// Unlike setMode, the menu slots repaint at once.
void CWidgetBasicNumeric::slot_mode_digital()
{
    m_mode = Digital;
    update();
}

void CWidgetBasicNumeric::slot_mode_historic()
{
    m_mode = Historic;
    update();
}

void CWidgetBasicNumeric::slot_mode_analog()
{
    m_mode = Analog;
    update();
}

// Also fixes the scale; otherwise the next reading would let autoRange replace these limits.
void CWidgetBasicNumeric::slot_todefault()
{
    m_fixedRange = true;
    m_rangeMin = 0;
    m_rangeMax = 1000;
    if (isPercentUnit()) {
        m_rangeMax = 100;
    } else if (isDbUnit()) {
        m_rangeMin = -70;
        m_rangeMax = 30;
    }
    update();
}

// Changes the flag alone. The scale keeps its limits until the next readings reach autoRange.
void CWidgetBasicNumeric::slot_autorange(bool bAutoRange) { m_fixedRange = !bAutoRange; }

// With a modifier key held, the wheel changes the width of the scale; without one it shifts it.
// Forward narrows or moves up.
void CWidgetBasicNumeric::wheelEvent(QWheelEvent* event)
{
    // A sideways swipe or tilt has no direction here.
    if (event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    const bool forward = event->angleDelta().y() > 0;
    const bool modified = event->modifiers() != Qt::NoModifier;
    const double span = m_rangeMax - m_rangeMin;
    if (isDbUnit()) {
        if (modified) {
            // The top stays and the bottom moves, between 1 and 100 dB below it. The factors 0.9
            // and 1.1 push a half width that is already a 1-2-5 step on to the next one: from -70
            // to 30, half is 50, 0.9 * 50 = 45 rounds down to 20, and the scale becomes -10 to 30.
            const double h = span / 2;
            if (forward)
                m_rangeMin = m_rangeMax - std::max(1.0, 2 * roundDownToStep125(0.9 * h));
            else
                m_rangeMin = m_rangeMax - std::min(100.0, 2 * roundUpToStep125(1.1 * h));
        } else {
            m_rangeMin += forward ? 1 : -1;
            m_rangeMax += forward ? 1 : -1;
        }
    } else if (isPercentUnit()) {
        if (modified) {
            // The bottom of a percent scale is not moved. Forward takes a top of 100 through 90 to
            // 50, backward through 110 to 200.
            m_rangeMax = forward ? roundDownToStep125(0.9 * m_rangeMax) : roundUpToStep125(1.1 * m_rangeMax);
            m_rangeMax = qBound(1.0, m_rangeMax, 1000.0);
        }
    } else if (modified) {
        const double c = (m_rangeMax + m_rangeMin) / 2;
        const double w = forward ? roundDownToStep125(0.9 * span) : roundUpToStep125(1.1 * span);
        // A scale that starts at 0 keeps its start, so 0 to 1000 becomes 0 to 500. Others shrink
        // or grow about their centre: -10 to 10 becomes -5 to 5.
        if (std::fabs(m_rangeMin) <= 1e-12) {
            m_rangeMin = 0;
            m_rangeMax = w;
        } else {
            m_rangeMin = c - w / 2;
            m_rangeMax = c + w / 2;
        }
    } else {
        const double step = forward ? span / 10 : -span / 10;
        m_rangeMin += step;
        m_rangeMax += step;
    }
    // Without this the next reading would let autoRange undo the user's choice.
    m_fixedRange = true;
    event->accept();
    update();
}

void CWidgetBasicNumeric::keyPressEvent(QKeyEvent* event)
{
    // The press of Ctrl is recognised by its key as well, so it counts whether or not the event's
    // modifiers already include it. The analogue look reads the flag to show the span in place of
    // the unit.
    m_ctrlHeld = (event->modifiers() & Qt::ControlModifier) || event->key() == Qt::Key_Control;
    switch (event->key()) {
    case Qt::Key_A: m_mode = Analog; break;
    case Qt::Key_D: m_mode = Digital; break;
    case Qt::Key_N: m_mode = Historic; break;
    default: QWidget::keyPressEvent(event); return;
    }
    update();
    event->accept();
}

void CWidgetBasicNumeric::keyReleaseEvent(QKeyEvent* event)
{
    m_ctrlHeld = false;
    QWidget::keyReleaseEvent(event);
}

void CWidgetBasicNumeric::contextMenuEvent(QContextMenuEvent* event)
{
    // The look in use is greyed out. The range entries that act on the meter's scale are hidden in
    // the other looks, while Auto Range remains in the menu.
    m_actDigital->setEnabled(m_mode != Digital);
    m_actAnalog->setEnabled(m_mode != Analog);
    m_actHistoric->setEnabled(m_mode != Historic);
    const bool analog = m_mode == Analog;
    m_actDefault->setVisible(analog);
    m_actRangeHint->setVisible(analog);
    m_actOffsetHint->setVisible(analog);
    {
        // The tick follows the wheel and "to Default", which fix the scale.
        const QSignalBlocker blocker(m_actAutoRange);
        m_actAutoRange->setChecked(!m_fixedRange);
    }
    m_menu->exec(event->globalPos());
}

void CWidgetBasicNumeric::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    switch (m_mode) {
    case Digital: paintDigital(painter); break;
    case Historic: paintHistoric(painter); break;
    case Analog: paintAnalog(painter); break;
    default: break;
    }
}

void CWidgetBasicNumeric::paintDigital(QPainter& painter)
{
    const int W = width();
    const int H = height();
    // A 5 pixel margin runs all round; the number gets three quarters of the width left and the
    // unit one quarter. A gauge of 300 by 100 gives 217 and 72 pixels, 90 high.
    const int h = H - 10;
    const int vw = (3 * W - 30) / 4;
    const int uw = (W - 10) / 4;
    DigitalFonts& fonts = digitalFonts();
    // The fonts are shared by all gauges, so gauges of one size fit them once, and a gauge of
    // another size fits them anew when it paints.
    if (fonts.valueWidth != vw || fonts.unitWidth != uw || fonts.height != h) {
        fonts.valueWidth = vw;
        fonts.unitWidth = uw;
        fonts.height = h;
        fonts.value = fontForTextBox(8, vw, h);
        fonts.unit = fontForTextBox(4, uw, (3 * h) / 4);
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(CColorRepository().getColor(ColorSlot::AppLcdGrid, true));
    const QFontMetrics valueMetrics(fonts.value);
    const QFontMetrics unitMetrics(fonts.unit);
    const int y = (h - valueMetrics.height()) / 2;
    painter.setFont(fonts.value);
    painter.drawText(QRect(5, y + 5, vw, valueMetrics.height()), Qt::AlignTop | Qt::AlignRight, valueText());
    painter.setFont(fonts.unit);
    // Lowers the unit by the difference of the two ascents, which puts the smaller text on the
    // same baseline as the number.
    painter.drawText(QRect(vw + 5, y + valueMetrics.ascent() - unitMetrics.ascent() + 5, uw, unitMetrics.height()),
                     Qt::AlignTop | Qt::AlignLeft, QLatin1Char(' ') + unitText());
}

void CWidgetBasicNumeric::paintHistoric(QPainter& painter)
{
    const CColorRepository colours;
    NixieTubes::paint(painter, size(), valueText(), unitText(), colours.getColor(ColorSlot::AppLcdGrid, true),
                      colours.getColor(ColorSlot::AppBorders, true));
}

void CWidgetBasicNumeric::paintAnalog(QPainter& painter)
{
    const CColorRepository colours;
    const QColor background = colours.getColor(ColorSlot::MarkedBackground, true);
    const QColor average = colours.getColor(ColorSlot::AverageTrace, true);
    const QColor peak = colours.getColor(ColorSlot::PeakTrace, true);
    const QColor random = colours.getColor(ColorSlot::RandomTrace, true);
    const QColor grid = colours.getColor(ColorSlot::AppLcdGrid, true);
    const int W = width();
    const int H = height();
    const int cx = W / 2;
    // The pivot is the middle of the bottom edge and R0 the needle's length. The 40 pixels kept
    // free hold the marks at R0 + 5 and the ticks, which reach R0 + 30.
    const int R0 = std::min(W / 2, H) - 40;
    const double span = m_rangeMax - m_rangeMin;
    // The gauge window restores the scale from its settings; a scale that is
    // empty or no number draws no meter.
    if (!(span > 0) || !std::isfinite(span) || !std::isfinite(m_rangeMin))
        return;
    const bool dB = isDbUnit();
    // Only the width counts, as the text heights of 15 and 25 do not follow the widget's height.
    if (W != m_analogWidth) {
        m_analogWidth = W;
        m_labelFont = fontForTextBox(4, W / 2, 15);
        m_bottomFont = fontForTextBox(4, W / 2, 25);
    }

    // Angles in degrees from the left end; points at radius rho, or false
    // when the value gives no angle.
    auto angleOf = [this, span](double x) {
        // Spreads the scale over 10 to 170 degrees: on 0 to 100 a reading of 25 stands at 50
        // degrees. Values off the scale rest 2 degrees beyond its ends, where they can be told
        // from a value at the limit; NaN passes both tests and is turned away by pointAt.
        double a = (x - m_rangeMin) / span * 160.0 + 10.0;
        if (a < 10)
            a = 8;
        else if (a > 170)
            a = 172;
        return a;
    };
    auto pointAt = [cx, H](double degrees, double rho, QPoint* p) {
        if (!std::isfinite(degrees))
            return false;
        const double a = qDegreesToRadians(degrees);
        *p = QPoint(cx - int(std::cos(a) * rho), H - int(std::sin(a) * rho));
        return true;
    };

    const Prefix prefix = dB ? Prefix{"", 1} : scalePrefix(m_rangeMin, m_rangeMax);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPoint p;
    // The needle is drawn before the glow and the hub so that they cover its foot.
    if (pointAt(angleOf(m_readings.smoothed), R0, &p)) {
        painter.setPen(QPen(average, 1));
        painter.drawLine(QPoint(cx, H), p);
    }
    if (pointAt(angleOf(m_readings.max), R0 + 5, &p)) {
        painter.setPen(QPen(peak, 3));
        painter.drawPoint(p);
    }
    if (pointAt(angleOf(m_readings.min), R0 + 5, &p)) {
        painter.setPen(QPen(random, 3));
        painter.drawPoint(p);
    }

    QRadialGradient glow(QPointF(cx, H), 40);
    glow.setColorAt(0, average);
    glow.setColorAt(0.5, average);
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // Qt counts pie angles in sixteenths of a degree, so this is the upper half; the lower half
    // would fall below the widget.
    painter.drawPie(QRect(cx - 40, H - 40, 80, 80), 0, 180 * 16);
    QRadialGradient hub(QPointF(cx - 20, H - 20), 40, QPointF(cx - 40, H - 40));
    hub.setColorAt(0, grid);
    hub.setColorAt(1, background);
    painter.setPen(background);
    painter.setBrush(hub);
    painter.drawPie(QRect(cx - 30, H - 30, 60, 60), 0, 180 * 16);

    painter.setPen(grid);
    // Fifty steps of 3.2 degrees fill the 160 degrees. Each fifth tick is long and lies at a
    // multiple of 16 degrees, where the label loop puts its numbers.
    for (int i = 0; i <= 50; ++i) {
        const double a = 10 + 3.2 * i;
        QPoint inner, outer;
        pointAt(a, R0 + 10, &inner);
        pointAt(a, i % 5 == 0 ? R0 + 30 : R0 + 15, &outer);
        painter.drawLine(inner, outer);
    }

    QColor labelColour = grid;
    labelColour.setAlpha(130);
    painter.setPen(labelColour);
    painter.setFont(m_labelFont);
    for (int k = 0; k <= 10; ++k) {
        // A narrow meter shows only the even labels, six instead of eleven, so that they do not
        // run into each other.
        if (W <= 250 && k % 2)
            continue;
        const double v = m_rangeMin + k * span / 10;
        QString label;
        if (std::fabs(v) <= 1e-12)
            label = QStringLiteral("0");
        else if (dB)
            label = QStringLiteral("%1").arg(v, 0, 'f', 1);
        else
            label = QStringLiteral("%1").arg(v / prefix.factor, 0, 'f', 0);
        pointAt(10 + 16 * k, R0 - 15, &p);
        painter.drawText(QRect(p.x() - 20, p.y() - 8, 40, 16), Qt::AlignCenter, label);
    }
    if (!m_fixedRange)
        painter.drawText(QRect(10, 0, W - 20, 40), Qt::AlignRight | Qt::AlignVCenter, tr("AUTO"));

    painter.setFont(m_bottomFont);
    QString bottom;
    // The span is divided by the same prefix factor as the labels, so the two can be compared
    // directly.
    if (m_ctrlHeld)
        bottom = dB ? QStringLiteral("%1").arg(span, 0, 'f', 1)
                    : QStringLiteral("%1").arg(span / prefix.factor, 0, 'f', 0);
    else if (m_readings.unit != QLatin1String("1"))
        bottom = dB ? m_readings.unit : QLatin1String(prefix.text) + m_readings.unit;
    painter.drawText(QRect(0, H - 90, W, 40), Qt::AlignCenter, bottom);
}
