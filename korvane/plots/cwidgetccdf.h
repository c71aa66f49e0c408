#ifndef KVN_PLOTS_CWIDGETCCDF_H
#define KVN_PLOTS_CWIDGETCCDF_H

#include "displays/cwidgetbase.h"
#include "plots/ccdfviewsettings.h"

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QSettings;

// The statistics plot: CCDF, CDF or PDF of the measured levels with up to
// four stored references, the AWGN reference curve, the CCDF readings, the
// statistic over all results since the last clear, two level and two
// probability cursors and a numeric results table.
class CWidgetCcdf : public CWidgetBase
{
    Q_OBJECT
public:
    enum Mode { Ccdf = 0, Cdf = 1, Pdf = 2 };
    enum { MaxPoints = 9096, ReadingCount = 6, ReferenceCount = 4, PdfHistoryLimit = 32 };

    // One reference slot. Its points lie evenly on the level axis it was
    // captured with.
    struct CRefCurve {
        QList<double> curve;
        double averagePower = 0;
        bool valid = false;
        double xMin = 0;
        double xMax = 0;
        int count = 0;
        QString name;
    };

    explicit CWidgetCcdf(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetCcdf() override;

    void addMenuBarEntries(QMenuBar* bar) override;

    // One result; lists of unequal length, empty, longer than MaxPoints or
    // holding a non-finite value are ignored (false). No repaint.
    bool setData(const QList<double>& probabilities, const QList<double>& levels, double averagePowerW);
    // Reading 0..5 at 10, 1, ... 0.0001 %; false only for a bad index or pointer.
    bool getReading(unsigned int index, bool* valid, double* percent, double* level) const;
    // The probability of reading 0..5 in percent, known without a plot.
    static double readingPercent(unsigned int index);
    void setMessage(const QString& text, bool flag = true);

    // Slots 1..4.
    void captureReference(int slot);
    // slot < 0 removes all.
    void removeReference(int slot);

    void setMode(int mode);
    void setXMin(double v);
    void setXMax(double v);
    void setXDivision(double v);
    void setRelative(bool on);
    void setRelativeSpan(double v);
    void setYMax(double v);
    void setYMin(double v);
    void setYStep(double v);
    void setLinearYAxis(bool on);
    void setYUnit(const QString& unit);
    void setPeakToAverageVisible(bool on);
    void setAwgnReferenceVisible(bool on);
    // Samples behind each result; a reading needs enough of them at its
    // probability (0: not known, every reading stands).
    void setSampleCount(qint64 samples);
    // The fewest samples that must lie at or above a reading's level.
    static constexpr double kSamplesBehindReading = 10;

    // The current curve as text; false when the file cannot be written.
    bool exportText(const QString& fileName, const QString& separator) const;
    void paintTo(QPainter* painter, const QRect& rect);

    // Coordinate mapping with the margins of the last drawing; a width,
    // height, left or top of 0 takes the widget's own.
    int levelToPixel(double v, int width = 0, int left = 0) const;
    int probabilityToPixel(double p, int height = 0, int top = 0) const;
    double pixelToLevel(int x) const;
    double pixelToProbability(int y) const;

    // Derived state.
    int mode() const { return m_mode; }
    const QList<double>& probabilities() const { return m_probabilities; }
    const QList<double>& levels() const { return m_levels; }
    double averagePower() const { return m_averagePower; }
    // False while the result came without an average power (0 W).
    bool averagePowerValid() const { return m_averageValid; }
    // The average power is shown, and exported, only for a result that
    // has one: else the screen shows "---" and files leave it empty.
    bool averagePowerShown() const { return !m_probabilities.isEmpty() && m_averageValid; }
    // A relative CCDF of a result without an average power: nothing to
    // place the levels against, so a message instead of the curve.
    bool relativeViewUnavailable() const;
    double peakToAverage() const { return m_peakToAverage; }
    bool accumulated() const { return m_accumulated; }
    double peakHold() const { return m_peakHold; }
    double averageOfAverages() const { return m_averageOfAverages; }
    bool averageOfAveragesValid() const { return m_averagedResults > 0; }
    int resultCount() const { return m_resultCount; }
    int pdfHistorySize() const { return m_pdfHistory.size(); }
    const CRefCurve& reference(int slot) const;
    double levelCursor1() const { return m_levelCursor1; }
    double levelCursor2() const { return m_levelCursor2; }
    double probabilityCursor1() const { return m_probabilityCursor1; }
    double probabilityCursor2() const { return m_probabilityCursor2; }
    bool probabilityLines() const { return m_probabilityLines; }
    bool levelLines() const { return m_levelLines; }
    bool tableView() const { return m_tableView; }
    int dragCursor() const { return m_dragCursor; }
    QString message() const { return m_message; }
    double xMin() const { return m_xMin; }
    double xMax() const { return m_xMax; }
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }
    bool relative() const { return m_relative; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* probabilityLinesAction() const { return m_actProbabilityLines; }
    QAction* levelLinesAction() const { return m_actLevelLines; }
    QAction* tableViewAction() const { return m_actTableView; }
    // What the plot stores, as it stands; and a stored record shown.
    CcdfViewSettings viewSettings() const;
    void showViewSettings(const CcdfViewSettings& settings);

public slots:
    void clear();
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void cm_lines();
    void cm_tableview(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Frame;
    // PDF: the probability axis from 0 to the 1-2-5 step above the highest
    // density of the curve.
    void fitDensityAxis();

    void renderPlot(QPaintEvent* event, QPainter* painter, const QRect* rect);
    void drawGrid(QPainter* painter, const Frame& f);
    void drawAwgn(QPainter* painter, const Frame& f);
    void drawCurve(QPainter* painter, const Frame& f);
    void drawReferences(QPainter* painter, const Frame& f);
    void drawReadouts(QPainter* painter, const Frame& f, bool tableShown, bool readoutRow);
    void drawSegment(QPainter* painter, const Frame& f, double x0, double p0, double x1, double p1) const;
    // The level and probability axes can be mapped (not degenerate).
    bool levelAxisUsable() const;
    bool probabilityAxisUsable() const;
    bool insidePlot(int x, int y) const;
    void clampLevelCursors();
    void computeReadings();

    QMenu* m_contextMenu = nullptr;
    QAction* m_actProbabilityLines = nullptr;
    QAction* m_actLevelLines = nullptr;
    QAction* m_actTableView = nullptr;
    bool m_tableView = false;
    double m_yMax = 100;
    double m_yMin = 1e-4;
    double m_yStep = 10;
    qint64 m_sampleCount = 0;
    bool m_linearYAxis = false;
    QString m_yUnit = QStringLiteral("%");
    double m_xMin = -30;
    double m_xMax = 30;
    double m_xDivision = 10;
    double m_averagePower = 0;
    bool m_relative = false;
    double m_relativeSpan = 30;
    bool m_showPeakToAverage = true;
    bool m_showAwgn = false;
    int m_mode = Ccdf;
    int m_dragCursor = 0;
    bool m_probabilityLines = false;
    bool m_levelLines = false;
    double m_levelCursor1 = -20;
    double m_levelCursor2 = 20;
    double m_probabilityCursor1 = 10;
    double m_probabilityCursor2 = 0.001;
    QString m_curveName = QStringLiteral("Meas");
    QString m_message;
    QList<double> m_probabilities;
    QList<double> m_levels;
    QList<CRefCurve> m_references;
    QList<QList<double>> m_pdfHistory;
    QList<double> m_averageHistory;
    double m_peakToAverage = 0;
    double m_readings[ReadingCount] = {};
    bool m_readingValid[ReadingCount] = {};
    bool m_accumulated = false;
    double m_peakHold = 0;
    double m_averageOfAverages = 0;
    int m_resultCount = 0;
    // A result of 0 W carries no average: -290 dBm stands in for it, and
    // what is relative to it is not shown.
    bool m_averageValid = false;
    // Results since the last clear that carried an average.
    int m_averagedResults = 0;
    // Per PDF history entry: it carried an average.
    QList<bool> m_averageHistoryValid;
};

#endif
