// The scheduler of the sensor openings on its own: parties on threads of
// their own, as the openings are, each with the role the share gives it.
#include "windowbase/sensorsessionshare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Role = SensorSessionShare::Role;
using namespace std::chrono_literals;

struct Party : SensorSessionShare::Party {
    explicit Party(const char* key)
        : key(QLatin1String(key))
    {
    }
    QString sessionKey() const override { return key; }
    bool isCut() const override { return cut.load(); }

    QString key;
    std::atomic<bool> cut{false};
};

// Lets a host on once opened (its own reads meanwhile).
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// A party's thread: its turn, and as a host, the session it serves once
// the gate, if any, is open, ended with `retry`. Its end opens the gate
// first: a failed check leaves no thread waiting.
class Turn
{
public:
    Turn(SensorSessionShare& share, Party& party, Gate* gate = nullptr, bool retry = false)
        : m_gate(gate)
        , m_role(m_rolePromise.get_future())
        , m_served(m_servedPromise.get_future())
    {
        share.arrive(&party);
        m_thread = std::thread([this, &share, &party, gate, retry] {
            const Role role = share.takeTurn(&party);
            m_rolePromise.set_value(role);
            QList<SensorSessionShare::Party*> served;
            if (role == Role::Host) {
                if (gate)
                    gate->pass();
                while (SensorSessionShare::Party* next = share.nextToServe(&party))
                    served << next;
                share.endSession(&party, served, retry);
            }
            m_servedPromise.set_value(served);
        });
    }
    ~Turn()
    {
        if (m_gate)
            m_gate->open();
        m_thread.join();
    }

    bool hasRole(std::chrono::milliseconds within = 5000ms) const
    {
        return m_role.wait_for(within) == std::future_status::ready;
    }
    Role role() const { return m_role.get(); }
    QList<SensorSessionShare::Party*> served() const { return m_served.get(); }

private:
    Gate* m_gate;
    std::promise<Role> m_rolePromise;
    std::promise<QList<SensorSessionShare::Party*>> m_servedPromise;
    std::shared_future<Role> m_role;
    std::shared_future<QList<SensorSessionShare::Party*>> m_served;
    std::thread m_thread;
};

// Waits until the party is queued in host's session.
bool queuedWith(SensorSessionShare& share, Party& p, Party& host)
{
    for (int i = 0; i < 500; ++i) {
        if (share.sessionHost(&p) == &host)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

// One session of a sensor at a time: a party of that sensor that comes
// while it is open is served in it; a party of another sensor hosts a
// session of its own beside it.
TEST(SensorSessionShare, PartiesOfOneSensorShareItsSessionAndOtherSensorsRunBesideIt)
{
    SensorSessionShare share;
    Party a("X"), b("X"), c("Y");
    Gate go;
    Turn host(share, a, &go);
    ASSERT_TRUE(host.hasRole());
    EXPECT_EQ(host.role(), Role::Host);
    Turn queued(share, b, &go);
    ASSERT_TRUE(queuedWith(share, b, a)) << "b's reads wait for a's session";
    EXPECT_FALSE(queued.hasRole(50ms));
    Turn other(share, c, &go);
    ASSERT_TRUE(other.hasRole()) << "another sensor does not wait for X's session";
    EXPECT_EQ(other.role(), Role::Host);

    go.open();
    EXPECT_TRUE(other.served().isEmpty());
    ASSERT_TRUE(queued.hasRole());
    EXPECT_EQ(queued.role(), Role::Served);
    EXPECT_EQ(host.served(), (QList<SensorSessionShare::Party*>{&b}));
    EXPECT_EQ(share.sessionHost(&b), &b) << "served: its own again";
}

// While the share is held nobody takes a turn; released, those that came
// meanwhile share one session of their sensor, whichever hosts it.
TEST(SensorSessionShare, WhileHeldNobodyTalksAndThoseThatCameShareOneSession)
{
    SensorSessionShare share;
    Party a("X"), b("X");
    auto hold = std::make_unique<SensorSessionShare::Hold>(share);
    Turn first(share, a);
    Turn second(share, b);
    EXPECT_FALSE(first.hasRole(100ms));
    EXPECT_FALSE(second.hasRole(0ms));
    hold.reset();
    ASSERT_TRUE(first.hasRole());
    ASSERT_TRUE(second.hasRole());
    const bool aHosts = first.role() == Role::Host;
    EXPECT_EQ((aHosts ? second : first).role(), Role::Served);
    EXPECT_EQ((aHosts ? first : second).served(), (QList<SensorSessionShare::Party*>{aHosts ? &b : &a}));
}

// A party cut while it waits leaves at once, held or queued, and the host
// serves it no more.
TEST(SensorSessionShare, APartyCutWhileItWaitsLeavesAndIsNotServed)
{
    SensorSessionShare share;
    {
        Party held("X");
        const SensorSessionShare::Hold hold(share);
        Turn t(share, held);
        EXPECT_FALSE(t.hasRole(50ms));
        held.cut = true;
        share.wake();
        ASSERT_TRUE(t.hasRole());
        EXPECT_EQ(t.role(), Role::Cut);
    }
    Party a("X"), b("X");
    Gate go;
    Turn host(share, a, &go);
    ASSERT_TRUE(host.hasRole());
    Turn queued(share, b, &go);
    ASSERT_TRUE(queuedWith(share, b, a));
    b.cut = true;
    share.wake();
    ASSERT_TRUE(queued.hasRole());
    EXPECT_EQ(queued.role(), Role::Cut);
    go.open();
    EXPECT_TRUE(host.served().isEmpty());
}

// A session that was cut or never opened leaves those it served to take
// their turn anew: the next hosts a session of its own.
TEST(SensorSessionShare, ASessionEndedForARetryLetsTheServedTakeTheirTurnAnew)
{
    SensorSessionShare share;
    Party a("X"), b("X");
    Gate go;
    Turn host(share, a, &go, true);
    ASSERT_TRUE(host.hasRole());
    Turn queued(share, b, &go);
    ASSERT_TRUE(queuedWith(share, b, a));
    go.open();
    ASSERT_TRUE(queued.hasRole());
    EXPECT_EQ(queued.role(), Role::Host);
    EXPECT_EQ(host.served(), (QList<SensorSessionShare::Party*>{&b}));
    EXPECT_TRUE(queued.served().isEmpty());
}
