#ifndef KVN_MAINWINDOW_CSCAN_H
#define KVN_MAINWINDOW_CSCAN_H

#include "windowbase/visasensorentry.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

class CDeviceVisa;
class CSensorDb;

// Builds the list of available sensors: the legacy driver's sensors, then the
// enabled VISA connections; a simulated "WMX-Z00" when nothing is found.
class CScan : public QThread
{
    Q_OBJECT
public:
    CScan(QObject* parent, CSensorDb* sensorDb, const QList<VisaSensorEntry>* lanSensors);
    ~CScan() override;

    // Starts the thread on a copy of the enabled VISA entries taken now, in
    // the caller's thread: the list belongs to the GUI thread.
    void startScan();
    // Both run in the caller's thread.
    void addSingleSensor(const QString& sType, const QString& sSerial, const QString& sHost);
    void relistSensors();
    void takeErrorText(QString& text);

    static const char* const simulatedType;   // "WMX-Z00"
    static const char* const simulatedSerial; // "000000"

signals:
    void meas_error();
    void meas_ok();
    void clearSensorList();
    void addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias);
    void send_message(QString sTxt);

protected:
    void run() override;
    // Types and serials of the sensors the legacy driver reports; false when
    // the driver does not answer.
    virtual bool listLegacySensors(CDeviceVisa& device, QStringList* types, QStringList* serials);

private:
    int announceLegacy(CDeviceVisa& device, const QStringList& types, const QStringList& serials, bool log);
    int announceVisa(const QList<VisaSensorEntry>& entries);
    void announce(const QString& type, const QString& serial, const QString& host, const QString& aliasHost);
    // When nothing else is offered: the simulated sensor, with the line that says so.
    void announceSimulation();
    QList<VisaSensorEntry> enabledEntries() const;

    CSensorDb* sensorDb;
    const QList<VisaSensorEntry>* lanSensors;
    QString errorText;
    QMutex errorMutex;
    // The last scan's legacy sensors; written by the scan thread, read by
    // relistSensors in the GUI thread.
    mutable QMutex listMutex;
    QStringList types;
    QStringList serials;
    QList<VisaSensorEntry> scanEntries; // the copy the running scan works on
};

#endif
