#include "windowbase/zerocontrols.h"

#include "measworker/measthread.h"
#include "windowbase/measwindow.h"
#include "windowbase/zeroled.h"

#include <QAbstractButton>
#include <QLabel>

ZeroControls::ZeroControls(QLabel* lamp, QAbstractButton* button, const MeasWindowProfile& profile, QObject* owner)
    : profile(profile), led(nullptr), label(lamp), zeroButton(button)
{
    lamp->setEnabled(false);
    button->setEnabled(false);
    led = new ZeroLed(lamp, owner);
}

ZeroControls::~ZeroControls()
{
    led->blinkTimer().stop();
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
            led->endZeroing();
    });
    if (profile.zeroButtonOffAtEnd)
        QObject::connect(worker, &QThread::finished, context, [this] { zeroButton->setEnabled(false); });
}

void ZeroControls::sensorSelected(const QString& key)
{
    if (profile.zeroLampPerSensor) {
        led->selectSensor(key);
    } else {
        // Blue and dimmed until the new sensor is zeroed.
        led->show(ZeroLed::kBlue);
        label->setEnabled(false);
    }
}

void ZeroControls::runStarted()
{
    zeroButton->setEnabled(true);
}

void ZeroControls::stopRequested()
{
    zeroButton->setEnabled(false);
}

void ZeroControls::begun()
{
    led->show(ZeroLed::kBlue);
    if (profile.zeroBeginLightsLamp)
        label->setEnabled(true);
}

void ZeroControls::done()
{
    led->show(ZeroLed::kGreen);
}

void ZeroControls::failed()
{
    led->showError();
}
