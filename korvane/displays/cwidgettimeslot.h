#ifndef KVN_DISPLAYS_CWIDGETTIMESLOT_H
#define KVN_DISPLAYS_CWIDGETTIMESLOT_H

#include "displays/cwidgetbase.h"
#include "sensor/records/ctimeslotsettings.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QAction;
class QMenu;
class QSettings;

// A bar display: one bar per timeslot (or channel) with its average level
// and, optionally, a translucent peak bar behind it, on a level scale. Up to
// four markers sit on bars and print their readings below the plot; the
// trigger level line can be dragged with the mouse. Setters only store
// (setMessage and the mouse repaint); the owner calls update().
//
// A scale whose division is not positive, whose top is not above its
// bottom or that has a limit that is no finite number draws no grid, ticks,
// bars, marker arrows or trigger line, and the mouse leaves it alone.
class CWidgetTimeslot : public CWidgetBase
{
    Q_OBJECT
public:
    explicit CWidgetTimeslot(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetTimeslot() override;

    // Powers in W become levels 10 log10(|x| + 1e-32) + 30; ignored when a
    // list holds more than 1024 entries.
    void setData(CTimeslotResult result);
    void clearData();
    void setYMax(double value);
    void setYMin(double value);
    void setYDiv(double value);
    void setTriggerLevel(double dBm);
    void setTriggerLineVisible(bool visible);
    void setPeakVisible(bool visible);
    void setInfoTextsVisible(bool visible);
    void setWidthTextVisible(bool visible);
    void setAveraging(int count);
    void setWidth(double seconds);
    void setAcquisitionTime(int ms, bool show);
    // Repaints; an empty text removes the message.
    void setMessage(const QString& text);
    // Each "caption|value".
    void setLabels(const QStringList& labels);
    // Stored for the windows; not drawn.
    void setLevelOffset(double offset);
    // 0-based bar of marker 0..3, -1 when not placed or for any other number.
    int markerSlot(int marker) const;
    // Where the four markers sit as the settings keep it: the 1-based bar,
    // 0 where a marker is not placed.
    using MarkerPlaces = std::array<int, 4>;
    MarkerPlaces markerPlaces() const;
    void setMarkerPlaces(const MarkerPlaces& places);
    // The places under the group "TimeslotView"; a stored place below 0
    // reads as not placed.
    static MarkerPlaces readMarkerPlaces(QSettings* settings);
    static void writeMarkerPlaces(QSettings* settings, const MarkerPlaces& places);
    // Callers switch the print mode on before and off after.
    void paintTo(QPainter* painter, const QRect& rect);
    void addMenuBarEntries(QMenuBar* menuBar) override;

    double yMax() const { return dTop; }
    double yMin() const { return dBottom; }
    double yDiv() const { return dDivision; }
    double triggerLevel() const { return dTriggerLevel; }
    double levelOffset() const { return dLevelOffset; }
    bool isDataValid() const { return bDataValid; }
    const QList<double>& averageLevels() const { return m_averages; }
    const QList<double>& peakLevels() const { return m_peaks; }
    int activeMarker() const { return iActiveMarker; }
    QMenu* markerMenu() const { return m_menu; }
    QList<QAction*> markerActions() const;
    QString message() const { return sMessage; }
    bool isPeakVisible() const { return bPeakVisible; }
    int averaging() const { return iAveraging; }
    double slotWidth() const { return dWidth; }
    int acquisitionTime() const { return iAcquisitionTime; }
    bool isAcquisitionTimeShown() const { return bShowAcquisitionTime; }
    const QStringList& labels() const { return m_labels; }
    // The bar a marker may sit on covers these x in view coordinates.
    QRect barRect(int index) const;
    // y of a level in view coordinates.
    int levelY(double level) const;

signals:
    void trigger_level_changed(double dTrigLev);
    // The mouse placed or removed a marker.
    void markers_placed();

public slots:
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void cm_mkr();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Geometry;
    Geometry geometry(const QRect& area) const;
    bool scaleValid() const;
    bool markerReadable(int marker) const;
    void renderView(QPainter& painter, const QRect& area);
    void drawBars(QPainter& painter, const Geometry& g);
    void drawMarkers(QPainter& painter, const Geometry& g);
    void drawScale(QPainter& painter, const Geometry& g);
    void drawTrigger(QPainter& painter, const Geometry& g);
    void drawLabels(QPainter& painter, const Geometry& g);

    QMenu* m_menu = nullptr;
    QAction* m_markerActions[4] = {};
    double dTop = 20;
    double dBottom = -60;
    double dDivision = 10;
    double dMinorDivision = 2;
    int iMarkerSlot[4] = {0, 0, 0, 0};
    int iActiveMarker = 0;
    int iCursorX = 0;
    double dTriggerLevel = 0;
    bool bDraggingTrigger = false;
    bool bPlacingMarker = false;
    // Where the markers sat when the mouse began to place one.
    MarkerPlaces m_placesBefore{};
    bool bPeakVisible = false;
    bool bTriggerLineVisible = true;
    bool bInfoTextsVisible = true;
    bool bWidthTextVisible = true;
    int iAveraging = 1;
    double dWidth = 0;
    // No bars before the first reading: an idle view shows no levels.
    bool bDataValid = false;
    QList<double> m_averages;
    QList<double> m_peaks;
    int iAcquisitionTime = 0;
    bool bShowAcquisitionTime = false;
    double dLevelOffset = 0;
    QString sMessage;
    QStringList m_labels;
    QFont m_font;
};

#endif
