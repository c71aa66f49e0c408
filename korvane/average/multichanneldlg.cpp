#include "average/multichanneldlg.h"

#include "average/cmeaszeromulti.h"
#include "average/multisensorlist.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <QComboBox>
#include <QSignalBlocker>

using namespace multisensorlist;

MultiChannelDlg::MultiChannelDlg(QWidget* parent, Qt::WindowFlags flags, int channels, const ZeroingTexts& texts,
                                 const multichannel::ValidationTexts& validationTexts)
    : BaseDlg(parent, flags), channelCount(channels), zeroTexts(texts), validationTexts(validationTexts)
{
}

MultiChannelDlg::~MultiChannelDlg() = default;

void MultiChannelDlg::slot_clearSensorList()
{
    // The box's change notification is left as it was found.
    const QSignalBlocker block(sensorBox());
    resetSensorList(sensorBox());
}

void MultiChannelDlg::slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost,
                                     const QString& sAlias, bool bState)
{
    const QSignalBlocker block(sensorBox());
    CDeviceVisa probe;
    probe.SetSensorType(sType);
    probe.SetSerialNumber(sSerial);
    if (!listsSensor(probe))
        return;
    appendSensor(sensorBox(), sType, sSerial, sHost, sAlias, bState);
}

void MultiChannelDlg::slot_scan_finished()
{
    gui_validate_sensors();
}

void MultiChannelDlg::slot_updateAlias(const QString& sType, const QString& sSerial, const QString& sHost,
                                       const QString& sAlias)
{
    updateSensorAlias(sensorBox(), sType, sSerial, sHost, sAlias);
    gui_update_settings();
}

QString MultiChannelDlg::sensorAlias(const QString& type, const QString& serial, const QString& host) const
{
    return multisensorlist::sensorAlias(sensorBox(), type, serial, host);
}

void MultiChannelDlg::gui_sensor_changed()
{
    if (currentChannel < 0 || currentChannel >= configuredChannels())
        return;
    QComboBox* box = sensorBox();
    const int i = box->currentIndex();
    CMultiChannelConfig& c = channelConfig(currentChannel);
    c.type = box->itemData(i, TypeRole).toString();
    c.serial = box->itemData(i, SerialRole).toString();
    c.host = box->itemData(i, HostRole).toString();
    Tracer::traceDebug(QStringLiteral("Ch %1: %2 %3 Host:%4").arg(currentChannel + 1).arg(c.type, c.serial, c.host));
    gui_validate_sensors();
}

void MultiChannelDlg::gui_validate_sensors()
{
    // Validation opens the sensors; while a worker has them it waits.
    if (devicesBusy()) {
        validationPending = true;
        return;
    }
    validationPending = false;
    for (int k = channelCount; k < configuredChannels(); ++k)
        channelConfig(k).listed = channelConfig(k).active = false;
    QVector<CMultiChannelConfig*> validated;
    for (int k = 0; k < channelCount && k < configuredChannels(); ++k)
        validated << &channelConfig(k);
    multichannel::validateChannels(validated, sensorBox(), devices, validationTexts,
                                   [this](const CMultiChannelConfig& c) {
                                       slot_addSensor(c.type, c.serial, c.host, QString(), false);
                                   });
    gui_update_settings();
}

bool MultiChannelDlg::isZeroing() const
{
    return zeroThread && zeroThread->isRunning();
}

bool MultiChannelDlg::devicesBusy()
{
    return isRunning() || isZeroing();
}

void MultiChannelDlg::stopZeroing()
{
    if (zeroThread)
        zeroThread->stopAndWait();
}

void MultiChannelDlg::meas_ack_start(long lVal)
{
    if (lVal == 0)
        zero_this();
    else if (lVal == 1)
        zero_all();
}

void MultiChannelDlg::gui_zero_this()
{
    emit meas_req_start(0);
}

void MultiChannelDlg::gui_zero_all()
{
    emit meas_req_start(1);
}

void MultiChannelDlg::zero_all()
{
    if (devicesBusy()) {
        Tracer::traceInfo(zeroTexts.refused);
        return;
    }
    QVector<bool> selection(channelCount, false);
    for (int i = 0; i < channelCount; ++i)
        selection[i] = channelConfig(i).active && channelConfig(i).listed;
    startZeroing(selection, zeroTexts.all);
}

void MultiChannelDlg::zero_this()
{
    if (currentChannel < 0 || currentChannel >= channelCount)
        return;
    if (devicesBusy()) {
        Tracer::traceInfo(zeroTexts.refused);
        return;
    }
    QVector<bool> selection(channelCount, false);
    const CMultiChannelConfig& c = channelConfig(currentChannel);
    selection[currentChannel] = c.active && c.listed;
    startZeroing(selection, zeroTexts.one);
}

void MultiChannelDlg::startZeroing(const QVector<bool>& selection, const QString& logText)
{
    emit started();
    Tracer::traceInfo(logText);
    emit send_message(zeroTexts.message);
    // The sensor assignment stays as it is while the devices are busy.
    setZeroControlsEnabled(false);
    for (int i = 0; i < channelCount; ++i)
        rowZeroing(i) = selection.at(i);
    // The previous run has ended (a new one is refused while it runs).
    delete zeroThread;
    zeroThread = new CMeasZeroMulti(this, devices, selection);
    connect(zeroThread, &CMeasThread::meas_error, this, &MultiChannelDlg::zero_err_multi);
    connect(zeroThread, &CMeasZeroMulti::meas_update_state, this, &MultiChannelDlg::zero_update_state);
    connect(zeroThread, &QThread::finished, this, &MultiChannelDlg::zeroingFinished);
    // Drawn at once, without running other events in between.
    showRows();
    zeroThread->startMeasurement();
}

void MultiChannelDlg::zero_update_state(QString sRunState)
{
    for (int j = 0; j < channelCount && j < sRunState.size(); ++j) {
        rowZeroing(j) = sRunState.at(j) == QLatin1Char('1');
        rowZeroError(j) = sRunState.at(j) == QLatin1Char('E');
    }
    showRows();
}

void MultiChannelDlg::zero_err_multi()
{
    auto* thread = qobject_cast<CMeasZeroMulti*>(sender());
    if (!thread)
        thread = zeroThread;
    if (!thread)
        return;
    QString text;
    thread->takeMeasurementError(&text);
    // A failed channel is shown at once; the run ends when the worker does.
    if (!text.isEmpty()) {
        Tracer::traceError(text);
        emit send_message(text);
    }
}

void MultiChannelDlg::zeroingFinished()
{
    if (sender() != zeroThread)
        return;
    for (int i = 0; i < channelCount; ++i)
        rowZeroing(i) = false;
    showRows();
    emit stopped();
    setZeroControlsEnabled(true);
    if (zeroThread->succeeded()) {
        Tracer::traceInfo(zeroTexts.complete);
    } else {
        Tracer::traceError(zeroTexts.failed);
        emit send_message(zeroTexts.failed);
    }
    if (validationPending)
        gui_validate_sensors();
}
