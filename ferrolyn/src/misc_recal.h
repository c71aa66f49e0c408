// The miscellaneous and test-power recalibrations of the working set.
#ifndef FERROLYN_MISC_RECAL_H
#define FERROLYN_MISC_RECAL_H

#include <string>

namespace ferrolyn {

// The "p_test" text of a given test power: nine significant digits as
// "%.*g" writes them in the classic locale; "nan" and "infinity" (with a
// leading '-' when negative) for values that have no digits.
std::string test_power_text(float watts);

} // namespace ferrolyn

#endif
