#include "windowbase/zerocontrols.h"

#include "measworker/measthread.h"
#include "windowbase/measwindow.h"

#include <QAbstractButton>
#include <QLabel>

ZeroControls::ZeroControls(const MeasWindowProfile& profile)
    : profile(profile)
{
}

ZeroControls::~ZeroControls()
{
    led.blinkTimer().stop();
}

void ZeroControls::attach(QLabel* lamp, QAbstractButton* button)
{
    led.attach(lamp);
    zeroButton = button;
    button->setEnabled(offered);
}

void ZeroControls::follow(CMeasThread* worker, QObject* context)
{
    QObject::connect(worker, &CMeasThread::zero_begin, context, [this] { begun(); });
    QObject::connect(worker, &CMeasThread::zero_end, context, [this] { done(); });
    QObject::connect(worker, &CMeasThread::zero_error, context, [this] { failed(); });
    // Any failure of the run also ends a zeroing: after meas_error itself.
    QObject::connect(worker, &CMeasThread::meas_error, context, [this] {
        if (profile.zeroGreenOnError)
            done();
        else
            led.endZeroing();
    });
    // A run that ends by itself (a failed start, a silent sensor) leaves
    // the window idle as a stop does: no zeroing to ask for. A new run may
    // have begun before this came.
    QObject::connect(worker, &QThread::finished, context, [this, worker] {
        if (!worker->isRunning())
            offer(false);
    });
}

void ZeroControls::sensorSelected(const QString& key)
{
    if (profile.zeroLampPerSensor) {
        led.selectSensor(key);
    } else {
        // Blue and dimmed until the new sensor is zeroed.
        led.show(ZeroLed::kBlue);
        led.dim();
    }
}

void ZeroControls::runStarted()
{
    offer(true);
}

void ZeroControls::stopRequested()
{
    offer(false);
}

void ZeroControls::offer(bool on)
{
    offered = on;
    if (zeroButton)
        zeroButton->setEnabled(on);
}

void ZeroControls::begun()
{
    led.show(ZeroLed::kBlue);
}

void ZeroControls::done()
{
    led.show(ZeroLed::kGreen);
}

void ZeroControls::failed()
{
    led.showError();
}
