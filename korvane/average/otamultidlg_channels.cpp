// The OTA multi-channel window's channels: the sensor list, the assignment
// and validation of the sensors, the settings panel with its common
// controls, the math definitions and the hand-over to the worker.
#include "average/otamultidlg.h"

#include "average/cmeasotamulti.h"
#include "average/multisensorlist.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <QSignalBlocker>

#include <limits>

using namespace multisensorlist;

namespace {

constexpr int kAntennas = 3;
constexpr int kLargestCountExponent = 10;

template <class Sender, class Signal, class Slot>
void link(bool on, Sender* sender, Signal signal, OTAMultiDlg* receiver, Slot slot)
{
    if (on)
        QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}

} // namespace

void OTAMultiDlg::fillMathSources(int)
{
    {
        const QSignalBlocker blockA(cb_chan_a);
        const QSignalBlocker blockB(cb_chan_b);
        cb_chan_a->clear();
        cb_chan_b->clear();
        cb_chan_a->addItem(QStringLiteral("Off"), QVariant());
        for (int n = 1; n <= kChannels; ++n) {
            for (int a = 1; a <= kAntennas; ++a) {
                const QString text = QStringLiteral("Ch %1 Ant %2").arg(n).arg(a);
                cb_chan_a->addItem(text);
                cb_chan_b->addItem(text);
            }
        }
    }
    channelCount = kChannels;
    if (currentChannel > kChannels - 1) {
        currentChannel = 0;
        gui_update_settings();
    }
}

void OTAMultiDlg::fillAveragingCounts()
{
    const int remembered = cb_avcnt->currentIndex();
    cb_avcnt->clear();
    for (int i = 0; i <= kLargestCountExponent; ++i)
        cb_avcnt->addItem(QString::number(1 << i));
    if (remembered >= 0)
        cb_avcnt->setCurrentIndex(std::min(remembered, cb_avcnt->count() - 1));
}

void OTAMultiDlg::gui_setup_connections(bool bEnable)
{
    const auto read = &OTAMultiDlg::gui_read_settings;
    const auto indexChanged = qOverload<int>(&QComboBox::currentIndexChanged);
    for (QCheckBox* box : {cb_ant1, cb_ant2, cb_ant3})
        link(bEnable, box, &QCheckBox::clicked, this, read);
    for (QLineEdit* edit : {le_alias1, le_alias2, le_alias3})
        link(bEnable, edit, &QLineEdit::editingFinished, this, read);
    link(bEnable, le_offset, &QtNumericEdit::valueUpdated, this, read);
    link(bEnable, le_foffset, &QtNumericEdit::valueUpdated, this, read);
    link(bEnable, cb_filter, indexChanged, this, read);
    link(bEnable, cb_avcnt, indexChanged, this, read);
    link(bEnable, le_dutycycle, &QtNumericEdit::valueUpdated, this, read);
    link(bEnable, cb_dutycycle, &QCheckBox::clicked, this, read);
    link(bEnable, cb_winmanual, &QCheckBox::clicked, this, read);
    link(bEnable, le_win, &QtNumericEdit::valueUpdated, this, read);
    link(bEnable, cb_sensor, indexChanged, this, &OTAMultiDlg::gui_sensor_changed);
    link(bEnable, cb_chan_a, indexChanged, this, &OTAMultiDlg::gui_math_changed);
    link(bEnable, cb_chan_b, indexChanged, this, &OTAMultiDlg::gui_math_changed);
    link(bEnable, cb_math, indexChanged, this, &OTAMultiDlg::gui_math_changed);
}

void OTAMultiDlg::gui_update_settings()
{
    if (currentChannel < 0 || currentChannel >= channels.size() || currentMath < 0 || currentMath >= kMathChannels)
        return;
    const CChannelConfig& c = channels.at(currentChannel);
    const CMathChannel& m = maths.at(currentMath);
    gui_setup_connections(false);

    l_sensor->setText(QStringLiteral("Ch %1").arg(currentChannel + 1));
    l_math->setText(QStringLiteral("M %1").arg(currentMath + 1));
    const int entry = firstSensorIndex(cb_sensor, c.type, c.serial, c.host);
    if (entry >= 0)
        cb_sensor->setCurrentIndex(entry);

    cb_ant1->setChecked(c.antennaMask & 0x01);
    cb_ant2->setChecked(c.antennaMask & 0x02);
    cb_ant3->setChecked(c.antennaMask & 0x04);
    le_alias1->setText(c.antennaAlias1);
    le_alias2->setText(c.antennaAlias2);
    le_alias3->setText(c.antennaAlias3);

    le_offset->setVal(c.offset);
    le_offset->setEnabled(c.active);
    le_foffset->setVal(c.frequencyMin, c.frequencyMax, c.frequency);
    le_foffset->setEnabled(c.active);
    cb_filter->setCurrentIndex(c.filterMode);
    cb_filter->setEnabled(c.active);

    fillAveragingCounts();
    const int maxCount = cb_avcnt->itemText(cb_avcnt->count() - 1).toInt(nullptr, 10);
    int count = c.averageCount;
    bool clamped = false;
    if (count > maxCount) {
        count = maxCount;
        clamped = true;
    }
    cb_avcnt->setCurrentIndex(cb_avcnt->findText(QString::number(count), Qt::MatchExactly | Qt::MatchCaseSensitive));
    cb_avcnt->setEnabled(c.filterMode != 0 && c.active);

    cb_dutycycle->setChecked(c.dutyCycleEnabled);
    cb_dutycycle->setEnabled(c.active);
    le_dutycycle->setVal(c.dutyCycle);
    le_dutycycle->setEnabled(c.dutyCycleEnabled && c.active);

    cb_winmanual->setChecked(c.windowManual);
    cb_winmanual->setEnabled(c.active);
    le_win->setVal(c.apertureMin, c.apertureMax, c.window);
    le_win->setEnabled(c.windowManual && c.active);

    cb_chan_a->setCurrentIndex(m.sourceA == 0 ? 0 : (m.sourceA - 1) * kAntennas + m.antennaA + 1);
    cb_chan_b->setCurrentIndex(m.sourceB * kAntennas + m.antennaB);
    cb_math->setCurrentIndex(m.operation);
    cb_chan_b->setVisible(m.sourceA > 0);
    cb_math->setVisible(m.sourceA > 0);

    gui_setup_connections(true);

    for (int k = 0; k < channelCount && k < channels.size(); ++k) {
        const CChannelConfig& ck = channels.at(k);
        CWidgetOTAMulti::CChannelData& row = displayRows[k];
        row.bEnabled = ck.active;
        row.bReady = ck.listed;
        row.bError = false;
        row.bZeroing = false;
        row.sTitle = QString::number(k + 1);
        row.sType = devices.at(k)->getSensorName();
        row.sSerial = devices.at(k)->getSerialNumber();
        row.sAlias = sensorAlias(row.sType, row.sSerial, row.sHost);
        row.iAverage = ck.averageCount;
        row.dAperture = ck.window;
        row.dValue1 = row.dValue2 = row.dValue3 = std::numeric_limits<double>::quiet_NaN();
    }
    showRows();

    // The lowered count goes back into every channel (once: the controls
    // then show what is stored).
    if (clamped && !storingBack) {
        storingBack = true;
        gui_read_settings();
        storingBack = false;
    }
}

void OTAMultiDlg::gui_read_settings()
{
    if (currentChannel < 0 || currentChannel >= channels.size())
        return;
    const double offset = le_offset->doubleValue();
    const double frequency = le_foffset->doubleValue();
    const int filterMode = cb_filter->currentIndex();
    const QString countText = cb_avcnt->currentText();
    const int count =
        countText.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0 ? 1 : countText.toInt(nullptr, 10);
    const bool dutyOn = cb_dutycycle->isChecked();
    const double duty = le_dutycycle->doubleValue();
    const bool windowOn = cb_winmanual->isChecked();
    const double window = le_win->doubleValue();
    // Common to all sensors; a new parameter set drops every S-parameter choice.
    for (CChannelConfig& c : channels) {
        c.offset = offset;
        c.frequency = frequency;
        c.filterMode = filterMode;
        c.averageCount = count;
        c.dutyCycleEnabled = dutyOn;
        c.dutyCycle = duty;
        c.windowManual = windowOn;
        c.window = window;
        c.sParaEnabled = false;
        c.sParaDevice = 0;
    }
    CChannelConfig& current = channels[currentChannel];
    current.antennaMask = quint8((cb_ant1->isChecked() ? 0x01 : 0) | (cb_ant2->isChecked() ? 0x02 : 0)
                                 | (cb_ant3->isChecked() ? 0x04 : 0));
    current.antennaAlias1 = le_alias1->text().left(kAliasLength);
    current.antennaAlias2 = le_alias2->text().left(kAliasLength);
    current.antennaAlias3 = le_alias3->text().left(kAliasLength);
    gui_update_settings();
    gui_transfer_settings();
}

void OTAMultiDlg::gui_transfer_settings()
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
                Tracer::traceError(QStringLiteral("OTA Multi Channel measurement: Sensor '") + c.type
                                   + QStringLiteral("' is not supported!"));
                return;
            }
            device->SetSerialNumber(c.serial);
            device->SetSensorHost(c.host);
        }
    }
    for (int i = 0; i < channelCount; ++i) {
        const CChannelConfig& c = channels.at(i);
        records[i] = multichannel::channelRecord(c, devices.at(i));
        if (c.active)
            records[i].otaFlags = quint16(c.antennaMask);
    }
    measThread->setSettings(records);
}

void OTAMultiDlg::gui_math_changed()
{
    if (currentMath < 0 || currentMath >= kMathChannels)
        return;
    CMathChannel& m = maths[currentMath];
    const int a = cb_chan_a->currentIndex();
    if (a <= 0) {
        m.sourceA = 0;
        m.antennaA = 0;
    } else {
        m.sourceA = (a - 1) / kAntennas + 1;
        m.antennaA = (a - 1) % kAntennas;
    }
    const int b = std::max(cb_chan_b->currentIndex(), 0);
    m.sourceB = b / kAntennas;
    m.antennaB = b % kAntennas;
    m.operation = cb_math->currentIndex();
    cb_chan_b->setVisible(m.sourceA != 0);
    cb_math->setVisible(m.sourceA != 0);
    const bool valid = m.sourceA >= 1 && m.sourceA <= channelCount && m.sourceB >= 0 && m.sourceB < channelCount
                       && channels.at(m.sourceA - 1).active && channels.at(m.sourceB).active;
    CWidgetOTAMulti::CChannelData& row = displayRows[channelCount + currentMath];
    row.bEnabled = m.sourceA != 0;
    row.bReady = valid;
    row.bError = false;
    row.dValue1 = row.dValue2 = row.dValue3 = std::numeric_limits<double>::quiet_NaN();
    row.sUnit.clear();
    row.dRangeMin = 0;
    row.iAverage = -1;
    row.dAperture = -1.0;
    row.bZeroing = false;
    row.sTitle = QStringLiteral("M %1").arg(currentMath + 1);
    row.sType.clear();
    row.sSerial.clear();
    row.sAlias.clear();
    showRows();
}

using multichannel::stepRound;

void OTAMultiDlg::gui_prev_sensor()
{
    currentChannel = stepRound(currentChannel, -1, channelCount);
    gui_update_settings();
}

void OTAMultiDlg::gui_next_sensor()
{
    currentChannel = stepRound(currentChannel, 1, channelCount);
    gui_update_settings();
}

void OTAMultiDlg::gui_prev_math()
{
    currentMath = stepRound(currentMath, -1, kMathChannels);
    gui_update_settings();
}

void OTAMultiDlg::gui_next_math()
{
    currentMath = stepRound(currentMath, 1, kMathChannels);
    gui_update_settings();
}
