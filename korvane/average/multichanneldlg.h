#ifndef KVN_AVERAGE_MULTICHANNELDLG_H
#define KVN_AVERAGE_MULTICHANNELDLG_H

#include "average/measmultichannel.h"
#include "average/multichannelconfig.h"
#include "average/multisensorlist.h"
#include "windowbase/heldsensorlimits.h"
#include "windowbase/measwindow.h"

#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class CDeviceVisa;
class CMeasZeroMulti;
class CMultiTableFrame;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QHeadLine;
class QMenuBar;
class QPaintDevice;
class QToolButton;
class QtNumericEdit;
class SensorOpening;

// What the two multi-channel windows share: one device per channel, a
// measurement worker over all of them, the table of channel and math rows
// with its poll timer, redraw clock and exports, the settings panel's
// common controls, the list of sensors the channels choose from with their
// validation, and the zeroing of the sensors on those devices, by a worker
// of its own that runs only while the measurement does not. The windows
// differ in their rows, extra controls, sensor kinds and texts, which they
// give as data (Profile) and through the hooks below.
//
// The channels, rows, sensor list, devices and worker are there from the
// start; the form (table, menu bar, settings controls) is made when the
// window or its panel is first shown, and shows them from then on: the
// settings controls are bound to the shown channel and math channel, the
// table follows the rows.
class MultiChannelDlg : public MeasWindow
{
    Q_OBJECT
public:
    // What differs between the windows beyond the skeleton's profile, whose
    // common part (poll, abilities, started line once the sensors are open)
    // this sets. Texts are translated in the window's own context when they
    // are used, as the window's tr() did.
    struct Profile : MeasWindowProfile {
        Profile();
        int channels = 0;
        int mathChannels = 0;
        const char* readoutName = nullptr;       // accessible name of the table
        const char* notWhileZeroing = nullptr;   // logged when a start meets a zeroing run
        const char* strayReading = nullptr;      // logged for a reading of no channel
        const char* noChannel = nullptr;         // said when a run starts with no channel on
        const char* printTitle = nullptr;
        const char* pictureDateFormat = nullptr; // a file's name after the local time
        const char* unsupportedSensor = nullptr; // logged before "<type>' is not supported!"
        const char* mathOff = nullptr;           // the first math source: none
        const char* mathSource = nullptr;        // the others: "...%1" the channel, "...%2" the antenna
        int mathSourcesPerChannel = 1;
        bool otaSensors = false;                 // the sensor list holds OTA sensors, else all others
        int largestCountExponent = 0;            // of the averaging counts offered
        bool countsFromSensor = false;           // fewer where the channel's sensor has fewer
        const char* debugCommandKey = nullptr;   // the per-channel extra commands
        const char* foreignDebugKey = nullptr;   // another window's key that holds ours, or null
        // The wording of a zeroing run, translated when the window is made.
        const char* zeroingRefused = nullptr;    // logged when the devices are in use
        const char* zeroingAll = nullptr;        // logged at the start of "zero all"
        const char* zeroingOne = nullptr;        // logged at the start of "zero this"
        const char* zeroingMessage = nullptr;    // shown while the run lasts
        const char* zeroingComplete = nullptr;
        const char* zeroingFailed = nullptr;
        // The validation's log lines, as they stand.
        multichannel::ValidationTexts validation;
    };

    MultiChannelDlg(QWidget* parent, Qt::WindowFlags flags, const Profile& profile);
    ~MultiChannelDlg() override;

    bool canStart() override { return true; }
    bool dimGeneralSettings() override { return true; }
    void meas_ack_start(long lVal) override;

    const MultiSensorList& sensorList() const { return sensors; }
    CMeasZeroMulti* zeroingThread() const { return zeroThread; }
    bool isZeroing() const;
    CDeviceVisa* channelDevice(int channel) const { return devices.value(channel); }
    // The channels' sensors are asked for their S-parameter state off the
    // GUI thread; true until every answer has arrived (or failed to).
    bool isReadingSensors() const;
    int currentChannelIndex() const { return currentChannel; }
    // The rules of the shown channel's number fields (their entries'): the
    // duty cycle is free while the channel is active, ticked and not fixed
    // by the sensor; the aperture while active and manual.
    bool dutyCycleFree() const;
    bool apertureFree() const;
    int currentMathIndex() const { return currentMath; }
    int readoutRefreshes() const { return refreshCount; }
    // The printed page on any paint device of that size in millimetres.
    void printPage(QPaintDevice* device, const QSizeF& pageMm, const QSize& pictureSize);

public slots:
    // Refused while a zeroing run has the devices.
    void start() override;
    // Any window's start: the sensors are the worker's from now on.
    void start_req() override;
    void setDisableLCD(bool bFlat) override;
    void setDebugOptions(QStringList& sOptions) override;
    void hardcopy(bool customSize, int width, int height) override;
    void copytoclipboard(bool noInvert, bool customSize, int width, int height) override;
    void savetofile(bool noInvert, bool customSize, int width, int height) override;
    void slot_clearSensorList() override;
    void slot_scan_finished() override;
    void slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias,
                        bool bState = true) override;
    void slot_updateAlias(const QString& sType, const QString& sSerial, const QString& sHost,
                          const QString& sAlias) override;

    // The shown channel as the controls show it into the channels, and on
    // to the devices and the worker (the controls follow the channels: this
    // is what a user's change of them does).
    virtual void gui_read_settings() = 0;
    // The channels changed: what the controls cannot show is mended, the
    // rows and an open form show the current channel and math channel.
    void gui_update_settings();
    // The form shows the channels again (the binding keeps its controls
    // connected; an entry point kept for callers of old).
    void gui_setup_connections(bool bEnable);
    // The current channel takes the sensor chosen in the list.
    void gui_sensor_changed();
    void gui_validate_sensors();
    void gui_prev_sensor();
    void gui_next_sensor();
    void gui_prev_math();
    void gui_next_math();
    void gui_zero_this();
    void gui_zero_all();
    void zero_this();
    void zero_all();
    void zero_err_multi();
    void zero_update_state(QString sRunState);

protected:
    // The hooks.
    // The window's keys, defaults, limits and names of a channel's numbers.
    virtual const multichannel::ChannelFields& channelFields() const = 0;
    virtual int configuredChannels() const = 0;
    virtual CMultiChannelConfig& channelConfig(int channel) = 0;
    // A channel row's zeroing and failure marks.
    virtual bool& rowZeroing(int channel) = 0;
    virtual bool& rowZeroError(int channel) = 0;
    // The rows into the table, and a repaint at once.
    virtual void showTableRows() = 0;
    // At the run's end, and from its first failure on: the row of each
    // sensor that did not answer or was lost says so, and no row keeps a
    // ready lamp on a reading the run no longer renews (a healthy channel's
    // reading still coming lights its own again); the readings stay
    // readable.
    virtual void showRunEnd() = 0;
    // Every channel row as configured, without reading.
    virtual void showConfiguredRows() = 0;
    // The run told that a wait began or ended: each measuring channel's row
    // marks a call of its sensor that is overdue, from when it became so,
    // or no longer (a channel that pauses or closes keeps its mark until a
    // reading or the run's end).
    virtual void takeOverdueWaits() = 0;
    // The marks count the seconds of their waits (and the math rows that
    // take them follow); true when a mark changed.
    virtual bool showWaiting() = 0;
    // The mark of a wait overdue since sinceMs, at nowMs.
    static QString waitingMark(qint64 sinceMs, qint64 nowMs);
    // The worker's queued readings into the rows; false when a reading of no
    // channel ended the pass.
    virtual bool drainQueue() = 0;
    // The window's own controls (of the shown channel, the math channel)
    // bound to the channels, as rows of the binding.
    virtual void bindExtras() = 0;
    // Channel c as the window's own controls show it; true where they
    // cannot show what is stored.
    virtual bool extrasAsShown(CMultiChannelConfig& c) const = 0;
    // The shown channel as its controls show it goes into the channels, as
    // a change in the controls does.
    virtual void storeShown(const CMultiChannelConfig& shown) = 0;
    // The stored channels to the devices and the worker.
    virtual void transferSettings() = 0;
    // The sensor's own values fix the common filter and duty-cycle
    // controls of the shown channel (they show them, off).
    virtual bool sensorFixesControls() const { return false; }

    // The form's part: puts the menu bar and the table made by makeTable in
    // place, takes the settings form's common controls, sets up the common
    // number fields, binds the controls and shows the sensor list, the math
    // sources, the shown channel and the rows.
    void setUpForm(const MultiChannelControls& controls, const std::function<CMultiTableFrame*()>& makeTable);
    void adoptWorker(CMeasMultiChannel* w);
    CMeasMultiChannel* channelWorker() const;
    // The values the common controls take from a channel.
    void copyCommonValues(CMultiChannelConfig& to, const CMultiChannelConfig& from) const;

    QString sensorAlias(const QString& type, const QString& serial, const QString& host) const;
    // What channel k's device reports of its sensor.
    QString sensorNameOf(int k) const;
    QString serialNumberOf(int k) const;
    // Devices are the workers' while either runs.
    bool devicesBusy();
    // Ends a zeroing run before the devices go.
    void stopZeroing();
    bool mathOperandsValid(int first, int second);
    // Logs and shows a reading of no channel.
    void reportStrayReading();

    // The shown channel as its controls show it into the channels.
    void storeShownChannel();
    // Unless the devices are busy, each active channel's sensor into its
    // device; false (logged) when a type is not supported.
    bool assignSensors();
    // The worker's records of all channels, as each sensor takes them; the
    // choice stays.
    QVector<CContAvSettings> channelRecords();
    // Says each value a channel's sensor holds of what is sent, once.
    void sayHeldValues();
    // The frequency channel c's last record sent, at which its sensor
    // measures: the choice as its limits held it; the choice before any.
    double sentFrequency(int channel, const CMultiChannelConfig& c) const
    {
        return channel < sentRecords.size() ? sentRecords.at(channel).frequency : c.frequency;
    }
    // What channel's sensor allows of its numbers, as the window took it
    // last (takeTypeLimits, sensorsOpened): every use reads this one copy.
    const multichannel::ChannelLimits& channelLimits(int channel) const
    {
        return takenLimits.at(size_t(channel)).limits;
    }
    // Each channel whose sensor changed takes its type's limits from its
    // device (the sensor's own, once it was open, stay while it is the
    // channel's sensor).
    void takeTypeLimits();
    // Whether the current channel exists and the worker is there.
    bool canTransfer();
    // The rows changed: the table, once made, shows them.
    void showRows() { tableBinding.changed(); }
    // The shown channel as the controls show it.
    CMultiChannelConfig shownChannel();
    // A combo box row of the binding over the shown channel (or math
    // channel): `show` sets the box from the state, `write` takes a user's
    // choice.
    FormBinding::Row comboRow(QComboBox* box, std::function<void()> show, std::function<void()> write);

    // Closes the window's settings group and shows the first channel and
    // math channel of what was read, the sensors validated.
    void settingsRead(QSettings* settings);

    // The identity and marks of channel k as configured.
    template <class Row>
    void showChannelIdentity(Row& row, int k)
    {
        const CMultiChannelConfig& c = channelConfig(k);
        row.bEnabled = c.active;
        row.bReady = c.listed;
        row.bZeroing = false;
        row.bError = false;
        row.sTitle = QString::number(k + 1);
        row.sType = sensorNameOf(k);
        row.sSerial = serialNumberOf(k);
        row.sAlias = sensorAlias(row.sType, row.sSerial, row.sHost);
    }

    const Profile multiProfile;
    MultiChannelControls form;
    MultiSensorList sensors;
    QVector<CDeviceVisa*> devices;
    CMultiTableFrame* table = nullptr;
    CMeasZeroMulti* zeroThread = nullptr;
    const int channelCount;
    // Per channel: since when its row shows a wait (silentcut clock; 0: none).
    QVector<qint64> overdueSince;
    const int mathChannelCount;
    int currentChannel = 0;
    int currentMath = 0;
    // A validation asked for while a worker had the devices runs at its end.
    bool validationPending = false;
    // Per channel, the reading of its sensor's S-parameter state under way.
    QVector<SensorOpening*> sParaReadings;
    // The readings asked for, and those of them started (or dropped).
    quint64 sParaAsked = 0;
    quint64 sParaRead = 0;

private:
    // The skeleton's hooks of a run.
    void runStarted() override;
    // A run without a channel on says so.
    void sayWhenNothingIsMeasured();
    void runFinished() override;
    // A failure ends the run: the rows say so at once, not once the other
    // channels have been judged and closed.
    bool measurementFailed() override;
    void drain() override;
    // The run's end: the skeleton's, then a validation that waited for it.
    void runEnded();
    // A channel whose sensor's S-parameter state is read, with the choice
    // it stored when it was asked.
    struct SParaAsk {
        int channel = 0;
        bool enabled = false;
        int device = 0;
    };
    // Reads the S-parameter state of these channels' sensors, in place of
    // the readings under way.
    void readSParaStates(const QVector<SParaAsk>& channels);
    // enabled and device: the channel's choice when it was asked.
    void sParaStateRead(int channel, SensorOpening* opening, bool enabled, int device);
    // Before the workers open the sensors, and at the end: the readings are
    // cut and waited for (moments, once cut).
    void endSParaReadings();

    // Channel c as the panel's controls show it apart from the sensor's
    // limits (numbers inside the fields' own limits, a filter the box
    // offers, a count that is a power of two, the window's own controls);
    // true where they cannot show what is stored.
    bool asShown(CMultiChannelConfig& c) const;
    // The common controls bound to the shown channel.
    void bindCommon();
    // Of the averaging counts offered, 2 to this power is the largest; none
    // is offered below 0.
    int largestCountExponent(int channel) const;
    // What a line calls a row's field of channel c (0 on).
    static QString channelFieldName(const FieldRow& row, int channel);
    void startZeroing(const QVector<bool>& selection, const QString& logText);
    // The zeroing thread has ended: the run's one end.
    void zeroingFinished();
    void fillMathSources();
    void fillAveragingCounts();
    // The table's panel style, once one was asked for; true when it changed.
    bool showPanelStyle();

    QMenuBar* menuBar = nullptr;
    // The zeroing buttons, off from a start or a zeroing run to its end;
    // the sensor choice, off while the devices are busy.
    bool zeroButtonsFree = true;
    bool sensorChoiceFree = true;
    // The table bound to the rows, apart from the settings: the rows change
    // with every redraw, the settings seldom.
    FormBinding tableBinding;
    // The limits of each channel's sensor as the window took them, and whose.
    // `held` is the window layer's one shape; `limits` the fields' view of it.
    struct TakenLimits {
        QString sensor;
        HeldSensorLimits held;
        multichannel::ChannelLimits limits;
        bool taken = false;
    };
    std::vector<TakenLimits> takenLimits;
    // Channel k takes `held` for its sensor: true when what its fields
    // allow changed.
    bool takeChannelLimits(int k, const HeldSensorLimits& held);
    // The run opened the sensors, which told their own limits (carried by
    // the signal, taken on the worker): one change, held, sent and said once.
    void sensorsOpened(const OpenedSensors& opened);
    // Says each value channel k's sensor holds of what is sent, once.
    void sayHeldValues(int k);
    // The channels' records as last built for the worker.
    QVector<CContAvSettings> sentRecords;
    // Flat or LCD panel, as the program's option asked; none yet: the
    // table's own.
    std::optional<bool> flatPanel;
    // Wall-clock limit of the table's redraws; invalid until the first start.
    QElapsedTimer refreshClock;
    int refreshCount = 0;
    // The zeroing run's wording, translated.
    struct ZeroingTexts {
        QString refused;
        QString all;
        QString one;
        QString message;
        QString complete;
        QString failed;
    };
    const ZeroingTexts zeroTexts;
};

// The typed half of a multi-channel window: its table, rows, channel
// configurations and worker, whose readings Result it drains.
template <class Table, class Row, class Config, class Worker>
class MultiChannelWindow : public MultiChannelDlg
{
public:
    using Result = typename Worker::ResultType;

    Table* readout() const { return static_cast<Table*>(table); }
    Worker* measurementThread() const { return static_cast<Worker*>(channelWorker()); }
    const std::vector<Config>& channelConfigs() const { return channels; }
    std::vector<Config>& channelConfigsForTesting() { return channels; }
    const QVector<Row>& rows() const { return displayRows; }

protected:
    using MultiChannelDlg::MultiChannelDlg;

    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    // Channel k's reading r, taken at time t, into its row.
    virtual void showReading(const Result& r, double t) = 0;
    // A row's readings cleared.
    virtual void clearReadings(Row& row) const = 0;

    // Channels and rows from the fresh ones given, and a worker of type
    // Worker, as a new window has them.
    void setUpChannels(const Row& freshRow)
    {
        Row row = freshRow;
        row.sType = sensorNameOf(0);
        row.sSerial = serialNumberOf(0);
        displayRows = QVector<Row>(channelCount + mathChannelCount, row);
        Config config;
        channelFields().reset(config);
        channels = std::vector<Config>(size_t(channelCount), config);
        takeTypeLimits();
        adoptWorker(new Worker(this, devices));
        gui_update_settings();
    }
    // The form around a table of type Table.
    void setUpForm(const MultiChannelControls& controls)
    {
        MultiChannelDlg::setUpForm(controls, [this] { return new Table(this, Qt::WindowFlags()); });
    }

    // The parts of a reading's row that both windows show alike.
    void showReadingRow(Row& row, int k, const Result& r)
    {
        const Config& c = channels.at(k);
        showChannelIdentity(row, k);
        if (!row.sStatus.isEmpty()) {
            // The sensor answers again (a new run).
            row.sStatus.clear();
            row.bError = false;
        }
        row.sWaiting.clear();
        overdueSince[k] = 0;
        row.bMath = false;
        row.dRangeMin = r.minPower;
        row.dFrequency = sentFrequency(k, c);
        row.iAverage = r.averageCount;
        row.dAperture = r.aperture;
        row.bDutyCycle = c.dutyCycleEnabled;
        row.bSParam = c.sParaEnabled;
        row.bOffset = std::fabs(c.offset) > 1e-12;
    }

    // The math rows follow the marks of the channels they take.
    virtual void showWaitingMaths() {}
    // The mark of channel a's or b's row, whichever is late; empty when
    // neither: a math row of a late reading is late too, and not published.
    QString operandsWaiting(int a, int b) const
    {
        const QString first = displayRows.value(a).sWaiting;
        return first.isEmpty() ? displayRows.value(b).sWaiting : first;
    }

    // Math channel math's row without reading, unit, counts or identity,
    // under the title ("...%1": its number).
    Row& blankMathRow(int math, const char* title)
    {
        Row& row = displayRows[channelCount + math];
        row.bZeroing = false;
        row.bError = false;
        clearReadings(row);
        row.sUnit.clear();
        row.iAverage = -1;
        row.dAperture = -1.0;
        row.sTitle = QString::fromLatin1(title).arg(math + 1);
        row.sType.clear();
        row.sSerial.clear();
        row.sAlias.clear();
        return row;
    }

    int configuredChannels() const override { return int(channels.size()); }
    CMultiChannelConfig& channelConfig(int channel) override { return channels[channel]; }
    bool& rowZeroing(int channel) override { return displayRows[channel].bZeroing; }
    bool& rowZeroError(int channel) override { return displayRows[channel].bError; }

    void showTableRows() override
    {
        Table* t = readout();
        t->setChannels(displayRows);
        t->repaint();
    }

    void showRunEnd() override
    {
        // Only a sensor whose call ran past its time-out did not answer; a
        // late one that answered within it carries no mark.
        const Worker* w = measurementThread();
        overdueSince.fill(0);
        for (int k = 0; k < channelCount && k < displayRows.size(); ++k) {
            QString& mark = displayRows[k].sWaiting;
            if (w->hasTimedOut(k))
                mark = tr("no answer");
            else if (!w->isRunning())
                mark.clear();
            // Else the run still ends, and a waiting channel may yet answer.
        }
        showWaitingMaths();
        if (w->lastFaultChannel() < 0)
            return;
        for (int k = 0; k < channelCount && k < displayRows.size(); ++k) {
            Row& row = displayRows[k];
            row.bReady = false;
            const CMeasMultiChannel::ChannelFault fault = w->channelFault(k);
            if (fault == CMeasMultiChannel::ChannelFault::None)
                continue;
            row.bError = true;
            row.sStatus = fault == CMeasMultiChannel::ChannelFault::Lost ? say("Lost") : say("No answer");
        }
    }

    void showConfiguredRows() override
    {
        for (int k = 0; k < channelCount && k < int(channels.size()); ++k) {
            Row& row = displayRows[k];
            showChannelIdentity(row, k);
            row.iAverage = channels.at(k).averageCount;
            row.dAperture = channels.at(k).window;
            row.sStatus.clear();
            row.sWaiting.clear();
            clearReadings(row);
        }
    }

    void takeOverdueWaits() override
    {
        const Worker* w = measurementThread();
        bool cleared = false;
        for (int k = 0; k < channelCount && k < int(channels.size()); ++k) {
            if (!w->isMeasuring(k))
                continue;
            const qint64 since = channels.at(k).active ? w->overdueSinceMs(k) : 0;
            if (since == overdueSince.at(k))
                continue;
            overdueSince[k] = since;
            if (since == 0 && !displayRows[k].sWaiting.isEmpty()) {
                displayRows[k].sWaiting.clear();
                cleared = true;
            }
        }
        const bool marked = showWaiting();
        if (cleared)
            showWaitingMaths();
        if (marked || cleared)
            showRows();
    }

    bool showWaiting() override
    {
        const qint64 now = silentcut::nowMs();
        bool changed = false;
        for (int k = 0; k < channelCount && k < displayRows.size() && k < overdueSince.size(); ++k) {
            if (overdueSince.at(k) == 0)
                continue;
            const QString mark = waitingMark(overdueSince.at(k), now);
            Row& row = displayRows[k];
            if (row.sWaiting == mark)
                continue;
            row.sWaiting = mark;
            changed = true;
        }
        if (changed)
            showWaitingMaths();
        return changed;
    }

    bool drainQueue() override
    {
        Result r;
        double t = 0;
        Worker* w = measurementThread();
        // At most a full queue per tick, so that a producer that never pauses
        // cannot keep the event loop here.
        for (int budget = w->queueCapacity(); budget > 0; --budget) {
            if (!w->takeResult(&r, &t, nullptr))
                break;
            if (r.channel < 0 || r.channel >= channelCount) {
                reportStrayReading();
                return false;
            }
            if (channels.at(r.channel).active)
                showReading(r, t);
        }
        return true;
    }

    // One per channel, made with the window and never shared: no copy on
    // write, whose detach path every write to a channel would carry.
    std::vector<Config> channels;
    QVector<Row> displayRows;
};

#endif
