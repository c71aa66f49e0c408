#ifndef KVN_DISPLAYS_CWIDGETTREND_H
#define KVN_DISPLAYS_CWIDGETTREND_H

#include "foundation/ccolorrepository.h"

#include <QFont>
#include <QFrame>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QPainter;

// The recent history of two quantities (say average and peak power) shown
// as a trend over time, as a histogram of the first quantity with its
// statistics, or as a normal quantiles plot of the first quantity with a
// 95 % tolerance band; the view is chosen from the context menu. Values are
// linear (W or a ratio) and shown as levels in dBm or dB.
//
// addValues and the other setters do not repaint (setUnit, setView and
// setHistoryLength aside); the owner repaints on its own pace. Statistics
// are cached until the values, the view or the history length change.
// Values that are not finite stay in the histories but are neither drawn
// nor counted.
class CWidgetTrend : public QFrame
{
    Q_OBJECT
public:
    explicit CWidgetTrend(QWidget* parent = nullptr);
    ~CWidgetTrend() override;

    void addValues(double first, double second);
    void setYMax(double value);
    void setYMin(double value);
    void setGridStep(double step);
    void setRelative(bool on);
    void setPeakShown(bool on);
    void setUnit(const QString& text);
    // 250, 1000, 5000 or 10000: the smallest that holds n.
    void setHistoryLength(int n);
    // 0 trend, 1 histogram, 2 Q-Q plot; other values are ignored.
    void setView(int v);
    void setTrendHidden(bool hidden);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int pairCount() const { return count; }
    int shownHistoryLength() const { return historyLength; }
    int currentView() const { return view; }
    double histogramScale() const { return histScale; }
    const QList<float>& firstHistory() const { return history1; }
    const QList<float>& secondHistory() const { return history2; }
    const QList<int>& histogram() const { return histogramBins; }
    QString unitText() const { return unit; }
    double yMinimum() const { return yMin; }
    double yMaximum() const { return yMax; }
    double gridStepSize() const { return gridStep; }
    bool isRelative() const { return relative; }
    bool isPeakShown() const { return peakShown; }
    QMenu* contextMenu() const { return menu; }
    QAction* trendViewAction() const { return trendAction; }
    QAction* histogramViewAction() const { return histogramAction; }
    QAction* qqViewAction() const { return qqAction; }
    QAction* lengthAction(int length) const;

    // Upper-tail normal quantiles z(i / m) for i = 1..m (positive below the
    // median); the last one (p = 1) is not finite.
    static QList<float> normalQuantiles(int m);

    static constexpr int kMaxPairs = 100000;

public slots:
    void Clear();
    void cm_250();
    void cm_1000();
    void cm_5000();
    void cm_10000();
    void cm_trend();
    void cm_stat();
    void cm_qplot();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setLength(int length);
    void selectView(int v);
    // The finite values among the n most recent of history1, oldest first.
    QVector<double> usedValues() const;
    void computeStatistics();
    QString formatStatistic(double x, bool ratio) const;
    void drawStatText(QPainter& p, int x, int y, const QString& label, const QString& value) const;
    void paintTrend(QPainter& p);
    void paintHistogram(QPainter& p);
    void paintQQ(QPainter& p);
    void paintWaiting(QPainter& p);

    double yMax = 20;
    double yMin = -60;
    double gridStep = 10;
    QList<float> history1;
    QList<float> history2;
    qint32 historyLength = 1000;
    QList<int> histogramBins;
    QList<float> theoreticalQuantiles;
    QList<float> sortedValues;
    QList<float> bandQuantiles;
    QAction* trendAction = nullptr;
    QAction* histogramAction = nullptr;
    QAction* qqAction = nullptr;
    QAction* points250Action = nullptr;
    QAction* points1kAction = nullptr;
    QAction* points5kAction = nullptr;
    QAction* points10kAction = nullptr;
    qint32 count = 0;
    bool peakShown = false;
    bool relative = false;
    qint32 view = 0;
    bool statsValid = false;
    double statMin = 0;
    double statMax = 0;
    double statMean = 0;
    double statSigma = 0;
    double statSpread = 0;
    double histLow = 0;
    double histHigh = 0;
    double histScale = 1.0;
    QString unit;
    QMenu* menu = nullptr;

    // Finite values the statistics were taken from; they exist from two on.
    int statCount = 0;
    CColorRepository colors;
    QFont textFont;
};

#endif
