#ifndef KVN_AVERAGE_AVERAGEWINDOW_H
#define KVN_AVERAGE_AVERAGEWINDOW_H

#include "average/measwindowsupport.h"
#include "sensor/records/ccontavsettings.h"
#include "windowbase/sensorwindow.h"

#include <QString>
#include <QStringList>

class QComboBox;

// What the two continuous-average windows keep of the user's choices: the
// averaging controls and the unit (code 0 W, 1 dBm, 2 dBW, 5 V, 6 dBµV).
struct AverageWindowState {
    ContAvChoices controls;
    int unit = 1;
    // Not stored: the unit read was none the box carries, and the box shows
    // no entry until one is picked.
    bool unitUnknown = false;
};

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
    // `state` is the window's own, which its settings table reads and writes.
    AverageWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile, const QString& debugPrefix,
                  const QStringList& channels, AverageWindowState& state);

    // The profile of a continuous-average window: its texts (translated in
    // context), started once the sensor is open and traced, drained every
    // 20 ms, with a settings panel and a zero lamp for each sensor.
    static MeasWindowProfile averageProfile(const char* context, const char* icon, const char* name, const char* startedText,
                                      const char* stoppedText, const char* forcedEndText);

    int unitCode() const { return averageState.unit; }
    bool isFastMode() const { return fastMode; }
    QString extraCommandText() const { return extraCommands; }
    // What the worker was given last, for tests.
    CContAvSettings settingsRecord() const { return settings; }

    // The stored unit under `key`: a code the unit box does not carry reads
    // as watts, as the box shows it.
    template <class State>
    static void addUnitRow(SettingsTable<State>& table, const QString& key)
    {
        table.custom(
            key,
            [key](const QSettings& s, State& st) {
                const int code = settingsInt(&s, key, 1);
                st.unit = unitCodeOrWatts(code);
                st.unitUnknown = st.unit != code;
            },
            [key](QSettings& s, const State& st) { s.setValue(key, st.unit); },
            [](State& st) {
                st.unit = 1;
                st.unitUnknown = false;
            });
    }
    static int unitCodeOrWatts(int code);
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
    // The settings panel with the form's averaging controls bound to the
    // state.
    template <class Form>
    QWidget* makeAveragingPanel(Form& form)
    {
        QWidget* panel = makeSettingsPanel(form);
        controls = ContAvControls::of(form);
        setUpControls();
        return panel;
    }
    // The aperture limits and averaging counts of the sensor of the moment,
    // taken at once.
    void sensorSelected() override;
    void sensorNotMeasured() override;
    // Whether the sensor of the moment averages by count only.
    virtual bool averagesByCountOnly() const { return false; }
    // The limits taken shown, and said where they hold what was chosen.
    void followSensorLimits();
    // The unit box, its entries given the codes W, dBm, dBW, V and dBµV,
    // bound to the state's unit.
    void useUnitBox(QComboBox* box);
    // The worker, made with the window, in the poll mode of the debug
    // options (fast without any).
    void setWorker(CMeasThread* worker);
    // Shows the latest reading in the present unit.
    virtual void updateDisplay() = 0;
    // The choices as the sensor takes them and the program's corrections
    // into the settings record; the state alone, without the form.
    void readSettingsRecord();
    // Readings refreshed after a result if more than 200 whole ms of
    // measurement time passed since the last refresh.
    bool refreshDue();
    void prepareStart() override;
    // The data-sink channel of that place in the window's list.
    const QString& channel(int index) const { return sinkChannels.at(index); }

    AverageWindowState& averageState;
    // What the sensor of the moment allows of the choices.
    ContAvLimits limits;
    // The view of averageState.controls, with the form.
    ContAvControls controls;
    CContAvSettings settings;
    bool fastMode = true;
    QString extraCommands;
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
