// Exported special members of the records; all of them plain member-wise.
#include "marlowan/sensordb_types.h"

// The special members of the database records are defined out of line here, so each of these
// definitions is emitted once, in this translation unit. Every body is defaulted and follows the
// members declared in the header, in declaration order. A member added there is picked up without
// an edit here, but code compiled against the old layout must be rebuilt. Being defaulted outside
// the class makes these members user-provided, so none of the records is an aggregate with C-style
// layout guarantees or trivially copyable.
sensordb_version_t::sensordb_version_t() = default;
sensordb_version_t::sensordb_version_t(const sensordb_version_t&) = default;
sensordb_version_t::sensordb_version_t(sensordb_version_t&&) noexcept = default;
sensordb_version_t::~sensordb_version_t() = default;
sensordb_version_t& sensordb_version_t::operator=(const sensordb_version_t&) = default;
sensordb_version_t& sensordb_version_t::operator=(sensordb_version_t&&) noexcept = default;

// User-provided, so even sensor_data_identity_t() with parentheses does not zero the object first:
// a scalar member without an initializer in the class starts indeterminate.
sensor_data_identity_t::sensor_data_identity_t() = default;
sensor_data_identity_t::sensor_data_identity_t(const sensor_data_identity_t&) = default;
sensor_data_identity_t::sensor_data_identity_t(sensor_data_identity_t&&) noexcept = default;
sensor_data_identity_t::~sensor_data_identity_t() = default;
sensor_data_identity_t& sensor_data_identity_t::operator=(const sensor_data_identity_t&) = default;
sensor_data_identity_t& sensor_data_identity_t::operator=(sensor_data_identity_t&&) noexcept = default;

sensor_data_hardware_t::sensor_data_hardware_t() = default;
sensor_data_hardware_t::sensor_data_hardware_t(const sensor_data_hardware_t&) = default;
// After a move the source holds valid but unspecified strings and vectors, while its plain numbers
// and flags keep their old values. Assign a source again before reading it.
sensor_data_hardware_t::sensor_data_hardware_t(sensor_data_hardware_t&&) noexcept = default;
sensor_data_hardware_t::~sensor_data_hardware_t() = default;
sensor_data_hardware_t& sensor_data_hardware_t::operator=(const sensor_data_hardware_t&) = default;
sensor_data_hardware_t& sensor_data_hardware_t::operator=(sensor_data_hardware_t&&) noexcept = default;

sensor_data_usb_t::sensor_data_usb_t() = default;
sensor_data_usb_t::sensor_data_usb_t(const sensor_data_usb_t&) = default;
sensor_data_usb_t::sensor_data_usb_t(sensor_data_usb_t&&) noexcept = default;
sensor_data_usb_t::~sensor_data_usb_t() = default;
sensor_data_usb_t& sensor_data_usb_t::operator=(const sensor_data_usb_t&) = default;
sensor_data_usb_t& sensor_data_usb_t::operator=(sensor_data_usb_t&&) noexcept = default;

sensor_data_calibration_t::sensor_data_calibration_t() = default;
sensor_data_calibration_t::sensor_data_calibration_t(const sensor_data_calibration_t&) = default;
// The noexcept lets std::vector move elements rather than copy them when it grows. It is also a
// promise: an exception from a member's move would end in std::terminate.
sensor_data_calibration_t::sensor_data_calibration_t(sensor_data_calibration_t&&) noexcept = default;
sensor_data_calibration_t::~sensor_data_calibration_t() = default;
sensor_data_calibration_t& sensor_data_calibration_t::operator=(const sensor_data_calibration_t&) = default;
sensor_data_calibration_t& sensor_data_calibration_t::operator=(sensor_data_calibration_t&&) noexcept = default;

sensor_data_perftest_t::sensor_data_perftest_t() = default;
sensor_data_perftest_t::sensor_data_perftest_t(const sensor_data_perftest_t&) = default;
sensor_data_perftest_t::sensor_data_perftest_t(sensor_data_perftest_t&&) noexcept = default;
sensor_data_perftest_t::~sensor_data_perftest_t() = default;
sensor_data_perftest_t& sensor_data_perftest_t::operator=(const sensor_data_perftest_t&) = default;
sensor_data_perftest_t& sensor_data_perftest_t::operator=(sensor_data_perftest_t&&) noexcept = default;

sensor_data_firmware_t::sensor_data_firmware_t() = default;
sensor_data_firmware_t::sensor_data_firmware_t(const sensor_data_firmware_t&) = default;
sensor_data_firmware_t::sensor_data_firmware_t(sensor_data_firmware_t&&) noexcept = default;
// The destructor releases only what the members themselves own, in reverse declaration order; a
// raw owning pointer added to the record would need more than a defaulted body.
sensor_data_firmware_t::~sensor_data_firmware_t() = default;
sensor_data_firmware_t& sensor_data_firmware_t::operator=(const sensor_data_firmware_t&) = default;
sensor_data_firmware_t& sensor_data_firmware_t::operator=(sensor_data_firmware_t&&) noexcept = default;

sensor_data_service_t::sensor_data_service_t() = default;
sensor_data_service_t::sensor_data_service_t(const sensor_data_service_t&) = default;
sensor_data_service_t::sensor_data_service_t(sensor_data_service_t&&) noexcept = default;
sensor_data_service_t::~sensor_data_service_t() = default;
sensor_data_service_t& sensor_data_service_t::operator=(const sensor_data_service_t&) = default;
sensor_data_service_t& sensor_data_service_t::operator=(sensor_data_service_t&&) noexcept = default;

sensor_data_t::sensor_data_t() = default;
sensor_data_t::sensor_data_t(const sensor_data_t&) = default;
sensor_data_t::sensor_data_t(sensor_data_t&&) noexcept = default;
sensor_data_t::~sensor_data_t() = default;
// Assigns block by block with no rollback. If an allocation throws halfway, the earlier blocks
// already hold the new values and the later ones still the old, so the target must not be used as
// a consistent record.
sensor_data_t& sensor_data_t::operator=(const sensor_data_t&) = default;
sensor_data_t& sensor_data_t::operator=(sensor_data_t&&) noexcept = default;

// Default construction leaves both lists, devdesc and sensor, empty.
sensordb_data_t::sensordb_data_t() = default;
sensordb_data_t::sensordb_data_t(const sensordb_data_t&) = default;
sensordb_data_t::sensordb_data_t(sensordb_data_t&&) noexcept = default;
sensordb_data_t::~sensordb_data_t() = default;
sensordb_data_t& sensordb_data_t::operator=(const sensordb_data_t&) = default;
sensordb_data_t& sensordb_data_t::operator=(sensordb_data_t&&) noexcept = default;

ddt_def_t::ddt_def_t() = default;
ddt_def_t& ddt_def_t::operator=(const ddt_def_t&) = default;
ddt_def_t& ddt_def_t::operator=(ddt_def_t&&) noexcept = default;

// sensor_data_t holds this record as a member and defaults its own copy and move operations, so
// the record must stay copyable and movable or those definitions become deleted.
sensor_data_limits_t::sensor_data_limits_t() = default;
sensor_data_limits_t& sensor_data_limits_t::operator=(const sensor_data_limits_t&) = default;
sensor_data_limits_t& sensor_data_limits_t::operator=(sensor_data_limits_t&&) noexcept = default;

sensor_data_selftest_limits_t::sensor_data_selftest_limits_t() = default;
sensor_data_selftest_limits_t& sensor_data_selftest_limits_t::operator=(const sensor_data_selftest_limits_t&) = default;
sensor_data_selftest_limits_t& sensor_data_selftest_limits_t::operator=(sensor_data_selftest_limits_t&&) noexcept = default;
