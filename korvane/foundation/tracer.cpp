/*
 * Keeps the program's trace log: one level mask, one queue of finished lines and a list of live
 * Tracer objects, all in a single shared state. A line passes the mask, gets its time prefix and
 * joins the queue; then every live Tracer emits a signal without data. A listener answers by
 * calling takeTraceEntries().
 */
#include "tracer.h"

#include <QTime>

#include <atomic>
#include <mutex>

namespace {

// Standard mutexes, so the thread sanitizer sees the hand-over of entries
// between threads (Qt's own mutex is invisible to it).
struct TraceState {
    // 0x0F lets through Info, Warning, Error and Error2 (1 + 2 + 4 + 8); Debug (16) stays off
    // until setTraceMask() adds it.
    std::atomic<int> mask{0x0F};
    std::mutex queueMutex;
    QList<TraceEntry> queue;
    std::mutex instanceMutex;
    QList<Tracer*> instances;
};

// Built on first use, so tracing also works from initialisers of other static objects.
TraceState& state()
{
    static TraceState s;
    return s;
}

} // namespace

Tracer::Tracer()
    : QObject(nullptr)
{
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.instanceMutex);
    s.instances.append(this);
}

Tracer::~Tracer()
{
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.instanceMutex);
    s.instances.removeOne(this);
}

void Tracer::trace(int level, const QString& text)
{
    TraceState& s = state();
    if ((level & s.mask.load(std::memory_order_relaxed)) == 0)
        return;

    TraceEntry entry;
    entry.text = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz"))
                 + QStringLiteral("  ") + text;
    entry.level = level;
    {
        // Released before the signal goes out, so a directly connected slot can call
        // takeTraceEntries() without blocking on this lock.
        std::lock_guard<std::mutex> lock(s.queueMutex);
        s.queue.append(entry);
    }
    // The instance lock keeps every object alive while it emits.
    std::lock_guard<std::mutex> lock(s.instanceMutex);
    const QList<Tracer*> snapshot = s.instances;
    for (Tracer* t : snapshot)
        emit t->TraceDataAvailable();
}

void Tracer::traceInfo(const QString& text)
{
    trace(Info, text);
}

void Tracer::traceWarning(const QString& text)
{
    trace(Warning, text);
}

bool Tracer::traceError(const QString& text)
{
    trace(Error, text);
    return false;
}

void Tracer::traceDebug(const QString& text)
{
    trace(Debug, text);
}

// Hands over the queue and leaves it empty; each line therefore reaches only one caller, whichever
// object it asks.
QList<TraceEntry> Tracer::takeTraceEntries()
{
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    QList<TraceEntry> taken;
    taken.swap(s.queue);
    return taken;
}

void Tracer::setTraceMask(int mask)
{
    state().mask.store(mask, std::memory_order_relaxed);
}

int Tracer::traceMask()
{
    return state().mask.load(std::memory_order_relaxed);
}
