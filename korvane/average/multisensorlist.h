#ifndef KVN_AVERAGE_MULTISENSORLIST_H
#define KVN_AVERAGE_MULTISENSORLIST_H

#include <QString>
#include <Qt>

class QComboBox;

// The sensor list of the two multi-channel windows: a combo box whose
// entry 0 is "[  ]  Off" (no sensor) and whose other entries are the known
// sensors, each labelled "[  ]  " or "[n]  " (the channel that uses it)
// before its name, with its identity under item-data roles.
namespace multisensorlist {

enum Role {
    StateRole = Qt::UserRole, // bool: good (green) or not reported by the last scan (yellow)
    AliasRole = Qt::UserRole + 2,
    HostRole = Qt::UserRole + 3,
    TypeRole = Qt::UserRole + 4,
    SerialRole = Qt::UserRole + 5,
};

// The built-in simulated sensor, which any number of channels may share.
bool isSimulatedType(const QString& type);

// Back to the single "Off" entry.
void resetSensorList(QComboBox* box);
// Appends the sensor unless an entry matches it; the simulated sensor is
// always good. True when appended.
bool appendSensor(QComboBox* box, const QString& type, const QString& serial, const QString& host,
                  const QString& alias, bool state);
// New alias and label of a listed sensor; false when none matches.
bool updateSensorAlias(QComboBox* box, const QString& type, const QString& serial, const QString& host,
                       const QString& alias);
// The alias of a listed sensor, empty when none matches.
QString sensorAlias(const QComboBox* box, const QString& type, const QString& serial, const QString& host);
// The first matching entry from the top, -1 when none.
int firstSensorIndex(const QComboBox* box, const QString& type, const QString& serial, const QString& host);

} // namespace multisensorlist

// The last entry that matches: by host when one is given, else by type and
// serial ("Off" matches an empty type and serial); -1 when none.
int findSensorIndex(const QComboBox* box, const QString& type, const QString& serial, const QString& host);
// Every entry labelled "[  ]  " and its name again.
void resetSensorLabels(QComboBox* box);
// The matching entry labelled with channel n ("[  ]  " for n < 1).
void markSensorLabel(QComboBox* box, const QString& type, const QString& serial, const QString& host, int n);

#endif
