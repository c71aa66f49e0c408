// Checks that several operations make on the working set before they
// change it. They throw FerrolynDLLError.
#ifndef FERROLYN_SHARED_CHECKS_H
#define FERROLYN_SHARED_CHECKS_H

namespace ferrolyn {

// 215 when the working set's property "sanitized" reads exactly "true".
void check_not_sanitized();

} // namespace ferrolyn

#endif
