/* The library as a Lua 5.3 module: require "Ferrolyn" finds this entry in
 * Ferrolyn.so (the library itself under the module's name). It leaves the
 * module table on the stack and returns 1. */
#ifndef FERROLYN_FERROLYN_LUA_H
#define FERROLYN_FERROLYN_LUA_H

#include "ferrolyn/ferrolyn_export.h"

#include <lua.h>

#ifdef __cplusplus
extern "C" {
#endif

FERROLYN_API int luaopen_Ferrolyn(lua_State* L);

#ifdef __cplusplus
}
#endif

#endif
