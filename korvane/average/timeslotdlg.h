#ifndef KVN_AVERAGE_TIMESLOTDLG_H
#define KVN_AVERAGE_TIMESLOTDLG_H

#include "sensor/records/ctimeslotsettings.h"
#include "windowbase/sensorwindow.h"
#include "ui_win_timeslot.h"
#include "ui_win_timeslot_settings.h"

#include <QString>

#include <array>

class CMeasTimeslot;
class PlotWindowOutput;
class PrintoutPage;
class CWidgetTimeslot;
class QMenuBar;

// The timeslot window: the power of up to 16 timeslots after a trigger as
// bars, with a settings panel of zeroing, scaling, averaging, timing and
// trigger. It hands the settings to the worker, draws a reading at most
// every 200 ms of result time and publishes the average power of the
// timeslots under the four markers for every reading.
class TimeslotDlg : public SensorWindow, public Ui_win_timeslot
{
    Q_OBJECT
public:
    TimeslotDlg(QWidget* parent, Qt::WindowFlags flags);
    ~TimeslotDlg() override;

    bool canStart() override;

    static const char* const kIcon;

    // Trigger source code for an entry of cb_tslot_trgsrc: 4 internal, 1
    // external, 5 and 6 the second input with low or high impedance (1 on
    // sensors that are not of the new generation).
    static int triggerSourceCode(int index, bool newGeneration);
    // "Off" (any case) is 1, else the entry as a number (0 when it is none).
    static int averagingCount(const QString& entry);

    // The parts, for tests and the screenshots.
    Ui_win_timeslot_settings& settingsForm() { return withForm(this)->settingsUi; }
    CMeasTimeslot* measurementThread() const { return withForm(this)->measThread; }
    CWidgetTimeslot* plot() const { return withForm(this)->timeslotPlot; }
    QMenuBar* menuBar() const { return withForm(this)->menu; }
    bool isPeakShown() const { return withForm(this)->peakDebug; }
    bool isAcquisitionTimeShown() const { return withForm(this)->acquisitionTimeDebug; }
    CTimeslotSettings settingsRecord() const { return withForm(this)->settings; }
    int redraws() const { return redrawCount; }
    // Settings records handed to the worker so far.
    int settingsHandOvers() const { return handOverCount; }
    // The printed report on any paint device of that size in millimetres.
    void printPage(QPaintDevice* paintDevice, const QSizeF& pageMm, const QSize& pictureSize);

public slots:
    void req_datasink_channels() override;
    void writeSettings(QSettings* s) override;
    void hardcopy(bool customSize, int width, int height) override;
    void copytoclipboard(bool noInvert, bool customSize, int width, int height) override;
    void savetofile(bool noInvert, bool customSize, int width, int height) override;
    void setDebugOptions(QStringList& options) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFreq) override;
    void gui_settings_changed() override;

    void meas_no_trigger();
    void meas_trigger_changed(double level, double min, double max);
    void gui_view_changed(double unused = 0);
    // The zeroing of the sensor layer's part.
    void gui_zero() { requestZero(); }
    void zero_begin() { zeroBegun(); }
    void zero_complete() { zeroDone(); }
    void zero_error() { zeroFailed(); }
    void gui_show_averaging();
    void gui_show_scaling();
    void gui_show_timing();
    void gui_show_trigger();

protected:
    void buildForm() override;
    void prepareStart() override;
    void runFinished() override;
    bool measurementFailed() override;
    void drain() override;
    void sensorChanged() override;

private:
    void readFormSettings(QSettings* s) override;
    // The level fields and the plot moved to a new offset.
    void moveLevelsByOffset(double x);
    void takeDebugOptions(const QStringList& options);
    // The plot in a picture of the size, in print colours when asked.
    QPixmap plotPicture(const QSize& size, bool printColours);
    // The picture outputs, on the form.
    PlotWindowOutput output();
    void paintPrintout(PrintoutPage& page, const QPixmap& picture);
    void connectSignals();
    void setUpFields();
    void updateTriggerLevelRange();
    void showGroups();
    // The fields whose limits follow the sensor; they keep what was chosen.
    std::array<QtNumericEdit*, 7> sensorLimitedFields() const;
    // The chosen frequency as the sensor of the moment takes it.
    double sensorFrequency();

    Ui_win_timeslot_settings settingsUi;
    // While set, the controls' changes do not reach the worker; the window
    // sets it while it sets its own controls and sends the settings once
    // afterwards.
    bool settingsGuard = true;
    QMenuBar* menu = nullptr;
    CWidgetTimeslot* timeslotPlot = nullptr;
    CMeasTimeslot* measThread = nullptr;
    double lastDrawnTime = 0;
    bool peakDebug = true;
    bool acquisitionTimeDebug = false;
    CTimeslotSettings settings;
    int redrawCount = 0;
    int handOverCount = 0;
    // The sensor's firmware build as last read while no worker ran.
    QString firmwareBuild;
};

#endif
