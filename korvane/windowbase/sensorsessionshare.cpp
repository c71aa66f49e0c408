/*
 * Decides which thread opens a sensor and which waits for another's reads. A party calls arrive(),
 * then blocks in takeTurn() until it hosts, has been served or is cut; a host takes parties from
 * nextToServe() until it gets null, then calls endSession(). One mutex guards all the state and
 * one condition variable signals its changes, so a woken waiter rechecks its own condition.
 */
#include "windowbase/sensorsessionshare.h"

#include <algorithm>

SensorSessionShare& SensorSessionShare::program()
{
    static SensorSessionShare share;
    return share;
}

std::list<SensorSessionShare::Session>::iterator SensorSessionShare::find(const QString& sensor)
{
    return std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.sensor == sensor; });
}

std::list<SensorSessionShare::Session>::iterator SensorSessionShare::hostedBy(const Party* host)
{
    return std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.host == host; });
}

bool SensorSessionShare::arriving(const QString& sensor) const
{
    return std::any_of(m_arriving.begin(), m_arriving.end(),
                       [&](const Party* p) { return p->sessionKey() == sensor; });
}

void SensorSessionShare::arrive(Party* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each arrive() needs its takeTurn(): until then a host of this sensor with nobody queued
    // keeps waiting in nextToServe(), unless it is cut.
    m_arriving << p;
}

SensorSessionShare::Role SensorSessionShare::takeTurn(Party* p)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_holds == 0 || p->isCut(); });
    // The lock stays held from here until the party hosts, is queued or waits, so a host never
    // finds it missing from both lists.
    m_arriving.removeOne(p);
    // A host that keeps its session open for this one looks again.
    m_changed.notify_all();
    const QString sensor = p->sessionKey();
    for (;;) {
        // Let go before its turn came.
        if (p->isCut()) {
            m_turns.erase(p);
            return Role::Cut;
        }
        auto session = find(sensor);
        if (session == m_sessions.end()) {
            m_sessions.push_back({sensor, p, {}, false});
            m_turns.erase(p);
            return Role::Host;
        }
        if (!session->closing) {
            // Its reads are done in the session that is open.
            Turn& turn = turnOf(p);
            turn = Turn::Queued;
            session->queued << p;
            m_changed.notify_all();
            // A cut ends this wait only while Queued. Once Serving, the party stays until
            // endSession() sets its turn, as the host still works with it.
            m_changed.wait(lock, [&] {
                return turn == Turn::Served || turn == Turn::Retry || (turn == Turn::Queued && p->isCut());
            });
            if (turn == Turn::Served) {
                m_turns.erase(p);
                return Role::Served;
            }
            if (turn == Turn::Queued)
                find(sensor)->queued.removeOne(p);
            turn = Turn::None;
            continue;
        }
        // It closes: this one opens the sensor once it has.
        const Party* host = session->host;
        // Looked up by host on each wake: endSession() erases the Session, and a kept iterator
        // would dangle.
        m_changed.wait(lock, [&] { return hostedBy(host) == m_sessions.end() || p->isCut(); });
    }
}

SensorSessionShare::Party* SensorSessionShare::nextToServe(Party* host)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto session = hostedBy(host);
    // One that arrives meanwhile is served here too, not by a second session.
    m_changed.wait(lock, [&] {
        return !session->queued.isEmpty() || !arriving(session->sensor) || host->isCut();
    });
    // A cut host stops waiting for arrivals but is still handed those already queued; it closes
    // only with the queue empty.
    if (session->queued.isEmpty()) {
        session->closing = true;
        return nullptr;
    }
    Party* next = session->queued.takeFirst();
    turnOf(next) = Turn::Serving;
    return next;
}

void SensorSessionShare::endSession(Party* host, const QList<Party*>& served, bool retry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With retry, parties B and C loop in takeTurn(): if B gets the lock first and finds no
        // session it hosts, and C joins it or waits out its close.
        for (Party* p : served)
            turnOf(p) = retry ? Turn::Retry : Turn::Served;
        m_sessions.erase(hostedBy(host));
    }
    m_changed.notify_all();
}

SensorSessionShare::Party* SensorSessionShare::sessionHost(Party* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto turn = m_turns.find(p);
    if (turn == m_turns.end() || (turn->second != Turn::Queued && turn->second != Turn::Serving))
        return p;
    const auto session = find(p->sessionKey());
    return session != m_sessions.end() ? session->host : p;
}

void SensorSessionShare::wake()
{
    // Taken and given back: a waiter between its check and its wait sees it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_changed.notify_all();
}

SensorSessionShare::Hold::Hold(SensorSessionShare& share)
    : m_share(share)
{
    std::lock_guard<std::mutex> lock(m_share.m_mutex);
    // Holds are counted: with two alive, the end of one leaves 1 and parties keep waiting.
    ++m_share.m_holds;
}

SensorSessionShare::Hold::~Hold()
{
    {
        std::lock_guard<std::mutex> lock(m_share.m_mutex);
        --m_share.m_holds;
    }
    m_share.m_changed.notify_all();
}
