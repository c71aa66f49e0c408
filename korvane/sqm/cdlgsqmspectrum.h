#ifndef KVN_SQM_CDLGSQMSPECTRUM_H
#define KVN_SQM_CDLGSQMSPECTRUM_H

#include "sqm/csqmdlgbase.h"
#include "ui_win_dlgsqmspectrum.h"
#include "ui_win_sqmspectrumsettings.h"

#include <QVector>

class CSQMSpectrumMeas;
class CSQMStatus;
class CSQMSignalCheckResult;
class QtWidgetSpectrumEx;

// The signal check window of the frequency-selective sensor: the spectrum
// that the sensor computes from a short capture around the set frequency,
// with the maximum held since the start as reference trace 1, the sensor's
// status lines and its filter bandwidth. It stores no settings and
// publishes nothing. Its plot is made when the window is first shown.
class CDlgSQMSpectrum : public CSQMDlgBase, public Ui_win_dlgsqmspectrum
{
    Q_OBJECT
public:
    static constexpr int kRecordLength = 512;
    static const char* const kIcon;

    CDlgSQMSpectrum(QWidget* parent, Qt::WindowFlags flags);
    ~CDlgSQMSpectrum() override;

    // One result on the plot and into the maximum hold.
    void showResult(const CSQMSignalCheckResult& result, const CSQMStatus& status) override;

    CSQMSpectrumMeas* measurementThread() const { return measThread; }
    QtWidgetSpectrumEx* spectrumView() const { return plot; }
    const QVector<double>& maxHold() const { return maxHoldTrace; }

public slots:
    void req_datasink_channels() override {}
    void setDebugOptions(QStringList& options) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;

    void meas_erase_data_widget();

protected:
    bool sendSettings() override;
    void showSentSettings() override;
    void buildForm() override;
    CWidgetBase* simulationDisplay() const override;
    void runStarted() override;
    void runFinished() override;

private:
    // Its panel is made on the page the main window offers; the window has
    // no settings panel, so the main window drops that page, and the panel
    // with it.
    Ui_win_sqmspectrumsettings settingsUi;
    QtWidgetSpectrumEx* plot = nullptr;
    CSQMSpectrumMeas* const measThread;
    // Per bin the largest amplitude seen, as 10^(dBm/20).
    QVector<double> maxHoldTrace;
};

#endif
