#ifndef KVN_TRACE_TRACEWINDOWBASE_H
#define KVN_TRACE_TRACEWINDOWBASE_H

#include "displays/traceviewsettings.h"
#include "foundation/fieldtable.h"
#include "sensor/records/ctraceresult.h"
#include "sensor/records/ctracesettings.h"
#include "trace/plotwindow.h"
#include "windowbase/debugoptions.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QPixmap>
#include <QString>

#include <functional>
#include <limits>

class CTraceMeasBase;
class CWidgetTrace;
class PrintoutPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLeftColLabel;
class QPushButton;
class QSettings;
class QToolButton;
class QtNumericEdit;
class ZeroLed;

// What the user chose in the controls both trace windows share, and which
// of their sections are shown: the keys of the window's trace group. Held
// apart from the form, as chosen (a sensor's limits only hold what is shown
// and sent), so that a window writes back what it read, opened or not.
struct TraceState {
    // As the settings table resets it: a state not yet read is the one an
    // empty store gives.
    TraceState();
    int source{}; // the source box's entry
    int mode{};   // the mode box's entry
    bool rising{};
    double holdoff{};
    double holdoffStep{};
    double dropout{};
    double dropoutStep{};
    double trigLevel{}; // dBm, with the level offset
    double trigLevelStep{};
    double hysteresis{};
    double hysteresisStep{};
    int averaging{}; // the averaging box's entry
    double timeDiv{};
    double trigDelay{};
    // The trigger position as a fraction of the trace.
    double trigPosFraction{};
    // Kept in the window's marker group.
    bool markers = false;
    // The trigger output; not stored.
    int masterPort = 0;
    bool averagingShown{};
    bool horizontalShown{};
    bool measurementsShown{};
    bool triggerShown{};
    bool verticalShown{};

    // The trace group's keys, below the settings' current group.
    void read(const QSettings& s);
    void write(QSettings& s) const;
};

// What the sensor of the moment and the level offset allow of the numbers
// of a TraceState: the edits have these limits, and the record sent takes
// each number held inside them, as its edit shows it.
struct TraceLimits {
    // The fields' own, from their entries.
    TraceLimits();
    FieldRange timeDiv{};
    FieldRange holdoff{};
    FieldRange dropout{};
    FieldRange trigLevel{}; // dBm, with the offset
    FieldRange hysteresis{};
    FieldRange trigPos{-1, 1};
    FieldRange trigDelay{};
};

// The controls both trace settings panels have, reached by pointer: each
// window fills them from its own form. The view of the TraceState.
struct TraceControls {
    // Time base and trigger position.
    QtNumericEdit* timeDiv = nullptr;
    QToolButton* faster = nullptr;
    QToolButton* slower = nullptr;
    QtNumericEdit* trigPos = nullptr;
    QToolButton* left = nullptr;
    QToolButton* right = nullptr;
    QtNumericEdit* trigDelay = nullptr;
    // Level axis.
    QtNumericEdit* refLevel = nullptr;
    QToolButton* refDown = nullptr;
    QToolButton* refUp = nullptr;
    QtNumericEdit* levelDiv = nullptr;
    QToolButton* levelDivDown = nullptr;
    QToolButton* levelDivUp = nullptr;
    QPushButton* fullScale = nullptr;
    // Trigger and averaging.
    QComboBox* source = nullptr;
    QComboBox* mode = nullptr;
    QComboBox* masterPort = nullptr;
    QPushButton* rise = nullptr;
    QPushButton* fall = nullptr;
    QtNumericEdit* holdoff = nullptr;
    QtNumericEdit* dropout = nullptr;
    QtNumericEdit* trigLevel = nullptr;
    QtNumericEdit* hysteresis = nullptr;
    QToolButton* arm = nullptr;
    QComboBox* averaging = nullptr;
    // Markers, auto-set and zeroing.
    QCheckBox* markers = nullptr;
    QPushButton* markerSettings = nullptr;
    QToolButton* autoset = nullptr;
    QToolButton* zero = nullptr;
    QLabel* zeroLamp = nullptr;
    // The empty caption under the level edits, which only keeps the grid.
    QLeftColLabel* gridKeeper = nullptr;
    // The folding sections: tool button and part.
    struct Section {
        QToolButton* toggle;
        QWidget* part;
    };
    Section vertical{};
    Section horizontal{};
    Section trigger{};
    Section averagingPart{};
    Section measurements{};

    template <class Form>
    static TraceControls of(Form& f)
    {
        TraceControls c;
        c.timeDiv = f.le_xdiv;
        c.faster = f.pb_faster;
        c.slower = f.pb_slower;
        c.trigPos = f.le_trigpos;
        c.left = f.pb_left;
        c.right = f.pb_right;
        c.trigDelay = f.le_trigofs;
        c.refLevel = f.le_refpos;
        c.refDown = f.pb_RefLevDown;
        c.refUp = f.pb_RefLevUp;
        c.levelDiv = f.le_ydiv;
        c.levelDivDown = f.pb_YDivDown;
        c.levelDivUp = f.pb_YDivUp;
        c.fullScale = f.pb_yreset;
        c.source = f.cb_trgsrc;
        c.mode = f.cb_trgmode;
        c.masterPort = f.cb_trgout;
        c.rise = f.tb_trgslope_rise;
        c.fall = f.tb_trgslope_fall;
        c.holdoff = f.le_holdoff;
        c.dropout = f.le_dropout;
        c.trigLevel = f.le_triglev;
        c.hysteresis = f.le_hystheresis;
        c.arm = f.pb_trig;
        c.averaging = f.cb_averaging;
        c.markers = f.cb_enmmeas;
        c.markerSettings = f.pb_mkrmeas;
        c.autoset = f.pb_autoset;
        c.zero = f.pb_zero;
        c.zeroLamp = f.l_zero;
        c.gridKeeper = f.qleftcollabel_16;
        c.vertical = {f.tb_vertical, f.w_vertical};
        c.horizontal = {f.tb_horiz, f.w_horiz};
        c.trigger = {f.tb_trigger, f.w_trigger};
        c.averagingPart = {f.tb_averaging, f.w_averaging};
        c.measurements = {f.tb_meas, f.w_measurements};
        return c;
    }
};

// What the trace window and the OTA trace window share, as plot windows on
// the single-sensor skeleton (which runs the worker, the sensor, the zero
// lamp, start and stop, and the image outputs): the plot and the settings
// panel; the time base in 1-2-5 steps, the trigger position by divisions,
// the level axis and what the plot and the worker report back into the
// controls; auto-adjust, re-arming, the results, the printout, the data file
// and the trigger keys of the settings file. What differs is data (the
// window's profile) or one of the hooks below.
class TraceWindowBase;
using TraceFields = FieldTable<TraceState, TraceControls, TraceLimits, TraceWindowBase, CTraceSettings>;

class TraceWindowBase : public PlotWindow
{
    Q_OBJECT
public:
    // Both panels' numbers, one entry each, with their rules.
    static const TraceFields& traceFields();

    // Texts are source texts, translated in the window's own context.
    struct Profile {
        const char* context;       // the window's class name
        const char* name;          // getName
        const char* icon;          // resource path
        bool otaSensor;            // measures only (or never) three-antenna sensors
        const char* startedText;   // messages of the measurement
        const char* stoppedText;
        const char* forcedEndText;
        const char* printoutTitle;
        int firstExternalSource;   // the source box's first external entry
        const char* debugPrefix;   // of the debug options, e.g. "trace."
        const char* traceNames[3]; // the plot's three traces
        const char* const* channels; // the data-sink channels, in their order
        int channelCount;
        int markerChannel;         // the reference marker's channel; eight follow
    };

    bool canStart() override;

    // The parts, for tests and screenshots.
    CWidgetTrace* tracePlot() const { return plot; }
    // The record the last application of the controls handed over.
    const CTraceSettings& lastSettings() const { return settings; }
    QString extraCommandText() const { return extraCommands; }
    double triggerPositionFraction() const { return m_state.trigPosFraction; }
    const TraceState& state() const { return m_state; }
    bool showsAcquisitionTime() const { return showAcqTime; }
    int pauseMs() const { return pause; }
    void paintPrintout(PrintoutPage& page, const QPixmap& view) override;

public slots:
    void req_datasink_channels() override;
    void setDisableTransparency(bool bEn) override;
    void setDisableAntiAliasing(bool bEn) override;
    void setTrcPoints(int iPnt) override;
    void setURate(int iRate) override;
    void setDebugOptions(QStringList& sOptions) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFreq) override;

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
    void gui_ref_changed_down();
    void gui_ref_changed_up();
    void gui_ref_changed_numeric(double dVal);
    void gui_ydiv_changed_down();
    void gui_ydiv_changed_up();
    void gui_ydiv_changed_numeric(double dVal);
    // The time base chosen in its edit applied.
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
    void gui_mkrsettings();
    void gui_show_trigger();
    void gui_show_averaging();
    void gui_show_meas();
    void gui_show_vertical();
    void gui_show_horiz();

protected:
    TraceWindowBase(QWidget* parent, Qt::WindowFlags flags, const Profile& profile);

    // The worker, made with the window, and its connections.
    template <class Thread>
    Thread* makeWorker()
    {
        auto* t = new Thread(this, &device);
        setWorker(t);
        connect(t, &Thread::settings_applied, this, &TraceWindowBase::meas_erase_data_widget);
        connect(t, &Thread::no_trigger, this, &TraceWindowBase::meas_no_trigger);
        connect(t, &Thread::trigger_changed, this, &TraceWindowBase::meas_trigger_changed);
        connect(t, &Thread::autoset_finished, this, &TraceWindowBase::autoset_finished);
        connect(t, &Thread::autoset_failed, this, &TraceWindowBase::autoset_failed);
        return t;
    }

    // Once both forms are set up: the panel's look, the plot, the edits'
    // ranges and the plot's scale, the controls' connections and the
    // binding to the state (the window's own rows first); then the controls
    // apply.
    void buildWindow(const TraceControls& controls)
    {
        buildParts(controls);
        setUpEdits();
        setUpPlotScale();
        connectControls();
        bindOwnState();
        bindState();
        binding.showAll();
        finishBuilding();
    }

    // Trigger mode codes as the sensor settings take them.
    enum TriggerMode { ModeAuto = 1, ModeNormal = 2, ModeSingle = 3, ModeFreeRun = 4 };

    // The hooks. The source box's entry as the sensor's trigger source code,
    // and whether it is one of the sensor's own (level) triggers; the window
    // may correct the box first.
    struct TriggerSource {
        int code;
        bool internal;
    };
    virtual TriggerSource triggerSource() = 0;
    // The window's own fields of the record, from its state, for the trigger
    // mode chosen; then the record goes to the worker.
    virtual void handOverSettings(CTraceSettings& s, int mode) = 0;
    // What the form shows of the window's own part of the record sent.
    virtual void showHandedOver(const CTraceSettings&) {}
    // The worker's pending result; false when there is none.
    virtual bool takeResult(CTraceResult* result, double* measTime) = 0;
    // What the window shows of a result besides the traces.
    virtual void showResultExtras() {}
    // The result's readings to the data sinks.
    virtual void publishResult(double measTime) = 0;
    // A sensor was selected and its limits taken: what the window shows of
    // its abilities. The controls apply next.
    virtual void showSensorAbilities() {}
    // The window's own debug options, taken whether or not the form exists;
    // the form shows them through its rows.
    virtual void takeDebugOptions(const QList<DebugOption>&) {}
    // The window's own rows of the binding, before the shared ones.
    virtual void bindOwnState() {}
    // Where the window decides which traces the plot draws: the plot's
    // stored enables as they will be once the form hands them over.
    virtual void drawnTraces(bool[3]) const {}

    // Whether an option names a debug option under the window's prefix.
    bool hasDebugOption(const DebugOption& option, const char* name) const;
    const QString& channel(int c) const { return channelNames.at(c); }

    // Reference marker and each valid delta marker's level ratio and time
    // difference to the data sinks.
    void publishMarkers(double measTime);
    // The state read: the trace group (its name), the plot's groups (their
    // prefix); a made form shows it.
    void readTraceState(QSettings* s, const QString& group, const QString& viewPrefix,
                        const std::function<void(const QSettings&)>& readOwn);
    // The same written; the plot's groups as the plot has them once it
    // exists, else as read.
    void writeTraceState(QSettings* s, const QString& group, const QString& viewPrefix,
                         const std::function<void(QSettings&)>& writeOwn);

    static int flag(bool on) { return on ? 1 : 0; }

    CWidgetTrace* plot = nullptr;
    QString extraCommands;
    CTraceSettings settings;
    TraceState m_state;
    TraceLimits limits;
    // What the sensor made of the trigger level, shown and sent until the
    // next choice or change of limits; not a number while there is none.
    double sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
    TraceViewSettings viewState;
    // Whether viewState was read (else the plot keeps its own), and read
    // since the plot last showed it.
    bool viewStateRead = false;
    bool viewStateUnshown = false;
    int pause = 0;

private:
    // The skeleton's profile of a trace window.
    static MeasWindowProfile windowProfile(const Profile& profile);
    void buildParts(const TraceControls& controls);
    // The worker as the trace workers' base.
    CTraceMeasBase* traceWorker() const;

    // The skeleton's hooks.
    void sensorSelected() override;
    void sensorNotMeasured() override;
    bool sendSettings() override;
    void showSentSettings() override;
    void sensorChanged() override;
    void runStarted() override;
    void runFinished() override;
    void drain() override;
    void connectControls();
    void setUpEdits();
    // The rows both windows share: each control and what it shows of the
    // state within the limits of the moment, the sections, the plot's
    // trigger level, offset, debug look and read view record.
    void bindState();
    void setUpPlotScale();
    void finishBuilding();

    // What the edits show of the state within the limits of the moment.
    double shownTimeDiv() const;
    double shownTriggerPosition() const;
    // The trigger position a shift of the trace gives, held in its limits.
    double shownPosition(double position) const;
    // The rule of the time base's field: the choice applied as the 1-2-5
    // steps take it.
    void timeDivEdited();

    // The time base (the choice when asked) applied: the trigger position's
    // limit, then the controls.
    void applyTraceTime(double traceTime, bool setChoice);
    void setTriggerPosition(double shift);
    void takeTraceDebugOptions(const QStringList& sOptions);
    // Says once when the kept fraction puts the trigger position outside
    // its limits of the moment.
    void sayTriggerPositionHeld();
    // An overloaded result: the banner, and nothing shown or published.
    void showOverrange();
    void clearOverrange();

    // The trigger source of the record sent last.
    TriggerSource sentSource{0, true};
    const Profile& traceProfile;
    QStringList channelNames;
    TraceControls c;
    bool thickTraces = false;
    bool statusHiddenByOption = false;
    bool noTransparency = false;
    bool noAntiAliasing = false;
    bool showAcqTime = false;
    int trcPoints = 500;
    bool overrangeShown = false;
};

#endif
