/* C interface of the calculation library.
 *
 * The library keeps one calibration data set, the working set; operations
 * whose names end in _buf read or change it. Operations return an error
 * record by value: {0, NULL} is success, otherwise `code` is one of the
 * codes whose texts FerrolynDLL_error_text gives and `file` names the file
 * concerned (not owned: a literal of the library or a path the caller
 * passed in). A required pointer given as NULL returns {104, NULL} before
 * anything changes. Texts are 8-bit and NUL-terminated; the library copies
 * what it keeps. Calls are not thread-safe: the working set, the
 * configuration and the texts are the process's one each, so callers
 * serialise every call, the numeric services included.
 *
 * Usable from C99 and C++.
 */
#ifndef FERROLYN_FERROLYN_H
#define FERROLYN_FERROLYN_H

#include "ferrolyn/ferrolyn_export.h"

#include <kvn_common/ferrolyn_error.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration; all flags are 0 = off. */
typedef struct FerrolynDLLConfig {
    const char* sensordb;   /* sensor database path, default "sensordb.xml" */
    int32_t suppressUnmatchedError;
    int32_t suppressFixedPointError;
    int32_t suppressFrequencyError;
    int32_t enableLogging;
    int32_t suppressFloatingPointError;
} FerrolynDLLConfig;

typedef struct FerrolynDLLVersion {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
} FerrolynDLLVersion;

/* Value types of FerrolynDLLQueryValue. */
enum {
    FERROLYN_QUERY_NONE = 0,
    FERROLYN_QUERY_INTEGER = 1,
    FERROLYN_QUERY_BOOLEAN = 2,   /* in value.i, 0 or 1 */
    FERROLYN_QUERY_DOUBLE = 3,
    FERROLYN_QUERY_TEXT = 4       /* value.s stays valid until the next parse */
};

typedef struct FerrolynDLLQueryValue {
    union {
        int32_t i;
        double d;
        const char* s;
    } value;
    int32_t type;
} FerrolynDLLQueryValue;

/* One query of FerrolynDLL_s_para_info_buf: frequency (Hz) and interpolate
   are inputs, the four (real, imaginary, uncertainty) triples outputs. Note
   the order S11, S21, S12, S22. */
typedef struct FerrolynDLLSParaInfo {
    double frequency;
    double s11[3];
    double s21[3];
    double s12[3];
    double s22[3];
    int32_t interpolate;   /* non-zero: between neighbouring frequencies */
} FerrolynDLLSParaInfo;

/* A measured point: abscissa, value, uncertainty. */
typedef struct FerrolynDLLPoint {
    double x;
    double y;
    double u;
} FerrolynDLLPoint;

/* y = c0 + c1*x + c2*x^2 + c3*x^3 from level up to the next row's level. */
typedef struct FerrolynDLLSegment {
    double level;
    double c0;
    double c1;
    double c2;
    double c3;
    double sigma;
} FerrolynDLLSegment;

/* ---- Version and configuration ---- */

/* The interface version, 309. */
FERROLYN_API int32_t FerrolynDLL_version_info(void);
/* The library's version (the project version of its build). */
FERROLYN_API FerrolynDLLError FerrolynDLL_get_version_info(FerrolynDLLVersion* out);
/* sensordb points into the library and stays valid until the next
   FerrolynDLL_set_config that gives a path. */
FERROLYN_API FerrolynDLLConfig FerrolynDLL_get_config(void);
FERROLYN_API FerrolynDLLConfig FerrolynDLL_getConfig(void);
/* A NULL sensordb keeps the stored path. */
FERROLYN_API void FerrolynDLL_set_config(const char* sensordb, int32_t suppressUnmatchedError,
                                         int32_t suppressFixedPointError, int32_t suppressFrequencyError,
                                         int32_t enableLogging, int32_t suppressFloatingPointError);
/* The same with enableLogging in the low and suppressFloatingPointError in
   the high 32 bits of the last argument. */
FERROLYN_API void FerrolynDLL_setConfig(const char* sensordb, int32_t suppressUnmatchedError,
                                        int32_t suppressFixedPointError, int32_t suppressFrequencyError,
                                        uint64_t enableLoggingAndSuppressFloatingPointError);

/* ---- Error texts ---- */

/* Writes the message of code (prefixed by "file": when file is not NULL)
   into dst when it fits dstLen with its NUL and returns the size needed;
   returns 0 when it does not fit. With dst NULL or dstLen 0 only returns
   the size needed. */
FERROLYN_API uint32_t FerrolynDLL_error_text(int32_t code, const char* file, uint32_t dstLen, char* dst);

/* ---- Load and store ---- */

/* usedV3: 1 when the set was read as V3.0, 0 when as V2. */
FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf(const char* path, int32_t* usedV3);
FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf2(const char* buffer, int32_t length, int32_t* usedV3);
/* major, minor: '3' '0', '3' '1' or '2' 'x'; written on success only. */
FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf3(const char* path, char* major, char* minor);
FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf4(const char* buffer, int32_t length, char* major, char* minor);
/* v3: non-zero stores V3.0, zero V2. */
FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf(const char* path, int32_t v3);
/* *length: the buffer's capacity in, the bytes written out (on success). */
FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf2(char* buffer, int32_t* length, int32_t v3);
/* major '2', '3' (minor '0' or '1') or '4' (the archive). */
FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf3(const char* path, char major, char minor);
FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf4(char* buffer, int32_t* length, char major, char minor);

/* ---- Identity of the working set ---- */

/* Each getter writes the text and a NUL when they fit dstLen, else returns
   104 and leaves dst untouched. */
FERROLYN_API FerrolynDLLError FerrolynDLL_get_sensorname_buf(char* dst, uint32_t dstLen);
FERROLYN_API FerrolynDLLError FerrolynDLL_get_stocknumber_buf(char* dst, uint32_t dstLen);
FERROLYN_API FerrolynDLLError FerrolynDLL_get_serialnumber_buf(char* dst, uint32_t dstLen);
FERROLYN_API FerrolynDLLError FerrolynDLL_get_serialnumber_int_buf(char* dst, uint32_t dstLen);
FERROLYN_API FerrolynDLLError FerrolynDLL_get_attribute_buf(char* dst, uint32_t dstLen);
FERROLYN_API FerrolynDLLError FerrolynDLL_get_expiry_date_buf(char* dst, uint32_t dstLen);
FERROLYN_API FerrolynDLLError FerrolynDLL_get_certificate_no_buf(char* dst, uint32_t dstLen);
/* A NULL text changes nothing; the set keeps at most 63 characters. */
FERROLYN_API FerrolynDLLError FerrolynDLL_set_sensorname_buf(const char* text);
FERROLYN_API FerrolynDLLError FerrolynDLL_set_stocknumber_buf(const char* text);
FERROLYN_API FerrolynDLLError FerrolynDLL_set_serialnumber_buf(const char* text);
FERROLYN_API FerrolynDLLError FerrolynDLL_set_serialnumber_int_buf(const char* text);
FERROLYN_API FerrolynDLLError FerrolynDLL_set_attribute_buf(const char* text);
FERROLYN_API FerrolynDLLError FerrolynDLL_set_expiry_date_buf(const char* text);
FERROLYN_API FerrolynDLLError FerrolynDLL_set_certificate_no_buf(const char* text);

/* ---- Sensor database ---- */

/* Parses the configured database keeping the sensors that match the
   filters (NULL matches every sensor). */
FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_parse(const char* name);
FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_parse2(const char* name, const char* stocknumber);
FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_parse3(const char* name, const char* stocknumber,
                                                          const char* attribute);
/* One field of the first matching sensor; ids 0-98 (odd ids from 55 give
   an array's length, the next even id its element at index). */
FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_query(FerrolynDLLQueryValue* out, uint32_t id, uint32_t index);

/* ---- Patch and generation ---- */

FERROLYN_API FerrolynDLLError FerrolynDLL_patch_buf(const char* sensorName, const char* stockNumber,
                                                    const char* serialNumber, int32_t markModified);
/* Builds a new working set from the first matching sensor of the database
   and writes its data set format and revision characters. */
FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf4(const char* name, const char* stocknumber,
                                                        const char* attribute, char* major, char* minor);
/* v3: 1 when the format is '3', else 0 (also after a failure). */
FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf3(const char* name, const char* stocknumber,
                                                        const char* attribute, int32_t* v3);
FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf2(const char* name, const char* stocknumber, int32_t* v3);
FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf(const char* name, int32_t* v3);
/* An almost empty set for a user calibration of a V3 USB-TMC sensor. */
FERROLYN_API FerrolynDLLError FerrolynDLL_generate_user_buf2(const char* name, const char* stocknumber,
                                                             const char* attribute, char* major, char* minor);
FERROLYN_API FerrolynDLLError FerrolynDLL_generate_user_buf(const char* name, const char* stocknumber,
                                                            const char* attribute, int32_t* v3);

/* ---- Recalibration ---- */

/* Loads S-parameter device 0 (created when the set has none, made the
   default device, flags 0) from sparFile: a measurement data file, which
   brings its own mnemonic and calibration information, or, when that does
   not parse, an S2P file. On the S2P road uncFile holds the analyzer's
   uncertainties (NULL: 0), calLab (NULL: "user lab"), calEng (NULL: "user")
   and mnemonic (NULL: "not available") are stored and the date is today's.
   Without sparFile a given mnemonic names device 0 when it exists. Then
   corrDef, pMin and pMax, each when given (pMin and pMax need device 0).
   Every argument may be NULL. Changes the set in place: a failure keeps
   the steps already done. */
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_s_para_buf(const char* sparFile, const char* uncFile,
                                                           const char* calLab, const char* calEng,
                                                           const float* pMin, const float* pMax,
                                                           const int32_t* corrDef, const char* mnemonic);
/* Takes the miscellaneous numbers, dither, noise, zero defaults, expiry
   date, certificate number, properties and calibration information from a
   MISC measurement data file; numbersOnly zero also takes the diode and
   model parameters. Changes the set in place. */
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_misc_buf(const char* miscFile, int32_t numbersOnly);
/* testPower in W; NULL takes the value from the sensor database. */
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_testpower_buf(const float* testPower);
/* Rescales the absolute factors by the ratios of an absolute measurement
   data file and replaces or shifts the reflection coefficients by a
   reflection file: a measurement data file or, when that does not parse,
   an XML reflection coefficient file (needs the Sorrelby library beside
   this one: 108 without it). Each argument may be NULL; with reportPath the
   calibration factor report is written afterwards. The working set changes
   only when everything before the report succeeded. */
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_abso_refl_buf(const char* absoFile, const char* reflFile,
                                                              const char* reportPath);
/* Re-derives the linearity table from a LIN_RESPONSE measurement data
   file (an empty table marked "not applicable" for sensors that are not
   linearized). reportPath may be NULL. The working set changes only when
   everything before the report succeeded. */
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_lin_buf(const char* linFile, const char* reportPath);

/* ---- Precalibration ---- */

/* The temperature factor table from an XML frequency-temperature-level
   response file (needs the Sorrelby library beside this one: 108 without
   it); with linFile (may be NULL) also the sensor's response at reference
   conditions as a LIN_RESPONSE measurement data file. Changes the set in
   place: a failure keeps the steps already done. Monotonicity warnings go
   to FerrolynDLL_warning_messages. */
FERROLYN_API FerrolynDLLError FerrolynDLL_precalibrate_buf(const char* path, const char* linFile);
/* The same on a data set file: loads inPath, stores outPath in the loaded
   version. */
FERROLYN_API FerrolynDLLError FerrolynDLL_precalibrate(const char* path, const char* linFile, const char* inPath,
                                                       const char* outPath);

/* ---- Reports ---- */

/* Each path may be NULL: the plain-text report of the working set, the
   calibration factor report (needs the sensor database). */
FERROLYN_API FerrolynDLLError FerrolynDLL_visualize_buf(const char* reportPath, const char* factorReportPath);
FERROLYN_API FerrolynDLLError FerrolynDLL_visualize(const char* path, const char* reportPath,
                                                    const char* factorReportPath);

/* ---- Small data exports ---- */

/* Low-level sensitivity (V/W) of channels 0 .. n-1; channels the set or
   the sensor lacks read 0. */
FERROLYN_API FerrolynDLLError FerrolynDLL_low_level_sens_buf(double* out, int32_t n);
FERROLYN_API FerrolynDLLError get_low_level_sens(const char* path, double* out, int32_t n);
/* Values of S-parameter device 0 at each record's frequency. */
FERROLYN_API FerrolynDLLError FerrolynDLL_s_para_info_buf(FerrolynDLLSParaInfo* records, int32_t count);
/* Drops the absolute and reflection frequencies above f (Hz); a frequency
   within 10 single-precision steps of f counts as f. */
FERROLYN_API FerrolynDLLError FerrolynDLL_clip_calfreqs_buf(float f);
/* The S-parameter devices as an XML document. */
FERROLYN_API FerrolynDLLError FerrolynDLL_export_s_para_buf(const char* path);
FERROLYN_API FerrolynDLLError FerrolynDLL_import_s_para_buf(const char* path);
/* Copy the text (cut to dstLen - 1 bytes) and a NUL into dst and return the
   bytes copied + 1; with dst NULL or dstLen 0 return the length + 1.
   The warning text speaks of the last call that could warn, and of it
   only: the loads (FerrolynDLL_load_buf .. load_buf4), the text setters of
   the working set (the identity setters, FerrolynDLL_patch_buf and
   FerrolynDLL_recal_misc_buf, and the Lua module's functions that change
   properties or S-parameter devices), the generations (perform_generate_new
   too), the precalibrations and FerrolynDLL_recal_s_para_buf, and the
   file-level forms and perform_recalibration, which start with a load.
   Each of them empties the text when it
   starts, also when it then refuses or succeeds without a word; every
   other call (stores, queries, reports, the numeric services) leaves it,
   but for a file it could not write (2), whose name and cause it adds:
   "<file> cannot be written: <cause>.".
   A refused setter leaves the field and the cause, whole: a NUL byte in a
   name or text shows as \0. */
FERROLYN_API int32_t FerrolynDLL_warning_messages(uint32_t dstLen, char* dst);
FERROLYN_API int32_t FerrolynDLL_user_script_errors(uint32_t dstLen, char* dst);

/* ---- File-level forms: load inPath, run the operation, store outPath in
   the version that was loaded ---- */

FERROLYN_API FerrolynDLLError FerrolynDLL_patch(const char* sensorName, const char* stockNumber,
                                                const char* serialNumber, int32_t markModified,
                                                const char* inPath, const char* outPath);
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_s_para(const char* sparFile, const char* uncFile,
                                                       const char* calLab, const char* calEng,
                                                       const char* inPath, const char* outPath);
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_misc(const char* miscFile, const char* inPath,
                                                     const char* outPath, int32_t numbersOnly);
FERROLYN_API FerrolynDLLError FerrolynDLL_recal_testpower(const float* testPower, const char* inPath,
                                                          const char* outPath);
/* Loads inPath and answers the queries; nothing is stored. */
FERROLYN_API FerrolynDLLError FerrolynDLL_s_para_info(const char* inPath, FerrolynDLLSParaInfo* records,
                                                      int32_t count);

/* ---- Combined operations ---- */

/* Generates a factory set for the sensor (NULL: the database's first) and
   stores it at path: V3.0 when the sensor's data set format is '3', else V2.
   The set stays the working set. */
FERROLYN_API FerrolynDLLError perform_generate_new(const char* sensorName, const char* path);
/* Loads oldPath, recalibrates the linearity (linFile) and/or the absolute
   and reflection tables (absoFile, reflFile), each may be NULL, and stores
   newPath in the loaded version. The report (reportPath may be NULL) comes
   from the last recalibration that runs. */
FERROLYN_API FerrolynDLLError perform_recalibration(const char* absoFile, const char* reflFile, const char* linFile,
                                                    const char* oldPath, const char* newPath,
                                                    const char* reportPath);
/* Builds a complete new data set from the old one at oldPath and the
   measurement data files, and stores it at newPath (V3.0 when the old file
   was read as V3.0, else V2) only when every step succeeded. absoFile,
   reflFile, miscFile, oldPath and newPath are required; unused is not
   read; linFile, sparFile, reportPath and the three pointers may be NULL
   (the powers then come from the sensor database, the correction word from
   its defaults). The working set is not used. */
FERROLYN_API FerrolynDLLError perform_calibration(const char* absoFile, const char* reflFile, const char* unused,
                                                  const char* linFile, const char* sparFile, const char* miscFile,
                                                  const char* oldPath, const char* newPath, const char* reportPath,
                                                  const float* pMin, const float* pMax, const int32_t* corrDef);

/* ---- User scripts ---- */

/* Runs the Lua 5.3 script at path in a new Lua state with the standard
   libraries and the module as the global Ferrolyn; arg[0] is the path and
   arg[1..argc] the texts of argv. Returns {0, path} when the script ran to
   its end, {1, path} when it cannot be read, {801, path} for a syntax
   error, {802, path} for a runtime error (the message and a line end go
   to FerrolynDLL_user_script_errors), {803, path} for an error while
   handling an error and 101 when memory runs out. With path NULL: {104,
   NULL} when standard input is not a terminal, else an interactive prompt
   until the end of input, {0, NULL}. The scripts are the user's own: they
   get every standard library (files, os) and are not confined. */
FERROLYN_API FerrolynDLLError FerrolynDLL_run_user_script(const char* path, int32_t argc, const char* const* argv);

/* ---- Numeric services (independent of the working set) ---- */

/* Fills n / 2 segments of quadratics through groups of three points
   (strictly ascending x) into table. Points that are not finite (NaN or
   infinite x, y or u) or whose x descend give {104, NULL}, equal x {702,
   NULL} (no parabola through them); table is then left unwritten. */
FERROLYN_API FerrolynDLLError FerrolynDLL_init_quadratic_polynomial_table(FerrolynDLLSegment* table,
                                                                          const FerrolynDLLPoint* points,
                                                                          uint32_t n);
/* Replaces each value x by the quadratic of its row of table. A negative
   count or a rows below 1 gives {104, NULL}; count 0 changes nothing. */
FERROLYN_API FerrolynDLLError FerrolynDLL_quadratic_interpolation(double* values, int32_t count,
                                                                  const FerrolynDLLSegment* table,
                                                                  int32_t rows);
/* Shape of one pulse in count samples at equal steps; low and high are the
   reference levels as fractions of the amplitude. Positions and times are
   in sample steps; an edge not found keeps the caller's start value and
   gives a time of +infinity. */
FERROLYN_API FerrolynDLLError FerrolynDLL_pulse_parameters(double* overshoot, double* undershoot,
                                                           double* riseStart, double* fallStart,
                                                           double* riseTime, double* fallTime,
                                                           const double* samples, uint32_t count,
                                                           double low, double high);

#ifdef __cplusplus
}
#endif

#endif
