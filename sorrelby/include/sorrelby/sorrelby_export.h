/*
 * Marks exported symbols and includes the common headers.
 */
#ifndef SORRELBY_EXPORT_H
#define SORRELBY_EXPORT_H

#if defined(SORRELBY_BUILD)
/* Keeps the symbol exported even under -fvisibility=hidden. */
#  define SORRELBY_API __attribute__((visibility("default")))
#else
#  define SORRELBY_API
#endif

#include <kvn_common/ferrolyn_error.h>
#ifdef __cplusplus
#include <kvn_common/measurement.h>
#endif

#endif
