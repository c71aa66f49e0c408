#ifndef KVN_DISPLAYS_CWIDGETBASICNUMERIC_H
#define KVN_DISPLAYS_CWIDGETBASICNUMERIC_H

#include <QFont>
#include <QFrame>
#include <QList>
#include <QString>

class QAction;
class QMenu;

// The readings behind a gauge: the last values in one unit with their
// minimum, maximum and mean, and the needle's smoothed value. A window keeps
// them in its state, so a gauge made late shows what one made at once shows.
struct NumericReadings {
    QString unit;
    QList<double> history;
    double min = 0;
    double max = 0;
    double mean = 0;
    double smoothed = 0;
    // A finite value; the first one, or one in a new unit, restarts them
    // (and answers true).
    bool take(double value, const QString& valueUnit);
};

// One stream of readings in one of three looks: digital (the reading and its
// unit), historic (Nixie tubes) or an analogue meter with a smoothed needle,
// minimum and maximum marks and an automatic or manual scale. The gauge
// window and the script panels feed it with setValue and setValid; the gauge
// window reads and restores the public members directly.
// Setters never repaint; the owner calls update().
class CWidgetBasicNumeric : public QFrame
{
    Q_OBJECT
public:
    enum Mode { Digital = 0, Historic = 1, Analog = 2 };

    explicit CWidgetBasicNumeric(QWidget* parent = nullptr);
    ~CWidgetBasicNumeric() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A new unit restarts history, smoothing and automatic ranging. A value
    // that is no finite number counts as no reading: "- - - " is shown and
    // history, smoothing and scale stay as they were.
    void setValue(double value, QString unit);
    // Shows readings kept elsewhere, as if their values had come here.
    void showReadings(const NumericReadings& readings);
    void setValid(bool valid);
    void setMode(int mode);

    // The texts of the digital and historic looks.
    QString valueText() const;
    QString unitText() const;
    QMenu* contextMenu() const { return m_menu; }
    QAction* digitalAction() const { return m_actDigital; }
    QAction* analogAction() const { return m_actAnalog; }
    QAction* historicAction() const { return m_actHistoric; }
    QAction* toDefaultAction() const { return m_actDefault; }
    QAction* autoRangeAction() const { return m_actAutoRange; }

    bool m_valid = false;
    qint32 m_decimals = 3;
    NumericReadings m_readings;
    double m_rangeMax = 1;
    double m_rangeMin = 0;
    bool m_fixedRange = false;
    qint32 m_mode = Digital;
    bool m_ctrlHeld = false;

public slots:
    void slot_mode_digital();
    void slot_mode_historic();
    void slot_mode_analog();
    void slot_todefault();
    void slot_autorange(bool bAutoRange);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool isDbUnit() const;
    bool isPercentUnit() const;
    void autoRange();
    void paintDigital(QPainter& painter);
    void paintHistoric(QPainter& painter);
    void paintAnalog(QPainter& painter);

    // The latest setValue brought no finite number.
    bool m_noReading = false;
    // Fonts of the analogue look, refitted when the width changes.
    int m_analogWidth = -1;
    QFont m_labelFont;
    QFont m_bottomFont;
    QMenu* m_menu = nullptr;
    QAction* m_actDigital = nullptr;
    QAction* m_actAnalog = nullptr;
    QAction* m_actHistoric = nullptr;
    QAction* m_actDefault = nullptr;
    QAction* m_actAutoRange = nullptr;
    QAction* m_actRangeHint = nullptr;
    QAction* m_actOffsetHint = nullptr;
};

#endif
