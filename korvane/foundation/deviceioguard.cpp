/*
 * Detects device I/O on the GUI thread. checkThread lets other threads and threads with an
 * allowance pass, then makes one response: the installed handler, an abort in a test run, or one
 * trace line per caller.
 */
#include "foundation/deviceioguard.h"

#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace deviceio {
namespace {

// Counted per thread, so nested AllowOnThisThread objects add up and the allowance ends with the
// outermost one.
thread_local int t_allowed = 0;
std::atomic<ViolationHandler> g_handler{nullptr};

bool isTestRun()
{
    // Read once: a later change of the variable has no effect on this process.
    static const bool test = !qEnvironmentVariableIsEmpty("KVN_TEST");
    return test;
}

void reportOnce(const char* caller)
{
    static std::mutex mutex;
    static QSet<QByteArray> seen;
    {
        // The lock covers only the set of names and is released before the trace call.
        std::lock_guard<std::mutex> lock(mutex);
        if (seen.contains(caller))
            return;
        seen.insert(caller);
    }
    Tracer::traceDebug(QStringLiteral("Device I/O on the GUI thread: %1").arg(QLatin1String(caller)));
}

} // namespace

bool isGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
}

void checkThread(const char* caller)
{
    if (t_allowed > 0 || !isGuiThread())
        return;
    if (const ViolationHandler handler = g_handler.load()) {
        handler(caller);
        return;
    }
    if (isTestRun()) {
        std::fprintf(stderr, "Device I/O on the GUI thread: %s\n", caller);
        std::fflush(stderr);
        std::abort();
    }
    reportOnce(caller);
}

ViolationHandler setViolationHandler(ViolationHandler handler)
{
    return g_handler.exchange(handler);
}

AllowOnThisThread::AllowOnThisThread()
{
    ++t_allowed;
}

AllowOnThisThread::~AllowOnThisThread()
{
    --t_allowed;
}

} // namespace deviceio
