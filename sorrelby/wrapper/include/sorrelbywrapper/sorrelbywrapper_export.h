/*
 * Exports the interface's functions when the library itself is being built.
 */
#ifndef SORRELBYWRAPPER_EXPORT_H
#define SORRELBYWRAPPER_EXPORT_H

#if defined(SORRELBYWRAPPER_BUILD)
#  define SORRELBYWRAPPER_API __attribute__((visibility("default")))
#else
#  define SORRELBYWRAPPER_API
#endif

#endif
