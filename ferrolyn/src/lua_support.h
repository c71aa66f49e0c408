// Argument checks and result building shared by the Lua functions.
//
// Lua (a C library) raises its errors with longjmp, which skips C++
// destructors. So a function checks and converts all its arguments before
// any C++ object with a destructor exists, and results that live in C++
// objects are pushed through pushProtected, whose own call catches a Lua
// error so that it can be raised again after those objects are gone.
#ifndef FERROLYN_LUA_SUPPORT_H
#define FERROLYN_LUA_SUPPORT_H

#include <kvn_common/ferrolyn_error.h>

#include <lua.hpp>

#include <cstdint>
#include <type_traits>

namespace ferrolyn::lua {

// Raises "wrong number of arguments to '<name>' (<required> required,
// <present> present)" unless exactly `required` arguments were passed.
void checkArgCount(lua_State* L, int required);

// The kind checks raise the standard argument error with their message.
const char* checkString(lua_State* L, int arg);        // string or number
const char* checkStringOrNil(lua_State* L, int arg);   // null for nil
const char* checkStringOrNil(lua_State* L, int arg, size_t& length);
const char* checkString(lua_State* L, int arg, size_t& length);
// Exactly `count` arguments, each a text or nil, into texts[0 .. count-1].
void checkOptionalTexts(lua_State* L, int count, const char** texts);
lua_Integer checkInteger(lua_State* L, int arg);        // integer subtype only
double checkNumber(lua_State* L, int arg);              // number or numeric string
bool checkNumberOrNil(lua_State* L, int arg, double& value);   // false for nil
bool checkBoolean(lua_State* L, int arg);
char checkChar(lua_State* L, int arg);                  // exactly one byte
void checkTable(lua_State* L, int arg, const char* message);

// The low 32 bits of a Lua integer, as the C interface takes them.
inline int32_t low32(lua_Integer v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Pushes the error table {type = code, file = name or nil}.
void pushError(lua_State* L, const FerrolynDLLError& e);
// Pushes a one-byte string.
void pushChar(lua_State* L, char c);

template <class Push>
int pushTrampoline(lua_State* L)
{
    Push* push = static_cast<Push*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    (*push)(L);
    return lua_gettop(L);
}

// Calls push(L) in protected mode; it must push exactly nresults values.
// Returns the status of the call: on failure the error value is on the
// stack and the caller raises it (lua_error) once its C++ objects are gone.
template <class Push>
int pushProtected(lua_State* L, Push& push, int nresults)
{
    lua_pushcfunction(L, &pushTrampoline<Push>);
    lua_pushlightuserdata(L, &push);
    return lua_pcall(L, 1, nresults, 0);
}

// Makes a result held in C++ objects (make()) and pushes it (push(L,
// value), exactly nresults values) in protected mode; a Lua error while
// pushing is raised again once the result is destroyed. Returns nresults.
template <class Make, class Push>
int pushMade(lua_State* L, int nresults, Make make, Push push)
{
    static_assert(std::is_trivially_destructible_v<Make> && std::is_trivially_destructible_v<Push>,
                  "a longjmp may pass over them: capture pointers and references only");
    int status = LUA_OK;
    {
        auto value = make();
        auto pushValue = [&](lua_State* S) { push(S, value); };
        status = pushProtected(L, pushValue, nresults);
    }
    if (status != LUA_OK)
        return lua_error(L);
    return nresults;
}

} // namespace ferrolyn::lua

#endif
