#ifndef KVN_AVERAGE_MULTICHANNELCONFIG_H
#define KVN_AVERAGE_MULTICHANNELCONFIG_H

#include "foundation/fieldtable.h"
#include "foundation/settingstable.h"
#include "sensor/records/ccontavsettings.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

class CDeviceVisa;
class MultiChannelDlg;
class MultiSensorList;
class QCheckBox;
class QComboBox;
class QHeadLine;
class QToolButton;
class QtNumericEdit;

// The configuration of one channel of a multi-channel window.
struct CMultiChannelConfig {
    QString type;
    QString serial;
    QString host;
    bool listed = false;  // in the sensor list and good: the green light
    bool active = false;  // a sensor is assigned: it is measured and shown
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

// The controls that the two multi-channel settings forms share, by the
// forms' own names; the forms differ in their layout and in what else they
// hold.
struct MultiChannelControls {
    QHeadLine* l_sensor = nullptr;
    QHeadLine* l_math = nullptr;
    QComboBox* cb_sensor = nullptr;
    QtNumericEdit* le_offset = nullptr;
    QtNumericEdit* le_foffset = nullptr;
    QComboBox* cb_filter = nullptr;
    QComboBox* cb_avcnt = nullptr;
    QCheckBox* cb_dutycycle = nullptr;
    QtNumericEdit* le_dutycycle = nullptr;
    QCheckBox* cb_winmanual = nullptr;
    QtNumericEdit* le_win = nullptr;
    QComboBox* cb_chan_a = nullptr;
    QComboBox* cb_chan_b = nullptr;
    QComboBox* cb_math = nullptr;
    QToolButton* pb_down = nullptr;
    QToolButton* pb_up = nullptr;
    QToolButton* pb_mdown = nullptr;
    QToolButton* pb_mup = nullptr;
    QToolButton* pb_zerothis = nullptr;
    QToolButton* pb_zeroall = nullptr;

    // The form's widgets by name: one line a control.
    template <class Form>
    static MultiChannelControls of(Form* f)
    {
        MultiChannelControls c;
        c.l_sensor = f->l_sensor;
        c.l_math = f->l_math;
        c.cb_sensor = f->cb_sensor;
        c.le_offset = f->le_offset;
        c.le_foffset = f->le_foffset;
        c.cb_filter = f->cb_filter;
        c.cb_avcnt = f->cb_avcnt;
        c.cb_dutycycle = f->cb_dutycycle;
        c.le_dutycycle = f->le_dutycycle;
        c.cb_winmanual = f->cb_winmanual;
        c.le_win = f->le_win;
        c.cb_chan_a = f->cb_chan_a;
        c.cb_chan_b = f->cb_chan_b;
        c.cb_math = f->cb_math;
        c.pb_down = f->pb_down;
        c.pb_up = f->pb_up;
        c.pb_mdown = f->pb_mdown;
        c.pb_mup = f->pb_mup;
        c.pb_zerothis = f->pb_zerothis;
        c.pb_zeroall = f->pb_zeroall;
        return c;
    }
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

// What a channel's sensor allows of its numbers, as its device stated them
// when the window took them: its type's, or the sensor's own once open.
struct ChannelLimits {
    FieldRange frequency;
    FieldRange aperture;
    // Up to the largest averaging count the sensor and the window offer.
    FieldRange count;
    // The aperture the sensor uses while the channel's is not manual.
    double defaultAperture = 0;

    bool operator==(const ChannelLimits& o) const
    {
        return frequency == o.frequency && aperture == o.aperture && count == o.count
               && defaultAperture == o.defaultAperture;
    }
};

// A channel's numbers: level offset, frequency (the sensor's limits hold
// what is shown and sent), duty cycle, aperture (likewise) and the averaging
// count, which a box of the sensor's counts shows (the sensor's counts hold
// what is sent).
using ChannelNumbers =
    FieldTable<CMultiChannelConfig, MultiChannelControls, ChannelLimits, MultiChannelDlg, CContAvSettings>;

// A channel's numbers and filter mode as a window keeps them, said once:
// keys, defaults, limits, formats and the names the user reads. Keys and
// labels with a "%1" take the channel's number.
struct ChannelFields {
    ChannelNumbers numbers;
    QString filterModeKey;
    int filterMode = 0;

    // The channel as an empty store gives it.
    void reset(CMultiChannelConfig& c) const
    {
        numbers.reset(c);
        c.filterMode = filterMode;
    }
    // The rows of channel n.
    template <class Config>
    void addRows(SettingsTable<Config>& t, int n) const
    {
        t.integer(numberedText(filterModeKey, n), &Config::filterMode, filterMode);
        numbers.addTo(t, [](Config& c) -> CMultiChannelConfig& { return c; }, n);
    }
};

// The fields both windows share, with keys "<prefix><name>" (a "%1" in
// them takes the channel), labels of `form` (named with the channel when
// `perChannel`) and the window's own defaults.
ChannelFields channelFields(const QString& form, const char* prefix, bool perChannel, const char* offsetName,
                            const char* frequencyName, double frequencyDefault, int filterModeDefault);

// Whether channel c sends its own value of entry e, which its sensor's
// limits then hold: an active channel's numbers, each while the flag its
// entry names is set (the aperture while manual; else the sensor's default).
bool sendsOwnValue(const ChannelNumbers::Entry& e, const CMultiChannelConfig& c);

// The worker's record of a channel: what it sends of its numbers held and
// rounded inside its sensor's limits, as the fields show them; the choice
// stays the channel's.
CContAvSettings channelRecord(const ChannelNumbers& numbers, const CMultiChannelConfig& c,
                              const ChannelLimits& limits);

// The next or previous of count places, round the end.
int stepRound(int current, int step, int count);

// The number in front of the first ":" of an S-parameter device entry; 0
// when it is not a number.
int sParaNumber(const QString& entry);

} // namespace multichannel

#endif
