// The Lua module: `require "Ferrolyn"` (or the script host) calls
// luaopen_Ferrolyn, which builds the table of functions and constants.
#include "ferrolyn/ferrolyn_lua.h"

#include "error_texts.h"
#include "lua_functions.h"
#include "sensordb_query.h"

#include <tavendra/ctavendra.h>

namespace {

// Lua 5.3 with 64-bit integers and double numbers.
constexpr lua_Number kLuaVersion = 503;
// Lua packs the sizes of its two number types into one value by this same formula: with 8-byte
// types it is 8 * 16 + 8 = 136.
constexpr size_t kLuaNumberSizes = sizeof(lua_Integer) * 16 + sizeof(lua_Number);
// A Lua built with 4-byte integers would give 4 * 16 + 8 = 72 and stop the build here.
static_assert(kLuaNumberSizes == 136, "the module expects 64-bit Lua integers and double numbers");

using namespace ferrolyn::lua;

// Pairs the name a script uses with the C function behind it. The closing pair of null pointers
// must stay last, since luaL_setfuncs walks the array until it meets a null name.
const luaL_Reg kFunctions[] = {
    {"version_info", version_info},
    {"get_version_info", get_version_info},
    {"get_config", get_config},
    {"getConfig", get_config},
    {"setConfig", set_config},
    {"set_config", set_config},
    {"load_buf", load_buf},
    {"load_buf2", load_buf2},
    {"load_buf3", load_buf3},
    {"load_buf4", load_buf4},
    {"store_buf", store_buf},
    {"store_buf2", store_buf2},
    {"store_buf3", store_buf3},
    {"store_buf4", store_buf4},
    {"visualize_buf", visualize_buf},
    {"export_s_para_buf", export_s_para_buf},
    {"import_s_para_buf", import_s_para_buf},
    {"get_sensorname_buf", get_sensorname_buf},
    {"get_stocknumber_buf", get_stocknumber_buf},
    {"get_attribute_buf", get_attribute_buf},
    {"get_serialnumber_buf", get_serialnumber_buf},
    {"get_serialnumber_int_buf", get_serialnumber_int_buf},
    {"get_expiry_date_buf", get_expiry_date_buf},
    {"get_certificate_no_buf", get_certificate_no_buf},
    {"set_sensorname_buf", set_sensorname_buf},
    {"set_stocknumber_buf", set_stocknumber_buf},
    {"set_attribute_buf", set_attribute_buf},
    {"set_serialnumber_buf", set_serialnumber_buf},
    {"set_serialnumber_int_buf", set_serialnumber_int_buf},
    {"set_expiry_date_buf", set_expiry_date_buf},
    {"set_certificate_no_buf", set_certificate_no_buf},
    {"patch_buf", patch_buf},
    {"generate_buf2", generate_buf2},
    {"generate_buf", generate_buf},
    {"generate_buf3", generate_buf3},
    {"generate_buf4", generate_buf4},
    {"generate_user_buf", generate_user_buf},
    {"generate_user_buf2", generate_user_buf2},
    {"recal_abso_refl_buf", recal_abso_refl_buf},
    {"recal_lin_buf", recal_lin_buf},
    {"recal_s_para_buf", recal_s_para_buf},
    {"recal_misc_buf", recal_misc_buf},
    {"recal_testpower_buf", recal_testpower_buf},
    {"clip_calfreqs_buf", clip_calfreqs_buf},
    {"error_text", error_text},
    {"precalibrate_buf", precalibrate_buf},
    {"warning_messages", warning_messages},
    {"sensorDB_parse", sensorDB_parse},
    {"sensorDB_parse2", sensorDB_parse2},
    {"sensorDB_parse3", sensorDB_parse3},
    {"sensorDB_query", sensorDB_query},
    {"buf_to_string", buf_to_string},
    {"recal_abso", recal_abso},
    {"recal_refl", recal_refl},
    {"get_s_para_device_number", get_s_para_device_number},
    {"set_s_para_device_number", set_s_para_device_number},
    {"insert_s_para_device_before", insert_s_para_device_before},
    {"swap_s_para_devices", swap_s_para_devices},
    {"delete_s_para_device", delete_s_para_device},
    {"get_s_para_device_flags", get_s_para_device_flags},
    {"set_s_para_device_flags", set_s_para_device_flags},
    {"get_s_para_device_powerlimits", get_s_para_device_powerlimits},
    {"set_s_para_device_powerlimits", set_s_para_device_powerlimits},
    {"get_s_para_device_mnemonic", get_s_para_device_mnemonic},
    {"set_s_para_device_mnemonic", set_s_para_device_mnemonic},
    {"get_s_para_global_flags", get_s_para_global_flags},
    {"set_s_para_global_flags", set_s_para_global_flags},
    {"get_default_s_para_device", get_default_s_para_device},
    {"set_default_s_para_device", set_default_s_para_device},
    {"load_s_para_device_data", load_s_para_device_data},
    {"get_properties", get_properties},
    {"delete_properties", delete_properties},
    {"get_property_value", get_property_value},
    {"set_property_value", set_property_value},
    {nullptr, nullptr},
};

// The subtraction leaves out the closing null pair; the two extra config names do count, so 72
// functions give 74 entries.
constexpr int kFunctionCount = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]) - 1;
// An entry dropped or added by accident stops the build; a deliberate change of the list has to
// change this number too.
static_assert(kFunctionCount == 74, "the module offers 74 functions");

// Expects the table to fill on top of the stack. Pushing the value moves that table to index -2,
// and lua_setfield pops the value again, so calls can follow one another without any stack care.
void setIntegerField(lua_State* L, const char* name, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

} // namespace

// The C linkage and the exact name matter: require looks up "luaopen_" followed by the module name
// in the library.
extern "C" FERROLYN_API int luaopen_Ferrolyn(lua_State* L)
{
    // Raises a Lua error if the running interpreter differs in version or number sizes, so it
    // comes before anything is built.
    luaL_checkversion_(L, kLuaVersion, kLuaNumberSizes);

    // The module table stays at the bottom of what is built here. The size is only a hint that
    // saves rehashing while the functions go in.
    lua_createtable(L, 0, kFunctionCount);
    luaL_setfuncs(L, kFunctions, 0);

    // Each group of constants follows one pattern: create a subtable, fill it, then let
    // lua_setfield store it in the module table and pop it, which brings the module table back to
    // the top.
    lua_createtable(L, 0, 4);
    setIntegerField(L, "activeAfterReset", CTavendra::sParaCorr_activeAfterReset);
    setIntegerField(L, "stateLocked", CTavendra::sParaCorr_stateLocked);
    setIntegerField(L, "deviceLocked", CTavendra::sParaCorr_deviceLocked);
    setIntegerField(L, "useFactoryFlags", CTavendra::sParaCorr_useFactoryFlags);
    lua_setfield(L, -2, "sParaCorr");

    lua_createtable(L, 0, 1);
    setIntegerField(L, "writeProtected", CTavendra::sParaDev_writeProtected);
    lua_setfield(L, -2, "sParaDev");

    // Room for one field per id plus the two counts stored below.
    lua_createtable(L, 0, static_cast<int>(ferrolyn::kSensorParamIdCount) + 2);
    // Ids run from 0 to the count minus one, and the table maps name to id, not id to name.
    for (uint32_t id = 0; id < ferrolyn::kSensorParamIdCount; ++id)
        setIntegerField(L, ferrolyn::sensorParamName(id), id);
    // The two counts share the table with the ids, so a script that walks it with pairs meets them
    // as well.
    setIntegerField(L, "numberOfUnindexedSensorParamIDs", ferrolyn::kUnindexedSensorParamIdCount);
    setIntegerField(L, "numberOfSensorParamIDs", ferrolyn::kSensorParamIdCount);
    lua_setfield(L, -2, "sensorParamId");

    // Maps the Lua name of each error to its code, the number pushError puts into the "type"
    // field, so scripts can compare the two.
    lua_createtable(L, 0, static_cast<int>(ferrolyn::kErrorTextRowCount));
    for (const ferrolyn::ErrorTextRow& row : ferrolyn::kErrorTextRows)
        setIntegerField(L, row.luaName, row.code);
    lua_setfield(L, -2, "errorType");
    // Only the module table is left as the result; require hands it to the script and keeps it for
    // later calls.
    return 1;
}
