#ifndef KVN_SQM_CDLGSQMACLR_H
#define KVN_SQM_CDLGSQMACLR_H

#include "sensor/records/csqmsettings.h"
#include "sqm/csqmdlgbase.h"
#include "ui_win_dlgsqmaclr.h"
#include "ui_win_sqmaclrsettings.h"

#include <QString>
#include <QStringList>

class CSQMAclrMeas;
class CWidgetTimeslot;

// What the ACLR window keeps of the user's choices, apart from its form:
// the bar scale and the ACLR bandwidth. The defaults are what the form
// shows before any settings are read.
struct CDlgSQMAclrState {
    // As an empty store gives it: the settings table says the defaults.
    CDlgSQMAclrState();
    double referenceLevel{}; // dB at the top of the bars
    int yDivIndex{};         // entry of the level-per-division list; -1 for none
    double bandwidth{};      // Hz
};

// The ACLR window of the frequency-selective sensor: five bars (alternate
// and adjacent channels below, the channel, adjacent and alternate above)
// with the sensor's status lines, published on five data-sink channels,
// and a settings panel of zeroing, bar scale and ACLR bandwidth. It drains
// the worker's queue every 20 ms, draws at most every 200 ms of measurement
// time and publishes every complete result.
class CDlgSQMAclr : public CSQMDlgBase, public Ui_win_dlgsqmaclr
{
    Q_OBJECT
public:
    CDlgSQMAclr(QWidget* parent, Qt::WindowFlags flags);
    ~CDlgSQMAclr() override;

    static const char* const kIcon;
    // The data-sink channels, in the order they are announced and sent.
    static const QStringList& channelNames();
    // Level per division of a cb_ydiv index; 10 dB for any other index.
    static double yDivStep(int index);
    // The status lines of the bar display for one status record.
    static QStringList statusLines(const CSQMStatus& status);

    const CDlgSQMAclrState& state() const { return m_state; }

    // The parts, for the main window's tests and the screenshots.
    Ui_win_sqmaclrsettings& settingsForm() { return settingsUi; }
    CSQMAclrMeas* measurementThread() const { return measThread; }
    CWidgetTimeslot* barDisplay() const { return bars; }

public slots:
    void req_datasink_channels() override;
    void setDebugOptions(QStringList& options) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;

    void meas_erase_data_widget();
    void gui_ref_changed_up();
    void gui_ref_changed_down();
    // The bars take the scale of the state.
    void gui_yscale_changed();
    // The only frequency-selective window that zeroes: the sensor layer's
    // zeroing part.
    void gui_zero() { requestZero(); }
    void zero_begin() { zeroBegun(); }
    void zero_complete() { zeroDone(); }
    void zero_error() { zeroFailed(); }
    void gui_show_vertical();
    void gui_show_filter();

protected:
    bool sendSettings() override;
    void showSentSettings() override;
    void buildForm() override;
    CWidgetBase* simulationDisplay() const override;
    void prepareStart() override;
    void runStarted() override;
    void runFinished() override;
    void drain() override;

private:
    // The scale and bandwidth fields bound to the state.
    void bindState();
    // One result at a due display tick; false when it showed the overload
    // banner and the tick must end.
    bool drawResult(const CSQMAclrResult& result, const CSQMStatus& status);

    CDlgSQMAclrState m_state;
    Ui_win_sqmaclrsettings settingsUi;
    CWidgetTimeslot* bars = nullptr;
    CSQMAclrMeas* const measThread;

    double latestTime = 0;
    double lastDisplayTime = 0;
    // The latest result when no display tick drew it; drawn at the run's end.
    CSQMAclrResult undrawn;
    CSQMStatus undrawnStatus;
    bool hasUndrawn = false;
};

#endif
