#ifndef KVN_AVERAGE_MULTICHANNELDLG_H
#define KVN_AVERAGE_MULTICHANNELDLG_H

#include "average/multichannelconfig.h"
#include "windowbase/basedlg.h"

#include <QString>
#include <QVector>

class CDeviceVisa;
class CMeasZeroMulti;
class QComboBox;

// What the two multi-channel windows share: one device per channel, the
// list of sensors the channels choose from with their validation, and the
// zeroing of the sensors on those devices, by a worker of its own that runs
// only while the measurement does not. The windows differ in their rows,
// controls, sensor kinds and texts, which they give through the hooks below.
class MultiChannelDlg : public BaseDlg
{
    Q_OBJECT
public:
    // The window's own wording of a zeroing run.
    struct ZeroingTexts {
        QString refused;    // logged when the devices are in use
        QString all;        // logged at the start of "zero all"
        QString one;        // logged at the start of "zero this"
        QString message;    // shown while the run lasts
        QString complete;
        QString failed;
    };

    MultiChannelDlg(QWidget* parent, Qt::WindowFlags flags, int channels, const ZeroingTexts& texts,
                    const multichannel::ValidationTexts& validationTexts);
    ~MultiChannelDlg() override;

    void meas_ack_start(long lVal) override;

    CMeasZeroMulti* zeroingThread() const { return zeroThread; }
    bool isZeroing() const;

public slots:
    void slot_clearSensorList() override;
    void slot_scan_finished() override;
    void slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias,
                        bool bState = true) override;
    void slot_updateAlias(const QString& sType, const QString& sSerial, const QString& sHost,
                          const QString& sAlias) override;
    // The current channel takes the sensor chosen in the list.
    void gui_sensor_changed();
    void gui_validate_sensors();
    virtual void gui_update_settings() = 0;
    void gui_zero_this();
    void gui_zero_all();
    void zero_this();
    void zero_all();
    void zero_err_multi();
    void zero_update_state(QString sRunState);

protected:
    virtual int configuredChannels() const = 0;
    virtual CMultiChannelConfig& channelConfig(int channel) = 0;
    // The sensor list of the settings panel.
    virtual QComboBox* sensorBox() const = 0;
    // Whether a sensor of this kind belongs to the window's list.
    virtual bool listsSensor(const CDeviceVisa& probe) const = 0;
    // The zeroing buttons and the sensor choice, off while a run lasts.
    virtual void setZeroControlsEnabled(bool enabled) = 0;
    // A channel row's zeroing and failure marks.
    virtual bool& rowZeroing(int channel) = 0;
    virtual bool& rowZeroError(int channel) = 0;
    // The rows into the table, and a repaint.
    virtual void showRows() = 0;

    QString sensorAlias(const QString& type, const QString& serial, const QString& host) const;
    // Devices are the workers' while either runs.
    bool devicesBusy();
    // Ends a zeroing run before the devices go.
    void stopZeroing();

    QVector<CDeviceVisa*> devices;
    CMeasZeroMulti* zeroThread = nullptr;
    int channelCount;
    int currentChannel = 0;
    // A validation asked for while a worker had the devices runs at its end.
    bool validationPending = false;

private:
    void startZeroing(const QVector<bool>& selection, const QString& logText);
    // The zeroing thread has ended: the run's one end.
    void zeroingFinished();

    const ZeroingTexts zeroTexts;
    const multichannel::ValidationTexts validationTexts;
};

#endif
