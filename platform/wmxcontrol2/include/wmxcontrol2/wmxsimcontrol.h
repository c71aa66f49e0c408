#ifndef WMXCONTROL2_WMXSIMCONTROL_H
#define WMXCONTROL2_WMXSIMCONTROL_H

// Test control of the stand-in driver: which simulated sensors are attached,
// how fast they are, and faults to inject. Not part of the driver interface.
// A program run without hardware attaches sensors through the environment:
// KVN_WMX_SENSORS="WMX-Z81:810001[:LATE_MS] ..." (blanks or commas between),
// read once, when the driver is first used; LATE_MS as WmxSimSetReplyDelay.
// Read then too: KVN_WMX_LOG=<file> as WmxSimSetCommandLog,
// KVN_WMX_MEASUREMENTS=<n> as WmxSimSetMeasurements and
// KVN_WMX_NOISE=<relative> as WmxSimSetNoise.

#include "wmxcontrol2/wmxcontrol2.h"

#ifdef __cplusplus
extern "C" {
#endif

// Removes every simulated sensor and fault, restores the default timing.
WMX_API void WmxSimReset(void);
// Types: "WMX-Z11" (average), "WMX-Z21" (average, time slots, statistics),
// "WMX-Z51" and "WMX-Z81" (all modes with trace and pulse analysis). Answers
// the device index or -1 for an unknown type.
WMX_API int32_t WmxSimAddSensor(const char* type, const char* serial, int32_t productId, int32_t connected);
// Fires the device-changed callback. An open sensor that is disconnected
// refuses further commands with WMX_ERROR_NO_SENSOR.
WMX_API void WmxSimSetConnected(const char* serial, int32_t connected);
// Another program holds the sensor: opening it answers WMX_ERROR_SENSOR_IN_USE.
WMX_API void WmxSimSetInUse(const char* serial, int32_t inUse);
// One sensor answers late: everything it reports from now on, what it was
// about to report included, comes this many milliseconds after it would (0:
// on time).
WMX_API void WmxSimSetReplyDelay(const char* serial, int32_t delayMs);
// Milliseconds the driver takes to lock its list of sensors (a scan).
WMX_API void WmxSimSetListDelay(int32_t delayMs);
// Milliseconds a zeroing, a measurement and a firmware update take.
WMX_API void WmxSimSetTiming(int32_t zeroMs, int32_t measureMs, int32_t updateMs);
// Firmware updates cancelled while they ran, since the last reset.
WMX_API int32_t WmxSimCancelledUpdates(void);
// One sensor's zeroing time in milliseconds, instead of the common one; a
// negative time returns it to the common one.
WMX_API void WmxSimSetZeroTime(const char* serial, int32_t zeroMs);
// While on, everything a sensor would answer is held back; release delivers it.
WMX_API void WmxSimWithholdReplies(int32_t on);
WMX_API void WmxSimReleaseReplies(void);
// Reports a driver error code on the handle through the error callback.
WMX_API void WmxSimInjectError(WmxHandle sensor, int32_t code);
// The next WmxSendCommand answers this status without sending.
WMX_API void WmxSimFailNextSend(WmxStatus status);
// Pushes a scalar result every intervalMs (0 stops), as a sensor in
// continuous mode does.
WMX_API void WmxSimSetAutoPush(WmxHandle sensor, int32_t intervalMs);
// Commands sent to a handle, in order ("CAL:DATA <n bytes>" for blocks,
// "VENDOR <request>" for vendor requests).
WMX_API int32_t WmxSimCommandCount(WmxHandle sensor);
WMX_API int32_t WmxSimCommand(WmxHandle sensor, int32_t index, char* buffer, int32_t size);
WMX_API void WmxSimClearCommands(WmxHandle sensor);
// Writes every command a sensor receives from now on into the file, one a
// line as WmxSimCommand gives them (control bytes and backslashes as \xHH),
// the file made anew; null or empty: none.
WMX_API void WmxSimSetCommandLog(const char* path);
// Each sensor ends its next `count` measurements (INIT:IMM) and holds every
// later one: it reports measuring and never ends it, so a run stopped while
// it waits stops at the same point every time. -1: every one ends.
WMX_API void WmxSimSetMeasurements(int32_t count);
// Power (dBm) the simulated sensors measure.
WMX_API void WmxSimSetPower(double dBm);
// Relative noise (standard deviation) of their readings, 0.001 until reset.
WMX_API void WmxSimSetNoise(double relative);
// Reports one data item as if the sensor had sent it: text for strings,
// first/second/third as the long, bitfield or float values (arrays: first is
// the length, at most 2^20).
WMX_API void WmxSimPushItem(WmxHandle sensor, int32_t type, int32_t group, int32_t param, const char* text,
                            int32_t first, int32_t second, int32_t third);
// Reports an accepted command for any (group, param).
WMX_API void WmxSimPushAccepted(WmxHandle sensor, int32_t group, int32_t param);
// Number of callbacks running at this moment (0 after every close).
WMX_API int32_t WmxSimCallbacksRunning(void);

#ifdef __cplusplus
}
#endif

#endif
