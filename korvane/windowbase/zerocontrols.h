#ifndef KVN_WINDOWBASE_ZEROCONTROLS_H
#define KVN_WINDOWBASE_ZEROCONTROLS_H

#include <QString>

class CMeasThread;
class QAbstractButton;
class QLabel;
class QObject;
class ZeroLed;
struct MeasWindowProfile;

// The zeroing part of a window that zeroes its one sensor from its settings
// panel: the lamp and the button that asks for a zeroing, following the
// worker's zeroing signals, the run and the sensor selected, as the
// window's profile says. The window asks the worker for the zeroing itself.
class ZeroControls
{
public:
    // The lamp and the button start dimmed; owner parents the lamp's timer.
    ZeroControls(QLabel* lamp, QAbstractButton* button, const MeasWindowProfile& profile, QObject* owner);
    ~ZeroControls();
    ZeroControls(const ZeroControls&) = delete;
    ZeroControls& operator=(const ZeroControls&) = delete;

    ZeroLed* lamp() const { return led; }
    QAbstractButton* button() const { return zeroButton; }

    // The worker's zeroing signals and the end of its run, delivered in
    // context's thread.
    void follow(CMeasThread* worker, QObject* context);
    // A new sensor is selected ("sensorKey" text).
    void sensorSelected(const QString& key);
    // The button is on while a run goes and off once a stop is asked.
    void runStarted();
    void stopRequested();

    void begun();
    void done();
    void failed();

private:
    const MeasWindowProfile& profile;
    ZeroLed* led;
    QLabel* label;
    QAbstractButton* zeroButton;
};

#endif
