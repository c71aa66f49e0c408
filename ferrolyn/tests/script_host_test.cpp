// The user script host: results and collected texts of script files, the
// arg table, a fresh state per call, the working set shared with the C
// interface, the caller's locale, and the interactive prompt under a
// pseudo-terminal.
#include "ferrolyn_test_support.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <locale>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace ferrolyn_test;

namespace {

std::string userScriptErrors()
{
    const int32_t size = FerrolynDLL_user_script_errors(0, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    FerrolynDLL_user_script_errors(static_cast<uint32_t>(size), text.data());
    text.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return text;
}

// The call runs before the expected value reads its path: the expected error
// names the file that call set, whatever order the compiler evaluates in.
#define EXPECT_RUN(call, code)                          \
    do {                                                \
        const FerrolynDLLError result_ = (call);        \
        EXPECT_EQ(result_, err((code), path()));        \
    } while (0)

class ScriptHost : public LibraryTest {
protected:
    FerrolynDLLError run(const std::string& path, std::vector<const char*> args = {})
    {
        m_path = path;
        return FerrolynDLL_run_user_script(m_path.c_str(), static_cast<int32_t>(args.size()), args.data());
    }
    FerrolynDLLError runText(const std::string& text, std::vector<const char*> args = {})
    {
        return run(writeTestFile("script.lua", text), std::move(args));
    }
    const char* path() const { return m_path.c_str(); }

    std::string m_path;
};

TEST_F(ScriptHost, ResultsAndCollectedTexts)
{
    struct Case {
        const char* label;
        const char* script;   // null: no such file
        int32_t code;
        const char* errors;   // the collected text after "<path>:"
    };
    const Case cases[] = {
        {"runs to its end", "local x = 1\nreturn x, 2\n", 0, nullptr},
        {"syntax error in the first line", "this is not Lua\n", 801, ":1: syntax error near 'is'\n"},
        {"unfinished block", "for i = 1, 2 do\n", 801, ":2: 'end' expected (to close 'for' at line 1) near <eof>\n"},
        {"runtime error", "local a = 1\nerror('boom')\n", 802, ":2: boom\n"},
        {"error in a library call", "local s = ('x'):rep(-1) .. nil\n", 802,
         ":1: attempt to concatenate a nil value\n"},
        {"operation errors are values", "local e = Ferrolyn.load_buf('missing.bin')\n"
                                        "assert(e.type == 1 and e.file == 'missing.bin')\n",
         0, nullptr},
        {"argument error of the module", "local r = Ferrolyn.load_buf()\n", 802,
         ":1: wrong number of arguments to 'load_buf' (1 required, 0 present)\n"},
        {"missing file", nullptr, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = c.script ? writeTestFile("script.lua", c.script) : (dir() / "none.lua").string();
        EXPECT_RUN(run(file), c.code);
        EXPECT_EQ(userScriptErrors(), c.errors ? file + c.errors : std::string());
    }
}

// A FIFO would hold the loader until something writes to it, a huge file
// would be read whole: both are refused as files that cannot be read.
TEST_F(ScriptHost, AFifoOrAHugeFileIsNoScript)
{
    const std::string fifo = (dir() / "fifo.lua").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = writeTestFile("huge.lua", "return 1\n");
    ASSERT_EQ(::truncate(huge.c_str(), off_t(3) << 30), 0);
    for (const std::string& file : {fifo, huge, dir().string()}) {
        SCOPED_TRACE(file);
        EXPECT_RUN(run(file), 1);
        EXPECT_EQ(userScriptErrors(), std::string());
    }
}

TEST_F(ScriptHost, ErrorValuesThatAreNoTexts)
{
    EXPECT_RUN(runText("error({})\n"), 802);
    EXPECT_EQ(userScriptErrors(), "the script raised a table value, not an error message\n");
    EXPECT_RUN(runText("error(42)\n"), 802);
    EXPECT_EQ(userScriptErrors(), "42\n");
}

TEST_F(ScriptHost, ErrorInAFinalizerIsARuntimeError)
{
    // Lua reports it apart from other runtime errors; the script failed all
    // the same and must not count as run to its end.
    EXPECT_RUN(runText("setmetatable({}, {__gc = function() error('in gc') end})\ncollectgarbage()\n"), 802);
    EXPECT_EQ(userScriptErrors(), "error in __gc metamethod (" + m_path + ":1: in gc)\n");
}

TEST_F(ScriptHost, PrecompiledChunk)
{
    // luac output is a compiled chunk the host runs as well.
    const std::string source = writeTestFile("source.lua", "Ferrolyn.set_serialnumber_buf('compiled')\n");
    EXPECT_RUN(runText("local f = assert(io.open(arg[1], 'wb'))\n"
                      "f:write(string.dump(assert(loadfile(arg[2]))))\nf:close()\n",
                      {"compiled.luac", source.c_str()}), 0);
    EXPECT_RUN(run((dir() / "compiled.luac").string()), 0);
    EXPECT_EQ(ws().GetSerialNumber(), "compiled");
}

TEST_F(ScriptHost, ArgumentTable)
{
    const std::string file = (dir() / "args.lua").string();
    writeTestFile("args.lua", "assert(arg[0] == [[" + file + "]], 'path')\n"
                              "assert(#arg == 2 and arg[1] == 'first' and arg[2] == 'second', 'arguments')\n"
                              "assert(arg[3] == nil and arg[-1] == nil)\n"
                              "Ferrolyn.set_serialnumber_buf(arg[1] .. '+' .. arg[2])\n");
    EXPECT_RUN(run(file, {"first", "second"}), 0);
    EXPECT_EQ(userScriptErrors(), "");
    EXPECT_EQ(ws().GetSerialNumber(), "first+second");
    // Without arguments only the path is there.
    writeTestFile("args.lua", "assert(#arg == 0 and arg[0] == [[" + file + "]])\n");
    EXPECT_RUN(run(file), 0);
}

TEST_F(ScriptHost, EveryCallStartsWithAFreshState)
{
    EXPECT_RUN(runText("leftover = 1\nstring.leftover = 2\n"), 0);
    EXPECT_RUN(runText("assert(leftover == nil and string.leftover == nil)\n"
                      "assert(Ferrolyn == package.loaded.Ferrolyn and type(Ferrolyn.version_info) == 'function')\n"
                      "assert(io and os and math and table and coroutine and utf8 and debug)\n"), 0);
}

TEST_F(ScriptHost, WorkingSetChangesStayAfterTheCall)
{
    useFixtureDatabase();
    EXPECT_RUN(runText("local e = Ferrolyn.generate_buf('FX-31')\n"
                      "assert(e.type == 0)\n"
                      "Ferrolyn.set_serialnumber_buf('from script')\n"
                      "Ferrolyn.set_config { sensordb = 'other.xml', testflags = { suppressFrequencyError = true } }\n"), 0);
    char serial[64] = {};
    EXPECT_EQ(FerrolynDLL_get_serialnumber_buf(serial, sizeof serial), kOk);
    EXPECT_STREQ(serial, "from script");
    const FerrolynDLLConfig c = FerrolynDLL_get_config();
    EXPECT_STREQ(c.sensordb, "other.xml");
    EXPECT_EQ(c.suppressFrequencyError, 1);
    // A failing script keeps what it did before the error.
    EXPECT_RUN(runText("Ferrolyn.set_serialnumber_buf('before error')\nerror('stop')\n"), 802);
    EXPECT_EQ(ws().GetSerialNumber(), "before error");
}

TEST_F(ScriptHost, TheTextOfTheLastCallOnly)
{
    EXPECT_RUN(runText("error('first')\n"), 802);
    EXPECT_NE(userScriptErrors(), "");
    EXPECT_RUN(runText("return\n"), 0);
    EXPECT_EQ(userScriptErrors(), "");
}

TEST_F(ScriptHost, CallersLocaleIsRestored)
{
    const std::string name = decimalCommaLocale();
    ASSERT_FALSE(name.empty()) << "no decimal-comma locale installed (Debian package locales-all)";
    const std::locale previous = std::locale::global(std::locale(name.c_str()));
    // Inside, numbers are written with a decimal point.
    const char* script = "assert(tostring(1.5) == '1.5' and string.format('%.1f', 2.5) == '2.5')\n";
    EXPECT_RUN(runText(script), 0);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), name);
    EXPECT_EQ(std::locale().name(), name);
    EXPECT_RUN(runText(std::string(script) + "error('after')\n"), 802);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), name);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

// Standard input replaced by a file for one scope.
class RedirectedInput {
public:
    explicit RedirectedInput(const std::string& file)
    {
        std::fflush(stdin);
        m_saved = ::dup(STDIN_FILENO);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
        std::clearerr(stdin);
    }
    ~RedirectedInput()
    {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
        std::clearerr(stdin);
    }

private:
    int m_saved = -1;
};

TEST_F(ScriptHost, NoScriptWithoutATerminal)
{
    const std::string input = writeTestFile("input.lua", "Ferrolyn.set_serialnumber_buf('read')\n");
    RedirectedInput redirect(input);
    EXPECT_EQ(FerrolynDLL_run_user_script(nullptr, 0, nullptr), err(104));
    // Nothing was read.
    EXPECT_EQ(::lseek(STDIN_FILENO, 0, SEEK_CUR), 0);
    EXPECT_EQ(ws().GetSerialNumber(), "");
}

// Runs the prompt in a child on a pseudo-terminal, typing each line after
// the prompt that asks for it, then the end of input; returns what the
// child wrote (line ends as "\n") and its final result line.
std::string promptSession(const std::vector<std::string>& lines)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return "forkpty failed";
    if (pid == 0) {
        termios t{};
        ::tcgetattr(STDIN_FILENO, &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        const FerrolynDLLError r = FerrolynDLL_run_user_script(nullptr, 0, nullptr);
        std::printf("\n<result %d %s>\n", r.code, r.file ? r.file : "null");
        std::fflush(stdout);
        ::_exit(0);
    }
    std::string output;
    size_t next = 0;
    size_t seen = 0;
    bool endSent = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\r')
                output += buffer[i];
        }
        // A prompt at the end of the output asks for the next line.
        while (seen < output.size()) {
            const char c = output[seen++];
            if (c != '>' || (seen < output.size() && output[seen] == '>'))
                continue;
            if (next < lines.size()) {
                const std::string line = lines[next++] + "\n";
                if (::write(master, line.data(), line.size()) < 0)
                    break;
            } else if (!endSent) {
                endSent = true;
                const char eof = '\x04';
                if (::write(master, &eof, 1) < 0)
                    break;
            }
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return output;
}

TEST_F(ScriptHost, InteractivePrompt)
{
    const std::string transcript = promptSession({
        "for i = 1, 2 do",
        "print(i * 10) end",
        "return 1 + 1, 'x'",
        "error('bad')",
        "error({})",
        "x = Ferrolyn.version_info()",
        "return x",
        "print(",
        "nil)",
    });
    EXPECT_EQ(transcript, ">>>10\n20\n>2\tx\n>[string \"interactive input\"]:1: bad\n"
                          ">the script raised a table value, not an error message\n>>309\n>>>nil\n>\n<result 0 null>\n");
}

} // namespace
