#ifndef WMXCONTROL2_WMXCONTROL2_H
#define WMXCONTROL2_WMXCONTROL2_H

// C interface of the legacy USB sensor driver as the program uses it. This is
// our own declaration of the calls, with 32-bit handles and statuses; the
// library behind it is a stand-in that drives simulated sensors.

#include <stdint.h>

#if defined(WMXCONTROL2_BUILD)
#define WMX_API __attribute__((visibility("default")))
#else
#define WMX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t WmxStatus;   // 0 success, negative failure
typedef int32_t WmxHandle;   // sensor or update handle, 0 = none

// Kinds of data item reported by the data-available callback.
enum {
    WMX_DATA_BINARYBLOCK = 0,
    WMX_DATA_BITFIELDLIMIT = 1,
    WMX_DATA_BITFIELDPARAM = 2,
    WMX_DATA_BITFIELDFEATURE = 3,
    WMX_DATA_FLOATARRAY = 4,
    WMX_DATA_FLOATLIMIT = 5,
    WMX_DATA_FLOATPARAM = 6,
    WMX_DATA_FLOATRESULT = 7,
    WMX_DATA_LONGLIMIT = 8,
    WMX_DATA_LONGPARAM = 9,
    WMX_DATA_STRING = 10,
    WMX_DATA_AUXFLOATARRAY = 11
};

// Sensor states reported by the state-changed callback.
enum { WMX_STATE_IDLE = 0, WMX_STATE_WAIT_FOR_TRIGGER = 2, WMX_STATE_MEASURING = 3 };

#define WMX_ATTR_VERSION_MAJOR      ((uint32_t)0x3FFF0001)
#define WMX_ATTR_VERSION_MINOR      ((uint32_t)0x3FFF0002)
#define WMX_ATTR_SHORT_DISTANCE     ((uint32_t)0x3FFF0010)
#define WMX_ATTR_LONG_DISTANCE      ((uint32_t)0x3FFF0011)
#define WMX_ATTR_STATE_LOG_FREEZE   ((uint32_t)0x3FFF0080)
#define WMX_ATTR_STATE_LOG_START    ((uint32_t)0x3FFF0081)
#define WMX_ATTR_STATE_LOG_CLEAR    ((uint32_t)0x3FFF0082)
#define WMX_ATTR_STATE_LOG_COUNT    ((uint32_t)0x3FFF008A)
#define WMX_ATTR_STATE_LOG_WORDS    ((uint32_t)0x3FFF008B)

// Failures of the library itself.
#define WMX_ERROR_NOT_OPEN          ((WmxStatus)0xC0000001)
#define WMX_ERROR_INVALID_HANDLE    ((WmxStatus)0xC0000002)
#define WMX_ERROR_INVALID_ARGUMENT  ((WmxStatus)0xC0000003)
#define WMX_ERROR_NO_SENSOR         ((WmxStatus)0xC0000004)
#define WMX_ERROR_NO_DATA           ((WmxStatus)0xC0000005)
#define WMX_ERROR_BUFFER_TOO_SMALL  ((WmxStatus)0xC0000006)
#define WMX_ERROR_FILE              ((WmxStatus)0xC0000007)
#define WMX_ERROR_NO_RESOURCES      ((WmxStatus)0xC0000009)
#define WMX_ERROR_SENSOR_IN_USE     ((WmxStatus)0xC0000022)

#define WMX_DEVICE_TEXT_SIZE 128

typedef void (*WmxNotifyCallback)(WmxHandle sensor, int32_t value, void* user);
typedef int32_t (*WmxDeviceCallback)(void* user);

WMX_API WmxStatus WmxOpenDriver(void);
WMX_API WmxStatus WmxCloseDriver(void);

// resource: "USB::0x1f2e::<product id>::<serial>".
WMX_API WmxStatus WmxOpenSensor(const char* resource, WmxHandle* sensor);
// After it returns no callback for the handle runs any more.
WMX_API WmxStatus WmxCloseSensor(WmxHandle sensor);
WMX_API WmxStatus WmxEmptyAllBuffers(WmxHandle sensor);

WMX_API WmxStatus WmxSetAttribute(WmxHandle sensor, uint32_t id, int32_t value);
// WMX_ATTR_STATE_LOG_WORDS writes as many words as WMX_ATTR_STATE_LOG_COUNT
// answered just before; every other id writes one.
WMX_API WmxStatus WmxGetAttribute(WmxHandle sensor, uint32_t id, int32_t* value);

WMX_API WmxStatus WmxSendCommand(WmxHandle sensor, const char* text, int32_t flags);
WMX_API WmxStatus WmxSendBinaryBlock(WmxHandle sensor, const char* command, const void* data, int32_t length,
                                     int32_t timeoutMs);
WMX_API WmxStatus WmxSendVendorOutRequest(WmxHandle sensor, int32_t request, int32_t value, int32_t index);

// The item being reported; valid inside the data-available callback.
WMX_API WmxStatus WmxGetData(WmxHandle sensor, int32_t* type, int32_t* group, int32_t* param);
WMX_API WmxStatus WmxGetBinaryResultLength(WmxHandle sensor, int32_t* length);
WMX_API WmxStatus WmxGetBinaryResult(WmxHandle sensor, void* buffer, int32_t size, int32_t* count);
WMX_API WmxStatus WmxGetBitfieldResult(WmxHandle sensor, uint32_t* first, uint32_t* second, uint32_t* third);
WMX_API WmxStatus WmxGetFloatResult(WmxHandle sensor, float* first, float* second, float* third);
WMX_API WmxStatus WmxGetLongResult(WmxHandle sensor, int32_t* first, int32_t* second, int32_t* third);
WMX_API WmxStatus WmxGetFloatArrayLength(WmxHandle sensor, int32_t* length);
WMX_API WmxStatus WmxGetFloatArray(WmxHandle sensor, float* values, int32_t n, int32_t* count);
WMX_API WmxStatus WmxGetAuxFloatArrayLength(WmxHandle sensor, int32_t* length);
WMX_API WmxStatus WmxGetAuxFloatArray(WmxHandle sensor, float* main, float* aux1, float* aux2, int32_t n,
                                      int32_t* count);
// Null buffer: answers the text length. Else copies at most size-1 bytes and a NUL.
WMX_API int32_t WmxGetStringResult(WmxHandle sensor, char* buffer, int32_t size);

WMX_API WmxStatus WmxGetError(WmxHandle sensor, int32_t* code);
WMX_API WmxStatus WmxGetErrorText(int32_t code, char* buffer, int32_t size);

WMX_API WmxStatus WmxLockDeviceList(void);
WMX_API WmxStatus WmxGetDeviceListLength(int32_t* length);
WMX_API WmxStatus WmxGetDeviceInfo(int32_t index, char* name, char* type, char* serial, int32_t* connected);
WMX_API WmxStatus WmxGetUsageMap(char* buffer, int32_t size, int32_t* length);

// Callbacks run on the library's own thread. Setting null waits until a
// callback of that kind still running has returned.
WMX_API WmxStatus WmxSetNotifyCallbackDataAvailable(WmxNotifyCallback callback, void* user);
WMX_API WmxStatus WmxSetNotifyCallbackErrorOccurred(WmxNotifyCallback callback, void* user);
WMX_API WmxStatus WmxSetNotifyCallbackStateChanged(WmxNotifyCallback callback, void* user);
// value = group + 256 * param
WMX_API WmxStatus WmxSetNotifyCallbackCommandAccepted(WmxNotifyCallback callback, void* user);
WMX_API WmxStatus WmxSetNotifyCallbackDeviceChanged(WmxDeviceCallback callback, void* user);

// Firmware update.
WMX_API WmxStatus WmxUpdateOpen(const char* resource, const char* file, WmxHandle* update);
WMX_API WmxStatus WmxUpdateGetState(WmxHandle update, int32_t* state);
WMX_API WmxStatus WmxUpdateGetError(WmxHandle update);
WMX_API int32_t WmxUpdateGetProgress(WmxHandle update);
WMX_API const char* WmxUpdateGetInfoText(WmxHandle update);
WMX_API WmxStatus WmxUpdateCancel(WmxHandle update);
WMX_API WmxStatus WmxUpdateClose(WmxHandle* update);

#ifdef __cplusplus
}
#endif

#endif
