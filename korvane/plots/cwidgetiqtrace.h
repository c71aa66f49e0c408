#ifndef KVN_PLOTS_CWIDGETIQTRACE_H
#define KVN_PLOTS_CWIDGETIQTRACE_H

#include "displays/cwidgetbase.h"
#include "plots/complexsample.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <vector>

class QMenu;
class QPainter;
class QPaintEvent;

// One display bin: what the samples of one stretch of the block have in
// common. In view 10 the I and Q fields hold the first sample (min) and the
// mean (max), and the magnitude, phase and step fields stay 0.
struct CIQBin {
    double dMinI = 0, dMinQ = 0;
    double dMaxI = 0, dMaxQ = 0;
    double dMinMag = 0, dMaxMag = 0, dAvgMag = 0;
    double dPhaseLow = 0, dPhaseHigh = 0;
    double dStepMin = 0, dStepMax = 0;
    qint32 iCount = 0;
    // Samples with finite I and Q, the ones the values come from; a bin with
    // none is drawn as empty.
    qint32 iValueCount = 0;
    quint8 ucMarkersSet = 0;
    quint8 ucMarkersClear = 0;
};

// One horizontal band of the plot. The fractions come from the view mode;
// the pixel geometry is that of the last paint.
struct CIQPane {
    double dHeight = 0;
    double dTop = 0;
    int iWidgetHeight = 0, iTopMargin = 0, iBottomMargin = 0, iOriginY = 0;
    double dNormTop = 0;
    double dXStart = 0, dXStop = 0;
    int iWidgetWidth = 0, iLeftMargin = 0, iRightMargin = 0, iOriginX = 0;
    QPainter* pPainter = nullptr;
    int iCacheHeight = 0, iCacheWidth = 0;
    QPixmap pixCache;

    int topPixel() const;
    int bottomPixel() const;
    bool contains(int x, int y) const;
    int pixelOfX(double x) const;
    double xAtPixel(int px) const;
    int yOfValue(double v) const;

    // Height and width of the painted area without the margins.
    int innerHeight() const { return iWidgetHeight - iBottomMargin - iTopMargin; }
    int plotWidth() const { return iWidgetWidth - iRightMargin - iLeftMargin; }
    int plotLeft() const { return iOriginX + iLeftMargin; }
    int plotRight() const { return iOriginX + iWidgetWidth - iRightMargin; }
    // Height of the data area: the pane less 10 pixels above and below.
    double dataHeight() const { return dHeight * innerHeight() - 20; }
};

// A block of complex samples (or of real values) over time, in one or two
// signal panes and an optional pane of four digital marker lanes. The block
// is reduced to at most 1024 bins at paint time; each pane keeps its curve in
// an image that is drawn again only when the data or the pane size change, so
// cursor and drag feedback repaint cheaply. A cursor and two brackets can be
// shown and dragged, and a drag measures the time between two points.
class CWidgetIQTrace : public CWidgetBase
{
    Q_OBJECT
public:
    enum ScaleKind {
        ScaleIQ = 0,
        ScaleMarker = 1,
        ScaleDecibel = 2,
        ScalePhase = 3,
        ScaleLinear = 4,
        ScaleFrequency = 5,
        ScaleReal = 6,
        ScaleNone = 7
    };
    enum { BinCapacity = 1024 };

    explicit CWidgetIQTrace(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetIQTrace() override;

    void setIQData(const QVector<complex>& iq, const QVector<char>& markers);
    void setRealData(const QList<double>& values);

    void setViewMode(int mode);
    void setMarkerPaneVisible(bool visible);
    void setAutoScale(bool on);
    void setFullScale(double fullScale);
    void setSampleRate(double rate);
    void setFrequencyRange(double halfSpan);
    void setFirstSampleNumber(qint64 number);
    void setTimeStart(double x);
    void setTimeStop(double x);
    void setCaption(const QString& caption);
    void setAxisTitleVisible(bool visible);
    void setMarkerPaneBracketsVisible(bool visible);
    void setBracketsVisible(bool visible);
    void setCursorVisible(bool visible);
    void setTimeDivInSeconds(bool seconds);
    void setAnnotationLinesVisible(bool visible);
    void setDragReadoutExtended(bool extended);

    // Moves the cursor (x units), emits mouseZoomSet and, when a sample lies
    // under it, mouseCsrData.
    void setCursorPosition(double x);

    // The plot into a rectangle of another device (printout, image).
    void paintTo(QPainter* painter, const QRect& target);

    // Paint-time steps, public for the window and for tests.
    void rebuildBins();
    void autoScale();
    double valueAtY(int y, int kind, int paneIndex) const;
    void collectLines(QList<double>& positions, QList<QColor>& colours, QList<double>& directions, bool withCursor,
                      bool withBrackets) const;
    static ScaleKind scaleKindOfView(int viewMode);

    // State as the paint pass sees it.
    const std::array<CIQBin, BinCapacity>& bins() const { return m_aBins; }
    int binCount() const { return m_iBinCount; }
    const QList<CIQPane>& panes() const { return m_lstPanes; }
    int viewMode() const { return m_iViewMode; }
    bool markerPaneVisible() const { return m_bMarkerPane; }
    bool singleSamples() const { return m_bSingleSamples; }
    bool dataChanged() const { return m_bDataChanged; }
    bool contentChanged() const { return m_bContentChanged; }
    double fullScale() const { return m_dFullScale; }
    double scaleMin() const { return m_dScaleMin; }
    int vertDivisions() const { return m_iVertDivisions; }
    QString unitText() const { return m_sUnitText; }
    QString caption() const { return m_sCaption; }
    const QVector<complex>& samples() const { return m_lstSamples; }
    double sampleRate() const { return m_dSampleRate; }
    double frequencyRange() const { return m_dFreqRange; }
    double timeStart() const { return m_dTimeStart; }
    double timeStop() const { return m_dTimeStop; }
    double cursorPosition() const { return m_dCursor; }
    double bracket1() const { return m_dBracket1; }
    double bracket2() const { return m_dBracket2; }
    bool measuring() const { return m_bMeasuring; }
    double dragDelta() const { return m_dDragDelta; }
    QMenu* contextMenu() const { return m_pContextMenu; }
    // How often a pane's image (curves or marker lanes) was drawn since
    // construction.
    int curveRenderCount() const { return m_iCurveRenders; }

public slots:
    void clear(bool bUpdate = true);
    void slotCenterCursor();
    void slotCenterBr1();
    void slotCenterBr2();

signals:
    void mouseZoomSet(double dTime);
    void bracketChanged();
    void zoom_in();
    void zoom_out();
    void mouseCsrData(qint64 lSample, complex cData, double dFreq);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The scale position of one bin's value.
    using BinPosition = std::function<double(const CIQBin&)>;
    struct CurveBand {
        int colourSlot;
        BinPosition upper;
        BinPosition lower;
    };

    void drawContents(QPaintEvent* event, QPainter* painter, const QRect* target);
    void drawPaneGrid(CIQPane& pane, ScaleKind kind);
    void drawPaneOverlay(CIQPane& pane);
    void drawDragReadout(QPainter* painter);
    void drawIQCurve(CIQPane& pane, int component);
    void drawPhaseCurve(CIQPane& pane);
    void drawFrequencyCurve(CIQPane& pane);
    void drawMagnitudeCurve(CIQPane& pane, int viewMode);
    void drawIQDecibelCurves(CIQPane& pane);
    void drawRealCurve(CIQPane& pane);
    void drawMarkerPane(CIQPane& pane);
    void drawCurves(CIQPane& pane, const QVector<CurveBand>& bands, int penWidth, const QString& title,
                    bool dimUnderLabels);
    void drawMarkerLanes(QPainter& painter, const CIQPane& pane, const QColor& laneColour);
    void drawAxisTitle(CIQPane& pane, const QString& title, const QColor& colour);
    // Whether the pane's cached image must be drawn again (the data, the
    // content or the pane size changed); notes the size it is drawn for.
    bool cacheOutdated(CIQPane& pane);
    static QImage newPaneImage(const CIQPane& pane);
    // Fills m_vecPoints with the band polygon of the bins.
    void buildBandPolygon(const CIQPane& pane, const BinPosition& upper, const BinPosition& lower);
    double frequencyFactor() const;
    double snap(double x) const;
    bool near(const CIQPane& pane, int px, double position) const;
    QString axisTitleOfView(int viewMode) const;

    QMenu* m_pContextMenu = nullptr;
    QString m_sCaption;
    QString m_sUnitText;
    bool m_bDataChanged = true;
    QVector<complex> m_lstSamples;
    QVector<char> m_lstMarkers;
    qint32 m_iBinCount = 0;
    std::array<CIQBin, BinCapacity> m_aBins{};
    QList<CIQPane> m_lstPanes;
    bool m_bMarkerPane = false;
    qint32 m_iViewMode = 0;
    bool m_bSingleSamples = false;
    bool m_bAxisTitle = false;
    bool m_bMarkerPaneBrackets = false;
    bool m_bBrackets = false;
    double m_dBracket1 = 0.0;
    double m_dBracket2 = 0.0;
    bool m_bCursor = false;
    double m_dCursor = 0.0;
    double m_dSampleRate = 1.0;
    double m_dFreqRange = 1.0;
    bool m_bAutoScale = false;
    double m_dFullScale = 1.0;
    double m_dScaleMin = 0.0;
    qint32 m_iVertDivisions = 10;
    qint64 m_llFirstSample = 0;
    double m_dTimeStart = 0.0;
    double m_dTimeStop = 1.0;
    bool m_bTimeDivLabel = false;
    bool m_bDragReadoutExtended = false;
    bool m_bAnnotationLines = false;
    double m_dDragStartValue = 0.0;
    qint32 m_iDragStartX = -1;
    qint32 m_iDragStartY = -1;
    double m_dDragDelta = 0.0;
    qint32 m_iDragX = -1;
    qint32 m_iDragY = -1;
    bool m_bDragCursor = false;
    bool m_bDragBracket1 = false;
    bool m_bDragBracket2 = false;
    bool m_bMeasuring = false;
    std::vector<QPoint> m_vecPoints;
    bool m_bContentChanged = true;
    // Whether the bins were last built for view 10 (means) or another view.
    bool m_bBinsForMeans = false;
    int m_iCurveRenders = 0;
};

#endif
