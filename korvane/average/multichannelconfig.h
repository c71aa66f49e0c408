#ifndef KVN_AVERAGE_MULTICHANNELCONFIG_H
#define KVN_AVERAGE_MULTICHANNELCONFIG_H

#include "foundation/fieldrow.h"
#include "foundation/settingstable.h"
#include "sensor/records/ccontavsettings.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

class CDeviceVisa;
class MultiSensorList;

// The configuration of one channel of a multi-channel window.
struct CMultiChannelConfig {
    QString type;
    QString serial;
    QString host;
    bool listed = false;  // in the sensor list and good: the green light
    bool active = false;  // a sensor is assigned: it is measured and shown
    double apertureMin = 0;
    double apertureMax = 0;
    double frequencyMin = 0;
    double frequencyMax = 0;
    // The window's ChannelFields give the defaults of these.
    double offset = 0;            // dB
    double frequency = 0;         // Hz
    qint32 filterMode = 0;        // 0 automatic, 1 fixed count
    qint32 averageCount = 0;
    bool dutyCycleEnabled = false;
    double dutyCycle = 0;         // percent
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
    bool sParaSelectable = true;
    QStringList sParaDevices;     // "%1:%2", number and name
    bool windowManual = false;
    double window = 0;            // s
    QString extraCommands;        // separated by ";"
};

namespace multichannel {

// What differs between the windows in the validation's log lines: the
// sensor type goes into %1, the channel turned off into %2.
struct ValidationTexts {
    QString adding;
    QString reused;
};

// Validates every channel's sensor against the sensor list and the devices
// (no sensor is opened): a channel with a sensor is active, listed when its
// entry is good; a sensor missing from the list goes in through addSensor
// with a yellow state; a sensor that another channel holds is taken from
// that channel. channels[k] goes with devices[k]. Returns the channels whose
// S-parameter state is to be read from their sensors (off the GUI thread);
// until takeSParaState, their choice cannot be changed.
QVector<int> validateChannels(const QVector<CMultiChannelConfig*>& channels, MultiSensorList& sensorList,
                              const QVector<CDeviceVisa*>& devices, const ValidationTexts& texts,
                              const std::function<void(const CMultiChannelConfig&)>& addSensor);

// The S-parameter devices and choice a channel's sensor reported; a choice
// the sensor does not let change, or one it does not list, becomes the
// sensor's own.
void takeSParaState(CMultiChannelConfig& c, const QStringList& devices, bool enabled, int selected,
                    bool changeable);

// "<name><n>", the key of channel or math channel n.
QString numberedKey(const char* name, int n);

// The rows of channel n's sensor: "<prefix>sens.type<n>", "...serial<n>"
// and "...host<n>".
template <class Config>
void addSensorRows(SettingsTable<Config>& table, const char* prefix, int n)
{
    const QString p = QLatin1String(prefix);
    table.text(p + numberedKey("sens.type", n), &Config::type)
        .text(p + numberedKey("sens.serial", n), &Config::serial)
        .text(p + numberedKey("sens.host", n), &Config::host);
}

// The tables of keys of channels or math channels 1 to count.
template <class Row>
std::vector<SettingsTable<Row>> numberedTables(int count, SettingsTable<Row> (*make)(int))
{
    std::vector<SettingsTable<Row>> tables;
    for (int n = 1; n <= count; ++n)
        tables.push_back(make(n));
    return tables;
}

// The numbers and counts of a channel as a window keeps them, said once:
// keys, defaults, limits, formats and the names the user reads. Keys and
// labels with a "%1" take the channel's number.
struct ChannelFields {
    FieldRow offset;
    FieldRow frequency;
    FieldRow dutyCycle;
    FieldRow aperture;
    QString filterModeKey;
    int filterMode = 0;
    // The averaging count, a box of the sensor's counts: its key, default
    // and the name the user reads.
    FieldRow averageCount;

    // The channel as an empty store gives it.
    void reset(CMultiChannelConfig& c) const;
    // The rows of channel n, in the order the window keeps them: filter
    // mode, count, duty cycle, then `between` (the flags), aperture,
    // offset and frequency.
    template <class Config>
    void addRows(SettingsTable<Config>& t, int n, const std::function<void(SettingsTable<Config>&)>& between) const
    {
        t.integer(numberedText(filterModeKey, n), &Config::filterMode, filterMode)
            .integer(averageCount.keyOf(n), &Config::averageCount, int(averageCount.def));
        addField(t, dutyCycle, &Config::dutyCycle, n);
        between(t);
        addField(t, aperture, &Config::window, n);
        addField(t, offset, &Config::offset, n);
        addField(t, frequency, &Config::frequency, n);
    }
};

// The fields both windows share, with keys "<prefix><name>" (a "%1" in
// them takes the channel), labels of `form` (named with the channel when
// `perChannel`) and the window's own defaults.
ChannelFields channelFields(const QString& form, const char* prefix, bool perChannel, const char* offsetName,
                            const char* frequencyName, double frequencyDefault, int filterModeDefault);

// The worker's record of a channel; the device gives the default aperture.
CContAvSettings channelRecord(const CMultiChannelConfig& c, CDeviceVisa* device);

// The next or previous of count places, round the end.
int stepRound(int current, int step, int count);

// The number in front of the first ":" of an S-parameter device entry; 0
// when it is not a number.
int sParaNumber(const QString& entry);

} // namespace multichannel

#endif
