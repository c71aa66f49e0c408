#include <gtest/gtest.h>

#include "foundation/deviceioguard.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtGlobal>

#include <chrono>
#include <dirent.h>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <typeinfo>
#include <unistd.h>
#include <cxxabi.h>

// Qt's platform plugins keep a few objects for the process lifetime.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen\n"
           "leak:libQt5Gui\n"
           "leak:libQt5Core\n"
           "leak:libQt5Widgets\n"
           "leak:libQt5Script\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n";
}

// Thread-sanitizer builds: Qt is not instrumented, so what it does inside
// its own code (event queue, thread start and end) is left out; the areas
// make their cross-thread hand-overs visible with standard primitives.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

namespace {

// A test program that dies takes its results file with it, and a long log
// is cut in the middle: one line naming the case, and the stack, make the
// cause findable in what is left.
char g_currentTest[512] = "(between tests)";

void writeText(const char* text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void writeCrashReport(const char* what)
{
    writeText("\nkvn-crash: ");
    writeText(what);
    writeText(" in ");
    writeText(g_currentTest);
    writeText("\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

struct sigaction g_previous[32];

void onFatalSignal(int signal, siginfo_t* info, void*)
{
    writeCrashReport(::strsignal(signal));
    // The earlier handler (a sanitizer's, or the default) has the last word:
    // a fault comes again as its instruction runs again; a signal that was
    // sent (abort() sends its own) is sent once more.
    ::sigaction(signal, &g_previous[signal], nullptr);
    if (info->si_code <= 0)
        ::raise(signal);
}

void onTerminate()
{
    char text[512] = "terminate";
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
        std::snprintf(text, sizeof text, "terminate on an exception of type %s", type->name());
        try {
            throw;
        } catch (const std::exception& e) {
            std::snprintf(text, sizeof text, "terminate on %s: %s", type->name(), e.what());
        } catch (...) {
        }
    }
    writeCrashReport(text);
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

class CurrentTestName : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::snprintf(g_currentTest, sizeof g_currentTest, "%s.%s", info.test_suite_name(), info.name());
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        std::snprintf(g_currentTest, sizeof g_currentTest, "(after %s.%s)", info.test_suite_name(), info.name());
    }
};

void installCrashReport()
{
    std::set_terminate(onTerminate);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction action = {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(signal, &action, &g_previous[signal]);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new CurrentTestName);
}

int threadCount()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

// Qt's threads are detached: one whose wait() has returned may still be
// ending, and the leak check at exit, scanning every thread's memory, has
// been seen to crash on such a one. The pool's idle threads are ended, and
// the rest are given time to go, down to the threads the program started
// with; threads that live on (none should) are left once the count has held
// still for a while. On a loaded machine an ending thread can sit unscheduled
// for tens of milliseconds, so the wait is generous.
void letEndedThreadsGo(int startedWith)
{
    QThreadPool::globalInstance()->waitForDone(5000);
    int last = threadCount();
    auto steady = std::chrono::steady_clock::now();
    const auto limit = steady + std::chrono::seconds(5);
    while (last > startedWith) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        const int count = threadCount();
        if (count != last) {
            last = count;
            steady = now;
        } else if (now - steady > std::chrono::milliseconds(250) || now > limit) {
            break;
        }
    }
}

// The case that reached device I/O on the GUI thread fails, naming the
// entry; the rest of the run goes on. KVN_DEVICE_IO_STACKS=1 adds the stack
// that led there (sanitizer builds), to find the window code responsible.
void failDeviceIoOnGuiThread(const char* caller)
{
    ADD_FAILURE() << "Device I/O on the GUI thread: " << caller;
    static const bool stacks = qEnvironmentVariableIntValue("KVN_DEVICE_IO_STACKS") != 0;
    if (stacks && __sanitizer_print_stack_trace)
        __sanitizer_print_stack_trace();
}

} // namespace

int main(int argc, char** argv)
{
    // Headless by default; a private HOME and config folder for each run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kvn-test-home-XXXXXX"));
    if (home.isValid()) {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    }
    // Raster-only windows, as the program draws them (main.cpp): on a real
    // X server the graphics driver stays unloaded, and with it the blocks it
    // keeps past the leak check of a sanitized run.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    const int startedWith = threadCount();
    ::testing::InitGoogleTest(&argc, argv);
    installCrashReport();
    deviceio::setViolationHandler(failDeviceIoOnGuiThread);
    const int result = RUN_ALL_TESTS();
    letEndedThreadsGo(startedWith);
    return result;
}
