#ifndef KVN_SQM_CDLGSQMANALYZER_H
#define KVN_SQM_CDLGSQMANALYZER_H

#include "foundation/fieldtable.h"
#include "plots/complexsample.h"
#include "sqm/csqmdlgbase.h"
#include "ui_win_dlgsqmanalyzer.h"
#include "ui_win_sqmanalyzersettings.h"

#include <QDateTime>
#include <QVector>

#include <limits>

class CSQMAnalyzerMeas;
class CSQMSignalCheckResult;
class CSQMStatus;

// What the I/Q analyzer keeps of the user's choices, apart from its form:
// the capture, the trigger and the views, with the steps of the trigger
// fields. Indexes are entries of the panel's lists. The trigger level is
// the level chosen; the sensor gets it inside its own limits.
struct CDlgSQMAnalyzerState {
    // The numbers and their steps from their entries. The indexes are the
    // form's first entries, which a stored index outside the list keeps.
    CDlgSQMAnalyzerState();
    int triggerSourceIndex = 0;
    int triggerModeIndex = 0;
    bool risingSlope = true;
    double holdoff{}; // s
    double holdoffStep{};
    double dropout{}; // s
    double dropoutStep{};
    double triggerLevel{}; // dBm
    double triggerLevelStep{};
    double hysteresis{}; // dB
    double hysteresisStep{};
    int timeDomainViewIndex = 0;
    int spectrumViewIndex = 0;
    int spectrumLengthIndex = 0;
    int levelRangeIndex = 3;
    double maxLevel{};   // dBm at the top of the spectrum
    double maxVoltage{}; // V, the views' full scale
    int samplesIndex = 0;
};

// The trigger level's limits of the moment: the level field's own until the
// sensor's replace them.
struct CDlgSQMAnalyzerLimits {
    CDlgSQMAnalyzerLimits();
    FieldRange triggerLevel;
};

// The I/Q analyzer window of the frequency-selective sensor: each captured
// I/Q record as a time-domain trace, as a spectrum (trace or spectrogram)
// computed from the samples and as a constellation normalised to the full
// scale. Its settings panel sets the capture length, the sensor's trigger
// and the three views; the group "SQMSigAnalyzer" keeps them.
class CDlgSQMAnalyzer;
using AnalyzerFields = FieldTable<CDlgSQMAnalyzerState, Ui_win_sqmanalyzersettings, CDlgSQMAnalyzerLimits,
                                  CDlgSQMAnalyzer, CSQMSignalCheckSettings>;

class CDlgSQMAnalyzer : public CSQMDlgBase, public Ui_win_dlgsqmanalyzer
{
    Q_OBJECT
public:
    static const char* const kIcon;
    static constexpr int kFftLength = 1024;
    // The panel's numbers, one entry each, with their rules.
    static const AnalyzerFields& fields();

    CDlgSQMAnalyzer(QWidget* parent, Qt::WindowFlags flags);
    ~CDlgSQMAnalyzer() override;

    bool canStart() override;
    QString startRefusal() override;

    // Trigger source and mode of the record from the indexes of cb_trgsrc
    // and cb_trgmode: every external entry configures like "External".
    static int triggerSourceOfIndex(int index);
    static int triggerModeOfIndex(int index);
    // The time-domain view mode of a cb_tdview index; -1 for no entry.
    static int timeDomainModeOfIndex(int index);
    // The record once as the views' complex values.
    static QVector<complex> toComplex(const CSQMSignalCheckResult& result);
    // The number in front of the first blank of an entry ("100 Traces" -> 100).
    static int leadingNumber(const QString& text);

    // The record that gui_settings_changed hands to the worker.
    CSQMSignalCheckSettings buildSettings() const;
    const CDlgSQMAnalyzerState& state() const { return m_state; }
    // One result on the three views.
    void showResult(const CSQMSignalCheckResult& result, const CSQMStatus& status) override;

    Ui_win_sqmanalyzersettings& settingsForm() { return settingsUi; }
    CSQMAnalyzerMeas* measurementThread() const { return measThread; }
    bool hasIQOption() const { return iqOption; }

public slots:
    void req_datasink_channels() override {}
    void sensor_info_receive(QString sKey, QString sValue) override;
    void setDebugOptions(QStringList& options) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;

    void gui_trgsrc_set();
    void gui_trg_rise();
    void gui_trg_fall();
    void gui_sview_changed();
    void gui_tdview_changed();
    void gui_show_tdomain();
    void gui_show_spectrum();
    void gui_show_trigger();
    void gui_show_capture();

    void meas_erase_data_widget();
    void meas_no_trigger(QDateTime armed);
    void meas_trigger_changed(double level, double minimum, double maximum);
    void meas_trigger_limits(double minimum, double maximum);

protected:
    bool sendSettings() override;
    void showSentSettings() override;
    void buildForm() override;
    CWidgetBase* simulationDisplay() const override;
    void runStarted() override;
    void runFinished() override;
    // The trigger level takes the model's limits from the start; the open
    // sensor's own replace them after each configuration.
    // The sensor's trigger limits hold the level sent.
    void sensorSelected() override;
    void sensorNotMeasured() override;
    // Its sensors are of the frequency-selective types, whatever options
    // the one chosen turns out to have.
    bool measuresSensorType() override { return CSQMDlgBase::canStart(); }
    // Its limits hold the level whether or not the sensor has the option.
    bool measuresChosenSensorType() override { return CSQMDlgBase::canStart(); }
    void sensorChanged() override;

private:
    // The panel's controls bound to the state: what each shows, what it
    // enables and what follows a change.
    void bindState();
    // The rules of the trigger's number fields (their entries'): on unless
    // the trigger runs free; the level, dropout and hysteresis for the
    // internal trigger only.
    bool triggerOn() const;
    bool levelApplies() const;
    // The sensor's trigger level limits; the level it reported goes with them.
    void setTriggerLimits(double minimum, double maximum);

    CDlgSQMAnalyzerState m_state;
    Ui_win_sqmanalyzersettings settingsUi;
    CSQMAnalyzerMeas* const measThread;
    bool iqOption = false;
    // The sensor the option was read from; none while it is being read.
    QString optionSensor;
    QString sensorIdentity() const;
    // The trigger level's limits of the sensor of the moment (the field's
    // own until it reports them), and the level the sensor reported it uses
    // for the choice (none: NaN).
    CDlgSQMAnalyzerLimits limits;
    double sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
};

#endif
