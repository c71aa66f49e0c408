// The multi-channel window's settings group "Multi": one table of keys per
// channel and per math channel, read into and written from the channels
// and the math channels, whether or not the form was ever made.
#include "average/multidlg.h"

#include "foundation/settingstable.h"

#include <QSettings>
#include <QStringList>

#include <vector>

using multichannel::numberedKey;

namespace {

const QString kGroup = QStringLiteral("Multi");

using Config = MultiDlg::CChannelConfig;

// Built on the first call and then shared by the settings tables and channelFields(), so both work
// from the same field definitions.
const multichannel::ChannelFields& fields()
{
    static const multichannel::ChannelFields f =
        multichannel::channelFields(QStringLiteral("win_multicontav_settings"), "multi.", true, "val.ofs", "val.fofs",
                                    1e9, 0);
    return f;
}

// The keys of channel n.
SettingsTable<Config> channelRows(int n)
{
    SettingsTable<Config> t;
    multichannel::addSensorRows(t, "multi.", n);
    // The key is copied into the functions below, because the finished tables are static and
    // outlive this call.
    const QString sParaList = numberedKey("multi.val.spara", n);
    fields().addRows(t, n);
    t.flag(numberedKey("multi.state.duty", n), &Config::dutyCycleEnabled, false)
        .flag(numberedKey("multi.state.win", n), &Config::windowManual, false);
    t.flag(numberedKey("multi.state.spara", n), &Config::sParaEnabled, false)
        .integer(numberedKey("multi.index.spara", n), &Config::sParaDevice, 0)
        .custom(
            sParaList,
            [sParaList](const QSettings& s, Config& c) {
                // Empty parts are kept, so "A;;B" gives three entries and joining them restores
                // the same text. An empty text gives one empty entry, the same list that the last
                // function sets.
                c.sParaDevices = settingsText(&s, sParaList).split(QLatin1Char(';'), Qt::KeepEmptyParts);
            },
            [sParaList](QSettings& s, const Config& c) { s.setValue(sParaList, c.sParaDevices.join(QLatin1Char(';'))); },
            [](Config& c) { c.sParaDevices = QStringList{QString()}; });
    return t;
}

// Sources and operation are saved as box positions. Reordering the entries of those boxes would
// change the meaning of settings already stored.
SettingsTable<MultiMathChannel> mathRows(int n)
{
    SettingsTable<MultiMathChannel> t;
    t.integer(numberedKey("multi.index.matha", n), &MultiMathChannel::sourceA, 0)
        .integer(numberedKey("multi.index.mathb", n), &MultiMathChannel::sourceB, 0)
        .integer(numberedKey("multi.index.equ", n), &MultiMathChannel::operation, 0);
    return t;
}

// Built once on first use; the position in the vector is the channel index that writeSettings and
// readSettings use.
const std::vector<SettingsTable<Config>>& channelTables()
{
    static const std::vector<SettingsTable<Config>> tables = multichannel::numberedTables(MultiDlg::kChannels, channelRows);
    return tables;
}

const std::vector<SettingsTable<MultiMathChannel>>& mathTables()
{
    static const std::vector<SettingsTable<MultiMathChannel>> tables =
        multichannel::numberedTables(MultiDlg::kMathChannels, mathRows);
    return tables;
}

} // namespace

const multichannel::ChannelFields& MultiDlg::channelFields() const
{
    return fields();
}

// Does nothing without a settings object. All kChannels channels are written, inactive ones
// included, so channels must hold at least that many entries.
void MultiDlg::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    for (int i = 0; i < kChannels; ++i)
        channelTables()[i].write(*settings, channels.at(i));
    for (int m = 0; m < kMathChannels; ++m)
        mathTables()[m].write(*settings, maths[m]);
    settings->endGroup();
}

// Reads through the same tables as writeSettings, so a key added to a table is covered in both
// directions.
void MultiDlg::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    for (int i = 0; i < kChannels; ++i)
        channelTables()[i].read(*settings, channels[i]);
    for (int m = 0; m < kMathChannels; ++m)
        mathTables()[m].read(*settings, maths[m]);
    // Comes after both loops, when the channels and the math definitions have been read. A null
    // settings object skips this call as well.
    settingsRead(settings);
}
