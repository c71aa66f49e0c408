/*
 * Gives a caller a numbered session for each opened sensor and controls the sensor through that
 * number plus a channel that counts from 1. Setters and getters are shortcuts for command texts
 * that go through vkwmxz_WriteCommand and vkwmxz_ReadValue. Results come in two ways: the read
 * functions start a measurement and wait for it, while for the fetch functions the caller starts
 * one with vkwmxz_chan_initiate, polls vkwmxz_chan_isMeasurementComplete and then fetches.
 * Sessions end with vkwmxz_close; the driver, the timeout and the sensor list are shared by the
 * whole process.
 */
#ifndef KVN_SENSOR_VKWMXZ_H
#define KVN_SENSOR_VKWMXZ_H

// The vkwmxz driver adapter: blocking C functions over the asynchronous
// legacy USB driver. Every function returns a signed 32-bit status: 0 success,
// positive a warning, negative an error.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The cast to a signed type is what makes the error codes negative: 0xBFFC0001 becomes
// -1074003967. A few text functions also return a small positive number, the buffer size the full
// text needs, so a positive status isn't always one of the warnings below.
typedef int32_t VkwmxzStatus;
// Sixteen bits wide, while the sensor's registers take 32. Outputs of this type must point to a
// 16-bit variable; passing the address of an int leaves its upper half unset.
typedef int16_t VkwmxzBool;
// The object pointer is stored next to the function when the callback is registered and isn't
// owned by the adapter, so it has to stay valid until the callback is replaced or removed.
typedef int32_t (*VkwmxzDeviceChangedCallback)(void* object);

// Warnings are positive, so code that treats each non-zero status as a failure also rejects calls
// that did their work. Testing for a value below 0 separates the two.
#define VKWMXZ_WARN_NSUP_ID_QUERY        ((VkwmxzStatus)0x3FFC0101)
#define VKWMXZ_WARN_NSUP_RESET           ((VkwmxzStatus)0x3FFC0102)
#define VKWMXZ_WARN_NSUP_SELF_TEST       ((VkwmxzStatus)0x3FFC0103)
#define VKWMXZ_WARN_NSUP_ERROR_QUERY     ((VkwmxzStatus)0x3FFC0104)
// The normal result of vkwmxz_revision_query: the driver revision is delivered and only the
// instrument revision is missing.
#define VKWMXZ_WARN_NSUP_REV_QUERY       ((VkwmxzStatus)0x3FFC0105)
// Comes from vkwmxz_error_message when the driver's text itself says that it doesn't know the
// code; the text is still filled in.
#define VKWMXZ_WARN_UNKNOWN_ERROR_CODE   ((VkwmxzStatus)0x3FFF0085)
#define VKWMXZ_WARN_UNKNOWN_SENSOR       ((VkwmxzStatus)0x3FFF0111)

// The number gives the position of the rejected parameter in many calls, but not in all of them:
// vkwmxz_ReadCustomString reports any unusable argument as parameter 1. A bad session number is
// parameter 1 in the functions that lock the session.
#define VKWMXZ_ERROR_PARAMETER1          ((VkwmxzStatus)0xBFFC0001)
#define VKWMXZ_ERROR_PARAMETER2          ((VkwmxzStatus)0xBFFC0002)
#define VKWMXZ_ERROR_PARAMETER3          ((VkwmxzStatus)0xBFFC0003)
#define VKWMXZ_ERROR_PARAMETER4          ((VkwmxzStatus)0xBFFC0004)

// Reported by vkwmxz_checkStatus when the session has recorded an error event. The details wait in
// the session's error list, which vkwmxz_error_query reads.
#define VKWMXZ_ERROR_INSTRUMENT_ERROR            ((VkwmxzStatus)0xBFFC09F0)
#define VKWMXZ_ERROR_INVALID_CONFIGURATION       ((VkwmxzStatus)0xBFFC09F1)
#define VKWMXZ_ERROR_INSTRUMENT_OPTION           ((VkwmxzStatus)0xBFFC09F2)
#define VKWMXZ_ERROR_INSTRUMENT_NSUP_MODEL       ((VkwmxzStatus)0xBFFC09F3)
#define VKWMXZ_ERROR_SETTINGS_CONFLICT           ((VkwmxzStatus)0xBFFC09F4)
#define VKWMXZ_ERROR_INTERPRETING_RESPONSE       ((VkwmxzStatus)0xBFFC09F5)
#define VKWMXZ_ERROR_TABLE_NOT_FOUND             ((VkwmxzStatus)0xBFFC09F6)
#define VKWMXZ_ERROR_COMMAND_NOT_FOUND           ((VkwmxzStatus)0xBFFC09F7)
// Means that the session and channel are valid but the connected sensor lacks the command; nothing
// has been sent to it. vkwmxz_scope_setAverageTerminalControl is an exception and also returns it
// for a bad session.
#define VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED       ((VkwmxzStatus)0xBFFC09F8)
#define VKWMXZ_ERROR_INVALID_VALUE               ((VkwmxzStatus)0xBFFC09F9)
#define VKWMXZ_ERROR_INCORRECT_CHANNEL           ((VkwmxzStatus)0xBFFC09FA)
// A written command wasn't confirmed in time. Waiting for a measurement or for calibration data to
// be read reports VKWMXZ_ERROR_MAX_TIME_EXCEEDED instead.
#define VKWMXZ_ERROR_TIMEOUT                     ((VkwmxzStatus)0xBFFC09FB)
#define VKWMXZ_ERROR_MAX_REGISTER_EVENTS         ((VkwmxzStatus)0xBFFC09FC)
#define VKWMXZ_ERROR_REGISTER_EVENT              ((VkwmxzStatus)0xBFFC09FD)
#define VKWMXZ_ERROR_SENSOR_ASSIGNED_TO_CHANNEL  ((VkwmxzStatus)0xBFFC09FE)
#define VKWMXZ_ERROR_SMALL_BUFFER                ((VkwmxzStatus)0xBFFC09FF)
// Only the fetch functions return this: they deliver a stored result and don't wait, so it means
// that no valid result has arrived yet.
#define VKWMXZ_ERROR_MEAS_NOT_AVAILABLE          ((VkwmxzStatus)0xBFFC0A00)
#define VKWMXZ_ERROR_MAX_TIME_EXCEEDED           ((VkwmxzStatus)0xBFFC0A01)

#define VKWMXZ_SENSOR_MODE_SCOPE 4
#define VKWMXZ_AUX_RNDMAX 2
// The counterpart of the value 1 that vkwmxz_avg_configureAvgManual writes.
#define VKWMXZ_TERMINAL_CONTROL_MOVING 0

// In milliseconds, so 25 seconds. Calibration transfers don't follow the process timeout; they
// have a longer limit of their own.
#define VKWMXZ_DEFAULT_TIMEOUT_MS 25000
// Size in bytes of the area that vkwmxz_kvn_init clears and fills when stateLog isn't null: 256
// records of 128 bytes each. A smaller buffer would be written past its end.
#define VKWMXZ_STATE_LOG_SIZE 32768
#define VKWMXZ_DEBUG_LOG_LINES 200
#define VKWMXZ_DEBUG_LOG_LINE_SIZE 256

// Sessions, identification and the process-wide settings.
VkwmxzStatus vkwmxz_kvn_init(const char* resource, int32_t idQuery, int32_t reset, int32_t* session,
                             char* stateLog);
// Same as vkwmxz_close_session, including the special number 0, which closes every session of the
// process.
VkwmxzStatus vkwmxz_close(int32_t session);
VkwmxzStatus vkwmxz_close_session(int32_t session);
// Reading the status also clears it, so a second call returns 0 unless a new error has come in.
VkwmxzStatus vkwmxz_checkStatus(int32_t session);
// Takes the oldest entry off the session's error list; code 0 with the text "No Error" means that
// the list is empty. text must hold 256 bytes or be null.
VkwmxzStatus vkwmxz_error_query(int32_t session, int32_t* code, char* text);
// text must not be null and must hold 256 bytes. The session number isn't looked at.
VkwmxzStatus vkwmxz_error_message(int32_t session, int32_t code, char* text);
VkwmxzStatus vkwmxz_revision_query(int32_t session, char* driverRevision, char* instrumentRevision);
// Applies to the whole process and not to one session. Negative values are taken as 0.
VkwmxzStatus vkwmxz_setTimeout(int32_t milliseconds);
VkwmxzStatus vkwmxz_getUsageMap(int32_t reserved, char* buffer, int32_t size, int32_t* length);
// Searches for connected sensors again on each call and renews the list that
// vkwmxz_GetSensorListEntry reads; at most 32 are counted.
VkwmxzStatus vkwmxz_GetSensorCount(int32_t reserved, int32_t* count);
// index runs from 1 to the count. Each text buffer must hold 128 bytes or be null, and the first
// call fills the list by itself if nobody has asked for the count.
VkwmxzStatus vkwmxz_GetSensorListEntry(int32_t reserved, int32_t index, char* name, char* type, char* serial);
VkwmxzStatus vkwmxz_IsDriverOpen(VkwmxzBool* open);
// Registering a callback opens the driver and keeps it open without a session. A null callback
// removes the registration.
VkwmxzStatus vkwmxz_SetDeviceChangedCallback(VkwmxzDeviceChangedCallback callback, void* object);
// Translates a group and parameter number into a row of the command table, the same row that
// indexes a channel's registers.
VkwmxzStatus vkwmxz_GetIndexFromPacket(int16_t group, int16_t param, int32_t* row);
int32_t vkwmxz_GetNbOfCommands(void);

// Core register access.
VkwmxzStatus vkwmxz_ReadValue(int32_t session, int32_t channel, const char* command, void* buffer, int32_t size);
VkwmxzStatus vkwmxz_WriteCommand(int32_t session, int32_t channel, const char* command, const void* value);
// A positive status is the size the reply needs, and valueType is then still filled in for a known
// command.
VkwmxzStatus vkwmxz_ReadCustomString(int32_t session, int32_t channel, const char* command, const char* parameter,
                                     char* buffer, int32_t size, int32_t* valueType);
// Command and value are joined with a blank and may have 1023 characters together.
VkwmxzStatus vkwmxz_WriteCustomCommand(int32_t session, int32_t channel, const char* command, const char* value);
VkwmxzStatus vkwmxz_ReadValueLimits(int32_t session, int32_t channel, const char* command, double* value,
                                    double* lower, double* upper);
// Runs as part of opening and of vkwmxz_chan_reset, so it needs no extra call after either.
VkwmxzStatus vkwmxz_defaultInstrSetup(int32_t session, int32_t channel);
// Depending on the sensor this may close the session, after which the number can't be used any
// more.
VkwmxzStatus vkwmxz_RebootSensor(int32_t session, int32_t channel);

// Averaging.
VkwmxzStatus vkwmxz_avg_configureAvgManual(int32_t session, int32_t channel, int32_t count);
VkwmxzStatus vkwmxz_avg_getCount(int32_t session, int32_t channel, int32_t* count);
VkwmxzStatus vkwmxz_avg_reset(int32_t session, int32_t channel);
VkwmxzStatus vkwmxz_avg_setAutoEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_avg_setAutoResolution(int32_t session, int32_t channel, int32_t resolution);
VkwmxzStatus vkwmxz_avg_setAutoType(int32_t session, int32_t channel, int32_t type);
VkwmxzStatus vkwmxz_avg_setCount(int32_t session, int32_t channel, int32_t count);
VkwmxzStatus vkwmxz_avg_setTerminalControl(int32_t session, int32_t channel, int32_t mode);

// Video bandwidth.
VkwmxzStatus vkwmxz_bandwidth_readList(int32_t session, int32_t channel, int32_t size, char* text);
VkwmxzStatus vkwmxz_bandwidth_setBw(int32_t session, int32_t channel, int32_t index);

// Calibration data.
VkwmxzStatus vkwmxz_calib_readData(int32_t session, int32_t channel, const uint8_t** data, int32_t* length);
// Ends with a restart of the sensor through vkwmxz_RebootSensor, so the session may be gone after
// a successful write.
VkwmxzStatus vkwmxz_calib_writeData(int32_t session, int32_t channel, const uint8_t* data, int32_t length);

// Channel.
VkwmxzStatus vkwmxz_chan_abort(int32_t session, int32_t channel);
VkwmxzStatus vkwmxz_chan_configureSourceGammaCorr(int32_t session, int32_t channel, VkwmxzBool state,
                                                  double magnitude, double phase);
VkwmxzStatus vkwmxz_chan_getContAvAperture(int32_t session, int32_t channel, double* aperture);
// An empty key returns the whole information text. The names are compared without regard to case.
VkwmxzStatus vkwmxz_chan_getInfoItem(int32_t session, int32_t channel, const char* key, int32_t size, char* text);
VkwmxzStatus vkwmxz_chan_initiate(int32_t session, int32_t channel);
// Answering 1 uses up the result's flags, so poll from one place only; the next call returns 0
// until another result arrives.
VkwmxzStatus vkwmxz_chan_isMeasurementComplete(int32_t session, int32_t channel, VkwmxzBool* complete);
VkwmxzStatus vkwmxz_chan_isZeroComplete(int32_t session, int32_t channel, VkwmxzBool* complete);
VkwmxzStatus vkwmxz_chan_mode(int32_t session, int32_t channel, int32_t mode);
VkwmxzStatus vkwmxz_chan_reset(int32_t session, int32_t channel);
// With a null text the needed size (length + 1) is returned; a text the
// caller passes must hold that many bytes.
VkwmxzStatus vkwmxz_chan_selfTest(int32_t session, int32_t channel, char* text, int32_t size);
VkwmxzStatus vkwmxz_chan_setAuxiliary(int32_t session, int32_t channel, int32_t mode);
VkwmxzStatus vkwmxz_chan_setContAvAperture(int32_t session, int32_t channel, double aperture);
VkwmxzStatus vkwmxz_chan_setContAvSmoothingEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_chan_setCorrectionFrequency(int32_t session, int32_t channel, double frequency);
VkwmxzStatus vkwmxz_chan_setInitContinuousEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_chan_setSourceGammaMagnitude(int32_t session, int32_t channel, double magnitude);
VkwmxzStatus vkwmxz_chan_setSourceGammaPhase(int32_t session, int32_t channel, double phase);
VkwmxzStatus vkwmxz_chan_setSourceGammaState(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_chan_zero(int32_t session, int32_t channel);

// Corrections.
VkwmxzStatus vkwmxz_corr_configureDutyCycle(int32_t session, int32_t channel, VkwmxzBool state, double dutyCycle);
// Entries are separated by commas, and a list longer than size - 1 characters is cut without a
// special status.
VkwmxzStatus vkwmxz_corr_getSParamDevList(int32_t session, int32_t channel, int32_t size, char* text);
VkwmxzStatus vkwmxz_corr_getSParamDevice(int32_t session, int32_t channel, int32_t* device);
VkwmxzStatus vkwmxz_corr_getSParamDeviceEnabled(int32_t session, int32_t channel, VkwmxzBool* state);
VkwmxzStatus vkwmxz_corr_readOffset(int32_t session, int32_t channel, double* offset);
VkwmxzStatus vkwmxz_corr_setDutyCycle(int32_t session, int32_t channel, double dutyCycle);
VkwmxzStatus vkwmxz_corr_setDutyCycleEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_corr_setOffset(int32_t session, int32_t channel, double offset);
VkwmxzStatus vkwmxz_corr_setOffsetEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_corr_setSParamDevice(int32_t session, int32_t channel, int32_t device);
VkwmxzStatus vkwmxz_corr_setSParamDeviceEnabled(int32_t session, int32_t channel, VkwmxzBool state);

// Measurements.
VkwmxzStatus vkwmxz_meass_fetchBufferMeasurement(int32_t session, int32_t channel, int32_t maximum, double* values,
                                                 int32_t* count);
// The reserved parameter is ignored here and in vkwmxz_meass_fetchMeasurementAux. Each array must
// have room for maximum values.
VkwmxzStatus vkwmxz_meass_fetchBufferMeasurementAux(int32_t session, int32_t channel, int32_t reserved,
                                                    int32_t maximum, double* main, double* aux1, double* aux2,
                                                    int32_t* count);
VkwmxzStatus vkwmxz_meass_fetchMeasurement(int32_t session, int32_t channel, double* value);
VkwmxzStatus vkwmxz_meass_fetchMeasurementAux(int32_t session, int32_t channel, int32_t reserved, double* value,
                                              double* aux1, double* aux2);
// timeoutMs covers the wait for the result, and a negative time counts as 0. With maximum 0 and a
// null array only the available length is returned in count.
VkwmxzStatus vkwmxz_meass_readBufferMeasurement(int32_t session, int32_t channel, int32_t timeoutMs, int32_t maximum,
                                                double* values, int32_t* count);
VkwmxzStatus vkwmxz_meass_readBufferMeasurementAux(int32_t session, int32_t channel, int32_t timeoutMs,
                                                   int32_t maximum, double* main, double* aux1, double* aux2,
                                                   int32_t* count);
VkwmxzStatus vkwmxz_meass_readMeasurement(int32_t session, int32_t channel, int32_t timeoutMs, double* value);
VkwmxzStatus vkwmxz_meass_readMeasurementAux(int32_t session, int32_t channel, int32_t timeoutMs, double* value,
                                             double* aux1, double* aux2);

// Trace (scope) mode and its pulse analysis.
VkwmxzStatus vkwmxz_scope_meas_getEquivalentSampling(int32_t session, int32_t channel, VkwmxzBool* state);
VkwmxzStatus vkwmxz_scope_meas_getPulseLevels(int32_t session, int32_t channel, double* top, double* base);
VkwmxzStatus vkwmxz_scope_meas_getPulsePower(int32_t session, int32_t channel, double* average, double* minimum,
                                             double* maximum);
VkwmxzStatus vkwmxz_scope_meas_getPulseReferenceLevels(int32_t session, int32_t channel, double* low, double* high,
                                                       double* reference);
VkwmxzStatus vkwmxz_scope_meas_getPulseTimes(int32_t session, int32_t channel, double* dutyCycle, double* duration,
                                             double* period);
// slope is 0 for the positive and 1 for the negative edge; other values are refused.
VkwmxzStatus vkwmxz_scope_meas_getPulseTransition(int32_t session, int32_t channel, int32_t slope, double* duration,
                                                  double* occurrence, double* overshoot);
VkwmxzStatus vkwmxz_scope_meas_getSamplePeriod(int32_t session, int32_t channel, double* period);
VkwmxzStatus vkwmxz_scope_meas_setEquivalentSampling(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_scope_meas_setLevelThresholds(int32_t session, int32_t channel, double durationReference,
                                                  double lowReference, double highReference);
VkwmxzStatus vkwmxz_scope_meas_setMeasAlgorithm(int32_t session, int32_t channel, int32_t algorithm);
VkwmxzStatus vkwmxz_scope_meas_setMeasEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_scope_meas_setOffsetTime(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_scope_meas_setTime(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_scope_setAverageCount(int32_t session, int32_t channel, int32_t count);
VkwmxzStatus vkwmxz_scope_setAverageEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_scope_setAverageTerminalControl(int32_t session, int32_t channel, int32_t mode);
VkwmxzStatus vkwmxz_scope_setEquivalentSampling(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_scope_setOffsetTime(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_scope_setPoints(int32_t session, int32_t channel, int32_t points);
VkwmxzStatus vkwmxz_scope_setRealtimeEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_scope_setTime(int32_t session, int32_t channel, double time);

// Statistics mode.
VkwmxzStatus vkwmxz_stat_confScale(int32_t session, int32_t channel, double referenceLevel, double range,
                                   int32_t points);
VkwmxzStatus vkwmxz_stat_getScalePoints(int32_t session, int32_t channel, int32_t* points);
VkwmxzStatus vkwmxz_stat_getScaleRange(int32_t session, int32_t channel, double* range);
VkwmxzStatus vkwmxz_stat_getScaleRefLevel(int32_t session, int32_t channel, double* level);
VkwmxzStatus vkwmxz_stat_setScalePoints(int32_t session, int32_t channel, int32_t points);
VkwmxzStatus vkwmxz_stat_setScaleRange(int32_t session, int32_t channel, double range);
VkwmxzStatus vkwmxz_stat_setScaleRefLevel(int32_t session, int32_t channel, double level);
VkwmxzStatus vkwmxz_stat_setTime(int32_t session, int32_t channel, double time);

// Timing, trigger and time slots.
VkwmxzStatus vkwmxz_timing_configureExclude(int32_t session, int32_t channel, double start, double stop);
VkwmxzStatus vkwmxz_timing_setExcludeStart(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_timing_setExcludeStop(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_trigger_getDelay(int32_t session, int32_t channel, double* delay);
VkwmxzStatus vkwmxz_trigger_getLevel(int32_t session, int32_t channel, double* level);
VkwmxzStatus vkwmxz_trigger_immediate(int32_t session, int32_t channel);
VkwmxzStatus vkwmxz_trigger_setAutoTriggerEnabled(int32_t session, int32_t channel, VkwmxzBool state);
VkwmxzStatus vkwmxz_trigger_setCount(int32_t session, int32_t channel, int32_t count);
VkwmxzStatus vkwmxz_trigger_setDelay(int32_t session, int32_t channel, double delay);
VkwmxzStatus vkwmxz_trigger_setDropoutTime(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_trigger_setHoldoff(int32_t session, int32_t channel, double time);
VkwmxzStatus vkwmxz_trigger_setHysteresis(int32_t session, int32_t channel, double hysteresis);
VkwmxzStatus vkwmxz_trigger_setLevel(int32_t session, int32_t channel, double level);
VkwmxzStatus vkwmxz_trigger_setSlope(int32_t session, int32_t channel, int32_t slope);
VkwmxzStatus vkwmxz_trigger_setSource(int32_t session, int32_t channel, int32_t source);
VkwmxzStatus vkwmxz_tslot_configureTimeSlot(int32_t session, int32_t channel, int32_t count, double width);
VkwmxzStatus vkwmxz_tslot_getTimeSlotCount(int32_t session, int32_t channel, int32_t* count);
VkwmxzStatus vkwmxz_tslot_setTimeSlotCount(int32_t session, int32_t channel, int32_t count);
VkwmxzStatus vkwmxz_tslot_setTimeSlotWidth(int32_t session, int32_t channel, double width);

#ifdef __cplusplus
}
#endif

#endif
