// Calibration data block of new-generation sensors.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

#include <QCoreApplication>

// Moves the user calibration block between a new-generation sensor and the caller; other models go
// to the base class. Reading asks for the length, checks it, then requests the bytes and hands
// them on through ownedCalData(). Writing wraps the bytes in a definite-length block. Reading uses
// the session as it stands, while writing opens one if needed and closes it afterwards.
bool CDeviceVisa::readCalData(char** data, int* length)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::readCalData(data, length);
    setMethod("CDeviceVisa::readCalData()");
    if (!data || !length)
        return false;
    *data = nullptr;
    *length = 0;
    QString reply;
    if (!m_visa.query(QStringLiteral("CAL:USER:DATA:LENG?"), &reply))
        return Tracer::traceError(tr("Cannot read length of calibration data block."));
    bool number = false;
    const qint64 n = reply.trimmed().toLongLong(&number, 10);
    // No stored data is a success: the caller gets true with a null pointer and length 0.
    if (number && n == 0)
        return true;
    if (!number || n < 1 || n > kMaxCalDataLength)
        return Tracer::traceError(tr("Invalid calibration data block length read from sensor."));
    if (!m_visa.write(QStringLiteral("CAL:USER:DATA?"), true))
        return Tracer::traceError(tr("Cannot request calibration data."));
    QByteArray block;
    if (!m_visa.readBinaryBlock(&block, int(n) + 256, true))
        return Tracer::traceError(tr("Calibration data could not be read from the sensor."));
    if (block.isEmpty())
        return Tracer::traceError(tr("Empty calibration data block received from sensor."));
    return ownedCalData(block.constData(), block.size(), data, length);
}

bool CDeviceVisa::writeCalData(const char* data, int length)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::writeCalData(data, length);
    setMethod("CDeviceVisa::writeCalData()");
    if (!data || length < 1 || length > kMaxCalDataLength)
        return Tracer::traceError(tr("Invalid calibration data block length."));
    // fromRawData() does not copy, but definiteLengthBlock() joins everything into an array of its
    // own, so the block no longer depends on data.
    const QByteArray block = definiteLengthBlock("CAL:USER:DATA ", QByteArray::fromRawData(data, length));
    m_visa.setTimeout(1000);
    if (!m_visa.isOpen() && !m_visa.open(buildResourceName(), false))
        return openFailed();
    Tracer::traceInfo(tr("Sending %1 bytes to sensor...").arg(length));
    QCoreApplication::processEvents();
    const bool sent = m_visa.sendBinaryData(block);
    // Closed before the result is looked at, so a failed upload leaves no open session either.
    m_visa.close();
    if (!sent)
        return Tracer::traceError(tr("Calibration data upload failed."));
    return true;
}
