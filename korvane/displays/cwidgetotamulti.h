#ifndef KVN_DISPLAYS_CWIDGETOTAMULTI_H
#define KVN_DISPLAYS_CWIDGETOTAMULTI_H

#include "displays/cmultitableframe.h"
#include "displays/creadingformat.h"

#include <QFont>
#include <QString>
#include <QVector>

// The table of the OTA multi-channel window, the twin of CWidgetMulti: each
// cell shows three readings (one per antenna) beside the title, identity,
// status lamp, correction icons and averaging. Each antenna of each channel
// index keeps its own formatter.
class CWidgetOTAMulti : public CMultiTableFrame
{
    Q_OBJECT
public:
    struct CChannelData {
        CChannelData();
        bool bMath = false;
        bool bEnabled = false;
        bool bReady = false;
        bool bError = false;
        // Shown in place of the reading (a sensor that does not answer or
        // was lost); empty: the reading.
        QString sStatus;
        // A reading that is late: its values are greyed, the lamp is yellow
        // and this (how long it has waited) stands beside it; empty: none.
        QString sWaiting;
        quint8 uAntennaMask = 0xFF;   // bit a: antenna a + 1 has a reading
        QString sAntName1;
        QString sAntName2;
        QString sAntName3;
        double dValue1 = 0;           // NaN: no reading
        double dValue2 = 0;
        double dValue3 = 0;
        QString sUnit;
        double dRangeMin = 0;         // W
        double dFrequency = 0;        // carried, not drawn
        qint32 iAverage = 1;
        double dAperture = 0.01;      // carried, not drawn
        QString sTitle;
        QString sType;
        QString sSerial;
        QString sHost;
        QString sAlias;
        bool bDutyCycle = false;
        bool bSParam = false;
        bool bOffset = false;
        bool bZeroing = false;
    };

    explicit CWidgetOTAMulti(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetOTAMulti() override;

    // No repaint; the window calls update().
    void setChannels(const QVector<CChannelData>& channels);

    const QVector<CChannelData>& channels() const { return m_channels; }
    int enabledCount() const { return m_enabledCount; }
    // Antenna 0..2.
    const QVector<CReadingFormat>& formats(int antenna) const;

protected:
    void drawTable(QPainter& painter, const QRect& area) override;

private:
    void drawChannel(QPainter& painter, int index, int x0, int y0, const Layout& layout, const Colours& colours);

    QVector<CChannelData> m_channels;
    QVector<CReadingFormat> m_formats1;
    QVector<CReadingFormat> m_formats2;
    QVector<CReadingFormat> m_formats3;
    int m_enabledCount = 0;

    struct Fonts {
        QFont value;
        QFont small;
        int width = -1;
        int height = -1;
        int count = -1;
    } m_fonts;
};

#endif
