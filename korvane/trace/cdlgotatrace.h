#ifndef KVN_TRACE_CDLGOTATRACE_H
#define KVN_TRACE_CDLGOTATRACE_H

#include "trace/tracewindowbase.h"
#include "ui_win_dlgotatrace.h"
#include "ui_win_otatracesettings.h"

class COTATraceMeas;
class QSettings;

// The OTA trace window: the trace window's twin for a three-antenna sensor
// that delivers one trace per antenna at once. It adds the antenna section
// (at least one antenna stays on) and antenna trigger sources, and has no
// pulse analysis and no frequency-selective settings.
class CDlgOTATrace : public TraceWindowBase, public Ui_win_dlgotatrace, public Ui_win_otatracesettings
{
    Q_OBJECT
public:
    CDlgOTATrace(QWidget* parent, Qt::WindowFlags flags);

    COTATraceMeas* measurementThread() const { return measThread; }
    // How many records the controls have handed to the thread.
    int settingsHandovers() const { return handovers; }

public slots:
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;

    void gui_show_channels();

protected:
    void buildForm() override;
    TriggerSource triggerSource() override;
    void handOverSettings(CTraceSettings& s, int mode) override;
    void showHandedOver(const CTraceSettings& s) override;
    bool takeResult(CTraceResult* result, double* measTime) override;
    void publishResult(double measTime) override;
    void bindOwnState() override;
    void drawnTraces(bool enables[3]) const override;

private:
    int handovers = 0;
    // The antennas measured and the antenna section shown, as the form
    // shows them before anything was read.
    bool antennas[3] = {false, false, false};
    bool channelsShown = true;
    COTATraceMeas* const measThread;
};

#endif
