#include "sensor_record.h"

#include "error_texts.h"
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
    if (paths <= 0 || (channels > 0 && channels / paths <= 0))
        fail(errc::sensordb_incon_error);
    return channels / paths;
}

} // namespace ferrolyn
