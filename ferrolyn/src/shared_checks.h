// Checks that several operations make on the working set before they
// change it. They throw FerrolynDLLError.
#ifndef FERROLYN_SHARED_CHECKS_H
#define FERROLYN_SHARED_CHECKS_H

class CMeasDataFile;

namespace ferrolyn {

// 102 with the file's path unless the working set's sensor name, stock
// number, serial number and internal serial number equal the file's exactly.
void check_identity_match(const CMeasDataFile& file);

// 215 when the working set's property "sanitized" reads exactly "true".
void check_not_sanitized();

} // namespace ferrolyn

#endif
