/*
 * Defines the library's measurement-kind descriptors once, with hidden symbols.
 */
#include "measurementkinds.h"

#pragma GCC visibility push(hidden)
KVN_DEFINE_MEASUREMENT_KINDS(sorrelby_kinds)
#pragma GCC visibility pop
