#ifndef KVN_DISPLAYS_CWIDGETNUMERIC_H
#define KVN_DISPLAYS_CWIDGETNUMERIC_H

#include "displays/readoutparts.h"
#include "sensor/records/csqmsettings.h"

#include <QFrame>
#include <QString>

class QAction;
class QMenu;

// The frequency-selective sensor's status as the readouts show it: the
// record the status query fills.
using CSqmDisplayInfo = CSQMStatus;

// The large single-value readout of the continuous-average window: the
// reading in big digits with its unit, three info texts above it, a status
// row with icons and "SIMULATION" or "HOLD", and a second line (peak or
// reference reading, or the frequency-selective settings). The context menu
// chooses the resolution and a Nixie-tube look (also the key N).
//
// Setters never repaint: the owner sets valid first, then a batch of values,
// then calls update(). Every setter decides by the valid flag at its call.
// Unit modes: 0 W, 1 dBm, 2 dBW, 3 dB, 4 %, 5 V, 6 dBµV.
class CWidgetNumeric : public QFrame
{
    Q_OBJECT
public:
    explicit CWidgetNumeric(QWidget* parent = nullptr);
    ~CWidgetNumeric() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setValid(bool valid);
    // Lower limit of the sensor's power range in W: the finest digit shown.
    void setRangeMin(double watts);
    void setPeakVisible(bool visible);
    void setHold(bool hold);
    void setSimulation(bool simulation);
    void setWarning(bool warning);
    void setOffsetIcon(bool on);
    void setDutyCycleIcon(bool on);
    void setSParamIcon(bool on);
    void setSqmInfo(const CSqmDisplayInfo& info);
    void setAveraging(int count);
    void setAperture(double seconds);

    // mode 1, 2 or 6
    void setValueLog(double power, int mode);
    void setValueWatt(double power);
    void setValueVolt(double voltage);
    void setValueRelDb(double ratio, double reference, int mode);
    void setValueRelWatt(double reference, double ratio);
    void setValueRelVolt(double reference, double ratio);
    void setPeakLineLog(double peak, double ratio, int mode);
    void setPeakLineWatt(double peak, double average);
    void setPeakLineVolt(double peak, double average);
    void setRefLineLog(double reference, double relativePeak, int mode);
    void setRefLineWatt(double reference, double relativePeak);
    void setRefLineVolt(double reference, double relativePeak);

    // What the readout shows.
    QString valueText() const { return sValue; }
    QString unitText() const { return sUnit; }
    QString averagingText() const { return sAveraging; }
    QString apertureText() const { return sAperture; }
    QString referenceText() const { return sReference; }
    QString line2LeftText() const { return sLine2Left; }
    QString line2RightText() const { return sLine2Right; }
    bool isValid() const { return bValid; }
    bool isPeakVisible() const { return bPeakVisible; }
    bool isHold() const { return bHold; }
    // Only a reading can be held: "- - -" under HOLD would claim one.
    bool showsHold() const { return bHold && bValid; }
    bool isSimulation() const { return bSimulation; }
    bool isWarning() const { return bWarning; }
    bool hasDutyCycleIcon() const { return bDutyCycle; }
    bool hasOffsetIcon() const { return bOffset; }
    bool hasSParamIcon() const { return bSParam; }
    int resolution() const { return iResolution; }
    double rangeMin() const { return dRangeMin; }
    const CSqmDisplayInfo& sqmInfo() const { return tSqmInfo; }
    bool isNixie() const;
    QMenu* contextMenu() const { return m_menu; }
    QAction* nixieAction() const { return m_nixieAction; }

public slots:
    void slot_res(int resolution);
    void slot_nixie(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Number and unit of one value in a mode, by a fresh formatter.
    void format(double value, int mode, bool volts, QString* number, QString* unit) const;
    // "<label><number> <unit>" of one value.
    QString labelled(const char* label, double value, int mode, bool volts) const;
    void setRelative(double ratio, int ratioMode, bool volts, const QString& reference, const QString& noUnit);
    void setLine2(const QString& left, const QString& right);
    void paintNormal(QPainter& painter);

    bool bValid = false;
    CSqmDisplayInfo tSqmInfo;
    double dRangeMin = 1e-12;
    int iResolution = 3;
    QString sValue;
    QString sAveraging;
    QString sAperture;
    QString sReference;
    QString sLine2Left;
    QString sLine2Right;
    QString sUnit;
    bool bPeakVisible = false;
    bool bWarning = false;
    bool bOffset = false;
    bool bDutyCycle = false;
    bool bSParam = false;
    bool bSimulation = true;
    bool bHold = false;
    QMenu* m_menu = nullptr;
    QAction* m_nixieAction = nullptr;
    ReadoutParts::Fonts m_fonts;
    ReadoutParts::StatusRow m_statusRow;
};

#endif
