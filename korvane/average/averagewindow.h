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
class AverageWindow : public SensorWindow
{
    Q_OBJECT
public:
    // The debug options are read under "<debugPrefix>fastmode" and
    // "<debugPrefix>cmd"; the channels are announced in their order.
    AverageWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile, const QString& debugPrefix,
                  const QStringList& channels);

    // The profile of a continuous-average window: its texts (translated in
    // context), started once the sensor is open and traced, drained every
    // 20 ms, with a settings panel and a zero lamp for each sensor.
    static MeasWindowProfile averageProfile(const char* context, const char* icon, const char* name, const char* startedText,
                                      const char* stoppedText, const char* forcedEndText);

    // What the form holds, once it is made.
    int unitCode() const { return withForm(this)->unitMode; }
    bool isFastMode() const { return withForm(this)->fastMode; }
    QString extraCommandText() const { return withForm(this)->extraCommands; }
    CContAvSettings settingsRecord() const { return withForm(this)->settings; }
    int readoutRefreshes() const { return refreshCount; }

public slots:
    void req_datasink_channels() override;
    void setDebugOptions(QStringList& options) override;
    void gui_show_averaging();
    void gui_show_other();
    void gui_set_unit(int index);
    void gui_zero() { requestZero(); }
    void zero_begin() { zeroBegun(); }
    void zero_complete() { zeroDone(); }
    void zero_error() { zeroFailed(); }

protected:
    // The settings panel with the form's averaging controls set up.
    template <class Form>
    QWidget* makeAveragingPanel(Form& form)
    {
        QWidget* panel = makeSettingsPanel(form);
        controls = ContAvControls::of(form);
        setUpControls();
        return panel;
    }
    // The unit box, its entries given the codes W, dBm, dBW, V and dBµV.
    void useUnitBox(QComboBox* box);
    // The worker; the averaging controls' changes reach it from here on,
    // and it starts in fast poll, showing dBm, without extra commands.
    void setWorker(CMeasThread* worker);
    // Shows the latest reading in the present unit.
    virtual void updateDisplay() = 0;
    // Unit code of the current entry of the unit box, 0 without one.
    int currentUnitCode() const;
    // The controls and the program's corrections into the settings record.
    void readSettingsRecord();
    // Readings refreshed after a result if more than 200 whole ms of
    // measurement time passed since the last refresh.
    bool refreshDue();
    void prepareStart() override;
    // The data-sink channel of that place in the window's list.
    const QString& channel(int index) const { return sinkChannels.at(index); }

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

    // Says once what the sensor of the moment holds of the aperture and
    // the averaging count chosen.
    void sayLimitedControls();

private:
    void setUpControls();

    const QString debugPrefix;
    const QStringList sinkChannels;
    QComboBox* unitBox = nullptr;
};

#endif
