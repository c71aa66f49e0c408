#ifndef KVN_DISPLAYS_CWIDGETMULTI_H
#define KVN_DISPLAYS_CWIDGETMULTI_H

#include "displays/cmultitableframe.h"
#include "displays/creadingformat.h"

#include <QFont>
#include <QString>
#include <QVector>

// The table of the multi-channel window: one cell per enabled channel with
// the reading and its unit, a status lamp and correction icons, the title
// and sensor identity, and the averaging, aperture and frequency. The window
// hands over the whole channel list after each change and then repaints.
// Each channel index keeps its own formatter, so the chosen prefix and its
// hysteresis carry over from one update to the next. Room for 20 cells.
class CWidgetMulti : public CMultiTableFrame
{
    Q_OBJECT
public:
    struct CChannelData {
        bool bMath = false;
        double dValue = 0;        // W, a ratio for "PREL", else a plain number; NaN: no reading
        double dRangeMin = 0;     // W
        double dFrequency = 0;    // Hz; 0 or less: none
        QString sUnit;            // "W", "PREL" or any other
        qint32 iAverage = 0;      // negative: not shown; 0 and 1: off
        double dAperture = 0;     // s; negative: not shown
        QString sTitle;
        QString sType;
        QString sSerial;          // "000000": none
        QString sHost;            // carried, not drawn
        QString sAlias;
        bool bEnabled = false;
        bool bReady = false;
        bool bDutyCycle = false;
        bool bSParam = false;
        bool bOffset = false;
        bool bZeroing = false;
        bool bError = false;
        // Shown in place of the reading (a sensor that does not answer or
        // was lost); empty: the reading.
        QString sStatus;
        // A reading that is late: its value is greyed, the lamp is yellow
        // and this (how long it has waited) stands beside it; empty: none.
        QString sWaiting;
    };

    explicit CWidgetMulti(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetMulti() override;

    // No repaint; the window calls update().
    void setChannels(const QVector<CChannelData>& channels);

    const QVector<CChannelData>& channels() const { return m_channels; }
    int enabledCount() const { return m_enabledCount; }
    const QVector<CReadingFormat>& formats() const { return m_formats; }

protected:
    // Presses stay with the table.
    void mousePressEvent(QMouseEvent* event) override;
    void drawTable(QPainter& painter, const QRect& area) override;

private:
    void drawChannel(QPainter& painter, int index, int x0, int y0, const Layout& layout, const Colours& colours);

    QVector<CChannelData> m_channels;
    QVector<CReadingFormat> m_formats;
    int m_enabledCount = 0;

    // Fitted to the last drawing size and channel count.
    struct Fonts {
        QFont value;
        QFont small;
        QFont unit;
        int width = -1;
        int height = -1;
        int count = -1;
    } m_fonts;
};

#endif
