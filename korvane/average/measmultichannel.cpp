#include "average/measmultichannel.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>
#include <thread>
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

qint64 CMeasMultiChannel::lastProgressMs() const
{
    qint64 last = CMeasDevicesThread::lastProgressMs();
    for (CDeviceVisa* device : devices()) {
        if (device)
            last = std::max(last, device->lastAnswerMs());
    }
    return last;
}

QVector<CContAvSettings> CMeasMultiChannel::configurationCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_configs;
}

void CMeasMultiChannel::closeChannels(const QVector<bool>& open, bool report)
{
    for (int i = 0; i < open.size(); ++i) {
        if (!open.at(i))
            continue;
        closeSensor(devices().at(i), report);
        // Closing takes each sensor a while: a stop's grace time runs out
        // only on one that does not answer, never on the number of them.
        noteProgress();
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

CMeasMultiChannel::ChannelFault CMeasMultiChannel::reportChannelFailure(int i, CDeviceVisa* device)
{
    // A call cut by a stop is no failure of the sensor.
    if (isIoAborted())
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
    reportError();
    return fault;
}

void CMeasMultiChannel::judgeAndClose(const QVector<bool>& open, const QVector<bool>& awaited,
                                      const QVector<CContAvSettings>& local, const CPrecisionTimer& timer)
{
    // One sensor's silence often is a hub's: the others that went with it
    // would each cost a whole time-out one after the other, in the fetch
    // and again in the closing. Side by side, and within the short wait a
    // healthy sensor needs, they cost the run one such wait in all.
    const auto judgeAndCloseOne = [this, &awaited, &local, &timer](int i) {
        CDeviceVisa* device = devices().at(i);
        if (awaited.at(i)) {
            if (device->isNewGeneration())
                device->setScpiTimeout(kJudgeMs);
            Fetch fetched = fetchChannel(i, device, local.at(i), timer);
            // "Not ready" of a legacy sensor comes from the driver's memory,
            // not from the sensor: only a question tells a silent one.
            if (fetched == Fetch::NotReady && !device->legacySensorAnswers())
                fetched = Fetch::Failed;
            if (fetched == Fetch::Failed)
                reportChannelFailure(i, device);
            noteProgress();
        }
        closeSensor(device, false);
        noteProgress();
    };
    // Each SCPI session has its own lock; a legacy sensor's driver was only
    // ever called one session at a time, so those are judged in turn, on
    // one thread beside the SCPI ones, with the driver's wait as short.
    std::vector<std::thread> judges;
    std::vector<int> inTurn;
    for (int i = 0; i < open.size(); ++i) {
        if (!open.at(i))
            continue;
        const CDeviceVisa* device = devices().at(i);
        if (device->isNewGeneration())
            judges.emplace_back(judgeAndCloseOne, i);
        else
            inTurn.push_back(i);
    }
    if (!inTurn.empty()) {
        judges.emplace_back([&inTurn, &judgeAndCloseOne] {
            CDeviceWmxZ::shortenDriverTimeout(kJudgeMs);
            for (int i : inTurn)
                judgeAndCloseOne(i);
            CDeviceWmxZ::restoreDriverTimeout();
        });
    }
    for (std::thread& t : judges)
        t.join();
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

    emit sensor_opened();
    CPrecisionTimer timer;
    timer.restart();
    QVector<bool> initiated(n, false);
    QVector<bool> delivered(n, false);
    auto enabled = [&](int i) { return open.at(i) && local.at(i).channelEnabled; };
    bool failed = false;
    // Channels whose call failed, and whether one of them fell silent or
    // went away: the others are then judged side by side.
    QVector<bool> failedChannel(n, false);
    bool silenced = false;
    for (;;) {
        bool identify = false;
        bool configure = false;
        {
            std::lock_guard<std::mutex> lock(threadMutex());
            identify = m_identifyRequest.exchange(false);
            configure = m_settingsChanged.exchange(false);
            if (identify || configure) {
                local = m_configs;
                takeExtraSettings();
            }
        }

        if (identify) {
            // Only the lights: the sensors keep their set-up.
            for (int i = 0; i < n; ++i) {
                if (!enabled(i))
                    continue;
                devices().at(i)->device_send_command(QStringLiteral("ABORT"), QString());
                devices().at(i)->setStatusLed(kLedGreen, local.at(i).identify);
                initiated[i] = false;
            }
        }

        if (configure) {
            // No reading of the old configuration is taken after settings_applied.
            discardQueued();
            for (int i = 0; i < n && !failed; ++i) {
                if (!enabled(i))
                    continue;
                initiated[i] = false;
                CDeviceVisa* device = devices().at(i);
                // A frequency the channel's field took but the open sensor
                // cannot measure is measured at the nearest one it can; the
                // window holds it with a line once it knows these limits.
                CContAvSettings config = local.at(i);
                const SensorLimits range = device->limits();
                if (range.minFreq <= range.maxFreq)
                    config.frequency = clampToLimits(config.frequency, range.minFreq, range.maxFreq);
                if (!setupChannel(device, config)) {
                    failed = failedChannel[i] = true;
                    // A sensor that fell silent or went away is named as in a reading.
                    if (!isIoAborted() && (device->hasTimedOut() || device->isSensorLost())) {
                        silenced = reportChannelFailure(i, device) != ChannelFault::None;
                        continue;
                    }
                    device->traceErrorContext();
                    QString untaken;
                    takeMeasurementError(&untaken);
                    // An untaken text that is empty would end the message in an empty line.
                    setErrorText(tr("Channel #%1 Configuration Error").arg(i + 1)
                                 + (untaken.isEmpty() ? QString() : QLatin1Char('\n') + untaken));
                    reportError();
                }
            }
            if (failed)
                break;
            emit settings_applied();
        }

        for (int i = 0; i < n && !failed; ++i) {
            if (!enabled(i) || initiated.at(i))
                continue;
            CDeviceVisa* device = devices().at(i);
            if (initiateChannel(device)) {
                initiated[i] = true;
                noteProgress();
                continue;
            }
            failed = failedChannel[i] = true;
            silenced = reportChannelFailure(i, device) != ChannelFault::None;
        }
        if (failed)
            break;

        // A failing channel does not keep the others of the pass from
        // delivering; the run ends after the pass. After a silent or lost
        // sensor the rest of the pass is judged side by side.
        bool stopped = false;
        for (int i = 0; i < n && !stopped && !silenced; ++i) {
            if (!enabled(i) || !initiated.at(i))
                continue;
            CDeviceVisa* device = devices().at(i);
            switch (fetchChannel(i, device, local.at(i), timer)) {
            case Fetch::Delivered:
                delivered[i] = true;
                initiated[i] = false;
                noteProgress();
                break;
            case Fetch::NotReady:
                noteProgress();
                break;
            case Fetch::Failed:
                failed = failedChannel[i] = true;
                silenced = reportChannelFailure(i, device) != ChannelFault::None;
                break;
            case Fetch::Stopped:
                stopped = true;
                break;
            }
        }
        if (failed || stopped)
            break;

        bool all = true;
        for (int i = 0; i < n; ++i)
            all = all && (!enabled(i) || delivered.at(i));
        if (all) {
            m_lastDataTime.store(timer.elapsedSeconds());
            emit data_available();
        }

        QThread::msleep(1);
        if (m_stopRequest.exchange(false))
            break;
    }
    if (silenced) {
        // A channel switched off since it was opened, or failed already,
        // is only closed; every other one is asked once more.
        QVector<bool> awaited(n, false);
        for (int i = 0; i < n; ++i)
            awaited[i] = open.at(i) && enabled(i) && !failedChannel.at(i);
        judgeAndClose(open, awaited, local, timer);
    }
    else
        closeChannels(open, !failed);
    for (CDeviceVisa* device : devices()) {
        if (device) {
            device->setQuietTimeouts(false);
            device->setRunName(QString());
        }
    }
}
