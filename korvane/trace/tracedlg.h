#ifndef KVN_TRACE_TRACEDLG_H
#define KVN_TRACE_TRACEDLG_H

#include "sensor/records/cautopulsesettings.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/ctracesettings.h"
#include "windowbase/basedlg.h"
#include "ui_win_trace.h"
#include "ui_win_trace_settings.h"

#include <QDateTime>
#include <QPixmap>
#include <QString>

class CDlgAutopulse;
class CDlgAutopulseDbg;
class CMeasTrace;
class CWidgetTrace;
class QHideEvent;
class PrintoutPage;
class QSettings;
class ZeroLed;

// The trace (scope) window: power over time after a trigger, with markers,
// gate and pulse readings and an auto-adjust. It owns its sensor device,
// its worker thread, the trace plot and the two pulse dialogs; the settings
// panel's controls become the worker's settings record, and the plot's own
// zooming and dragging are written back into the controls.
template <class W>
struct PlotWindowOutput;
template <class W>
struct TraceWindowLogic;

class TraceDlg : public BaseDlg, public Ui_win_trace, public Ui_win_trace_settings
{
    Q_OBJECT
    friend struct PlotWindowOutput<TraceDlg>;
    friend struct TraceWindowLogic<TraceDlg>;
public:
    TraceDlg(QWidget* parent, Qt::WindowFlags flags);
    ~TraceDlg() override;

    bool isRunning() override;
    bool canStart() override;
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }
    bool canSaveData() override { return true; }
    bool canPrint() override { return true; }
    bool canCopyToClipboard() override { return true; }
    bool canSaveImage() override { return true; }

    static const char* const kIcon;

    // The parts, for tests and screenshots.
    CWidgetTrace* tracePlot() const { return plot; }
    CMeasTrace* measurementThread() const { return measThread; }
    CDeviceVisa& sensorDevice() { return device; }
    // The pulse analysis dialogs, made when first wanted.
    CDlgAutopulse* pulseDialog();
    CDlgAutopulseDbg* pulseDebugDialog();
    CAutoPulseSettings& pulseSettings() { return autoPulse; }
    // The record the last application of the controls handed over.
    const CTraceSettings& lastSettings() const { return settings; }
    QString extraCommandText() const { return extraCommands; }
    double triggerPositionFraction() const { return trigPosFraction; }
    bool isReady() const { return ready; }
    bool showsAcquisitionTime() const { return showAcqTime; }
    int tracePoints() const { return trcPoints; }
    int pauseMs() const { return pause; }
    ZeroLed* zeroLamp() const { return zeroLed; }
    // The printout's texts and the plot's picture on the page.
    void paintPrintout(PrintoutPage& page, const QPixmap& view);

public slots:
    void req_datasink_channels() override;
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setDisableTransparency(bool bEn) override;
    void setDisableAntiAliasing(bool bEn) override;
    void setTrcPoints(int iPnt) override;
    void setURate(int iRate) override;
    void setMTimo(int iTimo) override;
    void setDebugOptions(QStringList& sOptions) override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;
    void hardcopy(bool bCustomSize, int iWidth, int iHeight) override;
    void savedata(QString sListSep) override;
    void copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFreq) override;

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void meas_error();
    void meas_no_trigger(QDateTime cLastArmed);
    void meas_erase_data_widget();
    void autoset_finished(double dLower, double dUpper, double dTrigger, double dTraceTime, bool bNoStableRate,
                          double dDropout);
    void autoset_failed();
    void meas_trigger_changed(double dLevel, double dMin, double dMax);

    void gui_trigger();
    void gui_trg_rise();
    void gui_trg_fall();
    void gui_trgsrc_set();
    void gui_xdiv_changed_faster();
    void gui_xdiv_changed_slower();
    void gui_xtrig_changed_left();
    void gui_xtrig_changed_right();
    void gui_settings_changed() override;
    void gui_ref_changed_down();
    void gui_ref_changed_up();
    void gui_ref_changed_numeric(double dVal);
    void gui_ydiv_changed_down();
    void gui_ydiv_changed_up();
    void gui_ydiv_changed_numeric(double dVal);
    void gui_xdiv_changed_numeric(double dVal);

    void slotScalingModeChanged(bool bLinear, double dYMax, double dYRange);
    void slotTriggerTimeChanged(double dTime);
    void slotYRangeChanged(double dRange);
    void slotYMaxChanged(double dYRef);
    void slotXRangeChanged(double dRange);
    void slotXChanged(double dTStart, double dTStop);
    void slotTrigLevChanged(double dTLevel);

    void gui_yreset();
    void gui_autoset();
    void gui_autopulsesettings();
    void gui_autopulsesettings_dbg();
    void gui_autopulsesettingschanged();
    void gui_mkrsettings();
    void gui_zero();
    void zero_begin();
    void zero_complete();
    void zero_error();
    void gui_show_trigger();
    void gui_show_averaging();
    void gui_show_meas();
    void gui_show_vertical();
    void gui_show_horiz();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void connectSignals();
    void publish(const QString& name, double value, double measTime);

    CDeviceVisa device;
    QWidget* settingsPanel = nullptr;
    CWidgetTrace* plot = nullptr;
    CMeasTrace* measThread = nullptr;
    // Both made together, on the first use: most sessions never open them.
    void makePulseDialogs();
    // Shows the settings record in the dialogs, when they are made.
    void showPulseSettings();
    CDlgAutopulse* autopulseDlg = nullptr;
    CDlgAutopulseDbg* autopulseDbgDlg = nullptr;
    ZeroLed* zeroLed = nullptr;

    bool ready = false;
    bool noTransparency = false;
    bool noAntiAliasing = false;
    bool showAcqTime = false;
    int trcPoints = 500;
    int pause = 0;
    double trigPosFraction = 0.5;
    bool overrangeShown = false;
    QString extraCommands;
    // A measurement time-out set while the worker ran, for the next start.
    double pendingMeasTimeout = 0;
    CAutoPulseSettings autoPulse;
    CTraceSettings settings;
};

#endif
