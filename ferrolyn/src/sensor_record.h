// The working set's own sensor in the sensor database, and the layout
// number that the per-channel operations divide by.
#ifndef FERROLYN_SENSOR_RECORD_H
#define FERROLYN_SENSOR_RECORD_H

#include <marlowan/csensordb.h>

#include <cstdint>

class CTavendra;

namespace ferrolyn {

class OperationLog;

// A temporary database on the configured path that selects the set's sensor
// name, stock number and attribute (exact texts); the set is the working set
// but for the combined calibration, which looks up its old set. Throws its errors: {1, path}
// unreadable, 502, 503 sensor not there, 504.
CSensorDB working_set_sensor_db(const CTavendra& set);

// Channels per path (channels / paths). A record whose paths is not
// positive, or whose channels would have no path, gives 504: a database can
// hold such a record, and dividing by it must not happen.
int32_t channels_per_path(const sensor_data_t& s);

// Channels per path for a step that divides by it: 504 also when it is 0
// (a record with paths but fewer channels than paths).
int32_t channels_per_path_divisor(const sensor_data_t& s);

// How the entries of a measurement serve the channels. With pseudochannels
// there is one entry per path, shared by the channels of that path, and an
// entry reads the data set at the first channel of its path.
struct channel_entries {
    bool perPath;
    int32_t channelsPerPath;   // at least 1 when perPath

    int32_t entryOf(int32_t channel) const { return perPath ? channel / channelsPerPath : channel; }
    int32_t channelOf(int32_t entry) const { return perPath ? entry * channelsPerPath : entry; }
};

// The log block shared by the operations on the working set's own sensor:
// "Sensor Database", the database text, "Original Calibration Data Set",
// the set's text.
void log_database_and_set(OperationLog& log, const CSensorDB& db, const CTavendra& set);

} // namespace ferrolyn

#endif
