#include "tracer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTime>

#include <atomic>

namespace {

struct TraceState {
    std::atomic<int> mask{0x0F};
    QMutex queueMutex;
    QList<TraceEntry> queue;
    QMutex instanceMutex;
    QList<Tracer*> instances;
};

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
    QMutexLocker lock(&s.instanceMutex);
    s.instances.append(this);
}

Tracer::~Tracer()
{
    TraceState& s = state();
    QMutexLocker lock(&s.instanceMutex);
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
        QMutexLocker lock(&s.queueMutex);
        s.queue.append(entry);
    }
    // The instance lock keeps every object alive while it emits.
    QMutexLocker lock(&s.instanceMutex);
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

QList<TraceEntry> Tracer::takeTraceEntries()
{
    TraceState& s = state();
    QMutexLocker lock(&s.queueMutex);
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
