#ifndef KVN_AVERAGE_TIMESLOTDLG_H
#define KVN_AVERAGE_TIMESLOTDLG_H

#include "foundation/fieldtable.h"
#include "sensor/records/ctimeslotsettings.h"
#include "windowbase/sensorwindow.h"
#include "ui_win_timeslot.h"
#include "ui_win_timeslot_settings.h"

#include <QString>

#include <array>
#include <limits>

class CMeasTimeslot;
class PlotWindowOutput;
class PrintoutPage;
class CWidgetTimeslot;
class QMenuBar;

// What the timeslot window keeps, apart from its form and from any sensor's
// limits: the user's choice (times in seconds, levels in dBm with the
// offset) and what the view shows of it. Each member starts as the
// window's settings table resets it, as the form shows it before any
// settings were read.
struct TimeslotState {
    TimeslotState();
    double referenceLevel{};
    double levelDivision{};
    int triggerSource{}; // entry of the source box
    int triggerSlope{};  // entry of the slope box: 0 positive
    double holdoff{};
    double holdoffStep{};
    double dropout{};
    double dropoutStep{};
    double triggerLevel{};
    double triggerLevelStep{};
    double hysteresis{};
    double hysteresisStep{};
    int averaging{}; // entry of the averaging box: Off, then 2 to 128
    double width{};
    double widthStep{};
    double excludeStart{};
    double excludeStartStep{};
    double excludeStop{};
    double excludeStopStep{};
    double triggerDelay{};
    double triggerDelayStep{};
    int slotCount{};
    // The panel's sections, open or shut.
    bool averagingShown{};
    bool scalingShown{};
    bool timingShown{};
    bool triggerShown{};
    // The plot's markers: the 1-based bar, 0 where not placed.
    std::array<int, 4> markers{};
};

// The limits of the numbers: the form's own until a sensor is chosen, then
// the sensor's; the level limits move with the offset. What is sent and
// shown is the choice held inside them, never the choice itself.
struct TimeslotLimits {
    // The form's own, from the numbers' rows.
    TimeslotLimits();
    FieldRange referenceLevel{};
    FieldRange levelDivision{};
    FieldRange holdoff{};
    FieldRange dropout{};
    FieldRange triggerLevel{};
    FieldRange hysteresis{};
    FieldRange width{};
    FieldRange excludeStart{};
    FieldRange excludeStop{};
    FieldRange triggerDelay{};
    // What the sensor takes of each exclusion alone; together they must
    // also leave some of the slot, which narrows the two ranges above.
    double excludeStartTop{};
    double excludeStopTop{};
};

// The timeslot window: the power of up to 16 timeslots after a trigger as
// bars, with a settings panel of zeroing, scaling, averaging, timing and
// trigger. It hands the settings to the worker, draws a reading at most
// every 200 ms of result time and publishes the average power of the
// timeslots under the four markers for every reading.
class TimeslotDlg;
using TimeslotFields =
    FieldTable<TimeslotState, Ui_win_timeslot_settings, TimeslotLimits, TimeslotDlg, CTimeslotSettings>;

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
    // The numbers of the form, one entry each, with their rules.
    static const TimeslotFields& fields();

    // The parts, for tests and the screenshots.
    Ui_win_timeslot_settings& settingsForm() { return settingsUi; }
    CMeasTimeslot* measurementThread() const { return measThread; }
    CWidgetTimeslot* plot() const { return timeslotPlot; }
    QMenuBar* menuBar() const { return menu; }
    bool isPeakShown() const { return peakDebug; }
    bool isAcquisitionTimeShown() const { return acquisitionTimeDebug; }
    const TimeslotState& state() const { return m_state; }
    CTimeslotSettings settingsRecord() const { return settings; }
    int redraws() const { return redrawCount; }
    // Settings records handed to the worker so far.
    int settingsHandOvers() const { return handOverCount; }
    // The printed report on any paint device of that size in millimetres.
    void printPage(QPaintDevice* paintDevice, const QSizeF& pageMm, const QSize& pictureSize);

public slots:
    void req_datasink_channels() override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;
    void hardcopy(bool customSize, int width, int height) override;
    void copytoclipboard(bool noInvert, bool customSize, int width, int height) override;
    void savetofile(bool noInvert, bool customSize, int width, int height) override;
    void setDebugOptions(QStringList& options) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFreq) override;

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
    bool sendSettings() override;
    // The plot follows the settings sent.
    void showSentSettings() override;
    void sensorSelected() override { takeSensorLimits(); }
    void sensorNotMeasured() override;
    void sensorChanged() override;

private:
    // The fields, boxes, sections and plot bound to the state.
    void bindFields();
    // The rules of the number fields (their entries'): the trigger's
    // numbers apply to the internal trigger only; the scale is the plot's;
    // an exclusion or the width leaves the others their limits.
    bool internalTrigger() const;
    void scaleEdited();
    void exclusionsEdited();
    // The scale of the plot, from the state.
    void showScale();
    // The number kept in that member as it is sent and shown: held inside
    // its limits of the moment and rounded as its field writes it.
    double sentValue(double TimeslotState::*member) const;
    // The limits of the sensor now chosen.
    void takeSensorLimits();
    // The exclusion ranges from the slot width and the other exclusion; a
    // held exclusion says why.
    void limitExclusions();
    void sayExclusionsHeld();
    // An exclusion typed beyond what the other leaves of the slot is said
    // by sayExclusionsHeld, in its own words; any other hold as typed.
    void sayTypedHold(const QtNumericEdit* field, const QString& line) override;
    // The level the sensor made of the chosen one, in the range it allows.
    void takeTriggerRange(double level, double min, double max);
    // The level fields and the plot moved to a new offset.
    void moveLevelsByOffset(double x);
    void takeDebugOptions(const QStringList& options);
    void showDebugOptions();
    // The plot in a picture of the size, in print colours when asked.
    QPixmap plotPicture(const QSize& size, bool printColours);
    // The picture outputs, on the form.
    PlotWindowOutput output();
    void paintPrintout(PrintoutPage& page, const QPixmap& picture);
    void connectSignals();

    TimeslotState m_state;
    TimeslotLimits limits;
    // The level the sensor made of the chosen one, shown until the choice
    // or the limits change; not a number while there is none.
    double sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
    bool debugOptionsGiven = false;
    Ui_win_timeslot_settings settingsUi;
    QMenuBar* menu = nullptr;
    CWidgetTimeslot* timeslotPlot = nullptr;
    CMeasTimeslot* const measThread;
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
