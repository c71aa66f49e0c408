// Scripts against the Lua module: the input is a Lua chunk run in a state
// with the base, string, table, math and utf8 libraries and the module.
// Whatever arguments a script passes, a function raises a Lua error or
// returns its results; nothing crashes. The state's memory is capped, so
// that Lua's memory errors also strike inside the module's functions, and
// a count hook ends long-running chunks.
//
// Functions that take file paths are left out: a fuzzed script must not
// read devices or write files outside the fuzzer's own folder.
#include "ferrolyn/ferrolyn_lua.h"

#include "module_state.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMemoryCap = 32u << 20;
constexpr int kHookInterval = 1000;
constexpr int kHookLimit = 200;

struct Budget {
    size_t used = 0;
    int hooks = 0;
};

void* cappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize)
{
    Budget* budget = static_cast<Budget*>(ud);
    const size_t old = ptr ? oldSize : 0;
    if (newSize == 0) {
        std::free(ptr);
        budget->used -= old;
        return nullptr;
    }
    if (newSize > old && budget->used + (newSize - old) > kMemoryCap)
        return nullptr;
    void* p = std::realloc(ptr, newSize);
    if (p)
        budget->used = budget->used - old + newSize;
    return p;
}

void countHook(lua_State* L, lua_Debug*)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    if (++static_cast<Budget*>(ud)->hooks > kHookLimit)
        luaL_error(L, "instruction budget spent");
}

const char* const kLeftOut[] = {
    "set_config", "setConfig", "load_buf", "load_buf3", "store_buf", "store_buf3", "visualize_buf",
    "export_s_para_buf", "import_s_para_buf", "recal_abso_refl_buf", "recal_abso", "recal_refl",
    "recal_lin_buf", "recal_s_para_buf", "recal_misc_buf", "precalibrate_buf", "load_s_para_device_data",
    // A count of devices is allocated at once; its size is the caller's.
    "set_s_para_device_number",
};

int openLibraries(lua_State* L)
{
    const luaL_Reg libraries[] = {
        {"_G", luaopen_base},         {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8}, {"Ferrolyn", luaopen_Ferrolyn},
    };
    for (const luaL_Reg& lib : libraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    for (const char* name : {"dofile", "loadfile", "collectgarbage"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "Ferrolyn");
    for (const char* name : kLeftOut) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Relative paths (the operation logs) land in a folder of our own.
    char folder[] = "/tmp/ferrolyn-lua-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    ferrolyn::resetModuleStateForTesting();
    Budget budget;
    lua_State* L = lua_newstate(cappedAlloc, &budget);
    if (!L)
        return 0;
    lua_pushcfunction(L, openLibraries);
    if (lua_pcall(L, 0, 0, 0) == LUA_OK) {
        lua_sethook(L, countHook, LUA_MASKCOUNT, kHookInterval);
        if (luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "fuzz", "t") == LUA_OK)
            lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
    return 0;
}
