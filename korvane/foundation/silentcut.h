#ifndef KVN_FOUNDATION_SILENTCUT_H
#define KVN_FOUNDATION_SILENTCUT_H

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <mutex>

class QObject;

// When the program says that it waits for a sensor, and when it cuts one
// that does not answer: one rule on one clock, for every sensor (SCPI and
// legacy) and everyone who waits for one (a run, an opening, a script).
//
// A call's wait runs from the later of its start and the sensor's last
// answer. It is cut at the sensor's own time-out, never sooner. It is said
// (a row marked "waiting", "which does not answer" in the status bar) once
// it is overdue: it has gone unanswered for
//   - the sensor's pace and half of it again, at least a second more than
//     the pace;
//   - but at most three quarters of the time-out, unless the pace is that
//     close to it: then a second more than the pace;
//   - and at least 2 s (kSayAfterMs), or half a time-out shorter than 4 s.
// The pace is what the sensor taught in its session: the slowest of its last
// Pace::kAnswers healthy answers, those that came before their call was
// overdue (or late twice in a row: it answers that way now). The answer that
// ends a stall teaches nothing, and what a slow answer taught is forgotten
// once that many others came. The first answer of a session has nothing to
// be judged by: it teaches only once the next one confirms it (it is not
// overdue by that one's pace), as a healthy slow sensor's answers do; else
// it ended a stall, and only the quicker one teaches.
// A call the pace cannot judge (the sensor has answered nothing yet, or the
// call has a longer time-out of its own: a self test, a calibration read)
// is never said to be unanswered before its time-out: after kSayAfterMs (or
// half a shorter time-out) the wait is said as what it is, the first answer
// or a long task, with the longest it may still take.
namespace silentcut {

// The one clock of sensor waits: steady milliseconds, never 0 (callers keep
// 0 for "none").
qint64 nowMs();

constexpr int kSayAfterMs = 2000;
// How often a pending stop looks at its devices again.
constexpr int kRecheckMs = 100;

// What a sensor taught of how long it takes to answer. Any thread.
class Pace
{
public:
    static constexpr int kAnswers = 16;

    // An answer that took tookMs to a call given callLimitMs, in a session
    // whose own time-out is sessionLimitMs. It teaches only when it is
    // healthy: the call had its session's time-out (or a shorter one) and
    // was not yet overdue by the pace known before it. A late answer right
    // after another one is healthy too, and so is the one before it: the
    // sensor answers that way now; a single one ended a stall. True when it
    // taught.
    bool note(qint64 tookMs, qint64 callLimitMs, qint64 sessionLimitMs);
    // 0 before the first healthy answer.
    qint64 ms() const;
    // A new session: nothing known yet.
    void reset();

private:
    void teach(qint64 tookMs);
    qint64 paceLocked() const;

    mutable std::mutex m_mutex;
    qint64 m_answers[kAnswers] = {};
    int m_next = 0;
    int m_count = 0;
    // The late answer before this one (0: none).
    qint64 m_lateMs = 0;
    // The session's first answer, until the next one judges it (-1: none).
    qint64 m_firstMs = -1;
};

// How long a call of a sensor of pace paceMs, with time-out limitMs, may go
// unanswered before it is overdue; -1 when the pace is 0 (nothing to judge by).
qint64 overdueAfterMs(qint64 paceMs, int limitMs);
// After how long an unanswered call is said at all.
qint64 sayAfterMs(int limitMs);

// A call in progress, as its device tells it.
struct Call {
    // The device of the party that waits, and its channel (from 1; 0 where
    // the party has one device).
    const void* device = nullptr;
    int channel = 0;
    // Unanswered since: the later of the call's start and the last answer.
    qint64 sinceMs = 0;
    int limitMs = 0;
    qint64 paceMs = 0;
    // The call has a longer time-out of its own than its session.
    bool ownLimit = false;
};

// The call has gone unanswered for its whole time-out at nowMs.
bool isSilent(const Call& call, qint64 nowMs);

// A wait that is said.
struct Wait {
    enum class Kind {
        Overdue,     // the sensor does not answer as it used to
        FirstAnswer, // it has answered nothing yet
        LongTask,    // a call with a longer time-out of its own
    };
    // "type serial", or the host of a LAN sensor; filled in by the party.
    QString sensor;
    int channel = 0;
    qint64 sinceMs = 0;
    int limitMs = 0;
    Kind kind = Kind::Overdue;
    const void* device = nullptr;

    qint64 unansweredMs(qint64 nowMs) const { return std::max<qint64>(nowMs - sinceMs, 0); }
    // The longest it may still take before the time-out ends it.
    qint64 remainingMs(qint64 nowMs) const { return std::max<qint64>(sinceMs + limitMs - nowMs, 0); }
    bool sameWait(const Wait& o) const
    {
        return device == o.device && channel == o.channel && sinceMs == o.sinceMs && kind == o.kind;
    }
};

// The one judgement: from when the call is said (its wait's kind in *kind);
// never (the largest time) when only its time-out can tell.
qint64 sayAtMs(const Call& call, Wait::Kind* kind);

// Watches the calls of one party that waits for sensors, on the program's
// one watch thread, and tells the party when a wait begins and ends: a call
// is looked at when the rule says it is due, calls not yet begun well
// before they could be, and a said one often enough to see its end. The
// party posts changed() on as a queued signal; what it shows is what
// waits() holds.
class Watch
{
public:
    // calls: every call in progress of the party, in a list of its own
    // (any thread; it may take the party's own locks, which ~Watch() must
    // then not be called under).
    // changed: on the watch thread, once the waits differ from before.
    Watch(std::function<QVector<Call>()> calls, std::function<void()> changed);
    // Once it returns, neither function runs again. Not from changed().
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Any thread: the waits said now, in the order of the calls (their
    // sensor still to be named).
    QList<Wait> waits() const;
    // Any thread: look now (something the watch cannot foresee changed).
    void lookNow();

    // A call not yet listed is looked for this often while nothing is said
    // (no call is said sooner than half the shortest time-out, 500 ms).
    static constexpr int kLookMs = 500;

private:
    friend class WatchThread;
    // On the watch thread: judges the calls at nowMs; when to look next.
    qint64 look(qint64 nowMs);

    const std::function<QVector<Call>()> m_calls;
    const std::function<void()> m_changed;
    mutable std::mutex m_waitsMutex;
    QList<Wait> m_waits;
    // Guarded by the watch thread's mutex.
    qint64 dueMs() const { return m_lookNow ? 0 : m_dueMs; }
    qint64 m_dueMs = 0;
    bool m_lookNow = true;
};

// How a wait names its sensor: a LAN sensor by its host, else "type serial".
QString sensorName(const QString& type, const QString& serial, const QString& host);

// Calls recheck every kRecheckMs on the context's thread until it answers
// false (the run it cuts devices of has ended) or the context is gone.
void recheckUntilRunEnds(QObject* context, std::function<bool()> recheck);

} // namespace silentcut

#endif
