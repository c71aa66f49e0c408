// The OTA multi-channel window's channels: its own settings controls (the
// antennas and their names), the parameters common to all channels, the
// math definitions and the hand-over to the worker.
#include "average/otamultidlg.h"

#include <QSignalBlocker>

namespace {

constexpr int kAntennas = 3;

} // namespace

void OTAMultiDlg::linkExtras(bool on)
{
    const auto read = &OTAMultiDlg::gui_read_settings;
    for (QCheckBox* box : {cb_ant1, cb_ant2, cb_ant3})
        link(on, box, &QCheckBox::clicked, this, read);
    for (QLineEdit* edit : {le_alias1, le_alias2, le_alias3})
        link(on, edit, &QLineEdit::editingFinished, this, read);
    for (QComboBox* box : {cb_chan_a, cb_chan_b, cb_math})
        link(on, box, qOverload<int>(&QComboBox::currentIndexChanged), this, &OTAMultiDlg::gui_math_changed);
}

void OTAMultiDlg::showChannelExtras(const CMultiChannelConfig&)
{
    const CChannelConfig& c = channels.at(currentChannel);
    cb_ant1->setChecked(c.antennaMask & 0x01);
    cb_ant2->setChecked(c.antennaMask & 0x02);
    cb_ant3->setChecked(c.antennaMask & 0x04);
    le_alias1->setText(c.antennaAlias1);
    le_alias2->setText(c.antennaAlias2);
    le_alias3->setText(c.antennaAlias3);
}

void OTAMultiDlg::storeShown(const CMultiChannelConfig& shown)
{
    // The controls hold what is common to all channels.
    for (CChannelConfig& c : channels) {
        copyCommonValues(c, shown);
        c.sParaEnabled = false;
        c.sParaDevice = 0;
    }
    // Three antenna boxes: no other bit of the mask shows.
    channels[currentChannel].antennaMask &= 0x07;
}

bool OTAMultiDlg::showMathSelection(int math)
{
    const CMathChannel& m = maths.at(math);
    cb_chan_a->setCurrentIndex(m.sourceA == 0 ? 0 : (m.sourceA - 1) * kAntennas + m.antennaA + 1);
    cb_chan_b->setCurrentIndex(m.sourceB * kAntennas + m.antennaB);
    cb_math->setCurrentIndex(m.operation);
    return m.sourceA > 0;
}

void OTAMultiDlg::gui_read_settings()
{
    if (currentChannel < 0 || currentChannel >= channels.size())
        return;
    // Common to all sensors; a new parameter set drops every S-parameter choice.
    for (CChannelConfig& c : channels) {
        readCommonControls(c);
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
    if (!canTransfer() || !assignSensors())
        return;
    QVector<CContAvSettings> records = channelRecords();
    for (int i = 0; i < channelCount; ++i) {
        if (channels.at(i).active)
            records[i].otaFlags = quint16(channels.at(i).antennaMask);
    }
    measurementThread()->setSettings(records);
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
    showMathDefinition(currentMath);
    showRows();
}

void OTAMultiDlg::showMathDefinition(int math)
{
    const CMathChannel& m = maths.at(math);
    CWidgetOTAMulti::CChannelData& row = blankMathRow(math, "M %1");
    row.bEnabled = m.sourceA != 0;
    row.bReady = mathOperandsValid(m.sourceA, m.sourceB);
    row.dRangeMin = 0;
}
