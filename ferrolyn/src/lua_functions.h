// The functions of the Lua module, one per entry of its name list.
#ifndef FERROLYN_LUA_FUNCTIONS_H
#define FERROLYN_LUA_FUNCTIONS_H

#include <lua.hpp>

namespace ferrolyn::lua {

int version_info(lua_State* L);
int get_version_info(lua_State* L);
// The module table lists this function and set_config under two names each, so a change here also
// reaches scripts that call getConfig or setConfig.
int get_config(lua_State* L);
int set_config(lua_State* L);
int load_buf(lua_State* L);
int load_buf2(lua_State* L);
int load_buf3(lua_State* L);
int load_buf4(lua_State* L);
int store_buf(lua_State* L);
int store_buf2(lua_State* L);
int store_buf3(lua_State* L);
int store_buf4(lua_State* L);
int visualize_buf(lua_State* L);
int export_s_para_buf(lua_State* L);
int import_s_para_buf(lua_State* L);
int get_sensorname_buf(lua_State* L);
int get_stocknumber_buf(lua_State* L);
int get_attribute_buf(lua_State* L);
int get_serialnumber_buf(lua_State* L);
int get_serialnumber_int_buf(lua_State* L);
int get_expiry_date_buf(lua_State* L);
int get_certificate_no_buf(lua_State* L);
int set_sensorname_buf(lua_State* L);
int set_stocknumber_buf(lua_State* L);
int set_attribute_buf(lua_State* L);
int set_serialnumber_buf(lua_State* L);
int set_serialnumber_int_buf(lua_State* L);
int set_expiry_date_buf(lua_State* L);
int set_certificate_no_buf(lua_State* L);
int patch_buf(lua_State* L);
int generate_buf2(lua_State* L);
int generate_buf(lua_State* L);
int generate_buf3(lua_State* L);
int generate_buf4(lua_State* L);
int generate_user_buf(lua_State* L);
int generate_user_buf2(lua_State* L);
int recal_abso_refl_buf(lua_State* L);
int recal_lin_buf(lua_State* L);
int recal_s_para_buf(lua_State* L);
int recal_misc_buf(lua_State* L);
int recal_testpower_buf(lua_State* L);
int clip_calfreqs_buf(lua_State* L);
int error_text(lua_State* L);
int precalibrate_buf(lua_State* L);
int warning_messages(lua_State* L);
int sensorDB_parse(lua_State* L);
int sensorDB_parse2(lua_State* L);
int sensorDB_parse3(lua_State* L);
int sensorDB_query(lua_State* L);
// Takes no arguments and returns one string without an error table; a failed report gives a fixed
// sentence instead.
int buf_to_string(lua_State* L);
int recal_abso(lua_State* L);
int recal_refl(lua_State* L);
// From here to the end, the functions act on the shared working set, so the effect of one call is
// seen by the next.
int get_s_para_device_number(lua_State* L);
int set_s_para_device_number(lua_State* L);
int insert_s_para_device_before(lua_State* L);
int swap_s_para_devices(lua_State* L);
int delete_s_para_device(lua_State* L);
int get_s_para_device_flags(lua_State* L);
int set_s_para_device_flags(lua_State* L);
// Returns three values: the error table, the lower limit and the upper limit.
int get_s_para_device_powerlimits(lua_State* L);
int set_s_para_device_powerlimits(lua_State* L);
int get_s_para_device_mnemonic(lua_State* L);
int set_s_para_device_mnemonic(lua_State* L);
// This getter and its setter exchange plain values and return no error table, unlike the
// per-device flag functions above.
int get_s_para_global_flags(lua_State* L);
int set_s_para_global_flags(lua_State* L);
int get_default_s_para_device(lua_State* L);
int set_default_s_para_device(lua_State* L);
int load_s_para_device_data(lua_State* L);
int get_properties(lua_State* L);
int delete_properties(lua_State* L);
int get_property_value(lua_State* L);
int set_property_value(lua_State* L);

} // namespace ferrolyn::lua

#endif
