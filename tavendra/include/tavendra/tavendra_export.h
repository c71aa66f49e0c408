/*
 * Gives public symbols default visibility in library builds; expands to nothing otherwise.
 */
#ifndef TAVENDRA_EXPORT_H
#define TAVENDRA_EXPORT_H

#if defined(TAVENDRA_BUILD)
#  define TAVENDRA_API __attribute__((visibility("default")))
#else
#  define TAVENDRA_API
#endif

#endif
