/*
 * Decides which sensor each channel of a multi-channel window holds, and turns a channel's
 * settings into the record its worker gets. Validation comes first: it changes the channels, the
 * sensor list and the devices in place and returns the channels whose S-parameter state must still
 * be read. Once a sensor has answered, its report is merged into the channel. Separately, one
 * table of fields describes the numbers, and the record is filled from it. Nothing is kept here
 * between calls; the caller owns all state.
 */
#include "average/multichannelconfig.h"

#include "average/multichanneldlg.h"
#include "average/multisensorlist.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>

namespace multichannel {

ChannelFields channelFields(const QString& form, const char* prefix, bool perChannel, const char* offsetName,
                            const char* frequencyName, double frequencyDefault, int filterModeDefault)
{
    using C = CMultiChannelConfig;
    using F = MultiChannelControls;
    using W = MultiChannelDlg;
    using L = ChannelLimits;
    using E = ChannelNumbers::Entry;
    using R = CContAvSettings;
    // The count names no control here, because a combo box, not a numeric field, shows it. The
    // aperture is the channel's own only while windowManual is set; otherwise the sensor's default
    // applies.
    std::vector<E> entries = {
        E(FieldRow("Level Offset", offsetName, 0, -120, 120, 1, fieldformat::decibel(2)))
            .keptIn(&C::offset)
            .shownBy(&F::le_offset)
            .sentTo(&R::offset),
        // The channel's sensor gives the frequency's limits; these are the form's.
        E(FieldRow("Frequency", frequencyName, frequencyDefault, 5e7, 6.7e10, 1e7, fieldformat::hertz(3))
              .choicesWithin(fieldlimits::kLowestFrequency, fieldlimits::kHighestFrequency))
            .keptIn(&C::frequency)
            .shownBy(&F::le_foffset)
            .heldIn(&L::frequency)
            .keepsChoice()
            .sentTo(&R::frequency),
        E(FieldRow("Duty Cycle", "val.duty", 25, 0.001, 99.999, 1, fieldformat::percent(3)))
            .keptIn(&C::dutyCycle)
            .shownBy(&F::le_dutycycle)
            .enabledWhen(&W::dutyCycleFree)
            .sentTo(&R::dutyCycle),
        E(FieldRow("Aperture", "val.win", 0.02, 1e-6, 0.1, 0.001, fieldformat::seconds(3)))
            .keptIn(&C::window)
            .shownBy(&F::le_win)
            .heldIn(&L::aperture)
            .keepsChoice()
            .ownWhile(&C::windowManual, &L::defaultAperture)
            .enabledWhen(&W::apertureFree)
            .sentTo(&R::aperture),
        // A negative count from a settings file is no count: none is sent.
        E(FieldRow("Count", "val.filter", 8, 0, 1 << 30, 1, fieldformat::plain(QString(), 0, false)).asCount())
            .keptIn(&C::averageCount)
            .heldIn(&L::count)
            .sentTo(&R::averageCount),
    };
    // With perChannel, "val.duty" under a prefix "p." becomes "p.val.duty%1", which channel 3
    // stores as "p.val.duty3". Without it the key stays "p.val.duty".
    const QString numbered = perChannel ? QStringLiteral("%1") : QString();
    for (ChannelNumbers::Entry& e : entries) {
        e.row.key = QLatin1String(prefix) + e.row.key + numbered;
        // The panel shows one channel at a time: its fields name it.
        if (perChannel) {
            // MultiChannelDlg::channelFieldName looks for this "%1": where it is missing, it puts
            // the channel in front of the name itself.
            e.row.label = QStringLiteral("Channel %1 ") + e.row.label;
            e.row.context = QStringLiteral("MultiChannelDlg");
        }
    }
    return {ChannelNumbers(std::move(entries), form), QLatin1String(prefix) + QLatin1String("index.filter") + numbered,
            filterModeDefault};
}

QString numberedKey(const char* name, int n)
{
    return QLatin1String(name) + QString::number(n);
}

namespace {

bool sameSensor(const CMultiChannelConfig& a, const CMultiChannelConfig& b)
{
    // An equal host is enough, whatever type and serial say. Two empty hosts prove nothing, so
    // those channels are compared by type and serial.
    if (!a.host.isEmpty() && a.host == b.host)
        return true;
    return a.type == b.type && a.serial == b.serial;
}

} // namespace

void takeSParaState(CMultiChannelConfig& c, const QStringList& devices, bool enabled, int selected,
                    bool changeable)
{
    c.sParaDevices = devices;
    bool found = false;
    for (const QString& entry : c.sParaDevices) {
        if (sParaNumber(entry) == c.sParaDevice) {
            found = true;
            break;
        }
    }
    // An empty device list leaves nothing to choose, even if the sensor allows changes.
    c.sParaSelectable = changeable && !devices.isEmpty();
    // The channel's choice survives only if it can be changed and is listed. With devices 1 and 2,
    // a stored 3 gives way to the sensor's selection, and the enabled flag is replaced along with
    // it.
    if (!c.sParaSelectable || !found) {
        c.sParaDevice = selected;
        c.sParaEnabled = enabled;
    }
}

QVector<int> validateChannels(const QVector<CMultiChannelConfig*>& channels, MultiSensorList& sensorList,
                              const QVector<CDeviceVisa*>& devices, const ValidationTexts& texts,
                              const std::function<void(const CMultiChannelConfig&)>& addSensor)
{
    QVector<int> toRead;
    sensorList.resetLabels();
    // Channels without a device at the same index are left untouched.
    const int count = std::min(channels.size(), devices.size());
    for (int k = 0; k < count; ++k) {
        CMultiChannelConfig& c = *channels.at(k);
        c.active = false;
        c.listed = false;
        if (c.type.isEmpty() && c.host.isEmpty())
            continue;
        c.active = true;
        const int i = sensorList.find(c.type, c.serial, c.host);
        c.listed = i >= 0;
        // A sensor just added stays unlisted in this pass, so its S-parameter state is not asked
        // for.
        if (i < 0) {
            Tracer::traceInfo(texts.adding.arg(c.type));
            addSensor(c);
        } else {
            c.listed = c.listed && sensorList.at(i).good;
        }
        CDeviceVisa* device = devices.at(k);
        if (MultiSensorList::isSimulatedType(c.type)) {
            // Any number of channels may share the simulation; it has no
            // S-parameter devices.
            device->SetSensorType(c.type);
            device->SetSerialNumber(c.serial);
            c.listed = true;
            c.sParaDevices.clear();
            c.sParaSelectable = false;
            c.sParaEnabled = false;
            c.sParaDevice = 0;
            // Leaving here skips the search for other holders, which would otherwise clear every
            // other active channel with the same simulated type and serial.
            continue;
        }
        // One sensor serves one channel: another active channel holding it loses its assignment
        // and turns inactive.
        for (int j = 0; j < count; ++j) {
            CMultiChannelConfig& other = *channels.at(j);
            if (j == k || !other.active || !sameSensor(c, other))
                continue;
            Tracer::traceInfo(texts.reused.arg(c.type).arg(j + 1));
            other.type.clear();
            other.serial.clear();
            other.host.clear();
            other.active = false;
            other.listed = false;
        }
        sensorList.markLabel(c.type, c.serial, c.host, k + 1);
        device->SetSensorType(c.type);
        device->SetSerialNumber(c.serial);
        device->SetSensorHost(c.host);
        c.sParaSelectable = false;
        // The result holds zero-based channel indices, while labels and log lines count from 1.
        if (c.listed)
            toRead << k;
    }
    return toRead;
}

bool sendsOwnValue(const ChannelNumbers::Entry& e, const CMultiChannelConfig& c)
{
    // An entry without an ownFlag depends on the channel being active alone; the null test must
    // come before the member is read.
    return c.active && (!e.ownFlag || c.*e.ownFlag);
}

CContAvSettings channelRecord(const ChannelNumbers& numbers, const CMultiChannelConfig& c,
                              const ChannelLimits& limits)
{
    CContAvSettings r;
    r.channelEnabled = c.active;
    // An inactive channel's record keeps its defaults apart from the enabled flag.
    if (!c.active)
        return r;
    numbers.fill(r, c, limits);
    // Any mode but 0 turns automatic averaging off, including the -1 that MultiChannelDlg::asShown
    // sets for an unknown mode.
    r.autoAveraging = c.filterMode == 0;
    r.dutyCycleEnabled = c.dutyCycleEnabled;
    r.sParaEnabled = c.sParaEnabled;
    r.sParaDevice = c.sParaDevice;
    r.extraCommands = c.extraCommands;
    r.gammaEnabled = false;
    r.gammaMagnitude = 0;
    r.gammaPhase = 0;
    return r;
}

int stepRound(int current, int step, int count)
{
    // The remainder of a negative number is negative in C++, hence the added count: from 0 a step
    // of -1 among 4 gives -1, then 3. A count of 0 would divide by zero and yields 0 instead.
    return count > 0 ? ((current + step) % count + count) % count : 0;
}

int sParaNumber(const QString& entry)
{
    // An entry without a colon is read whole, so "2:name" and "2" both give 2.
    return entry.section(QLatin1Char(':'), 0, 0).toInt(nullptr, 10);
}

} // namespace multichannel
