#ifndef KVN_DISPLAYS_CWIDGETLOG_H
#define KVN_DISPLAYS_CWIDGETLOG_H

#include "displays/cwidgetbase.h"

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdlib>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSettings;

// The long-term chart of the data-log window: up to eight traces of timed
// values, each reduced to 20000 time bins (maximum, minimum and mean of the
// values that fell into a bin), shown in stacked panes over one time axis.
// The mouse zooms in time (rubber band and wheel), zooms a trace's level
// scale (wheel after a click), places a point mark and drags two time and
// two level lines. The binned data can be exported as text.
//
// The window sets a batch of values and then calls update(); only the slots
// and the mouse repaint. When the storage cannot be allocated the view is
// disabled: it draws nothing and refuses or ignores everything.
class CWidgetLog : public CWidgetBase
{
    Q_OBJECT
public:
    enum { TraceCount = 8, BinCount = 20000, MaxColumns = 10000, LevelZoomSteps = 15 };

    // The summary of the bins under one pixel column.
    struct Column {
        double mean = 0;
        double minimum = 0;
        double maximum = 0;
        int count = 0;   // valid bins; 0: nothing drawn
    };

    explicit CWidgetLog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetLog() override;

    // Bins a value of trace 0..7 taken timeMs after the start of the log.
    // False, and nothing changes, for a bad trace, a value that is no finite
    // number or a disabled view; false also when the time lies past the last
    // bin, after which the trace takes nothing until Clear.
    bool addValue(double value, qint64 timeMs, int trace);
    // False below 1 s (and for no finite number); the bins keep their place.
    bool setTimeSpan(double seconds);
    // Ignored for 0 or less; with pullLines the time lines are kept in view.
    void setTimeDiv(double seconds, bool pullLines);
    // Ignored below 0.
    void setViewStart(double seconds, bool pullLines);
    void setStartTime(const QDateTime& start);
    void setHeadline(const QString& headline);
    QString headline() const { return m_headline; }
    // For the trace setters a trace above 7 (negatives too) means all eight.
    bool setTraceEnabled(bool enabled, int trace);
    bool setTraceName(const QString& name, int trace);
    void setTraceUnit(const QString& unit, int trace);
    // Ignored for 0 or less; the minor division is a fifth.
    void setTraceYDiv(double division, int trace);
    // The other end moves when it would no longer lie below (above) the new
    // one: by 10 % of |value|, or 1 at 0.
    void setTraceYMax(double value, int trace);
    void setTraceYMin(double value, int trace);
    void paintTo(QPainter* painter, const QRect& rect);
    // The height at which every enabled trace gets a pane that holds its
    // extremes; a view kept at least this high never refuses for its height.
    int heightForPanes() const;
    // Text export with the separator after every field. Written through a
    // temporary file, so a failure leaves an existing file as it was; false
    // when the view is disabled or the file cannot be written.
    bool saveData(const QString& fileName, const QString& separator);
    void addMenuBarEntries(QMenuBar* menuBar) override;

    // A level division of 1, 2 or 5 times a power of ten for a span; 0 (which
    // setTraceYDiv ignores) for a span that is not positive or not finite.
    double divisionForSpan(double span) const;
    void rebuildColumns();

    // Makes the next views fail their storage allocation.
    static void setAllocationFailureForTesting(bool fail);

    bool isDisabled() const { return m_disabled; }
    double timeSpan() const { return m_timeSpan; }
    double binWidth() const { return m_binWidth; }
    double timeDiv() const { return m_timeDiv; }
    double viewStart() const { return m_viewStart; }
    double latestTime() const { return m_latestTime; }
    double timeLine(int index) const { return index == 0 ? m_timeLine1 : m_timeLine2; }
    bool levelLinesShown() const { return m_levelLinesShown; }
    bool timeLinesShown() const { return m_timeLinesShown; }
    // The cursor lines as the settings keep them (readSettings).
    void setCursorLines(double timeLine1, double timeLine2, bool levelLines, bool timeLines);

    // Trace 0..7.
    double traceYMax(int trace) const;
    double traceYMin(int trace) const;
    double traceYDiv(int trace) const;
    double levelLine(int trace, int index) const;
    bool isTraceEnabled(int trace) const;
    bool isAutoLevel(int trace) const;
    bool hasPointMark(int trace) const;
    int levelZoomDepth(int trace) const;
    int binIndex(int trace) const;
    double overallMinimum(int trace) const;
    double overallMaximum(int trace) const;
    QVector<Column> columns(int trace) const;
    int mouseMode() const { return m_mouseMode; }
    int grabbedLine() const { return m_grabbedLine; }
    int timeZoomDepth() const { return m_zoomStarts.size(); }
    // The pane of the k-th enabled trace at the last rendering.
    QRect paneRect(int k) const;
    // x of a time and y of a level in the pane of a trace, in view coordinates.
    int timeX(double seconds) const;
    int levelY(int trace, double level) const;
    QMenu* contextMenu() const { return m_menu; }

signals:
    void cleared();

public slots:
    void ClearAction();
    void Clear(bool bAsk);
    void Clear();
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void cm_trace();
    void cm_lines();
    void cm_zoom_all_auto();
    void cm_zoom_tall();
    void zoom_autolevel(int iTrcNo);
    void cm_zoom_tr_lauto();
    void cm_tline_to_view();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // One trace: its scale, lines, point mark, zoom history, the bin being
    // filled and the summaries of its display columns.
    struct Trace {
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
        double zoomTops[LevelZoomSteps] = {};
        double zoomBottoms[LevelZoomSteps] = {};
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
        std::vector<Column> columns;
    };
    enum class MouseEvent { Press, Release, Move, Wheel };

    void buildMenus();
    template <typename F>
    void forTraces(int trace, F f);
    bool traceIsValid(int trace) const { return trace >= 0 && trace < TraceCount; }
    // Levels ("dBm", "dB") are averaged as powers.
    static bool isLevelUnit(const QString& unit);
    double* binMax(int trace) const;
    double* binMin(int trace) const;
    double* binMean(int trace) const;
    quint8* binValid(int trace) const;
    void closeBin(int trace);
    void buildTraceColumns(int trace);
    void updateColumnOfBin(int trace, int bin);
    Column columnSummary(int trace, int column) const;
    int columnFirstBin(int column) const;
    bool columnsUsable() const;
    double viewEnd() const { return m_viewStart + 10 * m_timeDiv; }
    int xOf(double seconds) const;
    int yOf(int trace, double level, int height) const;
    double timeAtX(int x) const;
    double levelAtY(int trace, int y, int paneTop) const;
    int enabledCount() const;
    int enabledTrace(int k) const;
    bool paneAt(int y, int* trace, int* paneTop) const;
    bool handleMouse(MouseEvent kind, const QPoint& pos, int delta);
    void updateIdleCursor(int x, int y, int trace, int paneTop);
    int grabLine(int x, int y, int trace, int paneTop) const;
    void clearPointMarks();
    bool levelZoom(int trace, int delta);
    void timeZoomIntoBand();
    bool timeZoomBack();
    void setAutoLevelAll(bool on);
    // The trace's level scale around all its values, without a repaint.
    void fitLevelScale(int trace);

    void renderView(QPainter& painter, const QRect& area, bool onView);
    void drawPane(QPainter& painter, int trace, int top);
    void drawTimeLabels(QPainter& painter, int y);
    void drawOverviewBar(QPainter& painter);
    void drawReadingBoxes(QPainter& painter);

    // The bins come zeroed from calloc: the system hands them out untouched
    // until a log fills them, where zeroing them here would touch every page
    // of a data log that may never run.
    struct FreeBins {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<double[], FreeBins> m_binMax;
    std::unique_ptr<double[], FreeBins> m_binMin;
    std::unique_ptr<double[], FreeBins> m_binMean;
    std::unique_ptr<quint8[], FreeBins> m_binValid;
    // Whether a bin was ever marked valid, so that clearing has work to do.
    bool m_everFilled = false;
    bool m_disabled = false;

    std::unique_ptr<Trace[]> m_traces;

    double m_timeSpan = 300;
    double m_binWidth = 300.0 / BinCount;
    double m_timeDiv = 30;
    double m_viewStart = 0;
    double m_latestTime = 0;
    double m_timeLine1 = 30;
    double m_timeLine2 = 27;
    bool m_levelLinesShown = false;
    bool m_timeLinesShown = false;
    QDateTime m_startTime; // none until a log starts: "Start" shows nothing
    QString m_headline;
    QList<double> m_zoomStarts;
    QList<double> m_zoomEnds;
    int m_mouseMode = 0;
    int m_grabbedLine = 0;
    double m_bandStart = 0;
    double m_bandEnd = 0;
    QPoint m_click;
    int m_contextTrace = 0;

    // Geometry of the last rendering.
    int m_plotLeft = 0;
    int m_plotRight = 0;
    int m_columnCount = 0;
    int m_firstPaneTop = 0;
    int m_panePitch = 0;
    int m_paneHeight = 0;
    int m_barY = 0;
    int m_boxY = 0;
    // What the columns were last built for by a rendering.
    bool m_lastOnView = true;
    QSize m_lastSize;

    QFont m_font14;
    QFont m_font12;
    QMenu* m_menu = nullptr;
    QAction* m_autoLevelThis = nullptr;
    QAction* m_entireTime = nullptr;
    QAction* m_autoScaleAll = nullptr;
    QAction* m_showStatistics = nullptr;
    QAction* m_horizontal = nullptr;
    QAction* m_time = nullptr;
    QAction* m_linesToWindow = nullptr;
    QAction* m_clearAll = nullptr;
};

#endif
