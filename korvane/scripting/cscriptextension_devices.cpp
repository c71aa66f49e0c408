// The device operations of the script API: opening sensors and instruments
// under device IDs and passing SCPI text to them.
#include "cscriptextension.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"

#include "foundation/tracer.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QVariant>

#include <climits>
#include <cmath>

namespace {

// The legacy sensors' READ and FETCH queries that run as driver measurements.
const char* const kEmulatedHeaders[] = {"READ?",  "READ:AUX?",  "READ:BUFF?",  "READ:BUFF:AUX?",
                                        "FETCH?", "FETCH:AUX?", "FETCH:BUFF?", "FETCH:BUFF:AUX?"};

// The whole header has to match an entry, without regard to case: "read?" is found, while
// "READ:SCAL?" is not and goes to the sensor as an ordinary query.
bool isEmulatedHeader(const QString& header)
{
    for (const char* h : kEmulatedHeaders)
        if (header.compare(QLatin1String(h), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Seconds to milliseconds, truncated and kept inside the int range; the
// caller has refused non-finite and non-positive values.
int secondsToMs(double seconds)
{
    const double ms = seconds * 1000.0;
    // 2.5 s gives 2500 and 0.0005 s gives 0, while 3000000 s make 3e9 ms, more than an int holds,
    // and come out as INT_MAX. The comparison is done in double because converting an out-of-range
    // double to int is undefined.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// Appends to what the list already holds, so several calls build one reply in call order; an empty
// value list adds nothing.
void appendList(QStringList* out, const QList<double>& values)
{
    for (double v : values)
        *out << CScriptExtension::formatNumber(v);
}

} // namespace

// Posts its own error, so a caller only has to return on false. The wording selects the text for a
// negative ID and changes nothing else. After true, the ID is a key in at least one of the two
// device maps.
bool CScriptExtension::checkKnownDevice(int id, IdWording wording)
{
    if (id < 0) {
        postMessage(wording == IdWording::Scpi ? tr("Invalid device ID. Expected positive value or zero.")
                                               : tr("Invalid device ID specified. Expected positive number or zero."),
                    true);
        return false;
    }
    if (!sensorDevices->contains(id) && !visaDevices->contains(id)) {
        postMessage(tr("Unknown device ID specified. Use DEVICE instruction first."), true);
        return false;
    }
    return true;
}

// The checks run in a fixed order: sign of the ID, then the timeout, then whether the ID is open.
// ID 7 with a timeout of 0 is therefore reported as a bad timeout even when no device 7 exists.
bool CScriptExtension::checkDeviceTimeout(int id, double seconds)
{
    if (id < 0) {
        postMessage(tr("Invalid device ID specified. Expected positive number or zero."), true);
        return false;
    }
    // NaN compares false with everything, so the <= test alone would let it through to the integer
    // conversion in secondsToMs.
    if (!std::isfinite(seconds) || seconds <= 0) {
        postMessage(tr("Invalid timeout specified. Expected positive number."), true);
        return false;
    }
    return checkKnownDevice(id, IdWording::Device);
}

// ---- opening ----

bool CScriptExtension::defineDevice(int iDeviceIndex, const QString& sResource)
{
    if (deliverAbort())
        return false;
    if (iDeviceIndex < 0) {
        postMessage(tr("Invalid device ID specified. Expected positive number or zero."), true);
        return false;
    }
    // Both maps share one number space. Other methods look an ID up in one map and fall back to
    // the other, so an ID held by both would hide one of the devices.
    if (sensorDevices->contains(iDeviceIndex) || visaDevices->contains(iDeviceIndex)) {
        postMessage(tr("The device ID %1 is already used.").arg(iDeviceIndex), true);
        return false;
    }
    // ID 0 takes the sensor path whatever the resource says. For other IDs a case-sensitive search
    // decides: "WMX-Z21,100123" is a sensor, and a text without WMX-Z is handed to VISA.
    if (iDeviceIndex == 0 || sResource.contains(QLatin1String("WMX-Z")))
        return openSensorDevice(iDeviceIndex, sResource);
    return openVisaDevice(iDeviceIndex, sResource);
}

// Takes the identity from m_runSensor for ID 0 and from the resource text otherwise, refuses a
// duplicate, then connects. The new object belongs to this method until it is inserted in
// sensorDevices; every failing path after its creation deletes it.
bool CScriptExtension::openSensorDevice(int id, const QString& resource)
{
    SensorIdentity sensor;
    if (id == 0) {
        sensor = m_runSensor;
    } else {
        // "WMX-Z21, 100123" gives type WMX-Z21 and serial number 100123, with the blanks trimmed.
        // Fields after the second are ignored, and the host stays empty.
        const QStringList fields = resource.split(QLatin1Char(','));
        if (fields.size() >= 2) {
            sensor.type = fields.at(0).trimmed();
            sensor.serial = fields.at(1).trimmed();
        } else {
            // One field: taken as the host, so the type check refuses it.
            sensor.host = resource;
        }
    }
    // Type, serial number and host must all agree for a sensor to count as the same one. The check
    // comes before the object is created, so a refusal has nothing to clean up.
    for (CDeviceVisa* d : qAsConst(*sensorDevices)) {
        if (d->getSensorName() == sensor.type && d->getSerialNumber() == sensor.serial
            && d->getHost() == sensor.host) {
            postMessage(tr("The sensor %1 is already used with a different device ID.").arg(sensor.serial), true);
            return false;
        }
    }
    auto* device = new CDeviceVisa;
    if (!device->SetSensorType(sensor.type)) {
        delete device;
        postMessage(tr("Invalid sensor type '%1'.").arg(sensor.type), true);
        return false;
    }
    device->SetSerialNumber(sensor.serial);
    device->SetSensorHost(sensor.host);
    bool inUse = false;
    // A stop reaches the sensor while it is being opened.
    holdOpening(device, nullptr, silentcut::sensorName(device));
    const bool connected = device->device_connect(&inUse);
    {
        // Clearing the opening pointer and inserting into the map happen under one lock, so a
        // thread that takes m_deviceMutex cannot catch an opened sensor between the two. On
        // failure the pointer is cleared before the delete below, so it cannot dangle.
        std::lock_guard<std::mutex> lock(m_deviceMutex);
        m_openingSensor = nullptr;
        if (connected)
            sensorDevices->insert(id, device);
    }
    if (!connected) {
        delete device;
        postMessage(tr("Cannot open sensor connection."), true);
        return false;
    }
    postMessage(QStringLiteral("Sensor %1,%2 opened as device %3.").arg(sensor.type, sensor.serial).arg(id), false);
    return true;
}

// Follows the pattern of openSensorDevice: refuse a duplicate, hold the device as opening, open
// it, then publish or delete it. Only an exact match of the resource name counts as a duplicate.
bool CScriptExtension::openVisaDevice(int id, const QString& resource)
{
    for (VisaDevice* d : qAsConst(*visaDevices)) {
        if (d->getResourceName() == resource) {
            postMessage(tr("The VISA device %1 is already used with a different device ID.").arg(resource), true);
            return false;
        }
    }
    auto* device = new VisaDevice;
    // Error text already waiting on a fresh object is taken to mean that VISA is missing; nothing
    // has been opened at this point.
    if (!device->takeErrorText().isEmpty()) {
        delete device;
        postMessage(tr("The VISA libraries are not available."), true);
        return false;
    }
    holdOpening(nullptr, device, resource);
    const bool opened = device->open(resource, m_acceptAnyInstrument);
    {
        std::lock_guard<std::mutex> lock(m_deviceMutex);
        m_openingVisa = nullptr;
        if (opened)
            visaDevices->insert(id, device);
    }
    if (!opened) {
        // Has to be read before the delete, since both flags come from the device. Silent means
        // timed out without an abort; an aborted opening gets the general message even if it timed
        // out as well.
        const bool silent = device->hasTimedOut() && !device->isAborted();
        delete device;
        if (!silent) {
            postMessage(tr("Cannot open VISA device '%1'.").arg(resource), true);
            return false;
        }
        const QString line = tr("Cannot open VISA device '%1': it does not answer.").arg(resource);
        // In the message log as well, as every other opening of a silent sensor.
        Tracer::traceWarning(line);
        postMessage(line, true);
        return false;
    }
    postMessage(tr("VISA device '%1' opened with ID=%2.").arg(resource).arg(id), false);
    return true;
}

bool CScriptExtension::setDeviceTimeout(int iDeviceIndex, double dTimeout)
{
    if (deliverAbort())
        return false;
    // After this check the ID is in one of the maps, which is why the VISA branch below can use
    // the looked-up pointer without a null test.
    if (!checkDeviceTimeout(iDeviceIndex, dTimeout))
        return false;
    const int ms = secondsToMs(dTimeout);
    if (CDeviceVisa* device = sensorDevices->value(iDeviceIndex)) {
        // A new-generation sensor talks SCPI over its own session; the
        // legacy sensors share one value, which the device layer ignores
        // outside its range.
        if (device->isNewGeneration())
            device->setScpiTimeout(ms);
        else
            CDeviceWmxZ::SetSensorTimeout(ms);
        postMessage(tr("WMX-Z sensor %1 timeout set.").arg(iDeviceIndex), false);
        return true;
    }
    visaDevices->value(iDeviceIndex)->setTimeout(ms);
    postMessage(tr("VISA device %1 timeout set.").arg(iDeviceIndex), false);
    return true;
}

// ---- SCPI traffic ----

QString CScriptExtension::scpi(int iDeviceIndex, const QString& sOutBound)
{
    if (deliverAbort())
        return QString();
    if (!checkKnownDevice(iDeviceIndex, IdWording::Scpi))
        return QString();
    // A question mark anywhere in the text makes it a query, even one that stands among the
    // parameters.
    const bool query = sOutBound.contains(QLatin1Char('?'));
    if (VisaDevice* visa = visaDevices->value(iDeviceIndex))
        return visaTraffic(visa, sOutBound, query);

    CDeviceVisa* device = sensorDevices->value(iDeviceIndex);
    // The first blank separates header and parameters: "SENS:AVER:COUN 16" becomes
    // "SENS:AVER:COUN" and "16". VISA devices were served above and get the text unsplit.
    const int blank = sOutBound.indexOf(QLatin1Char(' '));
    const QString header = blank < 0 ? sOutBound : sOutBound.left(blank);
    const QString parameters = blank < 0 ? QString() : sOutBound.mid(blank + 1).trimmed();
    if (!query)
        return sensorCommand(device, header, parameters);
    // Only legacy sensors take this route; a new-generation sensor gets the same headers through
    // sensorQuery. legacyReading works from the header alone, so parameters are not passed on.
    if (!device->isNewGeneration() && isEmulatedHeader(header))
        return legacyReading(device, header);
    return sensorQuery(device, header, parameters);
}

// Picks one of four driver calls by the words FETCH and BUFF in the header, while AUX decides
// whether the two auxiliary outputs are requested. FETCH:BUFF:AUX? thus runs device_buf_fetch with
// all three lists.
QString CScriptExtension::legacyReading(CDeviceVisa* device, const QString& header)
{
    const bool fetch = header.contains(QLatin1String("FETCH"), Qt::CaseInsensitive);
    const bool aux = header.contains(QLatin1String("AUX"), Qt::CaseInsensitive);
    const bool buffered = header.contains(QLatin1String("BUFF"), Qt::CaseInsensitive);
    QStringList parts;
    bool ok;
    startExecTimer();
    if (buffered) {
        QList<double> values, aux1, aux2;
        ok = fetch ? device->device_buf_fetch(&values, aux ? &aux1 : nullptr, aux ? &aux2 : nullptr)
                   : device->device_buf_read(&values, aux ? &aux1 : nullptr, aux ? &aux2 : nullptr);
        // Stopped before the numbers are formatted, so that only the driver call is timed.
        stopExecTimer();
        // The lists follow one another and are not interleaved: two readings with AUX give
        // v1,v2,a1,a2,b1,b2. Without AUX the last two lists are empty and add nothing.
        appendList(&parts, values);
        appendList(&parts, aux1);
        appendList(&parts, aux2);
    } else {
        double value = 0, aux1 = 0, aux2 = 0;
        ok = fetch ? device->device_fetch(&value, aux ? &aux1 : nullptr, aux ? &aux2 : nullptr)
                   : device->device_meas(&value, aux ? &aux1 : nullptr, aux ? &aux2 : nullptr);
        stopExecTimer();
        parts << formatNumber(value);
        if (aux)
            parts << formatNumber(aux1) << formatNumber(aux2);
    }
    if (!ok) {
        device->traceErrorContext();
        postMessage(QString(), true);
        return QString();
    }
    return parts.join(QLatin1Char(','));
}

QString CScriptExtension::sensorQuery(CDeviceVisa* device, const QString& header, const QString& parameters)
{
    QVariant value;
    int type = -1;
    startExecTimer();
    const bool ok = device->device_read(header, parameters, &value, &type);
    stopExecTimer();
    if (!ok) {
        postMessage(tr("Sensor query '%1' FAILED.").arg(header), true);
        return QString();
    }
    // A new-generation answer is returned as text whatever type was reported. For legacy sensors
    // the type code picks the conversion, and a code other than 0, 1 or 2, including the initial
    // -1, gives an empty string without an error.
    if (device->isNewGeneration())
        return value.toString();
    switch (type) {
    case 0: return QString::number(value.toLongLong());
    case 1: return formatNumber(value.toDouble());
    case 2: return value.toString();
    default: return QString();
    }
}

// The result is empty on success as well as on failure; only the posted error tells them apart.
QString CScriptExtension::sensorCommand(CDeviceVisa* device, const QString& header, const QString& parameters)
{
    startExecTimer();
    const bool ok = device->device_send_command(header, parameters);
    stopExecTimer();
    if (!ok) {
        device->traceErrorContext();
        postMessage(QString(), true);
    }
    return QString();
}

QString CScriptExtension::visaTraffic(VisaDevice* device, const QString& text, bool query)
{
    // With echo off the driver call is quiet and the reply is not posted below; errors are posted
    // either way.
    const bool quiet = !echo;
    QString reply;
    startExecTimer();
    const bool ok = query ? device->query(text, &reply, quiet) : device->write(text, quiet);
    stopExecTimer();
    if (!ok) {
        postMessage(device->takeErrorText(), true);
        return QString();
    }
    if (query && echo)
        postMessage(reply, false);
    return reply;
}

QString CScriptExtension::scpiReadDblBlock(int iDeviceIndex, const QString& sOutBound)
{
    if (deliverAbort())
        return QString();
    if (!checkKnownDevice(iDeviceIndex, IdWording::Scpi))
        return QString();
    if (!sOutBound.contains(QLatin1Char('?'))) {
        postMessage(tr("This method can only be used as query."), true);
        return QString();
    }
    QByteArray block;
    if (CDeviceVisa* device = sensorDevices->value(iDeviceIndex)) {
        if (!device->isNewGeneration()) {
            postMessage(tr("WMX-Z power sensors are not supported."), true);
            return QString();
        }
        startExecTimer();
        const bool ok = device->device_read_dblbin(sOutBound, &block);
        stopExecTimer();
        if (!ok) {
            postMessage(tr("Sensor query '%1' FAILED.").arg(sOutBound), true);
            return QString();
        }
    } else {
        // checkKnownDevice has passed and the sensor map had no entry, so the ID is in the VISA
        // map and the pointer is not null.
        VisaDevice* visa = visaDevices->value(iDeviceIndex);
        const bool quiet = !echo;
        startExecTimer();
        const bool written = visa->write(sOutBound, quiet);
        const bool read = visa->readBinaryBlock(&block, kMaxBlockBytes, quiet);
        stopExecTimer();
        if (!written || !read) {
            postMessage(visa->takeErrorText(), true);
            return QString();
        }
    }
    QString text;
    if (!formatDoubleBlock(block, &text)) {
        postMessage(tr("Data block seems to have an invalid length."), true);
        return QString();
    }
    return text;
}

// Reads the device's error queue until it reports no error. True needs the very first reply to
// start with "0,"; a reply of "-113,..." followed by "0,..." ends in false, but with the queue
// read empty.
bool CScriptExtension::checkError(int iDeviceIndex)
{
    if (deliverAbort())
        return false;
    bool result = true;
    for (int i = 0; i < 11; ++i) {
        const QString reply = scpi(iDeviceIndex, QStringLiteral("SYST:ERR?"));
        // scpi returns an empty string after a failure or an abort, so the loop ends here instead
        // of repeating a query that does not get through.
        if (reply.isEmpty())
            return false;
        if (reply.trimmed().startsWith(QLatin1String("0,")))
            return result;
        result = false;
    }
    // Eleven replies came without a "0," among them, so the queue did not run empty within the
    // limit.
    return false;
}

// Polls until the device is idle. False covers a refused argument, a timeout, a failed query and
// an abort; once the arguments have passed, no message is posted here for the others.
bool CScriptExtension::sync(int iDeviceIndex, double dTimeout)
{
    if (deliverAbort())
        return false;
    if (!checkDeviceTimeout(iDeviceIndex, dTimeout))
        return false;
    const qint64 limitMs = secondsToMs(dTimeout);
    QElapsedTimer clock;   // monotonic
    clock.start();
    if (CDeviceVisa* device = sensorDevices->value(iDeviceIndex)) {
        while (!m_abortRequested) {
            // The state is asked before the clock is read, so even a timeout that truncates to 0
            // ms gets one poll.
            if (device->isMeasurementComplete())
                return true;
            if (clock.elapsed() > limitMs)
                return false;
        }
        return false;
    }
    VisaDevice* visa = visaDevices->value(iDeviceIndex);
    while (!m_abortRequested) {
        QString reply;
        if (!visa->query(QStringLiteral("STAT:OPER:COND?"), &reply, true))
            return false;
        // Only the first field counts: "0,0" ends the wait, while "16,0" keeps polling.
        if (reply.section(QLatin1Char(','), 0, 0).trimmed().toInt() == 0)
            return true;
        if (clock.elapsed() > limitMs)
            return false;
    }
    return false;
}
