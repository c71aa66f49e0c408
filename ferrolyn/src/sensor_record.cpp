/*
 * Opens the sensor database for the sensor a data set names, derives the channel layout from a
 * sensor record, and writes database and set to the log.
 */
#include "sensor_record.h"

#include "error_texts.h"
#include "logfile.h"
#include "module_state.h"

#include <tavendra/ctavendra.h>

namespace ferrolyn {

CSensorDB working_set_sensor_db(const CTavendra& set)
{
    return CSensorDB(moduleState().sensordbPath.c_str(), set.GetSensorName().c_str(),
                     set.GetStockNumber().c_str(), set.GetAttribute().c_str(), false);
}

int32_t channels_per_path(const sensor_data_t& s)
{
    const int32_t paths = s.hardware.paths;
    const int32_t channels = s.calibration.channels;
    // Paths is tested first, so the division never meets a zero. With 4 paths, 3 channels give 3 /
    // 4 = 0 and fail, while 0 channels pass and give 0.
    if (paths <= 0 || (channels > 0 && channels / paths <= 0))
        fail(errc::sensordb_incon_error);
    return channels / paths;
}

int32_t channels_per_path_divisor(const sensor_data_t& s)
{
    const int32_t perPath = channels_per_path(s);
    if (perPath < 1)
        fail(errc::sensordb_incon_error);
    return perPath;
}

void log_database_and_set(OperationLog& log, const CSensorDB& db, const CTavendra& set)
{
    log << "Sensor Database\r\n===============\r\n\r\n"
        << db << "\r\nOriginal Calibration Data Set\r\n=============================\r\n\r\n"
        << set << "\r\n";
    log.flush();
}

} // namespace ferrolyn
