#ifndef SORRELBY_EXPORT_H
#define SORRELBY_EXPORT_H

#if defined(SORRELBY_BUILD)
#  define SORRELBY_API __attribute__((visibility("default")))
#else
#  define SORRELBY_API
#endif

#endif
