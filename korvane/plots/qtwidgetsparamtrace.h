#ifndef KVN_PLOTS_QTWIDGETSPARAMTRACE_H
#define KVN_PLOTS_QTWIDGETSPARAMTRACE_H

#include "displays/cwidgetbase.h"
#include "plots/cfft.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QAction;
class QMenu;
class QSettings;

// Up to four S-parameter traces over frequency as levels in dB, with a
// frequency marker that reads the interpolated level off each trace, two
// frequency and two level cursors, and a legend. The S-parameter viewer
// joins the markers of its four widgets through mkrPos and setMkrPos.
class QtWidgetSParamTrace : public CWidgetBase
{
    Q_OBJECT
public:
    enum { TraceCount = 4, MaxPoints = 10000, MaxNameLength = 16 };
    enum DragTarget { DragNone = 0, DragLevel1 = 1, DragLevel2 = 2, DragFrequency1 = 3, DragFrequency2 = 4,
                      DragMarker = 5 };

    explicit QtWidgetSParamTrace(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtWidgetSParamTrace() override;

    void addMenuBarEntries(QMenuBar* bar) override;

    // Trace 1..4; lists of equal size, 1..MaxPoints points, else ignored.
    void setTraceData(const QVector<double>& frequencies, const QVector<complex>& values, int trace);
    // Ignored unless start < stop.
    void setFrequencyRange(double start, double stop);
    void setYMax(double dB);
    void setYMin(double dB);
    // Ignored unless positive and finite.
    void setDbPerDiv(double dB);
    void setTraceName(const QString& name, int trace);

    // Pixel mapping on the widget's size with the margins last set.
    int frequencyToPixel(double f) const;
    int levelToPixel(double level) const;
    double pixelToFrequency(int x) const;
    double pixelToLevel(int y) const;

    // Level of trace 1..4 at the marker (interpolated magnitude); false when
    // the marker lies outside the trace's points.
    bool markerLevel(int trace, double* level) const;

    double markerFrequency() const { return m_marker; }
    double frequencyCursor1() const { return m_frequencyCursor1; }
    double frequencyCursor2() const { return m_frequencyCursor2; }
    double levelCursor1() const { return m_levelCursor1; }
    double levelCursor2() const { return m_levelCursor2; }
    bool levelCursorsEnabled() const { return m_levelCursors; }
    bool frequencyCursorsEnabled() const { return m_frequencyCursors; }
    int dragTarget() const { return m_dragTarget; }
    double yMax() const { return m_yMax; }
    double yMin() const { return m_yMin; }
    double dbPerDiv() const { return m_dbPerDiv; }
    double frequencyStart() const { return m_fStart; }
    double frequencyStop() const { return m_fStop; }
    double frequencyStep() const { return m_fStep; }
    QString traceName(int trace) const;
    QVector<double> frequencies(int trace) const;
    QVector<complex> values(int trace) const;
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* levelLinesAction() const { return m_actLevel; }
    QAction* frequencyLinesAction() const { return m_actFrequency; }

signals:
    void mkrPos(double dFrequency);

public slots:
    void clear();
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void setMkrPos(double dFrequency);
    void cm_lines();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setMargins();
    bool insidePlot(int x, int y) const;
    void drawGrid(QPainter& painter);
    void drawTraces(QPainter& painter, int legendTop);
    void drawReadouts(QPainter& painter, int y0);

    QMenu* m_contextMenu = nullptr;
    QAction* m_actLevel = nullptr;
    QAction* m_actFrequency = nullptr;
    double m_yMax = 10;
    double m_yMin = -40;
    double m_dbPerDiv = 5;
    double m_fStart = 8e8;
    double m_fStop = 1.2e9;
    double m_fStep = 5e7;
    int m_dragTarget = DragNone;
    bool m_levelCursors = false;
    bool m_frequencyCursors = false;
    double m_frequencyCursor1 = 8.5e8;
    double m_frequencyCursor2 = 1.15e9;
    double m_levelCursor1 = 2;
    double m_levelCursor2 = -200;
    double m_marker = 1e9;
    QStringList m_names;
    QVector<double> m_frequencies[TraceCount];
    QVector<complex> m_values[TraceCount];
};

#endif
