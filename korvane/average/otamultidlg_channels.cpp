// The OTA multi-channel window's channels: its own settings controls (the
// antennas and their names), the parameters common to all channels, the
// math definitions and the hand-over to the worker.
#include "average/otamultidlg.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kAntennas = 3;

} // namespace

void OTAMultiDlg::bindExtras()
{
    const auto read = [this] { gui_read_settings(); };
    QCheckBox* const antennas[] = {cb_ant1, cb_ant2, cb_ant3};
    for (int a = 0; a < kAntennas; ++a) {
        const quint8 bit = quint8(1u << a);
        binding.check(
            antennas[a], [this, bit] { return (channels.at(currentChannel).antennaMask & bit) != 0; },
            [this, bit](bool on) {
                quint8& mask = channels[currentChannel].antennaMask;
                mask = on ? quint8(mask | bit) : quint8(mask & ~bit);
            })
            .edited(read);
    }
    const std::pair<QLineEdit*, QString CChannelConfig::*> aliases[] = {{le_alias1, &CChannelConfig::antennaAlias1},
                                                                        {le_alias2, &CChannelConfig::antennaAlias2},
                                                                        {le_alias3, &CChannelConfig::antennaAlias3}};
    for (const auto& [edit, alias] : aliases) {
        binding
            .text(
                edit, [this, alias = alias] { return channels.at(currentChannel).*alias; },
                [this, alias = alias](const QString& text) {
                    channels[currentChannel].*alias = text.left(kAliasLength);
                },
                true)
            .edited(read);
    }

    // The math channel as its three boxes show it.
    const auto readMath = [this] {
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
    };
    const auto mathChanged = [this] { gui_math_changed(); };
    comboRow(
        cb_chan_a,
        [this] {
            const CMathChannel& m = maths.at(currentMath);
            cb_chan_a->setCurrentIndex(m.sourceA == 0 ? 0 : (m.sourceA - 1) * kAntennas + m.antennaA + 1);
        },
        readMath)
        .follow([this] {
            // The second source and the operation only once there is a first.
            cb_chan_b->setVisible(maths.at(currentMath).sourceA > 0);
            cb_math->setVisible(maths.at(currentMath).sourceA > 0);
        })
        .edited(mathChanged);
    comboRow(
        cb_chan_b,
        [this] {
            const CMathChannel& m = maths.at(currentMath);
            cb_chan_b->setCurrentIndex(m.sourceB * kAntennas + m.antennaB);
        },
        readMath)
        .edited(mathChanged);
    comboRow(
        cb_math, [this] { cb_math->setCurrentIndex(maths.at(currentMath).operation); }, readMath)
        .edited(mathChanged);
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

void OTAMultiDlg::gui_read_settings()
{
    // Common to all sensors; a new parameter set drops every S-parameter choice.
    storeShownChannel();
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
    sayHeldValues();
}

void OTAMultiDlg::gui_math_changed()
{
    if (currentMath < 0 || currentMath >= kMathChannels)
        return;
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
