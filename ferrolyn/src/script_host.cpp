// The script host: a fresh Lua state per call with the standard libraries
// and the module as the global `Ferrolyn`, running a script file or an
// interactive prompt. It hosts the user's own scripts and is no sandbox.
//
// Everything that touches the Lua state runs inside one protected call
// (hostMain) whose frames hold no C++ objects, so a Lua error (memory
// included) never unwinds through a destructor; the C++ part around it
// only keeps the locale guard and writes the collected message.
#include "ferrolyn/ferrolyn.h"
#include "ferrolyn/ferrolyn_lua.h"

#include "error_texts.h"
#include "locale_guard.h"
#include "module_state.h"
#include "read_whole_file.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Stage { Setup, Load, Run, NoTerminal, Interactive };

struct HostRun {
    const char* path = nullptr;
    int32_t argc = 0;
    const char* const* argv = nullptr;
    Stage stage = Stage::Setup;
    int status = LUA_OK;
};

// The error value at idx as text, pushed on the stack.
const char* pushMessage(lua_State* L, int idx)
{
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
        lua_pushvalue(L, idx);
        return lua_tostring(L, -1);
    }
    // An error raised with a value that is no text: say what it was.
    return lua_pushfstring(L, "the script raised a %s value, not an error message", luaL_typename(L, idx));
}

bool endsWithEof(const char* text, size_t length)
{
    static const char kMark[] = "<eof>";
    const size_t markLength = sizeof kMark - 1;
    return length >= markLength && std::memcmp(text + length - markLength, kMark, markLength) == 0;
}

bool inputEnded()
{
    return std::feof(stdin) || std::ferror(stdin);
}

// Reads one line of standard input, without its line end, onto the end of
// the pending chunk in stack slot 1, after a line end when the chunk holds
// text already. The chunk stays in slot 1 until the new one replaces it.
void appendInputLine(lua_State* L)
{
    size_t pendingLength = 0;
    const char* pending = lua_tolstring(L, 1, &pendingLength);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addlstring(&b, pending, pendingLength);
    if (pendingLength > 0)
        luaL_addchar(&b, '\n');
    int c;
    while ((c = std::getc(stdin)) != EOF && c != '\n')
        luaL_addchar(&b, static_cast<char>(c));
    luaL_pushresult(&b);
    lua_replace(L, 1);
}

void writeLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The prompt: stack slot 1 holds the pending chunk.
void interactiveLoop(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    const char* prompt = ">";
    if (inputEnded())
        return;
    do {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
        appendInputLine(L);
        size_t length = 0;
        const char* chunk = lua_tolstring(L, 1, &length);
        int status = luaL_loadbufferx(L, chunk, length, "interactive input", "t");
        if (status == LUA_OK)
            status = lua_pcall(L, 0, LUA_MULTRET, 0);
        if (status == LUA_OK) {
            const int results = lua_gettop(L) - 1;
            if (results > 0) {
                if (!lua_checkstack(L, LUA_MINSTACK)) {
                    writeLine("Too many results to print!");
                } else {
                    lua_getglobal(L, "print");
                    lua_insert(L, 2);
                    if (lua_pcall(L, results, 0, 0) != LUA_OK) {
                        const char* message = pushMessage(L, -1);
                        std::fputs("error calling print( ", stdout);
                        std::fputs(message, stdout);
                        writeLine(" )");
                    }
                }
            }
            lua_settop(L, 0);
            lua_pushliteral(L, "");
            prompt = ">";
        } else {
            size_t messageLength = 0;
            const char* message = lua_tolstring(L, -1, &messageLength);
            if (lua_type(L, -1) == LUA_TSTRING && endsWithEof(message, messageLength)) {
                // An unfinished statement: the next line continues it.
                lua_settop(L, 1);
                prompt = ">>";
            } else {
                writeLine(pushMessage(L, -1));
                lua_settop(L, 0);
                lua_pushliteral(L, "");
                prompt = ">";
            }
        }
    } while (!inputEnded());
}

int hostMain(lua_State* L)
{
    HostRun* run = static_cast<HostRun*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    lua_gc(L, LUA_GCRESTART, 0);
    luaL_requiref(L, "Ferrolyn", luaopen_Ferrolyn, 0);
    lua_setglobal(L, "Ferrolyn");

    lua_createtable(L, run->argc, 1);
    if (run->path) {
        lua_pushstring(L, run->path);
        lua_rawseti(L, -2, 0);
    }
    for (int32_t i = 0; i < run->argc; ++i) {
        lua_pushstring(L, run->argv[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "arg");

    if (run->path) {
        run->stage = Stage::Load;
        run->status = luaL_loadfilex(L, run->path, nullptr);
        if (run->status == LUA_OK) {
            run->stage = Stage::Run;
            run->status = lua_pcall(L, 0, 0, 0);
        }
        if (run->status == LUA_OK)
            return 0;
        pushMessage(L, -1);
        return 1;
    }
    if (!isatty(fileno(stdin))) {
        run->stage = Stage::NoTerminal;
        return 0;
    }
    run->stage = Stage::Interactive;
    interactiveLoop(L);
    lua_settop(L, 0);
    return 0;
}

// The result of a finished host run; a message to collect is at the top.
int32_t resultCode(const HostRun& run)
{
    using namespace ferrolyn::errc;
    switch (run.status) {
    case LUA_OK:
        return run.stage == Stage::NoTerminal ? argument_error : no_error;
    case LUA_ERRSYNTAX:
        return user_script_error_syntax;
    case LUA_ERRMEM:
        return memory_error;
    case LUA_ERRFILE:
        return file_r_error;
    case LUA_ERRERR:
        return user_script_error_trace;
    default:
        // A runtime error, or an error in a finalizer while the script ran.
        return user_script_error_runtime;
    }
}

// No user script comes near this; a larger file would take its size in
// memory before the first syntax error.
constexpr off_t kMaxScriptFileSize = off_t(64) << 20;

// False for what the loader would wait on for ever (a FIFO, a device) or
// read whole to no purpose; a missing file is the loader's to report.
bool loadableScriptFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return true;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ferrolyn::ready_to_read(fd, path, st)
                 && st.st_size <= kMaxScriptFileSize;
    ::close(fd);
    return ok;
}

FerrolynDLLError runScript(const char* path, int32_t argc, const char* const* argv)
{
    ferrolyn::locale_restorer classicLocale;
    std::ostringstream& errors = ferrolyn::moduleState().userScriptErrors;
    errors.str(std::string());
    errors.clear();

    if (argc < 0)
        argc = 0;
    if (argc > 0 && !argv)
        return makeFerrolynError(ferrolyn::errc::argument_error);
    if (path && !loadableScriptFile(path))
        return makeFerrolynError(ferrolyn::errc::file_r_error, path);

    lua_State* L = luaL_newstate();
    if (!L)
        return makeFerrolynError(ferrolyn::errc::memory_error);

    HostRun run;
    run.path = path;
    run.argc = argc;
    run.argv = argv;
    lua_pushcfunction(L, hostMain);
    lua_pushlightuserdata(L, &run);
    const int hostStatus = lua_pcall(L, 1, 1, 0);

    FerrolynDLLError result = makeFerrolynError(ferrolyn::errc::no_error, path);
    if (hostStatus != LUA_OK) {
        // Only exhausted memory fails the host's own steps.
        result = makeFerrolynError(ferrolyn::errc::memory_error, run.stage == Stage::Setup ? nullptr : path);
    } else {
        result.code = resultCode(run);
        const bool collect = result.code == ferrolyn::errc::user_script_error_syntax
                             || result.code == ferrolyn::errc::user_script_error_runtime;
        size_t length = 0;
        const char* message = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
        if (collect && message) {
            try {
                errors.write(message, static_cast<std::streamsize>(length));
                errors << '\n';
            } catch (...) {
                result.code = ferrolyn::errc::memory_error;
            }
        }
        if (run.stage == Stage::NoTerminal || run.stage == Stage::Interactive)
            result.file = nullptr;
    }
    lua_settop(L, 0);
    lua_close(L);
    return result;
}

} // namespace

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_run_user_script(const char* path, int32_t argc,
                                                                     const char* const* argv)
{
    try {
        return runScript(path, argc, argv);
    } catch (...) {
        return makeFerrolynError(ferrolyn::errc::memory_error);
    }
}
