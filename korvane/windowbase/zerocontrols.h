#ifndef KVN_WINDOWBASE_ZEROCONTROLS_H
#define KVN_WINDOWBASE_ZEROCONTROLS_H

#include "windowbase/zeroled.h"

#include <QPointer>
#include <QString>

class CMeasThread;
class QAbstractButton;
class QLabel;
class QObject;
struct MeasWindowProfile;

// The zeroing part of a window that measures with one sensor: the lamp and
// whether a zeroing may be asked for, following the worker's zeroing
// signals, the run and the sensor selected, as the window's profile says.
// It lives with the window; the form's lamp and button, once attached, show
// it. The window asks the worker for the zeroing itself.
class ZeroControls
{
public:
    explicit ZeroControls(const MeasWindowProfile& profile);
    ~ZeroControls();
    ZeroControls(const ZeroControls&) = delete;
    ZeroControls& operator=(const ZeroControls&) = delete;

    // The form's lamp and the button that asks for a zeroing show the
    // zeroing from now on.
    void attach(QLabel* lamp, QAbstractButton* button);

    ZeroLed& lamp() { return led; }
    const ZeroLed& lamp() const { return led; }
    // A zeroing may be asked for (the button is on).
    bool isOffered() const { return offered; }

    // The worker's zeroing signals and the end of its run, delivered in
    // context's thread.
    void follow(CMeasThread* worker, QObject* context);
    // A new sensor is selected ("sensorKey" text).
    void sensorSelected(const QString& key);
    // The button is on while a run goes, and off once a stop is asked or
    // the run has ended.
    void runStarted();
    void stopRequested();

    void begun();
    void done();
    void failed();

private:
    void offer(bool on);

    const MeasWindowProfile& profile;
    ZeroLed led;
    bool offered = false;
    QPointer<QAbstractButton> zeroButton;
};

#endif
