/* C interface with handles over the XML measurement data files.
 *
 * A handle comes from a family's New function and stays valid until Delete
 * or AutoDelete. Handles are opaque serial numbers, not addresses, and a
 * value is never handed out twice in a process: a deleted handle never
 * names a later object. A handle the library does not hold (never created,
 * already deleted, null, or of the other family) makes every function do
 * nothing and return {0, NULL}; the count getters return -1 instead.
 *
 * Other failures come back as the error record and leave the output
 * arguments and the document unwritten (a failing Append may have applied
 * the values before the one it refused):
 *   - a null pointer argument, or a negative size, count or capacity
 *     (SetSliceDimension, SetFreqSliceCount, the n of the Vector functions,
 *     *count of the getters): {104, NULL};
 *   - a handle without a document (New, then neither CreateFromScratch nor
 *     a successful LoadFromFile): every function but those two gives
 *     {107, NULL}, StoreToFile {107, path}, and nothing is written;
 *   - LoadFromFile of a file that cannot be read (1), is not well-formed
 *     XML (107), carries a foreign signature (302) or is of the other family
 *     (303), with the caller's path: the handle keeps the document it held.
 * The count getters return -1 on any failure.
 *
 * Texts handed out are copied into caller buffers of SORRELBY_TEXT_SIZE
 * bytes (at most 63 characters and a NUL). Arrays are filled up to the
 * capacity in *count, which then receives the number copied.
 *
 * Texts cross the interface in ISO-8859-1. A text setter refuses, with
 * {107, NULL} and the document unchanged, a text that StoreToFile could not
 * write (control characters other than tab, line feed and carriage return).
 * GetDeviceList of a UTF-8 file hands out every name it can convert and an
 * empty text in place of each one that has no ISO-8859-1 form; it then
 * answers {107, file name}.
 *
 * Every function but XMLMeasDataFile_LastRefusal sets this thread's refusal
 * text anew: empty when it refused nothing (a handle the library does not
 * hold refuses nothing), else the field or file and the cause. A
 * LoadFromFile that succeeded after it undid a save of its file that a kill
 * had cut says so there: "The save of '<file>' was cut; its previous
 * content was put back."; one whose cut save could not be undone refuses
 * the file (1) and names the copy that holds the previous content.
 *
 * Threads: calls on different handles may run side by side on any threads
 * (New, Delete and the handle look-up share one lock). Calls on one handle
 * must be serialised by the caller, and a handle must not be deleted, nor
 * its family auto-deleted, while another thread still uses it.
 */
#ifndef SORRELBYWRAPPER_SORRELBYWRAPPER_H
#define SORRELBYWRAPPER_SORRELBYWRAPPER_H

#include "sorrelbywrapper/sorrelbywrapper_export.h"

#include <kvn_common/ferrolyn_error.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SORRELBY_TEXT_SIZE 64

/* One point of a frequency-temperature-level cell: 32 bytes. */
typedef struct XMLFreqTempLevelCalPoint {
    double power;
    double level;
    double unc;
    double temp;
} XMLFreqTempLevelCalPoint;

/* One point of a reflection frequency slice: 24 bytes. */
typedef struct XMLReflectionCalPoint {
    double real;
    double imag;
    double unc;
} XMLReflectionCalPoint;

typedef void* XMLMeasDataFileHandle;

/* ---- Frequency-temperature-level response files ---- */

SORRELBYWRAPPER_API XMLMeasDataFileHandle XMLFreqTempLevelMeasDataFile_New(void);
SORRELBYWRAPPER_API void XMLFreqTempLevelMeasDataFile_Delete(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API void XMLFreqTempLevelMeasDataFile_AutoDelete(void);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_CreateFromScratch(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_LoadFromFile(XMLMeasDataFileHandle h, const char* path);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_StoreToFile(XMLMeasDataFileHandle h, const char* path);

SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetSensorName(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetSensorName(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetStockNumber(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetStockNumber(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetSerialNumber(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetSerialNumber(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetSerialNumberInternal(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetSerialNumberInternal(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetCalDate(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalDate(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetCalLab(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalLab(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetCalEng(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalEng(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetTemperature(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetTemperature(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetHumidity(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetHumidity(XMLMeasDataFileHandle h, char* buffer);

SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendDevice(XMLMeasDataFileHandle h, const char* name);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendDeviceVector(XMLMeasDataFileHandle h, const char* const* names, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetDeviceList(XMLMeasDataFileHandle h, char** buffers, int32_t* count);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalFreq(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalFreqVector(XMLMeasDataFileHandle h, const double* values, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalFreqs(XMLMeasDataFileHandle h, double* values, int32_t* count);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalTemp(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalTempVector(XMLMeasDataFileHandle h, const double* values, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalTemps(XMLMeasDataFileHandle h, double* values, int32_t* count);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalLevel(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalLevelVector(XMLMeasDataFileHandle h, const double* values, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalLevels(XMLMeasDataFileHandle h, double* values, int32_t* count);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetRefFreq(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetRefTemp(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetRefFreq(XMLMeasDataFileHandle h, double* value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetRefTemp(XMLMeasDataFileHandle h, double* value);

SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetSliceDimension(XMLMeasDataFileHandle h, int32_t freqCount, int32_t tempCount, int32_t channelCount);
/* The grid's three dimensions (slice 0 stands for all); -1 on failure. */
SORRELBYWRAPPER_API int32_t XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API int32_t XMLFreqTempLevelMeasDataFile_GetTempSliceCount(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API int32_t XMLFreqTempLevelMeasDataFile_GetChannelCount(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetDUTTemp(XMLMeasDataFileHandle h, int32_t f, int32_t t, int32_t c, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetDUTTemp(XMLMeasDataFileHandle h, int32_t f, int32_t t, int32_t c, double* value);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalPoint(XMLMeasDataFileHandle h, int32_t f, int32_t t, int32_t c, const XMLFreqTempLevelCalPoint* point);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalPointVector(XMLMeasDataFileHandle h, int32_t f, int32_t t, int32_t c, const XMLFreqTempLevelCalPoint* points, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalPoints(XMLMeasDataFileHandle h, int32_t f, int32_t t, int32_t c, XMLFreqTempLevelCalPoint* points, int32_t* count);

/* ---- Reflection coefficient files ---- */

SORRELBYWRAPPER_API XMLMeasDataFileHandle XMLReflectionMeasDataFile_New(void);
SORRELBYWRAPPER_API void XMLReflectionMeasDataFile_Delete(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API void XMLReflectionMeasDataFile_AutoDelete(void);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_CreateFromScratch(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_LoadFromFile(XMLMeasDataFileHandle h, const char* path);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_StoreToFile(XMLMeasDataFileHandle h, const char* path);

SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetSensorName(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetSensorName(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetStockNumber(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetStockNumber(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetSerialNumber(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetSerialNumber(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetSerialNumberInternal(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetSerialNumberInternal(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetCalDate(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetCalDate(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetCalLab(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetCalLab(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetCalEng(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetCalEng(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetTemperature(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetTemperature(XMLMeasDataFileHandle h, char* buffer);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetHumidity(XMLMeasDataFileHandle h, const char* text);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetHumidity(XMLMeasDataFileHandle h, char* buffer);

SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendDevice(XMLMeasDataFileHandle h, const char* name);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendDeviceVector(XMLMeasDataFileHandle h, const char* const* names, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetDeviceList(XMLMeasDataFileHandle h, char** buffers, int32_t* count);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendCalFreq(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendCalFreqVector(XMLMeasDataFileHandle h, const double* values, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetCalFreqs(XMLMeasDataFileHandle h, double* values, int32_t* count);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPower(XMLMeasDataFileHandle h, double value);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPowerVector(XMLMeasDataFileHandle h, const double* values, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetCalPowers(XMLMeasDataFileHandle h, double* values, int32_t* count);

SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_SetFreqSliceCount(XMLMeasDataFileHandle h, int32_t count);
/* -1 on failure. */
SORRELBYWRAPPER_API int32_t XMLReflectionMeasDataFile_GetFreqSliceCount(XMLMeasDataFileHandle h);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPoint(XMLMeasDataFileHandle h, int32_t f, const XMLReflectionCalPoint* point);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPointVector(XMLMeasDataFileHandle h, int32_t f, const XMLReflectionCalPoint* points, int32_t n);
SORRELBYWRAPPER_API FerrolynDLLError XMLReflectionMeasDataFile_GetCalPoints(XMLMeasDataFileHandle h, int32_t f, XMLReflectionCalPoint* points, int32_t* count);

/* Why the last call of this interface on this thread refused: the field,
   names or file and the cause, whole; "" when that call refused nothing.
   Owned by the library, valid until the next call on the thread. */
SORRELBYWRAPPER_API const char* XMLMeasDataFile_LastRefusal(void);

#ifdef __cplusplus
}
#endif

#endif
