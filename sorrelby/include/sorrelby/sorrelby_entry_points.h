/* The reading side of the XML measurement data files as one versioned table
 * of C entry points, for a library that loads Sorrelby at run time instead
 * of linking it (the calculation library does).
 *
 * The loader finds the function SORRELBY_ENTRY_POINTS_SYMBOL, calls it with
 * the version it was built for and gets the table, or NULL when this build
 * of Sorrelby does not serve that version. The table is static and lives as
 * long as the library stays loaded.
 *
 * Every entry that can fail returns the error record: {0, NULL} on success;
 * otherwise the record the file classes throw ({1, path} for an unreadable
 * file, 107, 302, 303 ...), 101 for exhausted memory, 104 for a null
 * argument or an entry that does not belong to the file's kind. Nothing is
 * thrown across the table. Texts, lists and points handed out are owned by
 * the file object and stay valid until the next call of the same entry on
 * the same file, or until close. Measurement kinds cross as their index
 * ("misc" 0, "abs" 1, "refl" 2, "temp" 3, "lin" 4, "s-par" 5, -1 none).
 * Texts and device names are handed out in ISO-8859-1, the encoding of a
 * calibration data set, whatever the file's encoding; one without that
 * form gives {107, path}.
 */
#ifndef SORRELBY_SORRELBY_ENTRY_POINTS_H
#define SORRELBY_SORRELBY_ENTRY_POINTS_H

#include "sorrelby/sorrelby_export.h"

#include <kvn_common/ferrolyn_error.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SORRELBY_ENTRY_POINTS_VERSION 1u
#define SORRELBY_ENTRY_POINTS_SYMBOL "sorrelby_entry_points"

/* The kinds of file that open loads. */
enum {
    SORRELBY_FILE_REFLECTION = 1,
    SORRELBY_FILE_FREQ_TEMP_LEVEL = 2
};

/* The texts of every measurement data file. */
enum {
    SORRELBY_TEXT_SENSOR_NAME = 0,
    SORRELBY_TEXT_STOCK_NUMBER = 1,
    SORRELBY_TEXT_SERIAL_NUMBER = 2,
    SORRELBY_TEXT_SERIAL_NUMBER_INTERNAL = 3,
    SORRELBY_TEXT_CAL_DATE = 4,
    SORRELBY_TEXT_CAL_LAB = 5,
    SORRELBY_TEXT_CAL_ENG = 6,
    SORRELBY_TEXT_TEMPERATURE = 7,
    SORRELBY_TEXT_HUMIDITY = 8
};

/* The number lists: frequencies of both kinds, powers of reflection files,
   temperatures and levels of frequency-temperature-level files. */
enum {
    SORRELBY_LIST_CAL_FREQS = 0,
    SORRELBY_LIST_CAL_POWERS = 1,
    SORRELBY_LIST_CAL_TEMPS = 2,
    SORRELBY_LIST_CAL_LEVELS = 3
};

typedef struct SorrelbyFile SorrelbyFile;

typedef struct SorrelbyReflectionPoint {
    double real;
    double imag;
    double unc;
} SorrelbyReflectionPoint;

/* temp is NaN when the file holds none for the point. */
typedef struct SorrelbyLevelPoint {
    double power;
    double level;
    double unc;
    double temp;
} SorrelbyLevelPoint;

typedef struct SorrelbyEntryPoints {
    uint32_t version;   /* SORRELBY_ENTRY_POINTS_VERSION */
    uint32_t size;      /* sizeof (SorrelbyEntryPoints) */

    /* Loads the file at path as that kind; *file is set on success only.
       path must stay valid while the file is open (errors and file_name
       hand it back). */
    FerrolynDLLError (*open)(int32_t kind, const char* path, SorrelbyFile** file);
    void (*close)(SorrelbyFile* file);
    /* The path given to open. */
    const char* (*file_name)(const SorrelbyFile* file);
    /* The index of the file's measurement kind. */
    int32_t (*measurement_kind)(const SorrelbyFile* file);

    FerrolynDLLError (*text)(SorrelbyFile* file, int32_t which, const char** text);
    FerrolynDLLError (*device_list)(SorrelbyFile* file, const char* const** names, int32_t* count);
    FerrolynDLLError (*number_list)(SorrelbyFile* file, int32_t which, const double** values, int32_t* count);
    FerrolynDLLError (*freq_slice_count)(SorrelbyFile* file, int32_t* count);

    /* Reflection files. */
    FerrolynDLLError (*reflection_points)(SorrelbyFile* file, int32_t f, const SorrelbyReflectionPoint** points,
                                          int32_t* count);

    /* Frequency-temperature-level files. */
    FerrolynDLLError (*reference_values)(SorrelbyFile* file, double* refFreq, double* refTemp);
    FerrolynDLLError (*temp_slice_count)(SorrelbyFile* file, int32_t f, int32_t* count);
    FerrolynDLLError (*channel_count)(SorrelbyFile* file, int32_t f, int32_t t, int32_t* count);
    FerrolynDLLError (*dut_temp)(SorrelbyFile* file, int32_t f, int32_t t, int32_t c, double* value);
    FerrolynDLLError (*level_points)(SorrelbyFile* file, int32_t f, int32_t t, int32_t c,
                                     const SorrelbyLevelPoint** points, int32_t* count);

    /* Why the last entry called on this thread refused its file with 107:
       a text naming the cause ("" when there is none to name). */
    const char* (*refusal)(void);
} SorrelbyEntryPoints;

typedef const SorrelbyEntryPoints* (*SorrelbyEntryPointsFunction)(uint32_t version);

/* The table of that version, or NULL. */
SORRELBY_API const SorrelbyEntryPoints* sorrelby_entry_points(uint32_t version);

#ifdef __cplusplus
}
#endif

#endif
