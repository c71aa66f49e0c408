/*
 * Checks the arguments of Lua functions and builds their small results. The checks either return a
 * converted value or raise a Lua error and do not come back, so callers need no error path but
 * must hold no C++ object with a destructor at that point. Text checks meet in textArgument, and
 * the pointers they return belong to Lua.
 */
#include "lua_support.h"

namespace ferrolyn::lua {

void checkArgCount(lua_State* L, int required)
{
    const int present = lua_gettop(L);
    if (present == required)
        return;
    // Level 0 is the running C function. Its name comes from how it was called and may be missing,
    // hence the "?".
    lua_Debug ar;
    const char* name = nullptr;
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar))
        name = ar.name;
    luaL_error(L, "wrong number of arguments to '%s' (%d required, %d present)", name ? name : "?", required,
               present);
}

namespace {

// Numbers pass too: lua_tolstring turns the stack slot itself into a string, so 12 becomes "12".
// The pointer holds while that value stays on the stack.
const char* textArgument(lua_State* L, int arg, size_t& length, const char* message)
{
    if (!lua_isstring(L, arg))
        luaL_argerror(L, arg, message);
    return lua_tolstring(L, arg, &length);
}

} // namespace

const char* checkString(lua_State* L, int arg, size_t& length)
{
    return textArgument(L, arg, length, "string required");
}

const char* checkString(lua_State* L, int arg)
{
    size_t length = 0;
    return checkString(L, arg, length);
}

const char* checkStringOrNil(lua_State* L, int arg, size_t& length)
{
    length = 0;
    // An absent argument is not nil to lua_isnil and raises the error.
    return lua_isnil(L, arg) ? nullptr : textArgument(L, arg, length, "string or nil required");
}

const char* checkStringOrNil(lua_State* L, int arg)
{
    size_t length = 0;
    return checkStringOrNil(L, arg, length);
}

void checkOptionalTexts(lua_State* L, int count, const char** texts)
{
    checkArgCount(L, count);
    for (int i = 0; i < count; ++i)
        texts[i] = checkStringOrNil(L, i + 1);
}

lua_Integer checkInteger(lua_State* L, int arg)
{
    // Refuses the float 3.0 and the string "3" alike.
    if (!lua_isinteger(L, arg))
        luaL_argerror(L, arg, "integer required");
    return lua_tointeger(L, arg);
}

double checkNumber(lua_State* L, int arg)
{
    if (!lua_isnumber(L, arg))
        luaL_argerror(L, arg, "number required");
    return lua_tonumber(L, arg);
}

bool checkNumberOrNil(lua_State* L, int arg, double& value)
{
    // For nil, value keeps what the caller put there.
    if (lua_isnil(L, arg))
        return false;
    if (!lua_isnumber(L, arg))
        luaL_argerror(L, arg, "number or nil required");
    value = lua_tonumber(L, arg);
    return true;
}

bool checkBoolean(lua_State* L, int arg)
{
    if (!lua_isboolean(L, arg))
        luaL_argerror(L, arg, "boolean required");
    return lua_toboolean(L, arg) != 0;
}

char checkChar(lua_State* L, int arg)
{
    size_t length = 0;
    const char* text = lua_isstring(L, arg) ? lua_tolstring(L, arg, &length) : nullptr;
    // Counts bytes: the number 7 passes as "7", while a multi-byte UTF-8 character fails.
    if (!text || length != 1)
        luaL_argerror(L, arg, "string of length 1 required");
    return text[0];
}

void checkTable(lua_State* L, int arg, const char* message)
{
    if (!lua_istable(L, arg))
        luaL_argerror(L, arg, message);
}

void pushError(lua_State* L, const FerrolynDLLError& e)
{
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, e.code);
    lua_setfield(L, -2, "type");
    // Without a file the field stays unset, which a script reads as nil.
    if (e.file) {
        lua_pushstring(L, e.file);
        lua_setfield(L, -2, "file");
    }
}

void pushChar(lua_State* L, char c)
{
    // The explicit length lets a zero byte through as a one-byte string.
    lua_pushlstring(L, &c, 1);
}

} // namespace ferrolyn::lua
