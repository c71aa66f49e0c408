#include "average/multisensorlist.h"

#include "sensor/records/csensordb.h"

#include <QComboBox>
#include <QIcon>

namespace {

const char* const kLedRed = ":/14points/redled.png";
const char* const kLedGreen = ":/14points/greenled.png";
const char* const kLedYellow = ":/14points/yellowled.png";

QString roleText(const QComboBox* box, int index, int role)
{
    return box->itemData(index, role).toString();
}

bool matches(const QComboBox* box, int index, const QString& type, const QString& serial, const QString& host)
{
    using namespace multisensorlist;
    if (!host.isEmpty())
        return roleText(box, index, HostRole) == host;
    return roleText(box, index, TypeRole) == type && roleText(box, index, SerialRole) == serial;
}

QString label(int channel, const QString& name)
{
    const QString prefix = channel < 1 ? QStringLiteral("[  ]  ") : QStringLiteral("[%1]  ").arg(channel);
    return prefix + name;
}

// The entry's own name from its roles; "Off" for the empty entry.
QString entryName(const QComboBox* box, int index)
{
    using namespace multisensorlist;
    const QString alias = roleText(box, index, AliasRole);
    const QString host = roleText(box, index, HostRole);
    const QString type = roleText(box, index, TypeRole);
    if (alias.isEmpty() && host.isEmpty() && type.isEmpty())
        return QStringLiteral("Off");
    return formatSensorName(type, roleText(box, index, SerialRole), host, alias);
}

} // namespace

namespace multisensorlist {

bool isSimulatedType(const QString& type)
{
    return type.startsWith(QLatin1String("WMX-Z00"), Qt::CaseSensitive);
}

void resetSensorList(QComboBox* box)
{
    box->clear();
    box->insertItem(0, QIcon(QLatin1String(kLedRed)), label(0, QStringLiteral("Off")));
    box->setItemData(0, false, StateRole);
    for (int role : {AliasRole, HostRole, TypeRole, SerialRole})
        box->setItemData(0, QString(), role);
}

bool appendSensor(QComboBox* box, const QString& type, const QString& serial, const QString& host,
                  const QString& alias, bool state)
{
    if (findSensorIndex(box, type, serial, host) >= 0)
        return false;
    const bool good = isSimulatedType(type) || state;
    box->addItem(QIcon(QLatin1String(good ? kLedGreen : kLedYellow)),
                 label(0, formatSensorName(type, serial, host, alias)));
    const int i = box->count() - 1;
    box->setItemData(i, good, StateRole);
    box->setItemData(i, alias, AliasRole);
    box->setItemData(i, host, HostRole);
    box->setItemData(i, type, TypeRole);
    box->setItemData(i, serial, SerialRole);
    return true;
}

bool updateSensorAlias(QComboBox* box, const QString& type, const QString& serial, const QString& host,
                       const QString& alias)
{
    const int i = findSensorIndex(box, type, serial, host);
    if (i < 0)
        return false;
    box->setItemText(i, label(0, formatSensorName(type, serial, host, alias)));
    box->setItemData(i, alias, AliasRole);
    return true;
}

QString sensorAlias(const QComboBox* box, const QString& type, const QString& serial, const QString& host)
{
    const int i = findSensorIndex(box, type, serial, host);
    return i < 0 ? QString() : roleText(box, i, AliasRole);
}

int firstSensorIndex(const QComboBox* box, const QString& type, const QString& serial, const QString& host)
{
    for (int i = 0; i < box->count(); ++i) {
        if (matches(box, i, type, serial, host))
            return i;
    }
    return -1;
}

} // namespace multisensorlist

int findSensorIndex(const QComboBox* box, const QString& type, const QString& serial, const QString& host)
{
    for (int i = box->count() - 1; i >= 0; --i) {
        if (matches(box, i, type, serial, host))
            return i;
    }
    return -1;
}

void resetSensorLabels(QComboBox* box)
{
    for (int i = 0; i < box->count(); ++i)
        box->setItemText(i, label(0, entryName(box, i)));
}

void markSensorLabel(QComboBox* box, const QString& type, const QString& serial, const QString& host, int n)
{
    const int i = findSensorIndex(box, type, serial, host);
    if (i >= 0)
        box->setItemText(i, label(n, entryName(box, i)));
}
