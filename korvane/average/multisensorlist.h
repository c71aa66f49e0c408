#ifndef KVN_AVERAGE_MULTISENSORLIST_H
#define KVN_AVERAGE_MULTISENSORLIST_H

#include <QString>
#include <QVector>
#include <Qt>

class QComboBox;

// The sensor list of the two multi-channel windows: entry 0 is "[  ]  Off"
// (no sensor), the others are the known sensors, each labelled "[  ]  " or
// "[n]  " (the channel that uses it) before its name. It is plain data, so
// that a window whose form is not made yet still lists, validates and
// logs its sensors; a combo box shows it through showIn, each time the
// list may have changed, with the entries' identity under the item-data
// roles.
class MultiSensorList
{
public:
    enum Role {
        StateRole = Qt::UserRole, // bool: good (green) or not reported by the last scan (yellow)
        AliasRole = Qt::UserRole + 2,
        HostRole = Qt::UserRole + 3,
        TypeRole = Qt::UserRole + 4,
        SerialRole = Qt::UserRole + 5,
    };

    struct Entry {
        QString label;
        bool good = false;
        QString alias;
        QString host;
        QString type;
        QString serial;
    };

    // As many entries as the box holds.
    static constexpr int kCapacity = 128;

    // The built-in simulated sensor, which any number of channels may share.
    static bool isSimulatedType(const QString& type);

    MultiSensorList();
    MultiSensorList(const MultiSensorList&) = delete;
    MultiSensorList& operator=(const MultiSensorList&) = delete;

    int size() const { return entries.size(); }
    const Entry& at(int i) const { return entries.at(i); }
    // The entry chosen (shown in the box).
    int current() const { return shown; }

    // Back to the single "Off" entry, which is shown.
    void reset();
    // Appends the sensor unless an entry matches it or the list is full;
    // the simulated sensor is always good. True when appended.
    bool append(const QString& type, const QString& serial, const QString& host, const QString& alias, bool state);
    // New alias and label of a listed sensor; false when none matches.
    bool updateAlias(const QString& type, const QString& serial, const QString& host, const QString& alias);
    // The alias of a listed sensor, empty when none matches.
    QString alias(const QString& type, const QString& serial, const QString& host) const;
    // The last entry that matches: by host when one is given, else by type
    // and serial ("Off" matches an empty type and serial); -1 when none.
    int find(const QString& type, const QString& serial, const QString& host) const;
    // The first matching entry from the top, -1 when none.
    int findFirst(const QString& type, const QString& serial, const QString& host) const;
    // Every entry labelled "[  ]  " and its name again.
    void resetLabels();
    // The matching entry labelled with channel n ("[  ]  " for n < 1).
    void markLabel(const QString& type, const QString& serial, const QString& host, int n);
    void setCurrent(int i);

    // The box shows the list and its current entry, changed only where it
    // differs; true when its current entry changed. The caller holds the
    // box's signals: no change of the list is a choice.
    bool showIn(QComboBox* box) const;

private:
    bool matches(int i, const QString& type, const QString& serial, const QString& host) const;
    void setLabel(int i, const QString& label);

    QVector<Entry> entries;
    int shown = 0;
};

#endif
