#ifndef KVN_WINDOWBASE_SENSORSESSIONSHARE_H
#define KVN_WINDOWBASE_SENSORSESSIONSHARE_H

#include <QList>
#include <QString>

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>

// Who talks to which sensor when: the openings of one sensor never talk to
// it side by side (an older sensor's driver would refuse the second), and
// one that comes while another's session of that sensor is open has its
// reads done in that session. Sessions of different sensors run side by
// side. Each party calls in from its own thread; what a session reads is
// the parties' business, not the scheduler's.
class SensorSessionShare
{
public:
    // One party as the scheduler sees it.
    class Party
    {
    public:
        // Parties of one sensor share this key.
        virtual QString sessionKey() const = 0;
        // Cut from outside (abort): it leaves whatever it waits for.
        virtual bool isCut() const = 0;

    protected:
        ~Party() = default;
    };

    enum class Role {
        Host,   // opens the session, does its reads and serves those that come
        Served, // its reads were done in another's session
        Cut,    // cut before its reads were done
    };

    // The program's one share.
    static SensorSessionShare& program();

    // Before its thread starts: a session of its sensor open meanwhile
    // stays open until the party has taken its turn.
    void arrive(Party* p);
    // On the party's thread: waits while the share is held, then for its
    // role. A host must end its session with endSession().
    Role takeTurn(Party* p);
    // The host's: the next party to serve in its session, or none once no
    // party of its sensor is queued or arriving; the session then takes
    // none more.
    Party* nextToServe(Party* host);
    // The host's last call: each party it served is served, or, with
    // `retry` (the session was cut or never opened), takes its turn anew.
    void endSession(Party* host, const QList<Party*>& served, bool retry);
    // The party whose session does p's reads: its host while p is queued or
    // served, else p itself.
    Party* sessionHost(Party* p);
    // After a party was cut: whoever waits looks again.
    void wake();

    // While one is held, parties wait before they take their turn: those
    // that come at one stage of the program (its start, until the first
    // scan has chosen a sensor) share one session of each sensor.
    class Hold
    {
    public:
        explicit Hold(SensorSessionShare& share = program());
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        SensorSessionShare& m_share;
    };

private:
    enum class Turn { None, Queued, Serving, Served, Retry };
    struct Session {
        QString sensor;
        Party* host = nullptr;
        QList<Party*> queued;
        // No more reads are taken on: the session closes.
        bool closing = false;
    };

    std::list<Session>::iterator find(const QString& sensor);
    std::list<Session>::iterator hostedBy(const Party* host);
    bool arriving(const QString& sensor) const;
    Turn& turnOf(Party* p) { return m_turns[p]; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Session> m_sessions;
    QList<Party*> m_arriving;
    std::map<Party*, Turn> m_turns;
    int m_holds = 0;
};

#endif
