#ifndef KVN_DISPLAYS_CWIDGETTRACE_H
#define KVN_DISPLAYS_CWIDGETTRACE_H

#include "displays/cdlgmarkers.h"
#include "displays/cwidgetbase.h"
#include "displays/cwidgetnumeric.h"
#include "displays/traceviewsettings.h"
#include "sensor/records/cautopulsesettings.h"
#include "sensor/records/ctracedata.h"
#include "sensor/records/ctracehistory.h"
#include "sensor/records/ctracepulsedata.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

class CDlgOTAMarkers;
class QAction;
class QActionGroup;
class QMenu;
class QPaintEvent;
class QSettings;

// The power-over-time plot of the trace windows and the "Trace" script
// panels: the last 256 traces (three values per point, in W) and what the
// view mode derives from them, a reference trace, two level lines, two time
// lines forming a gate with readings, a draggable trigger level line and
// trigger marker, a reference marker and four delta markers with searches,
// zooming of both axes with the mouse, the sensor's pulse readings and a
// message over the plot.
//
// Levels are W in linear mode and dBm in log mode; traces are converted to
// dBm only for display. Times are seconds with the trigger at 0. Setters
// only store (the message and the mouse repaint); the owner then calls
// update(). Non-finite numbers handed to the setters are ignored.
class CWidgetTrace : public CWidgetBase
{
    Q_OBJECT
public:
    enum { HistoryCapacity = 256, LevelZoomSteps = 15, MaxDots = 32 };

    explicit CWidgetTrace(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetTrace() override;

    // ---- data input and display choice
    // count 1..10000 with a first array; a missing second or third array
    // repeats the first. Anything else adds an empty trace, which empties
    // the history. Does not repaint.
    void addTrace(int count, const double* first, const double* second, const double* third);
    // 0 Normal, 1 Envelope, 2 Persistent Dots, 3 Moving Average, 4 Exp.
    // Moving Average; other values are ignored.
    void setViewMode(int mode);
    void setTraceEnables(const bool enables[3]);
    void setTraceNames(const QString names[3]);
    // dBm including the offset.
    void setLevelFloor(double dBm);
    // dB; ignored when equal to the present offset.
    void setOffset(double dB);
    void setMessage(const QString& text);
    // The program's "set.trace.pconv": 0 fills gaps and builds envelopes by
    // magnitude, any other value clips at the floor.
    void setTracePConv(int conversion);

    // ---- scale
    void setLinearMode(bool linear);
    bool isLinearMode() const override;
    void setYMax(double value);
    void setYMin(double value);
    void setYDiv(double perDivision);
    void increaseYDiv();
    void decreaseYDiv();
    double refLevelUp() const;
    double refLevelDown() const;
    void setRefLevel(double value);
    void resetYScale();

    // ---- time base and trigger
    // Ignored when not above 0 or unchanged.
    void setXRange(double secondsPerDivision);
    void setTimeStart(double seconds);
    void setTriggerTime(double seconds);
    void setTriggerOffset(double seconds);
    void setDropoutTime(double seconds);
    // dBm without the offset.
    void setTriggerLevel(double dBm);
    void setTriggerLevelMin(double dBm);
    void setTriggerLevelMax(double dBm);
    void setExternalTrigger(bool external);
    void setTriggerMarkerVisible(bool visible);
    void setTriggerWait(bool waiting, const QDateTime& since);
    void setAcquisitionTime(int ms, bool show);

    // ---- lines, markers and readings
    void setCursorsEnabled(bool levelLines, bool timeLines);
    void setMarkersEnabled(bool enabled);
    void setOtaMarkers(bool ota);
    void setReadingsEnabled(bool enabled);
    void setContextMenuEnabled(bool enabled);
    void setMouseEnabled(bool enabled);
    void setRunning(bool running);
    void setPulseReadingsShown(bool shown);
    void setPulseResults(const CTracePulseData& results);
    void setPulseSettings(const CAutoPulseSettings& settings);
    void setSqmInfo(const CSqmDisplayInfo& info);

    // ---- results
    // False when no valid gate result is held; else the gate average of
    // value 0 and the gate maximum of value 1 (W).
    bool getGateResults(double* average, double* peak) const;
    bool getGateResults3(double* gate1, double* gate2, double* gate3) const;
    // False when the history holds no points; time is the delta markers'
    // found time on the time axis.
    bool getMarkerResults(bool* refValid, double* refLevel, bool valid[4], double ratio[4], double time[4]) const;

    // ---- derived data
    // Clears the valid flag, computes the markers and, with the time lines
    // on and inside the trace, the gate; false when there are no points.
    bool computeGateResults();
    void computeMarkers();
    void findAutoPeak(const CTraceData& trace);
    // The level of value k at time t, interpolated; false before or after
    // the trace.
    bool levelAtTime(const CTraceData& trace, int k, double t, double* level) const;
    // direction < 0 towards earlier times, else later; the time found.
    bool searchLevelCrossing(const CTraceData& trace, int k, double level, double start, int direction,
                             double* time) const;
    bool searchNextPeak(const CTraceData& trace, int k, double minimum, double start, int direction,
                        double* time) const;

    // ---- pixels (widget coordinates, margins of the last drawing)
    int xOfTime(double t) const;
    double timeAtX(int x) const;
    int yOfLevel(double v) const;
    double levelAtY(int y) const;

    // ---- interaction
    // kind 1 press, 2 release, 3 move, 4 wheel (delta 120 per notch);
    // true when the event was used.
    bool handleMouse(int x, int y, int kind, int delta);
    void zoomInLevel();
    void zoomOutLevel();

    // ---- output
    void paintTo(QPainter* painter, const QRect& rect);
    // target null: the widget.
    void render(QPainter* painter, QPaintEvent* event, const QRect* target);
    using QWidget::render;
    // The newest trace as text (W), written through a temporary file so a
    // failure leaves an existing file as it was; false with no points or
    // when the file cannot be written.
    bool saveData(const QString& fileName, const QString& separator);
    void addMenuBarEntries(QMenuBar* menuBar) override;
    // What the plot stores, as it stands; and a stored record shown.
    TraceViewSettings viewSettings() const;
    void showViewSettings(const TraceViewSettings& settings);

    // Written directly by the owning windows: traces 3 pixels wide, and the
    // status readings hidden.
    bool bThickTraces = false;
    bool bStatusHidden = false;

    // ---- state, for the owners and tests
    double yMax() const { return m_top; }
    double yMin() const { return m_bottom; }
    double logRangeTop() const { return m_logTop; }
    double logRangeBottom() const { return m_logBottom; }
    double linearRangeTop() const { return m_linTop; }
    double linearRangeBottom() const { return m_linBottom; }
    double timePerDivision() const { return m_timePerDiv; }
    double timeStart() const { return m_timeStart; }
    double triggerTime() const { return m_triggerTime; }
    double triggerLevel() const { return m_triggerLevel; }
    double offset() const { return m_offset; }
    double levelFloor() const { return m_levelFloor; }
    int tracePConv() const { return m_pconv; }
    int viewMode() const { return m_viewMode; }
    bool traceEnabled(int k) const { return k >= 0 && k < 3 && m_traceEnables[k]; }
    QString traceName(int k) const { return k >= 0 && k < 3 ? m_traceNames[k] : QString(); }
    double levelLine(int index) const { return index == 0 ? m_levelLine1 : m_levelLine2; }
    double timeLine(int index) const { return index == 0 ? m_timeLine1 : m_timeLine2; }
    void setLevelLines(double line1, double line2);
    void setTimeLines(double line1, double line2);
    bool levelLinesOn() const { return m_levelLinesOn; }
    bool timeLinesOn() const { return m_timeLinesOn; }
    bool modulationDepthOn() const { return m_modDepthOn; }
    bool markersEnabled() const { return m_markersEnabled; }
    bool otaMarkers() const { return m_otaMarkers; }
    bool readingsOnRight() const { return m_readingsRight; }
    int readingsScroll() const { return m_readingsScroll; }
    bool gateResultsValid() const { return m_gateValid; }
    const CDlgMarkers::CMarkerSettings& markerSettings() const { return m_markers; }
    const CTraceHistory& history() const { return m_history; }
    const CTraceData& referenceTrace() const { return m_reference; }
    bool referenceEnabled(int k) const { return k >= 0 && k < 3 && m_refEnables[k]; }
    int interactionState() const { return m_state; }
    int levelZoomDepth() const { return m_zoomDepth; }
    int timeZoomDepth() const { return m_zoomStarts.size(); }
    int dragKind() const { return m_dragKind; }
    QString message() const { return m_message; }
    QString modulationDepthText() const;
    // The reading rows of the last drawing ("label|value"; titles too).
    QStringList readingRows() const { return m_readingRows; }
    QMenu* contextMenu() const { return m_menu; }
    // Built on first use.
    CDlgMarkers* markerDialog() const
    {
        ensureMarkerDialogs();
        return m_markerDlg;
    }
    CDlgOTAMarkers* otaMarkerDialog() const
    {
        ensureMarkerDialogs();
        return m_otaMarkerDlg;
    }
    // Actions by their menu text ("Log (dBm)", "Time Gate", ...); null for
    // an unknown text.
    QAction* action(const QString& text) const;
    QAction* traceAction(int k) const { return k >= 0 && k < 3 ? m_traceActions[k] : nullptr; }

signals:
    void trigger_level_changed(double dLevdBm);
    void trigger_time_changed(double dTime);
    void ymax_changed(double dRefLevelLinLog);
    void yrange_changed(double dYRangeLinLog);
    void xrange_changed(double dXRange);
    void scaling_mode_changed(bool bLinearMode, double dYMax, double dYRange);
    void time_changed(double dTStart, double dTStop);

public slots:
    void ClearAll();
    void ToRef();
    void ClearRef();
    void ShowMkrDlg();
    void MkrSettingsChanged(CDlgMarkers::CMarkerSettings settings);
    void trigtimeupdate();
    void writeSettings(QSettings* settings, QString sPrefix);
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings, QString sPrefix);
    void readSettings(QSettings* settings);
    void cm_readings_state();
    void cm_readings_right();
    void cm_trace();
    void cm_v_norm();
    void cm_v_env();
    void cm_v_dots();
    void cm_v_av();
    void cm_v_avexp();
    void cm_v_clrenv();
    void cm_lines();
    void cm_v_log();
    void cm_v_lin();
    void cm_tlines_to_win();
    void cm_llines_to_win();
    void cm_moddepth();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Frame;
    struct Readings;

    void buildMenus();
    void updateMargins();
    Frame frameFor(const QRect& target) const;
    void markChanged();
    void storeRange();
    bool spanUsable(double top, double bottom) const;
    void applyYMax(double value);
    void applyYMin(double value);
    void endInteraction();
    void setViewModeFromMenu(int mode);
    // The trace in W that gates and markers read: the averages in modes 3
    // and 4, else the newest trace.
    const CTraceData& measuredTrace() const;
    CTraceData displayCopy(const CTraceData& trace) const;
    bool historyHasPoints() const;
    // The point index of a time (i = int(x) with x = (t - start) / span * n),
    // -1 ... checked in double; false when it is not finite.
    bool pointIndex(double t, int n, double* x) const;
    double shownTriggerLevel() const;
    void hitTest(int x, int y);
    void updateHoverCursor(int x, int y);
    void dragTo(int x, int y);
    bool wheelInSelection(int delta);

    // ---- drawing
    void drawTraces(QPainter* p, const Frame& f, bool changed);
    void drawTraceLine(QPainter* p, const Frame& f, const CTraceData& trace, int k, double x0, double dx,
                       bool rangeOnly);
    void drawEnvelope(QPainter* p, const Frame& f);
    void drawDots(QPainter* p, const Frame& f);
    void refreshDotsCache(int traces);
    void drawReference(QPainter* p, const Frame& f);
    void drawGrid(QPainter* p, const Frame& f);
    void drawTriggerSymbols(QPainter* p, const Frame& f);
    void drawLines(QPainter* p, const Frame& f);
    void drawReadings(QPainter* p, const Frame& f, Readings& r);
    void drawPulseTable(QPainter* p, const Frame& f);
    void drawPulseMarks(QPainter* p, const Frame& f);
    void drawMarkers(QPainter* p, const Frame& f, Readings& r);
    void drawReadingsTable(QPainter* p, const Frame& f, const Readings& r);
    QPen tracePen(const QColor& colour) const;

    // Marker dialogs, made when first needed (their forms were a large share
    // of the program's start), and menus.
    void ensureMarkerDialogs() const;
    void connectMarkerDialog();
    void showMarkersInDialogs();
    mutable CDlgMarkers* m_markerDlg = nullptr;
    mutable CDlgOTAMarkers* m_otaMarkerDlg = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_actShowStatus = nullptr;
    QAction* m_actRightSide = nullptr;
    QAction* m_traceActions[3] = {};
    QAction* m_actLevel = nullptr;
    QAction* m_actLevelToWindow = nullptr;
    QAction* m_actModDepth = nullptr;
    QAction* m_actTimeGate = nullptr;
    QAction* m_actTimeToWindow = nullptr;
    QAction* m_modeActions[5] = {};
    QAction* m_actClearPersistence = nullptr;
    QAction* m_actLog = nullptr;
    QAction* m_actLin = nullptr;
    QAction* m_actMarker = nullptr;
    QAction* m_actToRef = nullptr;
    QAction* m_actClearRef = nullptr;
    bool m_contextMenuAllowed = true;
    bool m_readingsShown = true;
    bool m_mouseEnabled = true;
    bool m_running = false;
    bool m_pulseTableShown = false;
    CTracePulseData m_pulse;
    CAutoPulseSettings m_pulseSettings;
    CSqmDisplayInfo m_sqm;

    // Scale: the present range and the pairs kept for each mode.
    double m_top = 20;
    double m_bottom = -60;
    double m_logTop = 20;
    double m_logBottom = -60;
    double m_linTop = 0.1;
    double m_linBottom = 0;

    double m_triggerLevel = 0;
    double m_triggerLevelMin = -40;
    double m_triggerLevelMax = 20;
    double m_levelLine1 = 20;
    double m_levelLine2 = -60;
    double m_offset = 0;
    double m_offsetFactor = 1;
    bool m_externalTrigger = false;
    double m_timePerDiv = 1e-4;
    double m_timeStart = -5e-4;
    double m_triggerTime = 0;
    double m_triggerOffset = 0;
    double m_timeLine1 = -2e-4;
    double m_timeLine2 = 2e-4;
    double m_dropoutTime = 0;
    bool m_readingsRight = false;
    int m_readingsScroll = 0;
    bool m_scaleLabelsShown = true;
    int m_viewMode = 0;
    bool m_traceEnables[3] = {true, false, false};
    double m_gateAverage[3] = {};
    double m_gateMaximum[3] = {};
    bool m_gateValid = false;
    bool m_markersEnabled = false;
    int m_draggedMarker = -1;
    CDlgMarkers::CMarkerSettings m_markers;
    bool m_triggerMarkerVisible = true;
    QString m_message;
    QString m_traceNames[3] = {QStringLiteral("Av"), QStringLiteral("Pk"), QStringLiteral("Rnd")};
    int m_dragKind = 0;
    bool m_draggingTriggerLevel = false;
    bool m_draggingTriggerTime = false;
    bool m_levelLinesOn = false;
    bool m_timeLinesOn = false;
    bool m_modDepthOn = false;
    int m_acquisitionTime = 0;
    bool m_acquisitionTimeShown = false;
    QDateTime m_triggerArmedAt;
    double m_secondsWaiting = 0;
    bool m_waitingForTrigger = false;
    QTimer m_triggerWaitTimer;
    double m_zoomClickLevel = 0;
    double m_zoomClickTime = 0;
    double m_zoomTops[LevelZoomSteps] = {};
    double m_zoomBottoms[LevelZoomSteps] = {};
    int m_zoomDepth = 0;
    int m_pressX = 0;
    int m_pressY = 0;
    QList<double> m_zoomStarts;
    QList<double> m_zoomStops;
    double m_selectionStart = 0;
    double m_selectionEnd = 0;
    int m_state = 0;
    CTraceData m_displayTrace;
    bool m_otaMarkers = false;
    double m_levelFloor = -100;
    int m_pconv = 0;
    CTraceHistory m_history;
    bool m_changed = true;
    // 0, -1 or -2: minus the number of traces added, modulo 3.
    int m_dotsPhase = 0;
    CTraceData m_reference;
    bool m_refEnables[3] = {};
    double m_refTimeStart = 0;
    double m_refTimeSpan = 0;

    // Log-mode envelope bounds, cached until the history or the conversion
    // changes.
    CTraceData m_upperEnvelope;
    CTraceData m_lowerEnvelope;
    bool m_envelopeCacheValid = false;
    // The persistent dots' traces as shown, each with the stored trace it
    // was converted from (a shared copy, so a stored trace is recognised as
    // it ages), and the conversion they were made with.
    struct ShownTrace {
        CTraceData source;
        CTraceData shown;
    };
    QVector<ShownTrace> m_dotsCache;
    QString m_dotsCacheKey;

    QStringList m_readingRows;
};

#endif
