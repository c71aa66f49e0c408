// This library's own measurement-kind descriptors. Kept hidden: identical
// global objects of several shared libraries would merge at load time and
// be destroyed more than once.
#ifndef SORRELBY_MEASUREMENTKINDS_H
#define SORRELBY_MEASUREMENTKINDS_H

#include <kvn_common/measurement.h>

#pragma GCC visibility push(hidden)
KVN_DECLARE_MEASUREMENT_KINDS(sorrelby_kinds)
#pragma GCC visibility pop

#endif
