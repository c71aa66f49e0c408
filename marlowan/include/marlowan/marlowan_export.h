/*
 * Makes marked declarations visible outside the library while MARLOWAN_BUILD is defined.
 */
#ifndef MARLOWAN_EXPORT_H
#define MARLOWAN_EXPORT_H

#if defined(MARLOWAN_BUILD)
#  define MARLOWAN_API __attribute__((visibility("default")))
#else
#  define MARLOWAN_API
#endif

#endif
