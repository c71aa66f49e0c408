#include "average/measmultichannel.h"
#include "average/channelthreads.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/devicecut.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

CMeasMultiChannel::CMeasMultiChannel(QObject* parent, const QVector<CDeviceVisa*>& devices)
    : CMeasDevicesThread(parent, devices)
    , m_flags(new ChannelFlags[size_t(std::max(devices.size(), 1))])
{
}

CMeasMultiChannel::~CMeasMultiChannel() = default;

CMeasMultiChannel::Fetch CMeasMultiChannel::fetchOutcome(int code)
{
    switch (code) {
    case 0:
        return Fetch::Delivered;
    case 4:
    case 5:
        return Fetch::NotReady;
    default:
        return Fetch::Failed;
    }
}

double CMeasMultiChannel::minPowerWatt(CDeviceVisa* device)
{
    return dbmToWatt(device->getMinPower());
}

double CMeasMultiChannel::elapsedSeconds(const CPrecisionTimer& timer)
{
    return timer.elapsedSeconds();
}

QVector<CContAvSettings> CMeasMultiChannel::configurationCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_configs;
}

void CMeasMultiChannel::traceContext(CDeviceVisa* device)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    device->traceErrorContext();
}

CMeasMultiChannel::ChannelFault CMeasMultiChannel::channelFault(int channel) const
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    return m_faults.value(channel, ChannelFault::None);
}

void CMeasMultiChannel::reportErrorOf(CDeviceVisa* device)
{
    if (!isCutByStop(device))
        emit meas_error();
}

CMeasMultiChannel::ChannelFault CMeasMultiChannel::reportChannelFailure(int i, CDeviceVisa* device)
{
    // A call cut by a stop is no failure of the sensor.
    if (isCutByStop(device))
        return ChannelFault::None;
    const ChannelFault fault = device->isSensorLost()  ? ChannelFault::Lost
                               : device->hasTimedOut() ? ChannelFault::Silent
                                                       : ChannelFault::None;
    if (fault != ChannelFault::None) {
        {
            std::lock_guard<std::mutex> lock(m_faultMutex);
            if (i < m_faults.size())
                m_faults[i] = fault;
        }
        // The first stays the run's fault; the window marks every row.
        int none = -1;
        if (m_faultChannel.compare_exchange_strong(none, i))
            m_fault.store(fault);
    }
    if (fault == ChannelFault::Silent)
        Tracer::traceError(tr("Channel %1: %2").arg(i + 1).arg(device->silentSensorText()));
    else if (fault == ChannelFault::Lost)
        Tracer::traceError(tr("Channel %1: the sensor %2, %3 was lost.")
                               .arg(i + 1)
                               .arg(device->getSensorName(), device->getSerialNumber()));
    else
        traceContext(device);
    reportErrorOf(device);
    return fault;
}

void CMeasMultiChannel::reportSetupFailure(int i, CDeviceVisa* device)
{
    // A sensor that fell silent or went away is named as in a reading.
    if (isCutByStop(device) || device->hasTimedOut() || device->isSensorLost()) {
        reportChannelFailure(i, device);
        return;
    }
    traceContext(device);
    {
        std::lock_guard<std::mutex> lock(m_setupTextMutex);
        QString untaken;
        takeMeasurementError(&untaken);
        // An untaken text that is empty would end the message in an empty line.
        setErrorText(tr("Channel #%1 Configuration Error").arg(i + 1)
                     + (untaken.isEmpty() ? QString() : QLatin1Char('\n') + untaken));
    }
    reportErrorOf(device);
}


bool CMeasMultiChannel::isMeasuring(int channel) const
{
    return channel >= 0 && channel < channelCount() && m_flags[size_t(channel)].measuring.load();
}

qint64 CMeasMultiChannel::overdueSinceMs(int channel) const
{
    if (channel < 0 || channel >= channelCount())
        return 0;
    for (const silentcut::Wait& w : sensorWaits()) {
        if (w.device == devices().at(channel) && w.kind == silentcut::Wait::Kind::Overdue)
            return w.sinceMs;
    }
    return 0;
}

bool CMeasMultiChannel::hasTimedOut(int channel) const
{
    return channel >= 0 && channel < channelCount() && m_flags[size_t(channel)].timedOut.load();
}

void CMeasMultiChannel::noteTimeOut(int i, CDeviceVisa* device)
{
    // Only a call that ran past its own time-out: a set-up a stop left, or
    // a call the stop cut for any other reason, is no silence.
    if (silentcut::ranPastTimeOut(device))
        m_flags[size_t(i)].timedOut.store(true);
}

bool CMeasMultiChannel::legacyChannelAnswers(CDeviceVisa* device)
{
    if (device->isNewGeneration())
        return true;
    if (silentcut::nowMs() - device->lastAnswerMs() < kLegacyQuietMs)
        return true;
    return device->legacySensorAnswers();
}

void CMeasMultiChannel::reportOpeningFailure(int i, CDeviceVisa* device, bool checked)
{
    if (checked) {
        // The firmware check failed.
        if (!isCutByStop(device)) {
            traceContext(device);
            emit meas_error();
        }
        return;
    }
    setErrorText(tr("Error during initialization: Ch %1").arg(i + 1));
    reportError();
    // A sensor that is gone has said what to do about it.
    if (!device->isSensorAbsent())
        traceContext(device);
    reportError();
}

// What the run and its channels share while it lasts.
struct CMeasMultiChannel::RunState {
    ChannelThreads& threads;
    CPrecisionTimer timer;
    // A channel failed: the run ends, the others finish the call they are in.
    std::atomic<bool> failed{false};
    // Readings since the last data_available.
    std::atomic<int> readings{0};
    // Channels set up since the last request; settings_applied once all are.
    std::atomic<int> configured{0};
};

// One channel of the run, served on its own thread: its settings copy and
// its sensor's opening, set-up, steps and readings.
class CMeasMultiChannel::Channel
{
public:
    enum class Opening { NotAsked, Opened, InUse, ConnectFailed, CheckFailed, Stopped };

    Channel(CMeasMultiChannel& run, RunState& state, int index, const CContAvSettings& config)
        : m_run(run)
        , m_state(state)
        , m_index(index)
        , m_device(run.devices().at(index))
        , m_config(config)
        , m_flags(run.m_flags[size_t(index)])
    {
    }

    int index() const { return m_index; }
    CDeviceVisa* device() const { return m_device; }
    Opening opening() const { return m_opening; }
    bool isConnected() const { return m_connected; }
    bool isMeasured() const { return m_opening == Opening::Opened && m_config.channelEnabled; }
    bool hasDelivered() const { return m_delivered.load(); }

    // Its thread: connects and checks the sensor. A stop meanwhile lets it
    // go no further; a sensor that was connected stays so until close().
    void open()
    {
        if (m_run.m_stopRequest.load()) {
            m_opening = Opening::Stopped;
            return;
        }
        bool inUse = false;
        if (!connectSensor(m_device, &inUse)) {
            m_run.noteTimeOut(m_index, m_device);
            m_opening = inUse ? Opening::InUse : Opening::ConnectFailed;
            return;
        }
        m_connected = true;
        if (m_run.m_stopRequest.load()) {
            m_opening = Opening::Stopped;
            return;
        }
        if (!m_device->device_firmwarecheck()) {
            m_run.noteTimeOut(m_index, m_device);
            m_opening = Opening::CheckFailed;
            return;
        }
        if (m_run.m_stopRequest.load()) {
            m_opening = Opening::Stopped;
            return;
        }
        // A sensor that stops answering is said once, by the run; a failed
        // reading names the window that runs, not the mode it shares.
        m_device->setQuietTimeouts(true);
        m_device->setRunName(m_run.runName());
        m_device->setStatusLed(kLedGreen, false);
        m_opening = Opening::Opened;
    }

    // Its thread: closes a connected sensor; a failure is reported when asked.
    void close(bool report)
    {
        m_flags.measuring.store(false);
        if (!m_connected)
            return;
        m_connected = false;
        if (m_opening == Opening::CheckFailed)
            m_device->device_disconnect();
        else
            m_run.closeSensor(m_device, report);
        m_run.noteTimeOut(m_index, m_device);
    }

    // While every channel waits: what it does before it measures again.
    void takeSettings(const CContAvSettings& config, bool identify, bool configure)
    {
        m_config = config;
        m_identifyFirst = m_identifyFirst || identify;
        m_configureFirst = m_configureFirst || configure;
        m_flags.measuring.store(m_config.channelEnabled);
    }
    // Its thread, once it finished the step it was in: it asks its sensor
    // nothing while it waits.
    void pause() { m_flags.measuring.store(false); }

    // Its thread: what it has to do first, then a reading started unless
    // one runs, then asked for; false ends its steps (a failure, or the run
    // ending). It measures as soon as its own sensor is set up, whatever
    // the others' take.
    bool step()
    {
        // Nothing new is asked once the run ends.
        if (m_run.m_stopRequest.load())
            return false;
        if (std::exchange(m_identifyFirst, false))
            identify();
        if (std::exchange(m_configureFirst, false)) {
            if (!configure())
                return false;
            ++m_state.configured;
            m_state.threads.signal();
            return true;
        }
        if (!m_initiated) {
            if (!m_run.initiateChannel(m_device))
                return failed();
            m_initiated = true;
        }
        switch (m_run.fetchChannel(m_index, m_device, m_config, m_state.timer)) {
        case Fetch::Delivered:
            m_initiated = false;
            delivered();
            return true;
        case Fetch::NotReady:
            return legacyChannelAnswers(m_device) || failed();
        case Fetch::Failed:
            return failed();
        case Fetch::Stopped:
            return false;
        }
        return false;
    }

private:
    void identify()
    {
        // Only the lights: the sensor keeps its set-up.
        m_device->device_send_command(QStringLiteral("ABORT"), QString());
        m_device->setStatusLed(kLedGreen, m_config.identify);
        m_initiated = false;
    }

    bool configure()
    {
        m_initiated = false;
        // A frequency the channel's field took but the open sensor cannot
        // measure is measured at the nearest one it can; the window holds
        // it with a line once it knows these limits.
        CContAvSettings config = m_config;
        const SensorLimits range = m_device->limits();
        if (range.minFreq <= range.maxFreq)
            config.frequency = clampToLimits(config.frequency, range.minFreq, range.maxFreq);
        if (m_run.setupChannel(m_device, config))
            return true;
        m_state.failed.store(true);
        m_run.noteTimeOut(m_index, m_device);
        m_run.reportSetupFailure(m_index, m_device);
        m_state.threads.signal();
        return false;
    }

    bool failed()
    {
        m_state.failed.store(true);
        m_run.noteTimeOut(m_index, m_device);
        m_run.reportChannelFailure(m_index, m_device);
        m_state.threads.signal();
        return false;
    }

    void delivered()
    {
        m_delivered.store(true);
        ++m_state.readings;
        m_state.threads.signal();
    }

    CMeasMultiChannel& m_run;
    RunState& m_state;
    const int m_index;
    CDeviceVisa* const m_device;
    // The channel's settings as last handed over.
    CContAvSettings m_config;
    Opening m_opening = Opening::NotAsked;
    bool m_connected = false;
    // Set by the run while the channel waits, taken by its steps.
    bool m_identifyFirst = false;
    bool m_configureFirst = false;
    // A reading runs on its sensor.
    bool m_initiated = false;
    // It delivered since the run began; the run reads it.
    std::atomic<bool> m_delivered{false};
    ChannelFlags& m_flags;
};

void CMeasMultiChannel::wakeRun()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_threads)
        m_threads->signal();
}

void CMeasMultiChannel::run()
{
    const int n = channelCount();
    m_fault.store(ChannelFault::None);
    m_faultChannel.store(-1);
    {
        std::lock_guard<std::mutex> lock(m_faultMutex);
        m_faults = QVector<ChannelFault>(n, ChannelFault::None);
    }
    for (int i = 0; i < n; ++i) {
        m_flags[size_t(i)].measuring.store(false);
        m_flags[size_t(i)].timedOut.store(false);
    }
    discardQueued();
    QVector<CContAvSettings> local;
    bool tooShort = false;
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        // The first pass applies everything.
        m_settingsChanged.store(true);
        if (servesIdentify())
            m_identifyRequest.store(true);
        tooShort = m_configs.size() < n;
        local = m_configs;
    }
    if (tooShort) {
        setErrorText(tr("Invalid length of measurement config data."));
        reportError();
        return;
    }

    QVector<bool> enabled(n, false);
    for (int i = 0; i < n; ++i)
        enabled[i] = local.at(i).channelEnabled;
    ChannelThreads threads(enabled);
    RunState state{threads, CPrecisionTimer()};
    std::vector<std::unique_ptr<Channel>> channels(static_cast<size_t>(n));
    for (int i : threads.channels())
        channels[size_t(i)] = std::make_unique<Channel>(*this, state, i, local.at(i));
    if (!threads.start()) {
        setErrorText(ChannelThreads::startFailureText());
        reportError();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_threads = &threads;
    }
    // Whatever ends the run, its devices speak for themselves again and
    // nothing wakes threads that are gone.
    struct RunEnd {
        CMeasMultiChannel& run;
        ~RunEnd()
        {
            {
                std::lock_guard<std::mutex> lock(run.m_wakeMutex);
                run.m_threads = nullptr;
            }
            for (int i = 0; i < run.channelCount(); ++i)
                run.m_flags[size_t(i)].measuring.store(false);
            for (CDeviceVisa* device : run.devices()) {
                if (device) {
                    device->setQuietTimeouts(false);
                    device->setRunName(QString());
                }
            }
        }
    } runEnd{*this};

    // The sensors open side by side.
    {
        const Starting starting(this);
        threads.each([&](int i) { channels[size_t(i)]->open(); });
    }
    QVector<int> opened;
    bool openingFailed = false;
    bool stopped = false;
    for (int i : threads.channels()) {
        const Channel& c = *channels[size_t(i)];
        switch (c.opening()) {
        case Channel::Opening::Opened:
            opened << i;
            break;
        case Channel::Opening::ConnectFailed:
        case Channel::Opening::CheckFailed:
            reportOpeningFailure(i, c.device(), c.opening() == Channel::Opening::CheckFailed);
            openingFailed = true;
            break;
        case Channel::Opening::InUse:
            // A sensor in use elsewhere has been reported by its device.
            openingFailed = true;
            break;
        case Channel::Opening::Stopped:
        case Channel::Opening::NotAsked:
            stopped = true;
            break;
        }
    }
    if (openingFailed || stopped) {
        beginEnding();
        // A stop's closing is the run's normal end; a failed opening has
        // been reported, and a closing that fails after it is no second error.
        threads.each([&](int i) { channels[size_t(i)]->close(!openingFailed); });
        return;
    }

    // Each sensor's limits as it reported them: the window takes these.
    OpenedSensors reported;
    for (int i : opened)
        reported << OpenedSensor{i, channels[size_t(i)]->device()->limits()};
    emit sensor_opened(reported);
    const bool ok = measure(state, channels, opened);
    beginEnding();
    // A channel waiting for room in a full queue gives up; every other one
    // finishes the call it is in, within its own time-out (one that fell
    // silent with the failed one is named there), and closes its sensor at
    // once, not after the slowest of the others.
    m_stopRequest.store(true);
    threads.each([&](int i) { channels[size_t(i)]->close(ok); });
}

bool CMeasMultiChannel::measure(RunState& state, std::vector<std::unique_ptr<Channel>>& channels,
                                const QVector<int>& opened)
{
    ChannelThreads& threads = state.threads;
    state.timer.restart();
    const auto measured = [&] {
        QVector<int> list;
        for (int i : opened) {
            if (channels[size_t(i)]->isMeasured())
                list << i;
        }
        return list;
    };
    const auto step = [&](int i) { return channels[size_t(i)]->step(); };
    int toConfigure = -1;
    for (;;) {
        if (m_identifyRequest.load() || m_settingsChanged.load()) {
            // No channel is in a call while its copy and its sensor change.
            threads.each([&](int i) { channels[size_t(i)]->pause(); });
            bool identifyNow = false;
            bool configureNow = false;
            QVector<CContAvSettings> local;
            {
                std::lock_guard<std::mutex> lock(threadMutex());
                identifyNow = m_identifyRequest.exchange(false);
                configureNow = m_settingsChanged.exchange(false);
                if (identifyNow || configureNow) {
                    local = m_configs;
                    takeExtraSettings();
                }
            }
            if (identifyNow || configureNow) {
                for (int i : opened)
                    channels[size_t(i)]->takeSettings(local.at(i), identifyNow, configureNow);
            }
            const QVector<int> now = measured();
            if (configureNow) {
                // No reading of the old configuration is taken after
                // settings_applied: none is made from here until its set-up.
                discardQueued();
                state.configured.store(0);
                toConfigure = now.size();
            }
            threads.repeat(step, now, 1);
        }
        if (state.failed.load())
            return false;
        if (toConfigure >= 0 && state.configured.load() >= toConfigure) {
            toConfigure = -1;
            emit settings_applied();
        }

        const QVector<int> now = measured();
        const bool all = std::all_of(now.begin(), now.end(), [&](int i) { return channels[size_t(i)]->hasDelivered(); });
        // Once a reading came since the last one: a channel that waits
        // for its sensor does not make it a new pass.
        if (all && (state.readings.exchange(0) > 0 || opened.isEmpty())) {
            m_lastDataTime.store(state.timer.elapsedSeconds());
            emit data_available();
        }
        if (m_stopRequest.load())
            return true;
        threads.waitForSignal(std::chrono::milliseconds(kPassMs));
    }
}
