#ifndef KVN_AVERAGE_AVERAGEWINDOW_H
#define KVN_AVERAGE_AVERAGEWINDOW_H

#include "average/measwindowsupport.h"
#include "sensor/records/ccontavsettings.h"
#include "windowbase/sensorwindow.h"

#include <QString>
#include <QStringList>

class QComboBox;

// What the two continuous-average windows share on top of the single-sensor
// skeleton: the averaging controls and the settings record they fill, the
// unit box, the fast-poll and extra-command debug options, the readings of
// the latest result and the data-sink channels they announce.
class AverageWindow : public SingleSensorWindow
{
    Q_OBJECT
public:
    // The debug options are read under "<debugPrefix>fastmode" and
    // "<debugPrefix>cmd"; the channels are announced in their order.
    AverageWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowSpec& spec, const QString& debugPrefix,
                  const QStringList& channels);

    int unitCode() const { return unitMode; }
    bool isFastMode() const { return fastMode; }
    QString extraCommandText() const { return extraCommands; }
    CContAvSettings settingsRecord() const { return settings; }
    int readoutRefreshes() const { return refreshCount; }

public slots:
    void req_datasink_channels() override;
    void setDebugOptions(QStringList& options) override;
    void gui_show_averaging();
    void gui_show_other();
    void gui_set_unit(int index);

protected:
    // The unit box, its entries given the codes W, dBm, dBW, V and dBµV.
    void useUnitBox(QComboBox* box);
    // The averaging controls' changes reach the worker, their sections open
    // and shut.
    void connectControls();
    // Shows the latest reading in the present unit.
    virtual void updateDisplay() = 0;
    // Fast poll and dBm, no extra commands: how a window starts.
    void startModes();
    // Unit code of the current entry of the unit box, 0 without one.
    int currentUnitCode() const;
    // The controls and the program's corrections into the settings record.
    void readSettingsRecord();
    // Readings refreshed after a result if more than 200 whole ms of
    // measurement time passed since the last refresh.
    bool refreshDue();
    void prepareStart() override;

    ContAvControls controls;
    CContAvSettings settings;
    bool fastMode = true;
    QString extraCommands;
    int unitMode = 1;
    bool soundLatched = false;
    bool overload = false;
    int averageCount = 1;
    double aperture = 0.01;
    double measTime = 0;
    double lastRefreshTime = 0;
    int refreshCount = 0;

private:
    const QString debugPrefix;
    const QStringList sinkChannels;
    QComboBox* unitBox = nullptr;
};

#endif
