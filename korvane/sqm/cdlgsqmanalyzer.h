#ifndef KVN_SQM_CDLGSQMANALYZER_H
#define KVN_SQM_CDLGSQMANALYZER_H

#include "plots/complexsample.h"
#include "sqm/csqmdlgbase.h"
#include "ui_win_dlgsqmanalyzer.h"
#include "ui_win_sqmanalyzersettings.h"

#include <QDateTime>
#include <QVector>

class CSQMAnalyzerMeas;
class CSQMSignalCheckResult;
class CSQMStatus;

// The I/Q analyzer window of the frequency-selective sensor: each captured
// I/Q record as a time-domain trace, as a spectrum (trace or spectrogram)
// computed from the samples and as a constellation normalised to the full
// scale. Its settings panel sets the capture length, the sensor's trigger
// and the three views; the group "SQMSigAnalyzer" keeps them.
class CDlgSQMAnalyzer : public CSQMDlgBase, public Ui_win_dlgsqmanalyzer
{
    Q_OBJECT
public:
    static const char* const kIcon;
    static constexpr int kFftLength = 1024;

    CDlgSQMAnalyzer(QWidget* parent, Qt::WindowFlags flags);
    ~CDlgSQMAnalyzer() override;

    bool canStart() override;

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
    // One result on the three views.
    void showResult(const CSQMSignalCheckResult& result, const CSQMStatus& status) override;

    Ui_win_sqmanalyzersettings& settingsForm() { return withForm(this)->settingsUi; }
    CSQMAnalyzerMeas* measurementThread() const { return withForm(this)->measThread; }
    bool hasIQOption() const { return iqOption; }

public slots:
    void req_datasink_channels() override {}
    void sensor_info_receive(QString sKey, QString sValue) override;
    void setDebugOptions(QStringList& options) override;
    void writeSettings(QSettings* s) override;
    void gui_settings_changed() override;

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
    void buildForm() override;
    CWidgetBase* simulationDisplay() const override;
    void runStarted() override;
    void runFinished() override;
    // The trigger level takes the model's limits from the start; the open
    // sensor's own replace them after each configuration.
    void sensorChanged() override;

private:
    void readFormSettings(QSettings* s) override;
    // Enables the trigger controls that the mode and the source use.
    void updateTriggerEnables(int mode, int source);

    Ui_win_sqmanalyzersettings settingsUi;
    CSQMAnalyzerMeas* measThread = nullptr;
    bool iqOption = false;
};

#endif
