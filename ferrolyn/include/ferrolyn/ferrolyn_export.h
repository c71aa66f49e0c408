/*
 * Gives FERROLYN_API default symbol visibility when FERROLYN_BUILD is defined; otherwise it
 * expands to nothing.
 */
#ifndef FERROLYN_EXPORT_H
#define FERROLYN_EXPORT_H

#if defined(FERROLYN_BUILD)
#  define FERROLYN_API __attribute__((visibility("default")))
#else
#  define FERROLYN_API
#endif

#endif
