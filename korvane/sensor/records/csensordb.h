#ifndef KVN_SENSOR_CSENSORDB_H
#define KVN_SENSOR_CSENSORDB_H

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

class QSettings;

struct SensorDbEntry {
    QString type;
    QString serial;
    QString host;
    QString alias;
    bool available = false;
};

// The sensors the program has met, each with an alias: 256 slots that keep
// their index, stored in the settings group "SensorDb". The sensor scan
// calls it from its own thread while the GUI reads it, so every operation
// runs under the list's mutex; signals are emitted after the mutex is
// released.
class CSensorDb : public QObject
{
    Q_OBJECT
public:
    static const int maxEntries = 256;
    static const QString noAlias; // "<name>"

    explicit CSensorDb(QObject* parent = nullptr);
    ~CSensorDb() override;

    bool registerSensor(const QString& type, const QString& serial, const QString& host, bool available);
    QString getAlias(const QString& type, const QString& serial, const QString& host) const;
    bool getEntry(int index, QString& type, QString& serial, QString& host, QString& alias,
                  bool& available) const;
    void setEntry(int index, const QString& type, const QString& serial, const QString& host,
                  const QString& alias, bool available);
    void clearAvailable();
    void clearEntries();

    void readSettings(QSettings& settings);
    void writeSettings(QSettings& settings) const;

signals:
    void clearSensorList();
    void addSensor(const QString& sType, const QString& sSerial, const QString& sHost,
                   const QString& sAlias);
    void send_message(const QString& text);
    void dataBaseUpdated();
    void updateAlias(const QString& sType, const QString& sSerial, const QString& sHost,
                     const QString& sAlias);

private:
    // Index of the first used entry that matches; -1 when none. Caller
    // holds the mutex.
    int findEntry(const QString& type, const QString& serial, const QString& host) const;
    QVector<SensorDbEntry> takeUsedAndClear();

    mutable QMutex m_mutex;
    QVector<SensorDbEntry> m_entries;
};

// The text the windows show for a sensor.
QString formatSensorName(const QString& type, const QString& serial, const QString& host,
                         const QString& alias);

#endif
