/*
 * Keeps an ordered list of sensors and brings combo boxes into line with it. Position 0 is the
 * "Off" entry that reset creates, and sensors are appended behind it. The lookups identify a
 * sensor by its host or, without one, by type and serial number. Labels carry the channel number a
 * sensor is used for: resetLabels blanks the numbers, then markLabel sets them one by one. Changes
 * reach a box only when showIn is called.
 */
#include "average/multisensorlist.h"

#include "sensor/records/csensordb.h"

#include <QComboBox>
#include <QIcon>

namespace {

const char* const kLedRed = ":/14points/redled.png";
const char* const kLedGreen = ":/14points/greenled.png";
const char* const kLedYellow = ":/14points/yellowled.png";

// Channel 3 gives "[3]  " before the name; a number below 1 gives empty brackets.
QString label(int channel, const QString& name)
{
    const QString prefix = channel < 1 ? QStringLiteral("[  ]  ") : QStringLiteral("[%1]  ").arg(channel);
    return prefix + name;
}

// The entry's own name from its identity; "Off" for the empty entry.
QString entryName(const MultiSensorList::Entry& e)
{
    // The serial number is not consulted: alias, host and type all empty is enough for "Off".
    if (e.alias.isEmpty() && e.host.isEmpty() && e.type.isEmpty())
        return QStringLiteral("Off");
    return formatSensorName(e.type, e.serial, e.host, e.alias);
}

} // namespace

bool MultiSensorList::isSimulatedType(const QString& type)
{
    return type.startsWith(QLatin1String("WMX-Z00"), Qt::CaseSensitive);
}

MultiSensorList::MultiSensorList()
{
    reset();
}

// The constructor runs this too, so the list has at least one entry and position 0 is valid for
// shown.
void MultiSensorList::reset()
{
    Entry off;
    off.label = label(0, QStringLiteral("Off"));
    entries = {off};
    shown = 0;
}

bool MultiSensorList::append(const QString& type, const QString& serial, const QString& host, const QString& alias,
                             bool state)
{
    // A known sensor is refused without updating its alias or state. An entirely empty identity
    // matches "Off" and is refused too. That entry also counts towards kCapacity, leaving room for
    // kCapacity - 1 sensors.
    if (find(type, serial, host) >= 0 || entries.size() >= kCapacity)
        return false;
    Entry e;
    // A type with the simulated prefix counts as good whatever state was passed.
    e.good = isSimulatedType(type) || state;
    e.label = label(0, formatSensorName(type, serial, host, alias));
    e.alias = alias;
    e.host = host;
    e.type = type;
    e.serial = serial;
    entries << e;
    return true;
}

bool MultiSensorList::updateAlias(const QString& type, const QString& serial, const QString& host,
                                  const QString& alias)
{
    const int i = find(type, serial, host);
    if (i < 0)
        return false;
    entries[i].alias = alias;
    // The new label has empty brackets, so a channel number shown before is gone until markLabel
    // is called again.
    setLabel(i, label(0, formatSensorName(type, serial, host, alias)));
    return true;
}

// An empty result means either an unknown sensor or one without an alias.
QString MultiSensorList::alias(const QString& type, const QString& serial, const QString& host) const
{
    const int i = find(type, serial, host);
    return i < 0 ? QString() : entries.at(i).alias;
}

bool MultiSensorList::matches(int i, const QString& type, const QString& serial, const QString& host) const
{
    const Entry& e = entries.at(i);
    // A given host decides alone, and type and serial number are then ignored.
    if (!host.isEmpty())
        return e.host == host;
    return e.type == type && e.serial == serial;
}

// Searches from the end, findFirst from the start. They differ when two entries share type and
// serial number but have different hosts: a search without a host finds the later one here, the
// earlier one there.
int MultiSensorList::find(const QString& type, const QString& serial, const QString& host) const
{
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (matches(i, type, serial, host))
            return i;
    }
    return -1;
}

int MultiSensorList::findFirst(const QString& type, const QString& serial, const QString& host) const
{
    for (int i = 0; i < entries.size(); ++i) {
        if (matches(i, type, serial, host))
            return i;
    }
    return -1;
}

void MultiSensorList::resetLabels()
{
    for (int i = 0; i < entries.size(); ++i)
        setLabel(i, label(0, entryName(entries.at(i))));
}

void MultiSensorList::markLabel(const QString& type, const QString& serial, const QString& host, int n)
{
    const int i = find(type, serial, host);
    if (i >= 0)
        setLabel(i, label(n, entryName(entries.at(i))));
}

// Positions out of range are ignored, which keeps shown valid for showIn.
void MultiSensorList::setCurrent(int i)
{
    if (i < 0 || i >= entries.size())
        return;
    shown = i;
}

void MultiSensorList::setLabel(int i, const QString& text)
{
    entries[i].label = text;
}

bool MultiSensorList::showIn(QComboBox* box) const
{
    // Taken before any change, since removing or adding entries can itself move the selection. A
    // box that starts empty has -1 here, so filling it returns true.
    const int was = box->currentIndex();
    while (box->count() > entries.size())
        box->removeItem(box->count() - 1);
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries.at(i);
        const char* led = i == 0 ? kLedRed : e.good ? kLedGreen : kLedYellow;
        // The old state in the box is compared here to decide on the icon, so this must come
        // before the loop that overwrites the roles.
        if (i == box->count()) {
            box->addItem(QIcon(QLatin1String(led)), e.label);
        } else if (box->itemText(i) != e.label || box->itemData(i, StateRole) != QVariant(e.good)) {
            box->setItemText(i, e.label);
            box->setItemIcon(i, QIcon(QLatin1String(led)));
        }
        const QVariant data[] = {e.good, e.alias, e.host, e.type, e.serial};
        const int roles[] = {StateRole, AliasRole, HostRole, TypeRole, SerialRole};
        // The count must match both arrays above, whose entries correspond by position.
        for (int r = 0; r < 5; ++r) {
            if (box->itemData(i, roles[r]) != data[r])
                box->setItemData(i, data[r], roles[r]);
        }
    }
    box->setCurrentIndex(shown);
    return box->currentIndex() != was;
}
