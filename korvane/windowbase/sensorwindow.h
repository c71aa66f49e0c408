#ifndef KVN_WINDOWBASE_SENSORWINDOW_H
#define KVN_WINDOWBASE_SENSORWINDOW_H

#include "measworker/measthread.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/heldsensorlimits.h"
#include "windowbase/measwindow.h"
#include "windowbase/zerocontrols.h"

#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;

// A measurement time-out (ms from the program settings) reaches the device
// at once while no thread runs and otherwise at the next start: the worker
// reads it while it measures.
class CMeasTimeoutSetting
{
public:
    void set(CDeviceVisa& device, bool running, int ms);
    // Before a start.
    void apply(CDeviceVisa& device) const;

private:
    double m_seconds = 0;
};

// One text per sensor, for what a window remembers of each.
QString sensorKey(const QString& type, const QString& serial, const QString& host);

// The layer of the windows that measure with one sensor of their own: the
// device, the sensor change with its sensorChanged() hook, the measurement
// time-out and the zeroing part (the lamp and whether a zeroing may be
// asked for), which a window that zeroes shows on its form.
class SensorWindow : public MeasWindow
{
    Q_OBJECT
public:
    SensorWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile);
    ~SensorWindow() override;

    CDeviceVisa& sensorDevice() { return device; }
    // A window that cannot measure the chosen sensor names it.
    QString startRefusal() override;
    QTimer& zeroBlinkTimer() { return zeroing.lamp().blinkTimer(); }
    const ZeroControls& zeroState() const { return zeroing; }

public slots:
    // Refused, with the reason at error level and the device unchanged,
    // while running, for an empty type or serial number and for a type the
    // sensor property table does not hold.
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setMTimo(int iMs) override;

protected:
    // The worker, made with the window; the zeroing follows it.
    void setWorker(CMeasThread* worker);
    // The form's zero lamp and the button that asks for a zeroing show the
    // zeroing, whatever it did before the form was made.
    void useZeroControls(QLabel* lamp, QAbstractButton* button);

    // A new sensor is selected: what the window keeps of it follows at
    // once, form or not. Only a sensor of a type the window measures; for
    // any other, sensorNotMeasured(): its limits hold nothing, the fields
    // keep their rows' own.
    virtual void sensorSelected() {}
    virtual void sensorNotMeasured() {}
    // The window measures sensors of the selected type (the decision above).
    virtual bool measuresSensorType() { return canStart(); }
    // The limits the window holds of its sensor: its type's from the
    // selection, what it reported once a run opened it; none for a sensor
    // the window does not measure. Every use reads this copy.
    const HeldSensorLimits& sensorLimits() const { return held; }
    // The chosen frequency (dFreq, which stays as chosen) inside the held
    // range, as it goes into a record sent (the general strip says a hold,
    // once for every window). heldFrequency() sends nothing.
    double sensorFrequency();
    double heldFrequency() const;
    // The one rule of a sensor's new limits: whether the record the window
    // would send with them differs from the one it sent. The frequency is
    // the only value of the windows' records that the range holds (their
    // other limits are their type's, which an opening does not change).
    bool sendsOtherwiseWithHeldLimits() const;
    // A new sensor is selected (its lamp shown), before anything else of
    // the form follows it.
    virtual void sensorChanged() {}
    bool hasChosenSensor() const override { return !selectedType.isEmpty(); }
    // "<type> <serial>" of the sensor selected last, as it was given.
    QString sensorTip() const { return selectedType + QLatin1Char(' ') + selectedSerial; }

    // What the zeroing slots of a window that zeroes do (gui_zero,
    // zero_begin, zero_complete, zero_error: each such window declares
    // them).
    void requestZero();
    void zeroBegun();
    void zeroDone();
    void zeroFailed();

    void startWorker() override;
    void stopRequested() override;

    // The sensor of the window. It must outlive the worker, which the
    // destructor stops first.
    CDeviceVisa device;

private:
    // The run opened the sensor, which told its limits: taken, and sent
    // again only where the record differs with them (said once, by that
    // record's pass).
    void sensorOpened(const OpenedSensors& opened);

    HeldSensorLimits held;
    // The frequency of the record sent last; none before the first.
    std::optional<double> sentFrequency;
    CMeasTimeoutSetting measTimeout;
    ZeroControls zeroing;
    QString selectedType;
    QString selectedSerial;
    QString selectedHost;
};

#endif
