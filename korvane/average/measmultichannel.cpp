#include "average/measmultichannel.h"
#include "average/channelthreads.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

CMeasMultiChannel::CMeasMultiChannel(QObject* parent, const QVector<CDeviceVisa*>& devices)
    : CMeasDevicesThread(parent, devices)
{
}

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

void CMeasMultiChannel::closeChannels(const QVector<bool>& open, bool report)
{
    for (int i = 0; i < open.size(); ++i) {
        if (open.at(i))
            closeSensor(devices().at(i), report);
    }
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

bool CMeasMultiChannel::legacyChannelAnswers(CDeviceVisa* device)
{
    if (device->isNewGeneration())
        return true;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (now - device->lastAnswerMs() < kLegacyQuietMs)
        return true;
    return device->legacySensorAnswers();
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

    // Channels opened by this run: they are the ones measured and closed,
    // whatever the enabled flags say later.
    QVector<bool> open(n, false);
    for (int i = 0; i < n; ++i) {
        if (!local.at(i).channelEnabled)
            continue;
        CDeviceVisa* device = devices().at(i);
        bool inUse = false;
        if (!connectSensor(device, &inUse)) {
            // A sensor in use elsewhere has been reported by its device.
            if (!inUse) {
                setErrorText(tr("Error during initialization: Ch %1").arg(i + 1));
                reportError();
                // A sensor that is gone has said what to do about it.
                if (!device->isSensorAbsent())
                    traceContext(device);
                reportError();
            }
            closeChannels(open, false);
            return;
        }
        if (!checkConnectedSensor(device)) {
            closeChannels(open, false);
            return;
        }
        open[i] = true;
        // A sensor that stops answering is said once, by the run; a failed
        // reading names the window that runs, not the mode it shares.
        device->setQuietTimeouts(true);
        device->setRunName(runName());
        device->setStatusLed(kLedGreen, false);
    }
    ChannelThreads channels(open);
    const QVector<int>& opened = channels.channels();
    if (!channels.start()) {
        setErrorText(ChannelThreads::startFailureText());
        reportError();
        closeChannels(open, false);
        return;
    }

    emit sensor_opened();
    CPrecisionTimer timer;
    timer.restart();
    // Each channel's own, touched on its thread only (a byte each, not bits).
    std::vector<char> initiated(size_t(n), 0);
    // Read by the run's thread for data_available.
    std::unique_ptr<std::atomic<bool>[]> delivered(new std::atomic<bool>[size_t(std::max(n, 1))]);
    for (int i = 0; i < n; ++i)
        delivered[size_t(i)].store(false);
    std::atomic<int> readings{0};
    // A channel failed: the run ends, the others finish the call they are in.
    std::atomic<bool> failed{false};
    auto enabled = [&](int i) { return open.at(i) && local.at(i).channelEnabled; };
    auto enabledChannels = [&] {
        QVector<int> list;
        for (int i : opened) {
            if (enabled(i))
                list << i;
        }
        return list;
    };

    // What a channel still has to do before it measures again, set while
    // every channel waits: the lights, or the set-up.
    std::vector<char> identifyFirst(size_t(n), 0);
    std::vector<char> configureFirst(size_t(n), 0);
    // Channels set up since the request; settings_applied once all are.
    std::atomic<int> configured{0};
    int toConfigure = -1;
    const auto channelFailed = [&](int i, CDeviceVisa* device) {
        failed.store(true);
        reportChannelFailure(i, device);
        return false;
    };
    const auto identify = [&](int i) {
        // Only the lights: the sensors keep their set-up.
        CDeviceVisa* device = devices().at(i);
        device->device_send_command(QStringLiteral("ABORT"), QString());
        device->setStatusLed(kLedGreen, local.at(i).identify);
        initiated[size_t(i)] = 0;
    };
    const auto configure = [&](int i) {
        initiated[size_t(i)] = 0;
        CDeviceVisa* device = devices().at(i);
        // A frequency the channel's field took but the open sensor cannot
        // measure is measured at the nearest one it can; the window holds
        // it with a line once it knows these limits.
        CContAvSettings config = local.at(i);
        const SensorLimits range = device->limits();
        if (range.minFreq <= range.maxFreq)
            config.frequency = clampToLimits(config.frequency, range.minFreq, range.maxFreq);
        if (setupChannel(device, config))
            return true;
        failed.store(true);
        reportSetupFailure(i, device);
        return false;
    };
    // One step of a channel: what it has to do first, then a reading
    // started unless one runs, then asked for; false ends the channel's
    // steps (a failure, or the run ending). A channel measures as soon as
    // its own sensor is set up, whatever the others' take.
    const auto step = [&](int i) {
        CDeviceVisa* device = devices().at(i);
        // Nothing new is asked once the run ends.
        if (m_stopRequest.load())
            return false;
        if (std::exchange(identifyFirst[size_t(i)], 0))
            identify(i);
        if (std::exchange(configureFirst[size_t(i)], 0)) {
            if (!configure(i))
                return false;
            ++configured;
            return true;
        }
        if (!initiated[size_t(i)]) {
            if (!initiateChannel(device))
                return channelFailed(i, device);
            initiated[size_t(i)] = 1;
        }
        switch (fetchChannel(i, device, local.at(i), timer)) {
        case Fetch::Delivered:
            initiated[size_t(i)] = 0;
            delivered[size_t(i)].store(true);
            ++readings;
            return true;
        case Fetch::NotReady:
            return legacyChannelAnswers(device) || channelFailed(i, device);
        case Fetch::Failed:
            return channelFailed(i, device);
        case Fetch::Stopped:
            return false;
        }
        return false;
    };

    for (;;) {
        if (m_identifyRequest.load() || m_settingsChanged.load()) {
            // No channel is in a call while its copy and its sensor change.
            channels.pause();
            bool identifyNow = false;
            bool configureNow = false;
            {
                std::lock_guard<std::mutex> lock(threadMutex());
                identifyNow = m_identifyRequest.exchange(false);
                configureNow = m_settingsChanged.exchange(false);
                if (identifyNow || configureNow) {
                    local = m_configs;
                    takeExtraSettings();
                }
            }
            const QVector<int> measured = enabledChannels();
            for (int i : measured) {
                identifyFirst[size_t(i)] = identifyNow;
                configureFirst[size_t(i)] = configureNow;
            }
            if (configureNow) {
                // No reading of the old configuration is taken after
                // settings_applied: none is made from here until its set-up.
                discardQueued();
                configured.store(0);
                toConfigure = measured.size();
            }
            channels.repeat(step, measured, 1);
        }
        if (failed.load())
            break;
        if (toConfigure >= 0 && configured.load() >= toConfigure) {
            toConfigure = -1;
            emit settings_applied();
        }

        bool all = true;
        for (int i = 0; i < n; ++i)
            all = all && (!enabled(i) || delivered[size_t(i)].load());
        // Once a reading came since the last one: a channel that waits
        // for its sensor does not make it a new pass.
        if (all && (readings.exchange(0) > 0 || opened.isEmpty())) {
            m_lastDataTime.store(timer.elapsedSeconds());
            emit data_available();
        }

        QThread::msleep(1);
        if (m_stopRequest.load())
            break;
    }
    // A channel waiting for room in a full queue gives up; every other one
    // finishes the call it is in, within its own time-out (one that fell
    // silent with the failed one is named there), and closes its sensor at
    // once, not after the slowest of the others.
    m_stopRequest.store(true);
    const bool report = !failed.load();
    channels.each([&](int i) { closeSensor(devices().at(i), report); });
    for (CDeviceVisa* device : devices()) {
        if (device) {
            device->setQuietTimeouts(false);
            device->setRunName(QString());
        }
    }
}
