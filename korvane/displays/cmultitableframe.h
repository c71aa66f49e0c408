#ifndef KVN_DISPLAYS_CMULTITABLEFRAME_H
#define KVN_DISPLAYS_CMULTITABLEFRAME_H

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

class CReadingFormat;
class QAction;
class QMenu;
class QMenuBar;
class QPainter;

// What the two multi-channel tables share: the "Resolution" and "Unit"
// menus with their slots, the cell layout of up to 20 channels, the rules
// that turn a channel's reading into text and unit, the title column, the
// status lamp with the correction icons, and the painting entry points.
// Resolution and unit live in the table only; no settings file keeps them.
class CMultiTableFrame : public QFrame
{
    Q_OBJECT
public:
    ~CMultiTableFrame() override;

    // Draws the table into an outside painter (printout, clipboard, image
    // file) without clipping; a null rectangle means the table's own size.
    void paintTo(QPainter* painter, const QRect* rect);
    // "Resolution" with the four resolutions and "Unit" with "Watt" and
    // "dBm" only; the actions are those of the context menu.
    void addMenuBarEntries(QMenuBar* menuBar);

    int resolution() const { return m_resolution; }
    // 0 Watt, 1 dBm, 2 dBW.
    int unitMode() const { return m_unitMode; }
    QMenu* contextMenu() const { return m_menu; }
    QList<QAction*> resolutionActions() const { return m_resolutionActions; }
    // "Watt", "dBm", "dBW".
    QList<QAction*> unitActions() const { return m_unitActions; }

public slots:
    void slot_res(int iResIndex);
    void context_linear();
    void context_log();
    void context_log_w();

protected:
    CMultiTableFrame(QWidget* parent, Qt::WindowFlags flags);

    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Draws the table into the area of the painter.
    virtual void drawTable(QPainter& painter, const QRect& area) = 0;

    // Rows and columns for n enabled channels and the place of each cell.
    struct Layout {
        Layout(const QRect& area, int enabled);
        // False for a cell beyond the table's room (more than 20 channels).
        bool cellOrigin(int k, int* x0, int* y0) const;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int rows = 0;
        int columns = 1;
        int gap = 0;
        int rowH = 0;
        int colW = 0;
        int subH = 0;
    };

    struct Colours {
        Colours();
        QColor bright;
        QColor dim;
        QColor simulation;
    };

    static const QString& noReadingText();
    // Text and unit of one reading by the unit rules of the tables; the
    // formatter takes the table's resolution first.
    void readingTexts(CReadingFormat& format, bool math, const QString& unit, QString* text,
                      QString* unitText) const;
    static void drawGrid(QPainter& painter, const Layout& layout);
    // Line 2 of the title column: the alias or the sensor type.
    static void drawIdentity(QPainter& painter, const QRect& line2, const QRect& line3, const QString& alias,
                             const QString& type, const QString& serial, const QString& simulationText,
                             const Colours& colours);
    // A waiting mark (a reading that is late) lights the lamp yellow and
    // is written beside the icons, in the painter's font and pen.
    static void drawLampAndIcons(QPainter& painter, int x, int y, bool error, bool ready, bool sParam,
                                 bool dutyCycle, bool offset, const QString& waiting);
    // "OFF" for 0 and 1, else the count.
    static QString averageCountText(int count);

private:
    QMenu* m_menu = nullptr;
    QList<QAction*> m_resolutionActions;
    QList<QAction*> m_unitActions;
    int m_resolution = 3;
    int m_unitMode = 1;
};

#endif
