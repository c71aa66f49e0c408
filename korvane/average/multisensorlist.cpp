#include "average/multisensorlist.h"

#include "sensor/records/csensordb.h"

#include <QComboBox>
#include <QIcon>
#include <QSignalBlocker>

namespace {

const char* const kLedRed = ":/14points/redled.png";
const char* const kLedGreen = ":/14points/greenled.png";
const char* const kLedYellow = ":/14points/yellowled.png";

QString label(int channel, const QString& name)
{
    const QString prefix = channel < 1 ? QStringLiteral("[  ]  ") : QStringLiteral("[%1]  ").arg(channel);
    return prefix + name;
}

// The entry's own name from its identity; "Off" for the empty entry.
QString entryName(const MultiSensorList::Entry& e)
{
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

int MultiSensorList::current() const
{
    return box ? box->currentIndex() : shown;
}

void MultiSensorList::reset()
{
    Entry off;
    off.label = label(0, QStringLiteral("Off"));
    entries = {off};
    shown = 0;
    if (!box)
        return;
    const QSignalBlocker block(box);
    box->clear();
    showEntry(0);
}

bool MultiSensorList::append(const QString& type, const QString& serial, const QString& host, const QString& alias,
                             bool state)
{
    if (find(type, serial, host) >= 0 || entries.size() >= kCapacity)
        return false;
    Entry e;
    e.good = isSimulatedType(type) || state;
    e.label = label(0, formatSensorName(type, serial, host, alias));
    e.alias = alias;
    e.host = host;
    e.type = type;
    e.serial = serial;
    entries << e;
    if (box) {
        const QSignalBlocker block(box);
        showEntry(entries.size() - 1);
    }
    return true;
}

bool MultiSensorList::updateAlias(const QString& type, const QString& serial, const QString& host,
                                  const QString& alias)
{
    const int i = find(type, serial, host);
    if (i < 0)
        return false;
    entries[i].alias = alias;
    setLabel(i, label(0, formatSensorName(type, serial, host, alias)));
    if (box) {
        const QSignalBlocker block(box);
        box->setItemData(i, alias, AliasRole);
    }
    return true;
}

QString MultiSensorList::alias(const QString& type, const QString& serial, const QString& host) const
{
    const int i = find(type, serial, host);
    return i < 0 ? QString() : entries.at(i).alias;
}

bool MultiSensorList::matches(int i, const QString& type, const QString& serial, const QString& host) const
{
    const Entry& e = entries.at(i);
    if (!host.isEmpty())
        return e.host == host;
    return e.type == type && e.serial == serial;
}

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

void MultiSensorList::setCurrent(int i)
{
    if (i < 0 || i >= entries.size())
        return;
    shown = i;
    if (box) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(i);
    }
}

void MultiSensorList::setLabel(int i, const QString& text)
{
    entries[i].label = text;
    if (box) {
        const QSignalBlocker block(box);
        box->setItemText(i, text);
    }
}

void MultiSensorList::showIn(QComboBox* comboBox)
{
    box = comboBox;
    const QSignalBlocker block(box);
    box->clear();
    for (int i = 0; i < entries.size(); ++i)
        showEntry(i);
    box->setCurrentIndex(shown);
}

void MultiSensorList::showEntry(int i)
{
    const Entry& e = entries.at(i);
    box->addItem(QIcon(QLatin1String(i == 0 ? kLedRed : e.good ? kLedGreen : kLedYellow)), e.label);
    box->setItemData(i, e.good, StateRole);
    box->setItemData(i, e.alias, AliasRole);
    box->setItemData(i, e.host, HostRole);
    box->setItemData(i, e.type, TypeRole);
    box->setItemData(i, e.serial, SerialRole);
}
