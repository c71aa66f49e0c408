#include "average/cmeaszeromulti.h"
#include "average/channelthreads.h"

#include "foundation/cprecisiontimer.h"
#include "sensor/device/cdevicevisa.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

CMeasZeroMulti::CMeasZeroMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, QVector<bool> selected)
    : CMeasDevicesThread(parent, devices)
    , m_selected(std::move(selected))
{
}

CMeasZeroMulti::~CMeasZeroMulti()
{
    stopAndWait();
}

void CMeasZeroMulti::traceContext(CDeviceVisa* device)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    device->traceErrorContext();
}

void CMeasZeroMulti::closeSelected()
{
    for (int j = 0; j < m_selected.size(); ++j) {
        CDeviceVisa* device = devices().at(j);
        if (m_selected.at(j) && device->isConnected())
            device->device_disconnect();
    }
}

void CMeasZeroMulti::run()
{
    m_succeeded.store(false);
    const int n = m_selected.size();
    if (devices().size() < n) {
        setErrorText(tr("Incorrect number of sensor drivers."));
        reportError();
        return;
    }

    // Opens, then starts zeroing on, each selected sensor; the first failure
    // closes those opened and ends the run. Zeroing needs no firmware check,
    // so the sensors are opened directly.
    const auto eachSelected = [&](const std::function<bool(CDeviceVisa*)>& step) {
        for (int j = 0; j < n; ++j) {
            if (m_selected.at(j) && !step(devices().at(j))) {
                closeSelected();
                reportError();
                return false;
            }
        }
        return true;
    };
    const bool started = eachSelected([this](CDeviceVisa* device) {
        bool inUse = false;
        if (device->device_connect(&inUse))
            return true;
        // A sensor that another program holds has been reported by the device.
        if (!inUse)
            traceContext(device);
        return false;
    }) && eachSelected([this](CDeviceVisa* device) {
        if (device->device_initzero())
            return true;
        traceContext(device);
        return false;
    });
    if (!started)
        return;

    // The completion queries of a pass side by side, each on its channel's
    // thread: a query waits until its sensor is done, and sensors that
    // fall silent together cost one wait, not one each.
    ChannelThreads channels(m_selected);
    if (!channels.start()) {
        setErrorText(ChannelThreads::startFailureText());
        closeSelected();
        reportError();
        return;
    }
    // Each channel's own, written on its thread during a pass only.
    std::vector<char> failed(size_t(n), 0);
    std::vector<char> done(size_t(n), 0);
    std::vector<char> newlyFailed(size_t(n), 0);
    const auto poll = [&](int j) {
        CDeviceVisa* device = devices().at(j);
        if (failed[size_t(j)] || !device->isConnected())
            return;
        bool complete = false;
        if (device->device_iszerocomplete(&complete)) {
            done[size_t(j)] = complete;
            if (complete)
                device->device_disconnect();
        } else {
            // Reported at once; the others go on, the sensor stays open
            // until the end.
            failed[size_t(j)] = newlyFailed[size_t(j)] = 1;
            traceContext(device);
        }
    };

    CPrecisionTimer watch;
    watch.restart();
    for (;;) {
        QThread::msleep(kPollMs);
        if (m_stopRequest.exchange(false)) {
            closeSelected();
            return;
        }
        std::fill(done.begin(), done.end(), 0);
        channels.each(poll);
        bool allDone = true;
        QString status;
        for (int j = 0; j < n; ++j) {
            CDeviceVisa* device = devices().at(j);
            if (newlyFailed[size_t(j)]) {
                newlyFailed[size_t(j)] = 0;
                reportError();
            }
            if (failed[size_t(j)]) {
                status += QLatin1Char('E');
            } else if (!m_selected.at(j) || (!device->isConnected() && !done[size_t(j)])) {
                // Not selected, or done and closed in an earlier pass.
                status += QLatin1Char('0');
            } else {
                allDone = allDone && done[size_t(j)];
                status += done[size_t(j)] ? QLatin1Char('0') : QLatin1Char('1');
            }
        }
        // Before the status: the pass past the limit ends with the time-out.
        if (watch.elapsedSeconds() * 1000.0 > kTimeoutMs) {
            setErrorText(tr("Some sensors failed to zero. Timeout!"));
            closeSelected();
            reportError();
            return;
        }
        emit meas_update_state(status);
        if (!allDone)
            continue;
        closeSelected();
        QStringList failedNumbers;
        for (int j = 0; j < n; ++j) {
            if (failed.at(j))
                failedNumbers << QString::number(j + 1);
        }
        if (failedNumbers.isEmpty()) {
            m_succeeded.store(true);
            emit meas_ok();
        } else {
            setErrorText(failedNumbers.size() == 1
                             ? tr("Zeroing failed for channel %1.").arg(failedNumbers.first())
                             : tr("Zeroing failed for channels %1.").arg(failedNumbers.join(QStringLiteral(", "))));
            reportError();
        }
        return;
    }
}
