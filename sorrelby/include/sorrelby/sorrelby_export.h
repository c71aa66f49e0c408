#ifndef SORRELBY_EXPORT_H
#define SORRELBY_EXPORT_H

#if defined(SORRELBY_BUILD)
#  define SORRELBY_API __attribute__((visibility("default")))
#else
#  define SORRELBY_API
#endif

// The error record is thrown across library boundaries, so its type
// information must be visible even though the tree builds with hidden
// visibility by default.
#pragma GCC visibility push(default)
#include <kvn_common/ferrolyn_error.h>
#include <kvn_common/measurement.h>
#pragma GCC visibility pop

#endif
