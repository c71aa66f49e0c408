// Error record shared by the calibration libraries (thrown by the class
// libraries, returned by value from the flat C interfaces).
#ifndef KVN_COMMON_FERROLYN_ERROR_H
#define KVN_COMMON_FERROLYN_ERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Thrown across library boundaries: its type information must stay visible
   although the tree builds with hidden visibility. */
#ifdef __cplusplus
#  define KVN_VISIBLE_TYPE __attribute__((visibility("default")))
#else
#  define KVN_VISIBLE_TYPE
#endif

typedef struct KVN_VISIBLE_TYPE FerrolynDLLError {
    int32_t code;       /* 0 = success */
    const char* file;   /* not owned; null where no file is concerned */
} FerrolynDLLError;

/* Code ranges: 0 none, 1-2 file, 101-115 general, 201-215 calibration data
   set, 301-315 measurement data file, 401-402 S2P, 501-504 sensor database,
   601-603 frequency-temperature-level factor, 701-702 interpolation,
   801-803 user script, 901-902 regular expression. */
enum {
    FERROLYN_OK = 0,
    FERROLYN_ERR_FILE_READ = 1,
    FERROLYN_ERR_FILE_WRITE = 2,
    FERROLYN_ERR_OUT_OF_MEMORY = 101,
    FERROLYN_ERR_MISSING_ARGUMENT = 104,
    FERROLYN_ERR_OUT_OF_RANGE = 105
};

#ifdef __cplusplus
}

inline FerrolynDLLError makeFerrolynError(int32_t code, const char* file = nullptr)
{
    return FerrolynDLLError{code, file};
}
#endif

#endif
