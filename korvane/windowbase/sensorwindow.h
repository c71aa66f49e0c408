#ifndef KVN_WINDOWBASE_SENSORWINDOW_H
#define KVN_WINDOWBASE_SENSORWINDOW_H

#include "sensor/device/cdevicevisa.h"
#include "windowbase/measwindow.h"

#include <QString>

#include <memory>

class QAbstractButton;
class QLabel;
class ZeroControls;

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
// time-out and, for a window that zeroes, its zeroing part (the lamp and
// the button).
class SensorWindow : public MeasWindow
{
    Q_OBJECT
public:
    SensorWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile);
    ~SensorWindow() override;

    CDeviceVisa& sensorDevice() { return device; }
    // A window that cannot measure the chosen sensor names it.
    QString startRefusal() override;
    QTimer& zeroBlinkTimer();

public slots:
    // Refused, with the reason at error level and the device unchanged,
    // while running, for an empty type or serial number and for a type the
    // sensor property table does not hold.
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setMTimo(int iMs) override;

protected:
    // The zero lamp and the button that asks for a zeroing, following the
    // window's worker (set by then).
    void useZeroControls(QLabel* lamp, QAbstractButton* button);

    // A new sensor is selected: what the window keeps of it follows at
    // once, form or not.
    virtual void sensorSelected() {}
    // A new sensor is selected (its lamp shown), before anything else of
    // the form follows it.
    virtual void sensorChanged() {}
    bool hasChosenSensor() const override { return !selectedType.isEmpty(); }
    // "<type> <serial>" of the sensor selected last, as it was given.
    QString sensorTip() const { return selectedType + QLatin1Char(' ') + selectedSerial; }

    // What the zeroing slots of a window that zeroes do (gui_zero,
    // zero_begin, zero_complete, zero_error: each such window declares
    // them): on the lamp of the form, which a window never opened has not
    // made, and then nothing is to be shown.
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
    CMeasTimeoutSetting measTimeout;
    std::unique_ptr<ZeroControls> zeroing;
    QString selectedType;
    QString selectedSerial;
};

#endif
