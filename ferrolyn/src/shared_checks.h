// Checks that several operations make on the working set before they
// change it. They throw FerrolynDLLError.
#ifndef FERROLYN_SHARED_CHECKS_H
#define FERROLYN_SHARED_CHECKS_H

class CMeasDataFile;
class CTavendra;

namespace ferrolyn {

class xml_meas_data_file;

// 102 with the file's path unless the working set's sensor name, stock
// number, serial number and internal serial number equal the file's exactly.
void check_identity_match(const CMeasDataFile& file);

// The same for an XML measurement data file: 102 with its file name.
void check_xml_identity_match(const xml_meas_data_file& file);

// The calibration date, lab and engineer of the file's own measurement
// kind, from the file into set.
void copy_xml_calibration_info(const xml_meas_data_file& file, CTavendra& set);

// 215 when the working set's property "sanitized" reads exactly "true".
void check_not_sanitized();

} // namespace ferrolyn

#endif
