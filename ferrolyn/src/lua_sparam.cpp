// The Lua functions that reach the working set directly: S-parameter
// devices, properties, the plain-text report and the loading of one
// S-parameter device. Their C++ work runs inside guardedExport, before
// anything is pushed; results held in C++ objects go through pushProtected.
#include "lua_functions.h"

#include "error_texts.h"
#include "export_guard.h"
#include "locale_guard.h"
#include "logfile.h"
#include "lua_support.h"
#include "module_state.h"
#include "sparam_recal.h"

#include <tavendra/ctavendra.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace ferrolyn::lua {

namespace {

// Device-index operations with nothing to return but the error table.
template <class Op>
int pushOperation(lua_State* L, Op op)
{
    // The operation has finished, and its C++ temporaries are gone, before pushError touches the
    // Lua stack. The returned 1 is the result count, so a caller can return it directly.
    const FerrolynDLLError e = guardedSetterExport([&] {
        op(workingSet());
        return kSuccess;
    });
    pushError(L, e);
    return 1;
}

// A device-index query: it reads the set, so it leaves the warning text.
template <class Op>
int pushQuery(lua_State* L, Op op)
{
    // The guarded call is an argument, so it completes before pushError begins. A caller that
    // pushes more values ignores the returned 1 and gives its own count.
    pushError(L, guardedExport([&] {
                  op(workingSet());
                  return kSuccess;
              }));
    return 1;
}

// Lets no exception out, because its caller sits below Lua's C code; each fallback needs less than
// the one before.
std::string reportText()
{
    // The locale guard lives inside this block, so it is destroyed before the fallback text is
    // made, also when Visualize throws.
    try {
        locale_restorer classicLocale;
        return workingSet().Visualize();
    } catch (...) {
    }
    // Building even this short string may allocate and so throw when memory has run out.
    try {
        return "An unknown error occurred.";
    } catch (...) {
        // A default-constructed string cannot throw, which makes it the last resort.
        return std::string();
    }
}

const char* const kLoadTitle = "Operation: S-Parameter Recalibration\r\n"
                               "************************************\r\n\r\n";

// Reads the source first, logs it and the original set, checks the index, and only then changes
// the set. An S2P source may come with uncertainty data and takes the lab and engineer names; with
// a text source those two names are not used.
FerrolynDLLError loadSParaDevice(int32_t d, const char* sparFile, const char* uncFile, const char* lab,
                                 const char* engineer)
{
    return guardedExport([&] {
        // Declared before the log, so it is destroyed after it and its locale covers the log's
        // whole life.
        locale_restorer classicLocale;
        OperationLog log("logfile_load_s_para.txt");
        if (!sparFile)
            return makeFerrolynError(errc::argument_error);
        CTavendra& set = workingSet();

        s_para_source source;
        open_s_para_source(source, sparFile, uncFile);
        // This test and the one on s2p below fit together only while a source holds exactly one of
        // the two: the later else branch dereferences text without asking again.
        if (source.text) {
            log << kLoadTitle << "Device: " << d << "\r\n\r\n"
                << "S-Parameter Measurement Data File\r\n=================================\r\n\r\n"
                << *source.text << "\r\n";
            log.flush();
        } else {
            log_s2p_source(log, source);
        }
        // Must stay ahead of the load, or the log would show the changed set as the original.
        log_original_set(log, set);

        // A device the set lacks changes nothing, also not the dates.
        set.CheckSParaIndexRange(d);
        if (source.s2p) {
            // Uncertainty data is optional; a null pointer stands for its absence.
            load_s_para_device_from_s2p(set, d, &*source.s2p, source.uncertainty ? &*source.uncertainty : nullptr);
            set_s_para_user_calibration_info(set, lab, engineer);
        } else {
            load_s_para_device_from_mdf(set, d, *source.text);
        }

        log_s_para_result(log, set);
        log.close();
        return kSuccess;
    });
}

} // namespace

// Returns the bare count, with no error table in front of it.
int get_s_para_device_number(lua_State* L)
{
    checkArgCount(L, 0);
    lua_pushinteger(L, workingSet().GetSParaDeviceNumber());
    return 1;
}

// Only the low 32 bits of the argument count: 4294967297 arrives as 1 and 4294967295 as -1.
int set_s_para_device_number(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t n = low32(checkInteger(L, 1));
    return pushOperation(L, [n](CTavendra& set) { set.SetSParaDeviceNumber(n); });
}

int insert_s_para_device_before(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t d = low32(checkInteger(L, 1));
    return pushOperation(L, [d](CTavendra& set) { set.InsertSParaDeviceBefore(d); });
}

// Both arguments are checked before the operation starts, so a bad second one raises its error
// with the set unchanged.
int swap_s_para_devices(lua_State* L)
{
    checkArgCount(L, 2);
    const int32_t a = low32(checkInteger(L, 1));
    const int32_t b = low32(checkInteger(L, 2));
    return pushOperation(L, [a, b](CTavendra& set) { set.SwapSParaDevices(a, b); });
}

int delete_s_para_device(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t d = low32(checkInteger(L, 1));
    return pushOperation(L, [d](CTavendra& set) { set.DeleteSParaDevice(d); });
}

// Returns the error table and then the flags, which stay 0 if the query fails.
int get_s_para_device_flags(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t d = low32(checkInteger(L, 1));
    int32_t flags = 0;
    pushQuery(L, [d, &flags](CTavendra& set) { flags = set.GetSParaDeviceFlags(d); });
    // Going through uint32_t keeps the sign bit from spreading into 64 bits: flags with every bit
    // set reach Lua as 4294967295, not -1.
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(flags)));
    return 2;
}

// Takes the unsigned form the getter returns: 4294967295 is cut back to the same 32 bits, so a
// value read can be written back unchanged.
int set_s_para_device_flags(lua_State* L)
{
    checkArgCount(L, 2);
    const int32_t d = low32(checkInteger(L, 1));
    const int32_t flags = low32(checkInteger(L, 2));
    return pushOperation(L, [d, flags](CTavendra& set) { set.SetSParaDeviceFlags(d, flags); });
}

int get_s_para_device_powerlimits(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t d = low32(checkInteger(L, 1));
    // NaN marks limits that could not be read, since 0 could be taken for a real limit.
    double pMin = std::numeric_limits<double>::quiet_NaN();
    double pMax = pMin;
    const FerrolynDLLError e = guardedExport([&] {
        // Both reads go into locals first, so a failure of the second cannot leave one real limit
        // beside a NaN.
        const double lo = workingSet().GetSParaMinPower(d);
        const double hi = workingSet().GetSParaMaxPower(d);
        pMin = lo;
        pMax = hi;
        return kSuccess;
    });
    pushError(L, e);
    lua_pushnumber(L, pMin);
    lua_pushnumber(L, pMax);
    return 3;
}

int set_s_para_device_powerlimits(lua_State* L)
{
    checkArgCount(L, 3);
    const int32_t d = low32(checkInteger(L, 1));
    const double pMin = checkNumber(L, 2);
    const double pMax = checkNumber(L, 3);
    // Both limits are checked before the first is stored, so a check that throws leaves neither
    // changed.
    return pushOperation(L, [=](CTavendra& set) {
        check_power_limit(pMin);
        check_power_limit(pMax);
        set.SetSParaMinPower(d, pMin);
        set.SetSParaMaxPower(d, pMax);
    });
}

// A std::string copy would be skipped by the longjmp if lua_pushlstring ran out of memory, hence
// the pointer. It has to be used before anything changes the set.
int get_s_para_device_mnemonic(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t d = low32(checkInteger(L, 1));
    // The text stays in the working set; only a pointer is kept here.
    const std::string* mnemonic = nullptr;
    pushQuery(L, [d, &mnemonic](CTavendra& set) { mnemonic = &set.GetSPDMnemonic(d); });
    // The pointer is still null if the query failed; an empty string then keeps the result count
    // at two.
    if (mnemonic)
        lua_pushlstring(L, mnemonic->data(), mnemonic->size());
    else
        lua_pushliteral(L, "");
    return 2;
}

int set_s_para_device_mnemonic(lua_State* L)
{
    checkArgCount(L, 2);
    const int32_t d = low32(checkInteger(L, 1));
    size_t length = 0;
    const char* text = checkStringOrNil(L, 2, length);
    // A nil text means "leave as it is": success is reported without touching the set, and the
    // device index is not checked either.
    if (!text) {
        pushError(L, kSuccess);
        return 1;
    }
    // The captured pointer stays valid because the argument remains on the Lua stack. The
    // std::string is made inside the guarded operation and is gone before pushError can raise an
    // error.
    return pushOperation(L, [=](CTavendra& set) { set.SetSPDMnemonic(d, std::string(text, length)); });
}

int get_s_para_global_flags(lua_State* L)
{
    checkArgCount(L, 0);
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(workingSet().GetSParaCorrDef())));
    return 1;
}

// Returns nothing to the script; the low 32 bits accept the unsigned value the getter gives.
int set_s_para_global_flags(lua_State* L)
{
    checkArgCount(L, 1);
    workingSet().SetSParaCorrDef(low32(checkInteger(L, 1)));
    return 0;
}

int get_default_s_para_device(lua_State* L)
{
    checkArgCount(L, 0);
    lua_pushinteger(L, workingSet().GetSParaDefaultDevice());
    return 1;
}

int set_default_s_para_device(lua_State* L)
{
    checkArgCount(L, 1);
    workingSet().SetSParaDefaultDevice(low32(checkInteger(L, 1)));
    return 0;
}

// All five arguments must be present, so a script passes nil explicitly for an uncertainty file,
// lab or engineer it does not have.
int load_s_para_device_data(lua_State* L)
{
    checkArgCount(L, 5);
    const int32_t d = low32(checkInteger(L, 1));
    const char* sparFile = checkString(L, 2);
    const char* uncFile = checkStringOrNil(L, 3);
    const char* lab = checkStringOrNil(L, 4);
    const char* engineer = checkStringOrNil(L, 5);
    pushError(L, loadSParaDevice(d, sparFile, uncFile, lab, engineer));
    return 1;
}

// Returns an array of two-element arrays, {first, second}, in list order. There is no error table:
// a failure gives an empty array.
int get_properties(lua_State* L)
{
    checkArgCount(L, 0);
    auto make = [] {
        CTavendra::PropertyList properties;
        const FerrolynDLLError e = guardedExport([&] {
            properties = workingSet().GetPropertiesFlattened();
            return kSuccess;
        });
        if (e.code != 0)
            properties.clear();
        return properties;
    };
    auto push = [](lua_State* S, const CTavendra::PropertyList& properties) {
        // The cap of 1048576 keeps the size hint within int; a longer list still fits, as the
        // table grows while it is filled.
        lua_createtable(S, static_cast<int>(std::min<size_t>(properties.size(), 1u << 20)), 0);
        lua_Integer i = 0;
        for (const auto& p : properties) {
            lua_createtable(S, 2, 0);
            lua_pushlstring(S, p.first.data(), p.first.size());
            lua_rawseti(S, -2, 1);
            lua_pushlstring(S, p.second.data(), p.second.size());
            lua_rawseti(S, -2, 2);
            // Pops the finished pair and stores it in the outer array. The increment comes first,
            // so indices start at 1 as Lua expects.
            lua_rawseti(S, -2, ++i);
        }
    };
    return pushMade(L, 1, make, push);
}

// The error table is popped again, so the script gets no result, whatever the outcome.
int delete_properties(lua_State* L)
{
    checkArgCount(L, 0);
    pushOperation(L, [](CTavendra& set) { set.DeleteProperties(); });
    lua_pop(L, 1);
    return 0;
}

// Returns the error table and the value; after a failure the value is an empty string.
int get_property_value(lua_State* L)
{
    checkArgCount(L, 1);
    size_t length = 0;
    const char* path = checkString(L, 1, length);
    // Captures only a pointer and a length, because pushMade requires callables without
    // destructors.
    auto make = [path, length] {
        std::pair<FerrolynDLLError, std::string> result(kSuccess, std::string());
        result.first = guardedExport([&] {
            result.second = workingSet().GetPropertyValue(std::string(path, length));
            return kSuccess;
        });
        if (result.first.code != 0)
            result.second.clear();
        return result;
    };
    auto push = [](lua_State* S, const std::pair<FerrolynDLLError, std::string>& result) {
        pushError(S, result.first);
        lua_pushlstring(S, result.second.data(), result.second.size());
    };
    // The 2 must match what push leaves: lua_pcall would pad or cut the results to this number.
    return pushMade(L, 2, make, push);
}

int set_property_value(lua_State* L)
{
    checkArgCount(L, 2);
    size_t pathLength = 0;
    size_t valueLength = 0;
    const char* path = checkString(L, 1, pathLength);
    const char* value = checkString(L, 2, valueLength);
    // Path and value are copied with their lengths, so embedded zero bytes survive.
    return pushOperation(L, [=](CTavendra& set) {
        set.SetPropertyValue(std::string(path, pathLength), std::string(value, valueLength));
    });
}

int buf_to_string(lua_State* L)
{
    checkArgCount(L, 0);
    auto push = [](lua_State* S, const std::string& text) { lua_pushlstring(S, text.data(), text.size()); };
    return pushMade(L, 1, reportText, push);
}

} // namespace ferrolyn::lua
