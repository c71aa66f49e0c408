/*
 * Turns readings into the texts of a one-value readout and paints them. Each value setter formats
 * at the moment of its call, from the valid flag, range minimum and resolution then in force, and
 * stores plain strings. Painting only lays those strings out, so a change of flag, range or
 * resolution reaches a text when its setter runs again. The tube look receives just the number and
 * unit, while the normal look adds the info row, second line, separators and status row.
 */
#include "displays/cwidgetnumeric.h"

#include "displays/creadingformat.h"
#include "displays/cwidgetbase.h"
#include "displays/nixietubes.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "resources/kvnresources.h"
#include "sensor/device/cdevicevisa.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {

// Stored in sValue like a reading, so both looks draw it without a special case.
const QString kNoReadingText = QStringLiteral("- - - ");

// Needed only without a reading, when no formatter runs to supply the unit. An empty result tells
// the caller to leave the unit as it is.
QString dbUnitOfMode(int mode)
{
    switch (mode) {
    case 1: return QStringLiteral("dBm");
    case 2: return QStringLiteral("dBW");
    case 6: return QStringLiteral("dB%1V").arg(QChar(0x03BC));
    default: return QString();
    }
}

} // namespace

CWidgetNumeric::CWidgetNumeric(QWidget* parent)
    : QFrame(parent),
      sValue(kNoReadingText),
      sUnit(QStringLiteral("dBm"))
{
    kvnInitResources();
    // The widget owns the menu and the menu owns its actions, so the destructor has nothing to
    // delete.
    m_menu = new QMenu(this);
    ReadoutParts::addResolutionActions(m_menu, [this](int n) { slot_res(n); });
    m_menu->addSeparator();
    m_nixieAction = m_menu->addAction(QStringLiteral("Nixie :-)"));
    m_nixieAction->setCheckable(true);
    // The action's check state is the only record of the chosen look. The menu and the N key both
    // change it, and this signal brings the repaint.
    connect(m_nixieAction, &QAction::toggled, this, &CWidgetNumeric::slot_nixie);
    setMouseTracking(true);
    // Without a focus policy the frame would not take keyboard focus by click or Tab, and the N
    // key would not arrive.
    setFocusPolicy(Qt::StrongFocus);
}

CWidgetNumeric::~CWidgetNumeric() = default;

QSize CWidgetNumeric::sizeHint() const { return QSize(440, 100); }

QSize CWidgetNumeric::minimumSizeHint() const { return QSize(440, 100); }

// Leaves the stored texts alone. After a change the owner has to send the values again, or texts
// made under the old flag stay visible.
void CWidgetNumeric::setValid(bool valid) { bValid = valid; }
void CWidgetNumeric::setRangeMin(double watts) { dRangeMin = watts; }
void CWidgetNumeric::setPeakVisible(bool visible) { bPeakVisible = visible; }
void CWidgetNumeric::setHold(bool hold) { bHold = hold; }
void CWidgetNumeric::setSimulation(bool simulation) { bSimulation = simulation; }
void CWidgetNumeric::setWarning(bool warning) { bWarning = warning; }
void CWidgetNumeric::setOffsetIcon(bool on) { bOffset = on; }
void CWidgetNumeric::setDutyCycleIcon(bool on) { bDutyCycle = on; }
void CWidgetNumeric::setSParamIcon(bool on) { bSParam = on; }
void CWidgetNumeric::setSqmInfo(const CSqmDisplayInfo& info) { tSqmInfo = info; }

void CWidgetNumeric::setAveraging(int count)
{
    sAveraging = bValid ? ReadoutParts::averagingText(count) : QString();
}

void CWidgetNumeric::setAperture(double seconds)
{
    sAperture = bValid ? ReadoutParts::apertureText(seconds) : QString();
}

bool CWidgetNumeric::isNixie() const { return m_nixieAction->isChecked(); }

// The new formatter has no earlier value, so peak and reference texts cannot influence the main
// reading. For volts the power limit is converted first: the default 1e-12 W gives sqrt(5e-11),
// about 7.07 µV. fabs keeps a negative limit from making the root NaN.
void CWidgetNumeric::format(double value, int mode, bool volts, QString* number, QString* unit) const
{
    CReadingFormat f;
    f.setResolution(iResolution);
    // The voltage across 50 ohm at the range minimum.
    f.setRangeMin(volts ? std::sqrt(std::fabs(dRangeMin) * 50.0) : dRangeMin);
    f.setValue(value);
    f.formatReading(mode, number, unit);
}

void CWidgetNumeric::setValueLog(double power, int mode)
{
    // An absolute level has no reference, so the text of an earlier relative reading must leave
    // the info row.
    sReference.clear();
    if (bValid) {
        format(power, mode, false, &sValue, &sUnit);
        return;
    }
    sValue = kNoReadingText;
    // A mode without a dB unit here keeps the unit shown before.
    const QString unit = dbUnitOfMode(mode);
    if (!unit.isEmpty())
        sUnit = unit;
}

void CWidgetNumeric::setValueWatt(double power)
{
    if (bValid) {
        format(power, 0, false, &sValue, &sUnit);
    } else {
        sValue = kNoReadingText;
        sUnit = QStringLiteral("W");
    }
}

void CWidgetNumeric::setValueVolt(double voltage)
{
    if (bValid) {
        // The value is in volts, so the range minimum must be converted to volts as well.
        format(voltage, 5, true, &sValue, &sUnit);
    } else {
        sValue = kNoReadingText;
        sUnit = QStringLiteral("V");
    }
}

// Common end of the three relative setters. Ratio and reference text change together, so dashes
// never stand beside a reference; noUnit is the unit shown with the dashes.
void CWidgetNumeric::setRelative(double ratio, int ratioMode, bool volts, const QString& reference,
                                 const QString& noUnit)
{
    if (!bValid) {
        sValue = kNoReadingText;
        sUnit = noUnit;
        sReference.clear();
        return;
    }
    format(ratio, ratioMode, volts, &sValue, &sUnit);
    sReference = reference;
}

// The ratio comes first here but second in the watt and volt versions; both are doubles, so the
// compiler will not notice a swap. The mode applies to the reference only, as the ratio is
// formatted in dB.
void CWidgetNumeric::setValueRelDb(double ratio, double reference, int mode)
{
    setRelative(ratio, 3, false, bValid ? labelled("Ref ", reference, mode, false) : QString(), QStringLiteral("dB"));
}

void CWidgetNumeric::setValueRelWatt(double reference, double ratio)
{
    setRelative(ratio, 4, false, bValid ? labelled("Ref ", reference, 0, false) : QString(), QStringLiteral(" "));
}

void CWidgetNumeric::setValueRelVolt(double reference, double ratio)
{
    setRelative(ratio, 4, true, bValid ? labelled("Ref ", reference, 5, true) : QString(), QStringLiteral(" "));
}

void CWidgetNumeric::setLine2(const QString& left, const QString& right)
{
    sLine2Left = bValid ? left : QString();
    sLine2Right = bValid ? right : QString();
}

// An empty label yields just number and unit, which the right-hand texts use before adding their
// suffix.
QString CWidgetNumeric::labelled(const char* label, double value, int mode, bool volts) const
{
    QString number, unit;
    format(value, mode, volts, &number, &unit);
    return QLatin1String(label) + number + QLatin1Char(' ') + unit;
}

namespace {
// "   ---" stands for a ratio over an average of 0.
QString peakToAverageText(double peak, double average)
{
    // The average is tested before dividing, and isfinite also catches NaN or infinite input. A
    // peak of 3 over an average of 2 gives "  1.50 Pk/Av"; the number is padded to six characters,
    // the width of the dashes.
    const double ratio = average == 0.0 ? 0.0 : peak / average;
    if (average == 0.0 || !std::isfinite(ratio))
        return QStringLiteral("   --- Pk/Av");
    return QString::asprintf("%6.2f", ratio) + QStringLiteral(" Pk/Av");
}
} // namespace

// The ratio arrives already in dB, whereas the watt and volt versions divide peak by average
// themselves.
void CWidgetNumeric::setPeakLineLog(double peak, double ratio, int mode)
{
    if (bValid)
        setLine2(labelled("Pk ", peak, mode, false), labelled("", ratio, 3, false) + QStringLiteral(" Pk/Av"));
    else
        setLine2(QString(), QString());
}

void CWidgetNumeric::setPeakLineWatt(double peak, double average)
{
    if (bValid)
        setLine2(labelled("Pk ", peak, 0, false), peakToAverageText(peak, average));
    else
        setLine2(QString(), QString());
}

void CWidgetNumeric::setPeakLineVolt(double peak, double average)
{
    if (bValid)
        setLine2(labelled("Pk ", peak, 5, true), peakToAverageText(peak, average));
    else
        setLine2(QString(), QString());
}

// Fills the same two strings as the peak line, so whichever setter ran last decides what is drawn.
void CWidgetNumeric::setRefLineLog(double reference, double relativePeak, int mode)
{
    if (bValid)
        setLine2(labelled("Ref ", reference, mode, false), labelled("", relativePeak, 3, false) + QStringLiteral(" Pk"));
    else
        setLine2(QString(), QString());
}

void CWidgetNumeric::setRefLineWatt(double reference, double relativePeak)
{
    if (bValid)
        setLine2(labelled("Ref ", reference, 0, false), labelled("", relativePeak, 4, false) + QStringLiteral(" Pk"));
    else
        setLine2(QString(), QString());
}

void CWidgetNumeric::setRefLineVolt(double reference, double relativePeak)
{
    if (bValid)
        setLine2(labelled("Ref ", reference, 5, true), labelled("", relativePeak, 4, true) + QStringLiteral(" Pk"));
    else
        setLine2(QString(), QString());
}

// The repaint still draws the stored texts; the new resolution takes effect with the next value.
void CWidgetNumeric::slot_res(int resolution)
{
    iResolution = resolution;
    update();
}

void CWidgetNumeric::slot_nixie(bool on)
{
    // paintEvent asks the action for its state, so the argument is not needed.
    Q_UNUSED(on);
    update();
}

void CWidgetNumeric::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_N) {
        m_nixieAction->setChecked(!m_nixieAction->isChecked());
        event->accept();
        return;
    }
    // The base class ignores keys it does not use, which lets the parent widget receive them.
    QWidget::keyPressEvent(event);
}

void CWidgetNumeric::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }

void CWidgetNumeric::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (isNixie()) {
        // A fresh accessor: readouts never take the print palette.
        const CColorRepository colours;
        NixieTubes::paint(painter, size(), sValue, sUnit, colours.getColor(ColorSlot::AppLcdGrid, true),
                          colours.getColor(ColorSlot::AppBorders, true));
        return;
    }
    paintNormal(painter);
}

void CWidgetNumeric::paintNormal(QPainter& painter)
{
    const CColorRepository colours;
    const QColor text = colours.getColor(ColorSlot::AppLcdGrid, true);
    const int W = width();
    const int H = height();
    // Must come before the column and heights are read, since it fits them to the current size; 1
    // is the number of stacked values.
    m_fonts.update(W, H, 1);
    const int c = m_fonts.column;
    const int i = m_fonts.infoHeight;
    const int h = m_fonts.valueArea;

    const QFontMetrics valueMetrics(m_fonts.fontValue);
    const QFontMetrics unitMetrics(m_fonts.fontUnit);
    const int p = valueMetrics.height();
    // Centres the digits in the value area. With i = 10, h = 60 and p = 40, y is 25 + 10 = 35.
    const int y = 2 * i + 5 + (h - p) / 2;
    painter.setPen(text);
    painter.setFont(m_fonts.fontValue);
    // The number ends where the unit begins, at 2 * c + 5, so the unit stays put when the digit
    // count changes.
    painter.drawText(QRect(5, y, 2 * c, p), Qt::AlignRight | Qt::AlignTop, sValue);
    painter.setFont(m_fonts.fontUnit);
    // Value and unit share one baseline.
    painter.drawText(QRect(2 * c + 5, y + valueMetrics.ascent() - unitMetrics.ascent(), c, unitMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, QLatin1Char(' ') + sUnit);

    // The second line below sets neither font nor pen and uses what the painter holds after this
    // call, so the order matters.
    ReadoutParts::paintInfoRow(painter, m_fonts, text, sAveraging, sReference, sAperture);

    const int y2 = h + 2 * i + 5;
    // Valid sensor settings take the second line even when the peak line is switched on.
    if (tSqmInfo.valid) {
        const QString filter = CDeviceVisa::getFilterName(tSqmInfo.filterCode) + QLatin1Char(' ')
                               + formatSiValue(tSqmInfo.resolutionBandwidth, QStringLiteral("Hz"), 3, true);
        painter.drawText(QRect(5, y2, c, i), Qt::AlignLeft | Qt::AlignVCenter, filter);
        // Rounded in double: the attenuation comes from the sensor.
        const QString attenuation
            = QStringLiteral("ATT %1 dB").arg(std::trunc(tSqmInfo.attenuation + 0.5), 0, 'f', 0);
        // An attenuation of 9.4 shows as 9 and one of 9.5 as 10.
        painter.drawText(QRect(2 * c + 5, y2, c, i), Qt::AlignRight | Qt::AlignVCenter, attenuation);
        if (tSqmInfo.tracking)
            painter.drawText(QRect(c + 5, y2, c, i), Qt::AlignCenter,
                             formatSiValue(tSqmInfo.trackingFrequency, QStringLiteral("Hz"), 6, true));
    } else if (bPeakVisible) {
        painter.drawText(QRect(5, y2, c, i), Qt::AlignLeft | Qt::AlignVCenter, sLine2Left);
        painter.drawText(QRect(2 * c + 5, y2, c, i), Qt::AlignRight | Qt::AlignVCenter, sLine2Right);
    }

    ReadoutParts::paintSeparators(painter, m_fonts, W, text);

    ReadoutParts::StatusFlags flags;
    flags.offset = bOffset;
    flags.dutyCycle = bDutyCycle;
    flags.sParam = bSParam;
    flags.warning = bWarning;
    flags.hold = showsHold();
    flags.simulation = bSimulation;
    m_statusRow.paint(painter, m_fonts, flags, colours.getColor(ColorSlot::PeakTrace, true));
}
