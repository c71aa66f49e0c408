#ifndef KVN_DISPLAYS_CWIDGETNUMERIC3CH_H
#define KVN_DISPLAYS_CWIDGETNUMERIC3CH_H

#include "displays/creadingformat.h"
#include "displays/readoutparts.h"

#include <QFrame>
#include <QString>

class QMenu;

// The readout of the three-antenna window: three readings stacked with their
// units and the labels "Ant 1" to "Ant 3", an info row (averaging, aperture)
// and the status row of the single-value readout. Each antenna keeps its own
// formatter, so prefix and digit count keep their hysteresis between
// updates. A NaN value or a cleared mask bit shows "- - - ".
// Setters never repaint; the owner calls update(). Until the owner marks the
// readout valid (a reading came) the info row shows no averaging or
// aperture: what the sensor used is not known yet.
class CWidgetNumeric3Ch : public QFrame
{
    Q_OBJECT
public:
    explicit CWidgetNumeric3Ch(QWidget* parent = nullptr);
    ~CWidgetNumeric3Ch() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Bits 0, 1, 2 show antennas 1, 2, 3.
    void setAntennaMask(quint8 mask);
    void setRangeMin(double watts);
    void setHold(bool hold);
    void setSimulation(bool simulation);
    void setWarning(bool warning);
    void setOffsetIcon(bool on);
    void setDutyCycleIcon(bool on);
    void setSParamIcon(bool on);
    // Decides how the averaging and aperture set after it are shown.
    void setValid(bool valid);
    void setAveraging(int count);
    void setAperture(double seconds);

    // mode 1, 2 or 6
    void setValuesLog(double power1, double power2, double power3, int mode);
    void setValuesWatt(double power1, double power2, double power3);
    void setValuesVolt(double voltage1, double voltage2, double voltage3);

    // Antenna 0..2.
    QString valueText(int antenna) const;
    QString unitText(int antenna) const;
    quint8 antennaMask() const { return iAntennaMask; }
    bool isHold() const { return bHold; }
    // Only a reading can be held: "- - -" under HOLD would claim one.
    bool showsHold() const { return bHold && bValid; }
    bool isSimulation() const { return bSimulation; }
    bool isWarning() const { return bWarning; }
    bool isValid() const { return bValid; }
    QString averagingText() const { return sAveraging; }
    QString apertureText() const { return sAperture; }
    int resolution() const { return iResolution; }
    QMenu* contextMenu() const { return m_menu; }

public slots:
    void slot_res(int resolution);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setValues(const double values[3], int mode, bool volts);

    double dRangeMin = 1e-12;
    int iResolution = 3;
    QString m_values[3];
    QString m_units[3];
    quint8 iAntennaMask = 0xFF;
    QString sAveraging;
    QString sAperture;
    bool bWarning = false;
    bool bOffset = false;
    bool bDutyCycle = false;
    bool bSParam = false;
    bool bSimulation = true;
    bool bHold = false;
    bool bValid = false;
    QMenu* m_menu = nullptr;
    ReadoutParts::Fonts m_fonts;
    CReadingFormat m_formats[3];
    ReadoutParts::StatusRow m_statusRow;
};

#endif
