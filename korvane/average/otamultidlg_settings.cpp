// The OTA multi-channel window's settings group "OTAMulti": the parameters
// common to all channels, then one table of keys per channel and per math
// channel, read into and written from the channels and the math channels
// whether or not the form was ever made.
#include "average/otamultidlg.h"

#include "foundation/settingstable.h"

#include <QSettings>

#include <vector>

using multichannel::numberedKey;

namespace {

const QString kGroup = QStringLiteral("OTAMulti");

using Config = OTAMultiDlg::CChannelConfig;
using Math = OTAMultiDlg::CMathChannel;

// Common to all channels: their fields name none.
const multichannel::ChannelFields& fields()
{
    // Built on the first call and shared by commonTable and channelFields, so both work from the
    // same field descriptions.
    static const multichannel::ChannelFields f =
        multichannel::channelFields(QStringLiteral("win_otamulticontav_settings"), "otamulti.", false, "val.lcorr",
                                    "val.fcorr", 6e10, 1);
    return f;
}

// Common to all channels: read into each, written from the first.
const SettingsTable<Config>& commonTable()
{
    static const SettingsTable<Config> t = [] {
        SettingsTable<Config> t;
        fields().addRows(t, 0);
        t.flag(QStringLiteral("otamulti.state.duty"), &Config::dutyCycleEnabled, false)
            .flag(QStringLiteral("otamulti.state.win"), &Config::windowManual, false);
        return t;
    }();
    return t;
}

// An antenna's name, cut like a typed one; the default is translated when
// it is read.
void addAliasRow(SettingsTable<Config>& t, QString Config::*alias, int antenna, int n)
{
    // Antenna 2 with n 1 gives the key otamulti.val.alias2_1.
    const QString key = QStringLiteral("otamulti.val.alias%1_%2").arg(antenna).arg(n);
    static const char* const names[] = {QT_TRANSLATE_NOOP("OTAMultiDlg", "Ant 1"),
                                        QT_TRANSLATE_NOOP("OTAMultiDlg", "Ant 2"),
                                        QT_TRANSLATE_NOOP("OTAMultiDlg", "Ant 3")};
    // antenna counts from 1 and must stay within 1 to 3, the extent of names.
    const char* const name = names[antenna - 1];
    // Captures a pointer to a string literal, which lives as long as the static tables that keep
    // this lambda.
    auto defaultName = [name] { return OTAMultiDlg::tr(name); };
    t.custom(
        key,
        [key, alias, defaultName](const QSettings& s, Config& c) {
            // The cut also applies to the translated default: the ten characters of "Front left"
            // become "Front le".
            c.*alias = settingsText(&s, key, defaultName()).left(OTAMultiDlg::kAliasLength);
        },
        [key, alias](QSettings& s, const Config& c) { s.setValue(key, c.*alias); },
        [alias, defaultName](Config& c) { c.*alias = defaultName(); });
}

SettingsTable<Config> channelRows(int n)
{
    SettingsTable<Config> t;
    multichannel::addSensorRows(t, "otamulti.", n);
    const QString mask = numberedKey("otamulti.val.otamask", n);
    // Only the low eight bits count, so a stored 259 becomes 3, which is antennas 1 and 2. The
    // fallback 255 has every antenna on.
    t.custom(
        mask, [mask](const QSettings& s, Config& c) { c.antennaMask = quint8(settingsInt(&s, mask, 255) & 0xFF); },
        [mask](QSettings& s, const Config& c) { s.setValue(mask, int(c.antennaMask)); },
        [](Config& c) { c.antennaMask = 0xFF; });
    addAliasRow(t, &Config::antennaAlias1, 1, n);
    addAliasRow(t, &Config::antennaAlias2, 2, n);
    addAliasRow(t, &Config::antennaAlias3, 3, n);
    return t;
}

SettingsTable<Math> mathRows(int n)
{
    SettingsTable<Math> t;
    // The numbers are stored just as CMathChannel holds them: chana counts from 1 with 0 as off,
    // chanb from 0. So 2, 0, 0, 2, 2 in this order means channel 2 antenna 1 divided by channel 1
    // antenna 3. A changed base would shift the channels in existing settings. The default 0 for
    // chana leaves the math channel off.
    t.integer(numberedKey("otamulti.index.chana", n), &Math::sourceA, 0)
        .integer(numberedKey("otamulti.index.anta", n), &Math::antennaA, 0)
        .integer(numberedKey("otamulti.index.chanb", n), &Math::sourceB, 0)
        .integer(numberedKey("otamulti.index.antb", n), &Math::antennaB, 0)
        .integer(numberedKey("otamulti.index.equ", n), &Math::operation, 0);
    return t;
}

const std::vector<SettingsTable<Config>>& channelTables()
{
    // Built once and reused by each read and write; entry i serves channel index i.
    static const std::vector<SettingsTable<Config>> tables =
        multichannel::numberedTables(OTAMultiDlg::kChannels, channelRows);
    return tables;
}

const std::vector<SettingsTable<Math>>& mathTables()
{
    static const std::vector<SettingsTable<Math>> tables =
        multichannel::numberedTables(OTAMultiDlg::kMathChannels, mathRows);
    return tables;
}

} // namespace

const multichannel::ChannelFields& OTAMultiDlg::channelFields() const
{
    return fields();
}

void OTAMultiDlg::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    // The first channel can speak for all because storeShown and readSettings copy the common
    // values into each channel.
    if (!channels.empty())
        commonTable().write(*settings, channels.front());
    for (int i = 0; i < int(channels.size()) && i < kChannels; ++i)
        channelTables()[i].write(*settings, channels.at(i));
    for (int m = 0; m < maths.size() && m < kMathChannels; ++m)
        mathTables()[m].write(*settings, maths.at(m));
    // Closes the group so that the caller's later keys do not land under OTAMulti.
    settings->endGroup();
}

void OTAMultiDlg::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    CChannelConfig common;
    // Read once into a scratch channel and then copied to each, so that the channels agree
    // whatever they held before.
    commonTable().read(*settings, common);
    for (int i = 0; i < int(channels.size()) && i < kChannels; ++i) {
        CChannelConfig& c = channels[i];
        copyCommonValues(c, common);
        // The channel's own sensor, mask and names are read after the copy, so the common values
        // cannot overwrite them.
        channelTables()[i].read(*settings, c);
        // No S-parameter choice is kept for these sensors.
        c.sParaEnabled = false;
        c.sParaDevice = 0;
        c.sParaDevices.clear();
    }
    for (int m = 0; m < maths.size() && m < kMathChannels; ++m)
        mathTables()[m].read(*settings, maths[m]);
    settingsRead(settings);
}
