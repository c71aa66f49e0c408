#ifndef KVN_AVERAGE_MULTICHANNELCONFIG_H
#define KVN_AVERAGE_MULTICHANNELCONFIG_H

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
    double offset = 0;            // dB
    double frequency = 1e9;       // Hz
    qint32 filterMode = 1;        // 0 automatic, 1 fixed count
    qint32 averageCount = 32;
    bool dutyCycleEnabled = false;
    double dutyCycle = 0.5;       // percent
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
    bool sParaSelectable = true;
    QStringList sParaDevices;     // "%1:%2", number and name
    bool windowManual = false;
    double window = 0.001;        // s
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

// The worker's record of a channel; the device gives the default aperture.
CContAvSettings channelRecord(const CMultiChannelConfig& c, CDeviceVisa* device);

// The next or previous of count places, round the end.
int stepRound(int current, int step, int count);

// The number in front of the first ":" of an S-parameter device entry; 0
// when it is not a number.
int sParaNumber(const QString& entry);

} // namespace multichannel

#endif
