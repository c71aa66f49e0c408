/*
 * Gathers sensors from the legacy driver and from the enabled VISA entries, registers them in the
 * sensor database and announces them by signal. startScan copies the entries and starts the
 * thread; run then searches and keeps the legacy findings under listMutex. relistSensors repeats
 * the announcements from those findings without a new driver search. Both clear the receiver's
 * list first, fall back to the simulated sensor when nothing was announced, and end with meas_ok.
 */
#include "mainwindow/cscan.h"

#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csensorpropdb.h"

const char* const CScan::simulatedType = "WMX-Z00";
const char* const CScan::simulatedSerial = "000000";

CScan::CScan(QObject* parent, CSensorDb* db, const QList<VisaSensorEntry>* lan)
    : QThread(parent)
    , sensorDb(db)
    , lanSensors(lan)
{
}

CScan::~CScan()
{
    // The thread uses this object's members, so it must have ended before they go.
    wait();
}

QList<VisaSensorEntry> CScan::enabledEntries() const
{
    QList<VisaSensorEntry> entries;
    if (lanSensors) {
        for (const VisaSensorEntry& e : *lanSensors)
            if (e.enabled)
                entries.append(e);
    }
    return entries;
}

void CScan::startScan()
{
    // A request during a scan is ignored. This also keeps scanEntries unchanged while run reads it
    // without a lock.
    if (isRunning())
        return;
    scanEntries = enabledEntries();
    start(QThread::InheritPriority);
}

void CScan::takeErrorText(QString& text)
{
    QMutexLocker lock(&errorMutex);
    text = errorText;
    errorText.clear();
}

bool CScan::listLegacySensors(CDeviceVisa& device, QStringList* legacyTypes, QStringList* legacySerials)
{
    QStringList names;
    // The resource names are dropped; callers work with the types and serials alone, paired by
    // index.
    return device.GetAvailableSensors(QString(), &names, legacyTypes, legacySerials);
}

void CScan::announce(const QString& type, const QString& serial, const QString& host, const QString& aliasHost)
{
    // Registered before the signal, so a receiver finds the sensor in the database. host is what
    // gets stored and sent, while aliasHost serves only the alias lookup; for a VISA entry that is
    // not LAN, host is empty and aliasHost is the entry's name.
    sensorDb->registerSensor(type, serial, host, true);
    const QString alias = sensorDb->getAlias(type, serial, aliasHost);
    emit addSensor(type, serial, host, alias);
}

int CScan::announceLegacy(CDeviceVisa& device, const QStringList& legacyTypes, const QStringList& legacySerials,
                          bool log)
{
    int count = 0;
    // Stops at the shorter list: three types with two serials give two sensors.
    for (int i = 0; i < legacyTypes.size() && i < legacySerials.size(); ++i) {
        const QString type = legacyTypes[i].simplified();
        const QString serial = legacySerials[i].simplified();
        // Setting the type doubles as the test for support. A type that is refused is neither
        // announced nor counted.
        if (device.SetSensorType(type)) {
            if (log)
                Tracer::traceInfo(QStringLiteral(" > ") + type + QStringLiteral(", ") + serial);
            announce(type, serial, QString(), QString());
            ++count;
        } else if (log) {
            Tracer::traceInfo(QStringLiteral(" > ") + type + QStringLiteral(", ") + serial
                              + QStringLiteral("  *NOT SUPPORTED*"));
        }
    }
    return count;
}

int CScan::announceVisa(const QList<VisaSensorEntry>& entries)
{
    int count = 0;
    for (const VisaSensorEntry& e : entries) {
        if (!e.enabled)
            continue;
        const QString host = e.interface == VisaSensorEntry::Lan ? e.name : QString();
        // Entries stored before their type was mapped may still hold the
        // identification's model.
        const QString type = CSensorPropDb().sensorTypeFor(e.type, e.interface == VisaSensorEntry::UsbTmc ? e.usbId : 0);
        // An entry of unknown type does not count, so a scan that finds nothing else still ends
        // with the simulated sensor.
        if (type.isEmpty()) {
            Tracer::traceWarning(QStringLiteral(" > ") + e.type + QStringLiteral(", ") + e.serial
                                 + tr("  *UNKNOWN SENSOR TYPE*"));
            continue;
        }
        // The alias is looked up by the entry's name whatever the interface.
        announce(type, e.serial, host, e.name);
        ++count;
    }
    return count;
}

void CScan::run()
{
    CDeviceVisa device;
    if (!sensorDb)
        return;
    // Has to come before the announcements, which register the found sensors anew; clearing after
    // them would undo that.
    sensorDb->clearAvailable();
    Tracer::traceInfo(tr("Searching for sensors..."));
    emit clearSensorList();
    int count = 0;

    QStringList foundTypes;
    QStringList foundSerials;
    // If the driver does not answer, types and serials keep the findings of the scan before, and
    // relistSensors goes on offering those. The VISA entries are announced either way.
    if (listLegacySensors(device, &foundTypes, &foundSerials)) {
        Tracer::traceDebug(QStringLiteral("%1 sensor resources returned by legacy driver.").arg(foundTypes.size()));
        {
            // Held just for the copy, not while the sensors are announced.
            QMutexLocker lock(&listMutex);
            types = foundTypes;
            serials = foundSerials;
        }
        count += announceLegacy(device, foundTypes, foundSerials, true);
    }
    count += announceVisa(scanEntries);

    // Counts announced sensors, not resources: three from the driver, one of them unsupported, and
    // two VISA entries of known type give 4. The simulated sensor comes later and is not included,
    // so the line then says 0.
    emit send_message(tr("Scanning complete. %1 sensor(s) found.").arg(count));
    if (count == 0)
        announceSimulation();
    emit meas_ok();
}

// Adds to what the receiver has listed, as clearSensorList is not sent. meas_ok follows for an
// unsupported type too, so it does not tell that the sensor was added.
void CScan::addSingleSensor(const QString& sType, const QString& sSerial, const QString& sHost)
{
    CDeviceVisa device;
    if (!sensorDb)
        return;
    sensorDb->clearAvailable();
    if (device.SetSensorType(sType)) {
        // A sensor named without its serial number is offered for this run
        // but not kept in the list of known sensors.
        if (sSerial.isEmpty())
            emit addSensor(sType, sSerial, sHost, QString());
        else
            announce(sType, sSerial, sHost, sHost);
        Tracer::traceInfo(QStringLiteral(" Sensor ") + sType + QStringLiteral("  ") + sSerial
                          + QStringLiteral(" (added)"));
    } else {
        Tracer::traceInfo(QStringLiteral(" Sensor ") + sType + QStringLiteral("  ") + sSerial
                          + QStringLiteral(" (not supported)"));
    }
    emit meas_ok();
}

void CScan::relistSensors()
{
    CDeviceVisa device;
    if (!sensorDb)
        return;
    emit clearSensorList();
    QStringList lastTypes;
    QStringList lastSerials;
    {
        QMutexLocker lock(&listMutex);
        lastTypes = types;
        lastSerials = serials;
    }
    // Logging is off because the scan that found these sensors has already written their lines.
    int count = announceLegacy(device, lastTypes, lastSerials, false);
    // Read afresh, not from scanEntries, so an entry switched on or off since the scan is taken
    // into account.
    count += announceVisa(enabledEntries());
    if (count == 0)
        announceSimulation();
    emit meas_ok();
}

void CScan::announceSimulation()
{
    // The chosen sensor may move to it: never without a word.
    Tracer::traceInfo(tr("No sensors found. Enabling sensor simulation as WMX-Z00."));
    // Goes the same way as a found sensor, so the simulated one is registered in the database too.
    announce(QLatin1String(simulatedType), QLatin1String(simulatedSerial), QString(), QString());
}
