// The working set's own sensor in the sensor database, and the layout
// number that the per-channel operations divide by.
#ifndef FERROLYN_SENSOR_RECORD_H
#define FERROLYN_SENSOR_RECORD_H

#include <marlowan/csensordb.h>

#include <cstdint>

class CTavendra;

namespace ferrolyn {

// A temporary database on the configured path that selects the set's sensor
// name, stock number and attribute (exact texts). Throws its errors: {1, path}
// unreadable, 502, 503 sensor not there, 504.
CSensorDB working_set_sensor_db(const CTavendra& set);

// Channels per path (channels / paths). A record whose paths is not
// positive, or whose channels would have no path, gives 504: a database can
// hold such a record, and dividing by it must not happen.
int32_t channels_per_path(const sensor_data_t& s);

} // namespace ferrolyn

#endif
