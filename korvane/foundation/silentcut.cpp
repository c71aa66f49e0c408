#include "foundation/silentcut.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace silentcut {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count()
           + 1;
}

qint64 sayAfterMs(int limitMs)
{
    return limitMs > 0 ? std::min(kSayAfterMs, limitMs / 2) : kSayAfterMs;
}

qint64 overdueAfterMs(qint64 paceMs, int limitMs)
{
    if (paceMs <= 0)
        return -1;
    // Clearly longer than it takes: half as long again, and at least a
    // second, which a busy machine can add to an answer.
    const qint64 clearly = paceMs + std::max<qint64>(paceMs / 2, 1000);
    // Said well before the time-out names it, as far as its pace allows.
    const qint64 most = limitMs > 0 ? std::max<qint64>(qint64(limitMs) * 3 / 4, paceMs + 1000) : clearly;
    return std::max(sayAfterMs(limitMs), std::min(clearly, most));
}

bool Pace::note(qint64 tookMs, qint64 callLimitMs, qint64 sessionLimitMs)
{
    // A call given a longer time-out of its own is expected to take long.
    if (callLimitMs > sessionLimitMs || tookMs < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int limit = int(std::min<qint64>(callLimitMs, INT32_MAX));
    if (m_count == 0) {
        // Two answers judge each other: the slower one teaches only when it
        // is not overdue by the quicker one's pace.
        if (m_firstMs < 0) {
            m_firstMs = tookMs;
            return false;
        }
        const qint64 first = std::exchange(m_firstMs, -1);
        const qint64 quick = std::min(first, tookMs);
        const qint64 slow = std::max(first, tookMs);
        teach(quick);
        if (slow < overdueAfterMs(std::max<qint64>(quick, 1), limit))
            teach(slow);
        else if (slow == tookMs)
            m_lateMs = tookMs; // late: the next late answer confirms it
        return true;
    }
    const qint64 overdue = overdueAfterMs(paceLocked(), limit);
    if (overdue >= 0 && tookMs >= overdue) {
        // The answer that ends a stall; but two in a row are its pace now.
        const qint64 before = std::exchange(m_lateMs, tookMs);
        if (before == 0)
            return false;
        teach(before);
        m_lateMs = 0;
    } else {
        m_lateMs = 0;
    }
    teach(tookMs);
    return true;
}

void Pace::teach(qint64 tookMs)
{
    m_answers[m_next] = tookMs;
    m_next = (m_next + 1) % kAnswers;
    m_count = std::min(m_count + 1, kAnswers);
}

qint64 Pace::paceLocked() const
{
    // A sensor that answers within the millisecond has a pace too.
    qint64 pace = m_count > 0 ? 1 : 0;
    for (int i = 0; i < m_count; ++i)
        pace = std::max(pace, m_answers[i]);
    return pace;
}

qint64 Pace::ms() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return paceLocked();
}

void Pace::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_next = m_count = 0;
    m_lateMs = 0;
    m_firstMs = -1;
}

bool isSilent(const Call& call, qint64 now)
{
    return now >= call.sinceMs + qint64(call.limitMs);
}

qint64 sayAtMs(const Call& call, Wait::Kind* kind)
{
    const qint64 overdue = call.ownLimit ? -1 : overdueAfterMs(call.paceMs, call.limitMs);
    if (overdue >= 0) {
        *kind = Wait::Kind::Overdue;
        // A pace that close to the time-out leaves the naming to it.
        return call.limitMs > 0 && overdue >= call.limitMs ? std::numeric_limits<qint64>::max()
                                                            : call.sinceMs + overdue;
    }
    *kind = call.ownLimit ? Wait::Kind::LongTask : Wait::Kind::FirstAnswer;
    return call.sinceMs + sayAfterMs(call.limitMs);
}

// The thread every watch is looked at on: it sleeps until the next one is
// due. It lives as long as the process (a watch may outlive static data).
class WatchThread
{
public:
    static WatchThread& instance()
    {
        static WatchThread* const thread = new WatchThread;
        return *thread;
    }

    void add(Watch* w)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            std::thread(&WatchThread::serve, this).detach();
            m_started = true;
        }
        w->m_lookNow = true;
        m_watches.push_back(w);
        m_wake.notify_all();
    }

    void remove(Watch* w)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_watches.erase(std::remove(m_watches.begin(), m_watches.end(), w), m_watches.end());
        m_wake.wait(lock, [&] { return m_looking != w; });
    }

    void lookNow(Watch* w)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        w->m_lookNow = true;
        m_wake.notify_all();
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            Watch* due = nullptr;
            for (Watch* w : m_watches) {
                if (!due || w->dueMs() < due->dueMs())
                    due = w;
            }
            if (!due) {
                m_wake.wait(lock);
                continue;
            }
            const qint64 now = nowMs();
            if (due->dueMs() > now) {
                m_wake.wait_for(lock, std::chrono::milliseconds(due->dueMs() - now));
                continue;
            }
            due->m_lookNow = false;
            m_looking = due;
            lock.unlock();
            const qint64 next = due->look(now);
            lock.lock();
            m_looking = nullptr;
            // Unless it was removed meanwhile (then remove() waits for this).
            due->m_dueMs = next;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Watch*> m_watches;
    Watch* m_looking = nullptr;
    bool m_started = false;
};

Watch::Watch(std::function<QVector<Call>()> calls, std::function<void()> changed)
    : m_calls(std::move(calls))
    , m_changed(std::move(changed))
{
    WatchThread::instance().add(this);
}

Watch::~Watch()
{
    WatchThread::instance().remove(this);
}

QList<Wait> Watch::waits() const
{
    std::lock_guard<std::mutex> lock(m_waitsMutex);
    return m_waits;
}

void Watch::lookNow()
{
    WatchThread::instance().lookNow(this);
}

qint64 Watch::look(qint64 now)
{
    QList<Wait> said;
    qint64 next = now + kLookMs;
    const QVector<Call> calls = m_calls();
    for (const Call& c : calls) {
        Wait w;
        const qint64 at = sayAtMs(c, &w.kind);
        if (now < at) {
            next = std::min(next, at);
            continue;
        }
        w.channel = c.channel;
        w.sinceMs = c.sinceMs;
        w.limitMs = c.limitMs;
        w.device = c.device;
        said << w;
    }
    // A said wait ends with its call's answer: looked for soon.
    if (!said.isEmpty())
        next = std::min<qint64>(next, now + kRecheckMs);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_waitsMutex);
        changed = said.size() != m_waits.size()
                  || !std::equal(said.begin(), said.end(), m_waits.begin(),
                                 [](const Wait& a, const Wait& b) { return a.sameWait(b); });
        if (changed)
            m_waits = said;
    }
    if (changed && m_changed)
        m_changed();
    return next;
}

QString sensorName(const QString& type, const QString& serial, const QString& host)
{
    return host.isEmpty() ? type + QLatin1Char(' ') + serial : host;
}

void recheckUntilRunEnds(QObject* context, std::function<bool()> recheck)
{
    QTimer::singleShot(kRecheckMs, context, [context, recheck = std::move(recheck)]() mutable {
        if (recheck())
            recheckUntilRunEnds(context, std::move(recheck));
    });
}

} // namespace silentcut
