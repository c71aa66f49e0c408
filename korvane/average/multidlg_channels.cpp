// The multi-channel window's channels: the sensor list, the assignment and
// validation of the sensors, the settings panel, the math definitions, the
// hand-over to the worker and the identification of a sensor.
#include "average/multidlg.h"

#include "average/cmeasmulti.h"
#include "average/multisensorlist.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <QSignalBlocker>

#include <algorithm>
#include <limits>

using namespace multisensorlist;
using multichannel::sParaNumber;

namespace {

constexpr int kIdentifyMs = 5000;
// Beyond this exponent the counts leave the int range.
constexpr int kMaxAverageExponent = 30;

// connect() with Qt::UniqueConnection, or disconnect().
template <class Sender, class Signal, class Slot>
void link(bool on, Sender* sender, Signal signal, MultiDlg* receiver, Slot slot)
{
    if (on)
        QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}

} // namespace

void MultiDlg::fillMathSources(int)
{
    {
        const QSignalBlocker blockA(cb_chan_a);
        const QSignalBlocker blockB(cb_chan_b);
        cb_chan_a->clear();
        cb_chan_b->clear();
        cb_chan_a->addItem(QStringLiteral("OFF"), QVariant());
        for (int n = 1; n <= kChannels; ++n) {
            cb_chan_a->addItem(QStringLiteral("Ch %1").arg(n));
            cb_chan_b->addItem(QStringLiteral("Ch %1").arg(n));
        }
    }
    channelCount = kChannels;
    if (currentChannel > kChannels - 1) {
        currentChannel = 0;
        gui_update_settings();
    }
}

void MultiDlg::fillAveragingCounts(CDeviceVisa* device)
{
    const int remembered = cb_avcnt->currentIndex();
    cb_avcnt->clear();
    const int e = std::min(device->getMaxAverageExponent(), kMaxAverageExponent);
    if (e < 0)
        cb_avcnt->addItem(QString());
    for (int i = 0; i <= e; ++i)
        cb_avcnt->addItem(QString::number(1 << i));
    if (remembered >= 0)
        cb_avcnt->setCurrentIndex(std::min(remembered, cb_avcnt->count() - 1));
}

void MultiDlg::gui_setup_connections(bool bEnable)
{
    const auto readDouble = qOverload<double>(&MultiDlg::gui_read_settings);
    const auto readInt = qOverload<int>(&MultiDlg::gui_read_settings);
    const auto readBool = qOverload<bool>(&MultiDlg::gui_read_settings);
    const auto indexChanged = qOverload<int>(&QComboBox::currentIndexChanged);
    link(bEnable, le_offset, &QtNumericEdit::valueUpdated, this, readDouble);
    link(bEnable, le_foffset, &QtNumericEdit::valueUpdated, this, readDouble);
    link(bEnable, cb_filter, indexChanged, this, readInt);
    link(bEnable, cb_avcnt, indexChanged, this, readInt);
    link(bEnable, le_dutycycle, &QtNumericEdit::valueUpdated, this, readDouble);
    link(bEnable, cb_dutycycle, &QCheckBox::clicked, this, readBool);
    link(bEnable, cb_spara, &QCheckBox::clicked, this, readBool);
    link(bEnable, cb_spprofile, indexChanged, this, readInt);
    link(bEnable, cb_winmanual, &QCheckBox::clicked, this, readBool);
    link(bEnable, le_win, &QtNumericEdit::valueUpdated, this, readDouble);
    link(bEnable, cb_sensor, indexChanged, this, &MultiDlg::gui_sensor_changed);
    link(bEnable, cb_chan_a, indexChanged, this, &MultiDlg::gui_view_changed);
    link(bEnable, cb_chan_b, indexChanged, this, &MultiDlg::gui_view_changed);
    link(bEnable, cb_math, indexChanged, this, &MultiDlg::gui_view_changed);
}

void MultiDlg::gui_update_settings()
{
    if (currentChannel < 0 || currentChannel >= channels.size() || currentMath < 0 || currentMath >= kMathChannels)
        return;
    const CChannelConfig& c = channels.at(currentChannel);
    CDeviceVisa* d = devices.at(currentChannel);
    const int m = currentMath;
    gui_setup_connections(false);

    l_sensor->setText(QStringLiteral("Ch %1").arg(currentChannel + 1));
    l_math->setText(QStringLiteral("M %1").arg(currentMath + 1));
    const int entry = firstSensorIndex(cb_sensor, c.type, c.serial, c.host);
    if (entry >= 0)
        cb_sensor->setCurrentIndex(entry);

    le_offset->setVal(c.offset);
    le_offset->setEnabled(c.active);
    le_foffset->setVal(c.frequencyMin, c.frequencyMax, c.frequency);
    le_foffset->setEnabled(c.active);

    const bool sqm = d->isSQMSensor();
    if (sqm) {
        cb_filter->setCurrentIndex(1);
        cb_filter->setEnabled(false);
    } else {
        cb_filter->setCurrentIndex(c.filterMode);
        cb_filter->setEnabled(c.active);
    }

    fillAveragingCounts(d);
    const int maxCount = cb_avcnt->itemText(cb_avcnt->count() - 1).toInt(nullptr, 10);
    int count = c.averageCount;
    bool stale = false;
    if (count > maxCount) {
        count = maxCount;
        stale = true;
    }
    cb_avcnt->setCurrentIndex(cb_avcnt->findText(QString::number(count), Qt::MatchExactly | Qt::MatchCaseSensitive));
    cb_avcnt->setEnabled(c.filterMode != 0 && c.active);

    if (sqm) {
        cb_dutycycle->setChecked(false);
        cb_dutycycle->setEnabled(false);
        le_dutycycle->setVal(0.0);
        le_dutycycle->setEnabled(false);
        cb_spara->setChecked(false);
        cb_spara->setEnabled(false);
        cb_spprofile->clear();
        cb_spprofile->setEnabled(false);
    } else {
        cb_dutycycle->setChecked(c.dutyCycleEnabled);
        cb_dutycycle->setEnabled(c.active);
        le_dutycycle->setVal(c.dutyCycle);
        le_dutycycle->setEnabled(c.active && c.dutyCycleEnabled);
        cb_spara->setChecked(c.sParaEnabled);
        cb_spara->setEnabled(c.active && c.sParaSelectable);
        cb_spprofile->clear();
        cb_spprofile->addItems(c.sParaDevices);
        cb_spprofile->setCurrentIndex(0);
        bool matched = false;
        for (int i = 0; i < cb_spprofile->count(); ++i) {
            if (sParaNumber(cb_spprofile->itemText(i)) == c.sParaDevice) {
                cb_spprofile->setCurrentIndex(i);
                matched = true;
                break;
            }
        }
        cb_spprofile->setEnabled(c.active && c.sParaSelectable && cb_spprofile->count() > 0);
        if (cb_spprofile->count() > 0 && !matched)
            stale = true;
    }

    cb_winmanual->setChecked(c.windowManual);
    cb_winmanual->setEnabled(c.active);
    le_win->setVal(c.apertureMin, c.apertureMax, c.window);
    le_win->setEnabled(c.active && c.windowManual);

    cb_chan_a->setCurrentIndex(mathSourceA[m]);
    cb_chan_b->setCurrentIndex(mathSourceB[m]);
    cb_math->setCurrentIndex(mathOperation[m]);
    cb_chan_b->setVisible(mathSourceA[m] != 0);
    cb_math->setVisible(mathSourceA[m] != 0);

    gui_setup_connections(true);

    for (int k = 0; k < channels.size(); ++k) {
        const CChannelConfig& ck = channels.at(k);
        CWidgetMulti::CChannelData& row = displayRows[k];
        row.bEnabled = ck.active;
        row.bReady = ck.listed;
        row.bZeroing = false;
        row.bError = false;
        row.sTitle = QString::number(k + 1);
        row.sType = devices.at(k)->getSensorName();
        row.sSerial = devices.at(k)->getSerialNumber();
        row.sAlias = sensorAlias(row.sType, row.sSerial, row.sHost);
        row.iAverage = ck.averageCount;
        row.dAperture = ck.window;
        row.dValue = std::numeric_limits<double>::quiet_NaN();
    }
    showRows();

    // What the controls could not show goes back into the channel (once:
    // the controls then show what is stored).
    if (stale && !storingBack) {
        storingBack = true;
        gui_read_settings();
        storingBack = false;
    }
}

void MultiDlg::gui_read_settings()
{
    if (currentChannel < 0 || currentChannel >= channels.size())
        return;
    CChannelConfig& c = channels[currentChannel];
    c.offset = le_offset->doubleValue();
    c.frequency = le_foffset->doubleValue();
    c.filterMode = cb_filter->currentIndex();
    const QString count = cb_avcnt->currentText();
    c.averageCount = count.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0 ? 1 : count.toInt(nullptr, 10);
    c.dutyCycleEnabled = cb_dutycycle->isChecked();
    c.dutyCycle = le_dutycycle->doubleValue();
    c.sParaEnabled = cb_spara->isChecked();
    c.sParaDevice = cb_spprofile->count() > 0 ? sParaNumber(cb_spprofile->currentText()) : 0;
    c.windowManual = cb_winmanual->isChecked();
    c.window = le_win->doubleValue();
    gui_update_settings();
    gui_transfer_settings(IdentNone);
}

void MultiDlg::gui_read_settings(int)
{
    gui_read_settings();
}

void MultiDlg::gui_read_settings(bool)
{
    gui_read_settings();
}

void MultiDlg::gui_read_settings(double)
{
    gui_read_settings();
}

void MultiDlg::gui_transfer_settings(MultiDlg::E_IDENT_MODE eIdentify)
{
    if (currentChannel < 0 || currentChannel >= channels.size() || !measThread)
        return;
    QVector<CContAvSettings> records(channelCount);
    // While a worker runs the devices are its own.
    if (!devicesBusy()) {
        for (int i = 0; i < channelCount; ++i) {
            const CChannelConfig& c = channels.at(i);
            if (!c.active)
                continue;
            CDeviceVisa* device = devices.at(i);
            if (!device->SetSensorType(c.type)) {
                Tracer::traceError(QStringLiteral("Multi Channel Measurement: Sensor '") + c.type
                                   + QStringLiteral("' is not supported!"));
                return;
            }
            device->SetSerialNumber(c.serial);
            device->SetSensorHost(c.host);
        }
    }
    for (int i = 0; i < channelCount; ++i) {
        records[i] = multichannel::channelRecord(channels.at(i), devices.at(i));
        records[i].identify = eIdentify == IdentThis && i == currentChannel && channels.at(i).active;
    }
    const CSQMSettings sqm = pSQMSettings ? *pSQMSettings : CMeasMulti::defaultSqmSettings();
    measThread->setSettings(records, sqm, eIdentify != IdentNone);
}

void MultiDlg::gui_ident_this()
{
    ident_this();
}

void MultiDlg::ident_this()
{
    gui_transfer_settings(IdentThis);
    QTimer::singleShot(kIdentifyMs, this, &MultiDlg::ident_off);
}

void MultiDlg::ident_off()
{
    gui_transfer_settings(IdentOff);
}

void MultiDlg::gui_view_changed(int)
{
    if (currentMath < 0 || currentMath >= kMathChannels)
        return;
    const int m = currentMath;
    mathSourceA[m] = cb_chan_a->currentIndex();
    mathSourceB[m] = cb_chan_b->currentIndex();
    mathOperation[m] = cb_math->currentIndex();
    cb_chan_b->setVisible(mathSourceA[m] != 0);
    cb_math->setVisible(mathSourceA[m] != 0);
    const int a = mathSourceA[m];
    const int b = mathSourceB[m];
    const bool valid = a >= 1 && a <= channelCount && b >= 0 && b < channelCount && channels.at(a - 1).active
                       && channels.at(b).active;
    CWidgetMulti::CChannelData& row = resetMathRow(m);
    row.bEnabled = a != 0;
    row.bReady = valid;
    row.dValue = std::numeric_limits<double>::quiet_NaN();
    row.dRangeMin = 0;
    row.dFrequency = 0;
    showRows();
}

using multichannel::stepRound;

void MultiDlg::gui_prev_sensor()
{
    currentChannel = stepRound(currentChannel, -1, channelCount);
    gui_update_settings();
}

void MultiDlg::gui_next_sensor()
{
    currentChannel = stepRound(currentChannel, 1, channelCount);
    gui_update_settings();
}

void MultiDlg::gui_prev_math()
{
    currentMath = stepRound(currentMath, -1, kMathChannels);
    gui_update_settings();
}

void MultiDlg::gui_next_math()
{
    currentMath = stepRound(currentMath, 1, kMathChannels);
    gui_update_settings();
}
