#ifndef KVN_TRACE_TRACEDLG_H
#define KVN_TRACE_TRACEDLG_H

#include "sensor/records/cautopulsesettings.h"
#include "sensor/records/csqmsettings.h"
#include "sensor/records/ctracepulsedata.h"
#include "trace/tracewindowbase.h"
#include "ui_win_trace.h"
#include "ui_win_trace_settings.h"

class CDlgAutopulse;
class CDlgAutopulseDbg;
class CMeasTrace;
class QHideEvent;
class QSettings;

// The trace (scope) window: power over time after a trigger, with markers,
// gate and pulse readings and an auto-adjust. Besides what it shares with
// the OTA trace window, it has the pulse analysis with its two dialogs, the
// frequency-selective settings and the sensor generations' trigger sources.
class TraceDlg : public TraceWindowBase, public Ui_win_trace, public Ui_win_trace_settings
{
    Q_OBJECT
public:
    TraceDlg(QWidget* parent, Qt::WindowFlags flags);

    CMeasTrace* measurementThread() const { return measThread; }
    // The pulse analysis dialogs, made when first wanted.
    CDlgAutopulse* pulseDialog();
    CDlgAutopulseDbg* pulseDebugDialog();
    CAutoPulseSettings& pulseSettings() { return autoPulse; }

public slots:
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;

    void gui_autopulsesettings();
    void gui_autopulsesettings_dbg();
    void gui_autopulsesettingschanged();

protected:
    void buildForm() override;
    void hideEvent(QHideEvent* event) override;

    TriggerSource triggerSource() override;
    void handOverSettings(CTraceSettings& s, int mode) override;
    void showHandedOver(const CTraceSettings& s) override;
    bool takeResult(CTraceResult* result, double* measTime) override;
    void showResultExtras() override;
    void publishResult(double measTime) override;
    void showSensorAbilities() override;
    void takeDebugOptions(const QList<DebugOption>& options) override;
    void bindOwnState() override;

private:
    // Both made together, on the first use: most sessions never open them.
    void makePulseDialogs();
    // Shows the settings record in the dialogs, when they are made.
    void showPulseSettings();
    CDlgAutopulse* autopulseDlg = nullptr;
    CDlgAutopulseDbg* autopulseDbgDlg = nullptr;

    CAutoPulseSettings autoPulse;
    // The pulse analysis as chosen (a sensor without it shows the box off),
    // and the debug option that shows the analysis dialog's button.
    bool pulseAnalysisOn = false;
    bool debugPulseButton = false;
    // The last result's pulse and status blocks, between taking and showing it.
    CTracePulseData pulse;
    CSQMStatus status;
    CMeasTrace* const measThread;
};

#endif
