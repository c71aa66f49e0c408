// Calibration data block of the legacy path.
#include "sensor/device/cdevicewmxz.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/tracer.h"

#include <cstdlib>
#include <cstring>

bool CDeviceWmxZ::ownedCalData(const void* block, int size, char** data, int* length)
{
    char* copy = static_cast<char*>(std::malloc(size_t(size)));
    if (!copy)
        return Tracer::traceError(tr("Cannot reserve memory for calibration data."));
    std::memcpy(copy, block, size_t(size));
    *data = copy;
    *length = size;
    return true;
}

bool CDeviceWmxZ::readCalData(char** data, int* length)
{
    setMethod("CDeviceWmxZ::readCalData()");
    if (length)
        *length = 0;
    if (isSimulation())
        return true;
    if (!data || !length)
        return false;
    *data = nullptr;
    setFunction(QStringLiteral("vkwmxz_calib_readData()"));
    const uint8_t* block = nullptr;
    int32_t size = 0;
    if (vkwmxz_calib_readData(m_session, 1, &block, &size) != 0)
        return false;
    if (size <= 0 || !block)
        return true;
    // The adapter's storage lives only until the session's next call.
    return ownedCalData(block, size, data, length);
}

bool CDeviceWmxZ::writeCalData(const char* data, int length)
{
    setMethod("CDeviceWmxZ::writeCalData()");
    if (isSimulation())
        return true;
    if (!data)
        return false;
    // The sensor stores 1 byte to 16 MiB; nothing else reaches the driver.
    if (length < 1 || length > kMaxCalDataLength)
        return Tracer::traceError(tr("Invalid calibration data block length."));
    Tracer::traceDebug(QStringLiteral("calling vkwmxz_calib_writeData()..."));
    setFunction(QStringLiteral("vkwmxz_calib_writeData()"));
    if (vkwmxz_calib_writeData(m_session, 1, reinterpret_cast<const uint8_t*>(data), length) != 0) {
        Tracer::traceError(tr("Calibration data block was not written properly."));
        return Tracer::traceError(tr("Please restore from backup data immediately."));
    }
    // The sensor restarts after the write; the session is closed so that it
    // does not stay behind in the adapter.
    setFunction(QStringLiteral("vkwmxz_close()"));
    publishSession(0);
    vkwmxz_close(m_session);
    m_session = 0;
    pause(5000000);
    return true;
}
