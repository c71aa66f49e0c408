/*
 * Checks the events, critical sections and tick count from one thread and across threads.
 * Zero-length waits serve as polls of an event's state, and each helper thread is joined before
 * its result is read or the object deleted.
 */
#include "kvnwin32/win32sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kvnwin32;

TEST(Win32Event, ManualResetStaysSignalledUntilReset)
{
    HANDLE e = CreateEventW(true, false, L"event_1_2_3");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(EventName(e), L"event_1_2_3");
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The second wait succeeds too, since a manual-reset event keeps its signal.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_FALSE(IsEventSignalled(e));
    EXPECT_EQ(WaitForSingleObject(e, 1), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Win32Event, AutoResetIsConsumedByOneWait)
{
    HANDLE e = CreateEventW(false, true, L"");
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The wait before took the signal, so this one finds none.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Win32Event, WaitWakesWhenAnotherThreadSignals)
{
    HANDLE e = CreateEventW(true, false, L"");
    std::thread t([e] { SetEvent(e); });
    // Passes whichever thread is first: a signal set before the wait stays set.
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    t.join();
    CloseHandle(e);
}

TEST(Win32Event, NullHandleFails)
{
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(ResetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Win32Event, SameNameGivesSeparateObjects)
{
    HANDLE a = CreateEventW(true, false, L"same");
    HANDLE b = CreateEventW(true, false, L"same");
    SetEvent(a);
    EXPECT_FALSE(IsEventSignalled(b));
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Win32CriticalSection, NestedEnterByOwnerAndExclusionOfOthers)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);   // re-entrant, as the adapter relies on
    std::atomic<bool> otherGot{true};
    // Needs another thread, because the owner's own try would succeed on a recursive mutex.
    std::thread t([&] { otherGot = TryEnterCriticalSection(&cs); });
    t.join();
    EXPECT_FALSE(otherGot);
    // Two enters need two leaves; after this one the count is 1.
    LeaveCriticalSection(&cs);
    std::thread t2([&] {
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot)
            LeaveCriticalSection(&cs);
    });
    t2.join();
    EXPECT_FALSE(otherGot) << "still held once";
    LeaveCriticalSection(&cs);
    std::thread t3([&] {
        CriticalSectionLocker lock(&cs);
        otherGot = true;
    });
    t3.join();
    EXPECT_TRUE(otherGot);
    DeleteCriticalSection(&cs);
}

TEST(Win32Tick, Advances)
{
    uint32_t a = GetTickCount();
    Sleep(2);
    // Unsigned subtraction gives the right distance even across the wrap: 1 - 0xFFFFFFFF is 2.
    EXPECT_GE(uint32_t(GetTickCount() - a), 1u);
}
