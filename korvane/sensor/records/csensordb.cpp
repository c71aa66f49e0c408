/*
 * Keeps a fixed array of sensor slots behind one mutex and tells listeners through signals when it
 * changes. Scans enter through registerSensor, which uses findEntry to recognise a known sensor or
 * else fills the first free slot; setEntry overwrites a slot by index. The placeholder noAlias
 * marks a sensor without an alias: it is stored as such, but getAlias and updateAlias give an
 * empty string for it. readSettings and writeSettings move the slots to and from QSettings.
 */
#include "sensor/records/csensordb.h"

#include <QMutexLocker>
#include <QSettings>

const QString CSensorDb::noAlias = QStringLiteral("<name>");

namespace {

// Both texts are needed: findEntry, takeUsedAndClear and readSettings pass over a slot that lacks
// either one.
bool isUsed(const SensorDbEntry& e)
{
    return !e.type.isEmpty() && !e.serial.isEmpty();
}

QString shownAlias(const QString& alias)
{
    return alias == CSensorDb::noAlias ? QString() : alias;
}

// Index 7 and field "type" give "sdb.val7.type". Changing this form makes stored entries
// unreadable.
QString settingsKey(int index, const char* field)
{
    // Made for every slot at each reading and writing: put together, not
    // formatted.
    QString key = QStringLiteral("sdb.val");
    key += QString::number(index);
    key += QLatin1Char('.');
    key += QLatin1String(field);
    return key;
}

} // namespace

CSensorDb::CSensorDb(QObject* parent)
    : QObject(parent)
    , m_entries(maxEntries)
{
}

CSensorDb::~CSensorDb() = default;

int CSensorDb::findEntry(const QString& type, const QString& serial, const QString& host) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        const SensorDbEntry& e = m_entries.at(i);
        if (!isUsed(e))
            continue;
        // A host match is enough even when type and serial differ. An empty host is not compared,
        // otherwise all sensors without a host would match each other.
        if ((e.type == type && e.serial == serial) || (!host.isEmpty() && e.host == host))
            return i;
    }
    return -1;
}

bool CSensorDb::registerSensor(const QString& type, const QString& serial, const QString& host,
                               bool available)
{
    {
        // The inner block ends the lock before the signal: a directly connected slot may call
        // getEntry, which locks the same non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        const int found = findEntry(type, serial, host);
        if (found >= 0) {
            SensorDbEntry& e = m_entries[found];
            // A known sensor with unchanged availability raises no signal, so repeated scans stay
            // quiet. Its stored host and alias are not updated here.
            if (e.available == available)
                return true;
            e.available = available;
        } else {
            int slot = -1;
            for (int i = 0; i < m_entries.size() && slot < 0; ++i) {
                if (m_entries.at(i).type.isEmpty() && m_entries.at(i).serial.isEmpty())
                    slot = i;
            }
            // With no free slot the sensor is not recorded, and no signal goes out.
            if (slot < 0)
                return false;
            SensorDbEntry& e = m_entries[slot];
            e.type = type;
            e.serial = serial;
            e.host = host;
            e.alias = noAlias;
            e.available = available;
        }
    }
    emit dataBaseUpdated();
    return true;
}

QString CSensorDb::getAlias(const QString& type, const QString& serial, const QString& host) const
{
    QMutexLocker lock(&m_mutex);
    const int found = findEntry(type, serial, host);
    return found < 0 ? QString() : shownAlias(m_entries.at(found).alias);
}

bool CSensorDb::getEntry(int index, QString& type, QString& serial, QString& host, QString& alias,
                         bool& available) const
{
    QMutexLocker lock(&m_mutex);
    // Only the index decides the result: a free slot also returns true, with empty texts. The
    // alias comes back as stored, so it may be noAlias.
    if (index < 0 || index >= m_entries.size())
        return false;
    const SensorDbEntry& e = m_entries.at(index);
    type = e.type;
    serial = e.serial;
    host = e.host;
    alias = e.alias;
    available = e.available;
    return true;
}

void CSensorDb::setEntry(int index, const QString& type, const QString& serial, const QString& host,
                         const QString& alias, bool available)
{
    bool written = false;
    {
        QMutexLocker lock(&m_mutex);
        if (index >= 0 && index < m_entries.size()) {
            SensorDbEntry& e = m_entries[index];
            e.type = type;
            e.serial = serial;
            e.host = host;
            e.alias = alias;
            e.available = available;
            written = true;
        }
    }
    // An index out of range changes nothing and sends no updateAlias, but dataBaseUpdated still
    // follows.
    if (written)
        emit updateAlias(type, serial, host, shownAlias(alias));
    emit dataBaseUpdated();
}

void CSensorDb::clearAvailable()
{
    {
        QMutexLocker lock(&m_mutex);
        for (SensorDbEntry& e : m_entries)
            e.available = false;
    }
    emit dataBaseUpdated();
}

// Copies and clears under one lock, so that the caller can send a signal for each removed sensor
// once the mutex is free.
QVector<SensorDbEntry> CSensorDb::takeUsedAndClear()
{
    QMutexLocker lock(&m_mutex);
    QVector<SensorDbEntry> used;
    for (SensorDbEntry& e : m_entries) {
        if (isUsed(e))
            used.append(e);
        e = SensorDbEntry();
    }
    return used;
}

void CSensorDb::clearEntries()
{
    for (const SensorDbEntry& e : takeUsedAndClear())
        emit updateAlias(e.type, e.serial, e.host, QString());
    emit dataBaseUpdated();
}

void CSensorDb::readSettings(QSettings& settings)
{
    clearEntries();

    QVector<SensorDbEntry> read;
    settings.beginGroup(QStringLiteral("SensorDb"));
    // Reading at most maxEntries slots keeps the compacted list within m_entries. Used slots 0 and
    // 5 in the file become 0 and 1 in memory. Availability is not stored, so it starts as false.
    for (int i = 0; i < maxEntries; ++i) {
        SensorDbEntry e;
        e.type = settings.value(settingsKey(i, "type"), QString()).toString();
        e.serial = settings.value(settingsKey(i, "serial"), QString()).toString();
        e.host = settings.value(settingsKey(i, "host"), QString()).toString();
        e.alias = settings.value(settingsKey(i, "alias"), noAlias).toString();
        // Free slots in the file are skipped: the list is compacted.
        if (isUsed(e))
            read.append(e);
    }
    settings.endGroup();

    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < read.size(); ++i)
            m_entries[i] = read.at(i);
    }
    for (const SensorDbEntry& e : read)
        emit updateAlias(e.type, e.serial, e.host, shownAlias(e.alias));
    emit dataBaseUpdated();
}

void CSensorDb::writeSettings(QSettings& settings) const
{
    // The copy keeps the mutex free during the settings work. Free slots are written too, as empty
    // texts, which overwrites sensors stored there earlier.
    QVector<SensorDbEntry> entries;
    {
        QMutexLocker lock(&m_mutex);
        entries = m_entries;
    }
    settings.beginGroup(QStringLiteral("SensorDb"));
    for (int i = 0; i < entries.size(); ++i) {
        const SensorDbEntry& e = entries.at(i);
        settings.setValue(settingsKey(i, "type"), e.type);
        settings.setValue(settingsKey(i, "serial"), e.serial);
        settings.setValue(settingsKey(i, "host"), e.host);
        settings.setValue(settingsKey(i, "alias"), e.alias);
    }
    settings.endGroup();
}

// Host "h1" alone gives "h1"; with alias "Roof" it gives "Roof (h1)". Without a host, type and
// serial take its place: "Roof (T, 12)". Only an empty alias counts as none; noAlias would be
// shown as text.
QString formatSensorName(const QString& type, const QString& serial, const QString& host,
                         const QString& alias)
{
    if (alias.isEmpty()) {
        if (!host.isEmpty())
            return host;
        return type + QStringLiteral(", ") + serial;
    }
    if (!host.isEmpty())
        return alias + QStringLiteral(" (") + host + QLatin1Char(')');
    return alias + QStringLiteral(" (") + type + QStringLiteral(", ") + serial + QLatin1Char(')');
}
