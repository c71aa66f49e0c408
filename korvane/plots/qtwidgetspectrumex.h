#ifndef KVN_PLOTS_QTWIDGETSPECTRUMEX_H
#define KVN_PLOTS_QTWIDGETSPECTRUMEX_H

#include "displays/cwidgetbase.h"
#include "plots/cfft.h"

#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QMenu;

// Spectrum plot of the frequency-selective sensor: either ready-made spectra
// in dB, or I/Q blocks turned into averaged, windowed FFT spectra with a
// history shown as the mean trace (spectrum view) or a waterfall image.
// Setters store; the averaged trace and the waterfall image are rebuilt by
// the next paint that needs them.
class QtWidgetSpectrumEx : public CWidgetBase
{
    Q_OBJECT
public:
    enum { SpectrumView = 0, WaterfallView = 1 };
    enum { MaxIQSamples = 4194304, Divisions = 10, ColourSteps = 101 };

    explicit QtWidgetSpectrumEx(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtWidgetSpectrumEx() override;

    void setIQData(QVector<complex> data);
    void setSpectrum(QVector<double> levels);
    // Linear magnitudes of reference n (1..4), shown in dB.
    void setReferenceTrace(const QVector<double>& magnitudes, int n);
    void setFftLength(int n);
    void setWaterfallDepth(int n);
    void setDisplayMode(int mode);
    void setSampleRate(double hz);
    void setReferenceLevel(double dB);
    void setLevelRange(double dB);
    void setBandwidthMarker(double halfWidthHz);
    void setLegendVisible(bool on);
    void setMouseReadoutEnabled(bool on);
    void setMessage(const QString& text);
    // "key|value" lines.
    void setInfoLines(const QStringList& lines);

    int fftLength() const { return m_fftLength; }
    int waterfallDepth() const { return m_depth; }
    int displayMode() const { return m_displayMode; }
    bool legendVisible() const { return m_legendVisible; }
    bool mouseReadoutEnabled() const { return m_mouseReadout; }
    bool isStale() const { return m_stale; }
    QString message() const { return m_message; }
    QStringList infoLines() const { return m_infoLines; }
    double sampleRate() const { return m_sampleRate; }
    double referenceLevel() const { return m_referenceLevel; }
    double levelRange() const { return m_levelRange; }
    double bandwidthMarker() const { return m_bandwidthHalfWidth; }
    int colourMap() const { return m_colourMap; }
    const QVector<double>& currentTrace() const { return m_current; }
    // Empty for n outside 1..4.
    QVector<double> referenceTrace(int n) const;
    // Oldest first.
    const QList<QVector<double>>& spectrumHistory() const { return m_history; }
    const std::vector<double>& windowTable() const { return m_window; }
    const QVector<QRgb>& colourTable() const { return m_colourTable; }
    const QImage& waterfallImage() const { return m_image; }
    QMenu* colourMenu() const { return m_colourMenu; }

    // The mean of the history, each level held to the level axis plus 1 dB;
    // the current trace stays as set while the history is empty.
    void rebuildAveragedTrace();
    // The history as a w x h picture, newest spectrum in the top row.
    void rebuildWaterfallImage(int w, int h);

    // Colour of a level p % of the level range below the reference level
    // (p from 0 down to -100) in colour map 0..3.
    static QRgb colourOfPercentage(int map, int percentage);

public slots:
    void clear();
    void col_rainbow();
    void col_blackwhite();
    void col_green();
    void col_noise();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout;

    void selectColourMap(int map);
    void drawSpectrumTraces(QPainter& painter, const Layout& l);
    void drawSpectrumScale(QPainter& painter, const Layout& l);
    void drawWaterfallImage(QPainter& painter, const Layout& l);
    void drawWaterfallScale(QPainter& painter, const Layout& l);
    void drawTrace(QPainter& painter, const Layout& l, const QVector<double>& levels) const;
    void drawMouseReadout(QPainter& painter, const Layout& l) const;
    void drawInfoLines(QPainter& painter) const;
    // A level as the paint may convert it: non-finite ones at the bottom.
    double drawableLevel(double level) const;

    int m_fftLength = 256;
    int m_depth = 500;
    QString m_message;
    QStringList m_infoLines;
    int m_displayMode = SpectrumView;
    bool m_legendVisible = true;
    bool m_stale = true;
    QVector<double> m_current;
    QVector<double> m_references[4];
    QList<QVector<double>> m_history;
    std::vector<double> m_window;
    QImage m_image;
    QVector<QRgb> m_colourTable;
    int m_divisions = Divisions;
    double m_levelRange = 100;
    double m_referenceLevel = 0;
    double m_sampleRate = 1.0;
    double m_bandwidthHalfWidth = 0;
    QMenu* m_colourMenu = nullptr;
    int m_colourMap = 0;
    int m_mouseX = 0;
    int m_mouseY = 0;
    bool m_mouseDown = false;
    bool m_mouseReadout = false;
};

#endif
