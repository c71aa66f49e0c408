/*
 * Formats three readings per update, with one lasting formatter per antenna, and paints them
 * stacked. The public value setters first write the base unit for all antennas, then setValues
 * replaces number and unit wherever a real value came. The antenna mask acts only while painting,
 * so a hidden antenna is still formatted and its texts can still be read. The valid flag governs
 * the averaging and aperture texts and HOLD, but not the three readings.
 */
#include "displays/cwidgetnumeric3ch.h"

#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "resources/kvnresources.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include <cmath>

CWidgetNumeric3Ch::CWidgetNumeric3Ch(QWidget* parent)
    : QFrame(parent)
{
    kvnInitResources();
    for (int k = 0; k < 3; ++k) {
        m_values[k] = tr("- - - ");
        m_units[k] = QStringLiteral("dBm");
    }
    m_menu = new QMenu(this);
    ReadoutParts::addResolutionActions(m_menu, [this](int n) { slot_res(n); });
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CWidgetNumeric3Ch::~CWidgetNumeric3Ch() = default;

QSize CWidgetNumeric3Ch::sizeHint() const { return QSize(440, 100); }

QSize CWidgetNumeric3Ch::minimumSizeHint() const { return QSize(440, 100); }

void CWidgetNumeric3Ch::setAntennaMask(quint8 mask) { iAntennaMask = mask; }
void CWidgetNumeric3Ch::setRangeMin(double watts) { dRangeMin = watts; }
void CWidgetNumeric3Ch::setHold(bool hold) { bHold = hold; }
void CWidgetNumeric3Ch::setSimulation(bool simulation) { bSimulation = simulation; }
void CWidgetNumeric3Ch::setWarning(bool warning) { bWarning = warning; }
void CWidgetNumeric3Ch::setOffsetIcon(bool on) { bOffset = on; }
void CWidgetNumeric3Ch::setDutyCycleIcon(bool on) { bDutyCycle = on; }
void CWidgetNumeric3Ch::setSParamIcon(bool on) { bSParam = on; }
// Call this before setAveraging and setAperture, because texts already stored are not revised. The
// readings do not depend on it: NaN marks a missing one, antenna by antenna.
void CWidgetNumeric3Ch::setValid(bool valid) { bValid = valid; }
void CWidgetNumeric3Ch::setAveraging(int count) { sAveraging = bValid ? ReadoutParts::averagingText(count) : QString(); }
void CWidgetNumeric3Ch::setAperture(double seconds) { sAperture = bValid ? ReadoutParts::apertureText(seconds) : QString(); }

// Returns the stored text even for an antenna the mask hides, and an empty string for an index
// outside 0 to 2.
QString CWidgetNumeric3Ch::valueText(int antenna) const
{
    return antenna >= 0 && antenna < 3 ? m_values[antenna] : QString();
}

QString CWidgetNumeric3Ch::unitText(int antenna) const
{
    return antenna >= 0 && antenna < 3 ? m_units[antenna] : QString();
}

// The callers must have set the base units already, since a NaN value leaves its unit untouched.
// For volts, a limit of 2e-12 W becomes sqrt(1e-10), which is 10 µV.
void CWidgetNumeric3Ch::setValues(const double values[3], int mode, bool volts)
{
    // The voltage across 50 ohm at the range minimum for volts.
    const double rangeMin = volts ? std::sqrt(std::fabs(dRangeMin) * 50.0) : dRangeMin;
    // Done for all three before any value is looked at, so an antenna skipped for NaN still has
    // the current settings when its next reading comes.
    for (int k = 0; k < 3; ++k) {
        m_formats[k].setResolution(iResolution);
        m_formats[k].setRangeMin(rangeMin);
    }
    for (int k = 0; k < 3; ++k) {
        if (std::isnan(values[k])) {
            // The formatter keeps its previous value and so its hysteresis.
            m_values[k] = tr("- - - ");
            continue;
        }
        m_formats[k].setValue(values[k]);
        m_formats[k].formatReading(mode, &m_values[k], &m_units[k]);
    }
}

void CWidgetNumeric3Ch::setValuesLog(double power1, double power2, double power3, int mode)
{
    QString unit;
    if (mode == 2)
        unit = tr("dBW");
    else if (mode == 1)
        unit = tr("dBm");
    else if (mode == 6)
        unit = tr("dB%1V").arg(QChar(0x03BC));
    // With any other mode the units stay, and an antenna without a reading keeps its former one.
    if (!unit.isEmpty()) {
        for (QString& u : m_units)
            u = unit;
    }
    const double values[3] = {power1, power2, power3};
    setValues(values, mode, false);
}

void CWidgetNumeric3Ch::setValuesWatt(double power1, double power2, double power3)
{
    // Resets a prefixed unit left by the last reading, so that dashes stand beside plain "W". Real
    // readings overwrite it in setValues.
    for (QString& u : m_units)
        u = tr("W");
    const double values[3] = {power1, power2, power3};
    setValues(values, 0, false);
}

void CWidgetNumeric3Ch::setValuesVolt(double voltage1, double voltage2, double voltage3)
{
    for (QString& u : m_units)
        u = tr("V");
    const double values[3] = {voltage1, voltage2, voltage3};
    setValues(values, 5, true);
}

void CWidgetNumeric3Ch::slot_res(int resolution)
{
    // Reaches the formatters in the next setValues; until then the stored texts are drawn
    // unchanged.
    iResolution = resolution;
    update();
}

void CWidgetNumeric3Ch::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void CWidgetNumeric3Ch::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }

void CWidgetNumeric3Ch::paintEvent(QPaintEvent* event)
{
    const CColorRepository colours;
    const QColor text = colours.getColor(ColorSlot::AppLcdGrid, true);
    QPainter painter(this);
    const int W = width();
    const int H = height();
    // Fits fonts and heights for three stacked values and must run before they are read.
    m_fonts.update(W, H, 3);
    const int c = m_fonts.column;
    const int i = m_fonts.infoHeight;
    // Height of one antenna's row. A value area of 100 gives 33, so the rows start at offsets 0,
    // 33 and 66.
    const int g = m_fonts.valueArea / 3;

    painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(m_fonts.fontValue);
    painter.setPen(text);
    const QFontMetrics valueMetrics(m_fonts.fontValue);
    const QFontMetrics unitMetrics(m_fonts.fontUnit);
    for (int k = 0; k < 3; ++k) {
        // A mask of 0x05 shows antennas 1 and 3 and puts dashes in the middle row.
        const bool shown = iAntennaMask & (1u << k);
        painter.drawText(QRect(5, 2 * i + 5 + k * g, 2 * c, valueMetrics.height()), Qt::AlignRight | Qt::AlignTop,
                         shown ? m_values[k] : tr("- - - "));
    }
    // Units and labels share the values' baselines.
    const int yu = 2 * i + valueMetrics.ascent() - unitMetrics.ascent() + 5;
    painter.setFont(m_fonts.fontUnit);
    for (int k = 0; k < 3; ++k) {
        // A hidden antenna loses its unit too, while one with a NaN value keeps it.
        const bool shown = iAntennaMask & (1u << k);
        painter.drawText(QRect(2 * c + 5, yu + k * g, c, unitMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         shown ? tr(" ") + m_units[k] : tr(" "));
    }
    painter.setFont(m_fonts.fontInfo);
    const QString labels[3] = {tr("Ant 1"), tr("Ant 2"), tr("Ant 3")};
    // The labels ignore the mask. They share the rows with the numbers, which are right-aligned
    // and so leave the left side to them.
    for (int k = 0; k < 3; ++k)
        painter.drawText(QRect(25, yu + k * g, c, unitMetrics.height()), Qt::AlignLeft | Qt::AlignTop, labels[k]);

    // Three absolute readings have no reference, so that text is passed empty.
    ReadoutParts::paintInfoRow(painter, m_fonts, text, sAveraging, QString(), sAperture);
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
