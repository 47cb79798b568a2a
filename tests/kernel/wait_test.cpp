#include <atomic>
// Waits on records and handles: timeouts, wait-any, wait-all, automatic resets, alertable waits.
#include <vector>

#include "kernel/kernel_time.h"
#include "ksync_fixture.h"

using namespace gx;
using kx_test::SyncTest;
namespace ks = ::kst;

extern "C" {
void bridge_KeInitializeEvent();
void bridge_KeSetEvent();
void bridge_KeInitializeSemaphore();
void bridge_KeWaitForSingleObject();
void bridge_KeWaitForMultipleObjects();
void bridge_NtCreateEvent();
void bridge_NtSetEvent();
void bridge_NtCreateSemaphore();
void bridge_NtWaitForSingleObject();
void bridge_NtWaitForSingleObjectEx();
void bridge_NtWaitForMultipleObjectsEx();
void bridge_NtSignalAndWaitForSingleObjectEx();
void bridge_NtQueueApcThread();
void bridge_KeDelayExecutionThread();
}

namespace {

std::atomic<int> g_apc_calls{0};
std::atomic<u32> g_apc_args[3];

// User APC routine (context, argument 1, argument 2): records its arguments.
GX_FN(002B0100, 12) {
  for (int i = 0; i < 3; i++) g_apc_args[i] = f.arg(i);
  g_apc_calls++;
}

class WaitTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    g_apc_calls = 0;
  }
  u32 event_record(u32 type, u32 state) {
    u32 ev = alloc(16);
    kcall(bridge_KeInitializeEvent, ev, type, state);
    return ev;
  }
  u32 sem_record(u32 count, u32 limit) {
    u32 s = alloc(20);
    kcall(bridge_KeInitializeSemaphore, s, count, limit);
    return s;
  }
  u32 event_handle(u32 type, u32 state) {
    u32 out = alloc(4);
    EXPECT_EQ(kcall(bridge_NtCreateEvent, out, 0u, type, state), 0u);
    return ld<u32>(out);
  }
  u32 sem_handle(u32 count, u32 max) {
    u32 out = alloc(4);
    EXPECT_EQ(kcall(bridge_NtCreateSemaphore, out, 0u, count, max), 0u);
    return ld<u32>(out);
  }
  static double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  }
};

TEST(WaitTimeout, ConsoleIntervalsBecomeWholeMillisecondsRoundedUp) {
  struct Case {
    int64_t t;
    uint64_t ms;
  } cases[] = {{0, 0},
               {-1, 1},
               {-10000, 1},
               {-10001, 2},
               {-25000000, 2500},
               // 497 days: past 32 bits of milliseconds, not wrapped to a short wait.
               {-497LL * 86400 * 10000000, 497ULL * 86400 * 1000},
               {-0x7FFFFFFFFFFFFFFFLL, 922337203685478ULL},
               {INT64_MIN, 922337203685478ULL}};
  for (const Case& c : cases) EXPECT_EQ(ke_timeout_ms_value(c.t), c.ms) << c.t;
  // A host wait takes what it can express; anything longer waits without end.
  EXPECT_EQ(ke_host_wait_ms(0xFFFFFFFEull), 0xFFFFFFFEu);
  EXPECT_EQ(ke_host_wait_ms(0xFFFFFFFFull), kx::sync::kInfinite);
  EXPECT_EQ(ke_host_wait_ms(497ULL * 86400 * 1000), kx::sync::kInfinite);
  uint64_t now = 0;
  xbox_KeQuerySystemTime(&now);
  EXPECT_EQ(ke_timeout_ms_value(static_cast<int64_t>(now - 10000000)), 0u);  // in the past
  uint32_t future = ke_timeout_ms_value(static_cast<int64_t>(now + 20000000));
  EXPECT_GE(future, 1900u);
  EXPECT_LE(future, 2001u);
  EXPECT_EQ(ke_timeout_ms(0), kx::sync::kInfinite);
}

TEST_F(WaitTest, TimeoutsOnAnUnsignalledObject) {
  u32 ev = event_record(0, 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, ev, 0u, 0u, 0u, rel_timeout(0)), ks::kTimeout);
  u32 past = alloc(8);
  gx::st<int64_t>(past, 1000);  // absolute, long ago
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, ev, 0u, 0u, 0u, past), ks::kTimeout);
  EXPECT_LT(ms_since(t0), 500.0);
  u32 rel = alloc(8);
  gx::st<int64_t>(rel, -1);  // 100 ns: one millisecond
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, ev, 0u, 0u, 0u, rel), ks::kTimeout);
  EXPECT_GE(ms_since(t0), 0.9);
}

TEST_F(WaitTest, AWaitOfTenTimesTwoToTheThirtyTwoMillisecondsIsNotAnInstantTimeout) {
  // 497 days: cut to 32 bits of milliseconds it would be 0 and time out at once.
  u32 ev = event_record(1, 0);
  u32 rel = alloc(8);
  gx::st<int64_t>(rel, -int64_t(10) * (int64_t(1) << 32) * 10000);
  std::atomic<u32> status{0xFFFFFFFFu};
  std::thread waiter = guest_thread([&] { status = kcall(bridge_KeWaitForSingleObject, ev, 0u, 0u, 0u, rel); });
  ASSERT_TRUE(wait_until([&] { return ke_shadow_lookup(ev)->waiter_count() == 1 || status != 0xFFFFFFFFu; }));
  EXPECT_EQ(status.load(), 0xFFFFFFFFu) << "the wait ended by itself";
  kcall(bridge_KeSetEvent, ev, 0u, 0u);
  waiter.join();
  EXPECT_EQ(status.load(), 0u);
}

TEST_F(WaitTest, NullTimeoutWaitsUntilAnotherThreadSets) {
  u32 ev = event_record(1, 0);
  std::thread waiter = guest_thread([&] { EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, ev, 0u, 0u, 0u, 0u), 0u); });
  ASSERT_TRUE(wait_until([&] { return ke_shadow_lookup(ev)->waiter_count() == 1; }));
  kcall(bridge_KeSetEvent, ev, 0u, 0u);
  waiter.join();
  EXPECT_EQ(ld<i32>(ev + 4), 0);  // synchronization event: reset by the satisfied wait
}

TEST_F(WaitTest, SemaphoreRecordCountsDownWithEachWait) {
  u32 s = sem_record(2, 5);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, s, 0u, 0u, 0u, rel_timeout(0)), 0u);
  EXPECT_EQ(ld<i32>(s + 4), 1);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, s, 0u, 0u, 0u, rel_timeout(0)), 0u);
  EXPECT_EQ(ld<i32>(s + 4), 0);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, s, 0u, 0u, 0u, rel_timeout(0)), ks::kTimeout);
  auto* host = static_cast<kx::sync::Semaphore*>(ke_shadow_lookup(s).get());
  EXPECT_EQ(host->count(), 0);
}

TEST_F(WaitTest, WaitAnyReturnsTheIndexAndResetsOnlyThatRecord) {
  u32 ev = event_record(1, 0), s = sem_record(1, 5), notif = event_record(0, 1);
  u32 arr = words({ev, s});
  EXPECT_EQ(kcall(bridge_KeWaitForMultipleObjects, 2u, arr, 1u, 0u, 0u, 0u, rel_timeout(0), 0u), 1u);
  EXPECT_EQ(ld<i32>(s + 4), 0);
  EXPECT_EQ(ld<i32>(ev + 4), 0);
  // A notification event is not reset by the wait.
  u32 arr2 = words({ev, notif});
  EXPECT_EQ(kcall(bridge_KeWaitForMultipleObjects, 2u, arr2, 1u, 0u, 0u, 0u, rel_timeout(0), 0u), 1u);
  EXPECT_EQ(ld<i32>(notif + 4), 1);
}

TEST_F(WaitTest, WaitAllTakesEveryObjectOrNone) {
  u32 ev = event_record(1, 1), s = sem_record(0, 5);
  u32 arr = words({ev, s});
  // The semaphore is not signalled: nothing is taken, the event stays signalled.
  EXPECT_EQ(kcall(bridge_KeWaitForMultipleObjects, 2u, arr, 0u, 0u, 0u, 0u, rel_timeout(0), 0u), ks::kTimeout);
  EXPECT_EQ(kx::sync::wait_one(ke_shadow_lookup(ev).get(), 0), 0u);
  kcall(bridge_KeSetEvent, ev, 0u, 0u);
  std::atomic<u32> result{0xFFFFFFFFu};
  std::thread waiter = guest_thread(
      [&] { result = kcall(bridge_KeWaitForMultipleObjects, 2u, arr, 0u, 0u, 0u, 0u, rel_timeout(5000), 0u); });
  ASSERT_TRUE(wait_until([&] { return ke_shadow_lookup(s)->waiter_count() == 1; }));
  EXPECT_EQ(result.load(), 0xFFFFFFFFu);
  // Another thread can still take the signalled event meanwhile: a blocked wait-all holds nothing.
  EXPECT_EQ(kx::sync::wait_one(ke_shadow_lookup(ev).get(), 0), 0u);
  kcall(bridge_KeSetEvent, ev, 0u, 0u);
  auto* host = static_cast<kx::sync::Semaphore*>(ke_shadow_lookup(s).get());
  host->release(1);
  waiter.join();
  EXPECT_EQ(result.load(), 0u);
  EXPECT_EQ(host->count(), 0);
  EXPECT_EQ(kx::sync::wait_one(ke_shadow_lookup(ev).get(), 0), kx::sync::kWaitTimeout);
}

TEST_F(WaitTest, TooManyObjectsAreRefusedNotCut) {
  std::vector<u32> evs;
  for (int i = 0; i < 65; i++) evs.push_back(event_record(0, 1));
  u32 arr = alloc(65 * 4);
  for (int i = 0; i < 65; i++) gx::st<u32>(arr + 4 * i, evs[i]);
  EXPECT_EQ(kcall(bridge_KeWaitForMultipleObjects, 65u, arr, 0u, 0u, 0u, 0u, rel_timeout(0), 0u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_KeWaitForMultipleObjects, 0u, arr, 0u, 0u, 0u, 0u, rel_timeout(0), 0u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_KeWaitForMultipleObjects, 64u, arr, 0u, 0u, 0u, 0u, rel_timeout(0), 0u), 0u);
  u32 handles = alloc(65 * 4);
  u32 h = event_handle(0, 1);
  for (int i = 0; i < 65; i++) gx::st<u32>(handles + 4 * i, h);
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 65u, handles, 1u, 0u, 0u, rel_timeout(0)), ks::kInvalidParameter);
}

TEST_F(WaitTest, HandleWaitForMultipleChecksItsArguments) {
  u32 a = event_handle(0, 0), b = sem_handle(1, 1);
  u32 dup = words({a, a});
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 2u, dup, 0u, 0u, 0u, rel_timeout(0)), ks::kInvalidParameterMix);
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 2u, dup, 1u, 0u, 0u, rel_timeout(0)), ks::kTimeout);
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 2u, dup, 2u, 0u, 0u, rel_timeout(0)), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 2u, 0u, 1u, 0u, 0u, rel_timeout(0)), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 2u, words({a, 0x444u}), 1u, 0u, 0u, rel_timeout(0)),
            ks::kInvalidHandle);
  EXPECT_EQ(kcall(bridge_NtWaitForMultipleObjectsEx, 2u, words({a, b}), 1u, 0u, 0u, rel_timeout(0)), 1u);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObjectEx, 0x444u, 0u, 0u, rel_timeout(0)), ks::kUnsuccessful);
}

TEST_F(WaitTest, AlertableWaitRunsAQueuedUserApcAndEndsWithUserApc) {
  u32 ev = event_handle(0, 0);
  u32 me = self_handle();
  std::thread other = guest_thread([&] {
    EXPECT_EQ(kcall(bridge_NtQueueApcThread, me, 0x002B0100u, 0x11u, 0x22u, 0x33u), ks::kSuccess);
  });
  other.join();
  // A wait that is not alertable does not run it.
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, ev, 0u, rel_timeout(5)), ks::kTimeout);
  EXPECT_EQ(g_apc_calls.load(), 0);
  u32 esp = r().esp;
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObjectEx, ev, 1u, 1u, 0u), ks::kUserApc);
  EXPECT_EQ(r().esp, esp);
  EXPECT_EQ(g_apc_calls.load(), 1);
  EXPECT_EQ(g_apc_args[0].load(), 0x11u);
  EXPECT_EQ(g_apc_args[1].load(), 0x22u);
  EXPECT_EQ(g_apc_args[2].load(), 0x33u);
}

TEST_F(WaitTest, ApcQueuedDuringAnAlertableWaitWakesIt) {
  u32 ev = event_handle(0, 0);
  std::atomic<u32> target{0};
  std::atomic<u32> result{0};
  std::thread waiter = guest_thread([&] {
    target = self_handle();
    result = kcall(bridge_NtWaitForSingleObjectEx, ev, 1u, 1u, rel_timeout(5000));
  });
  ASSERT_TRUE(wait_until([&] {
    auto o = ob_ref_waitable(ev);
    return o && o->waiter_count() == 1;
  }));
  EXPECT_EQ(kcall(bridge_NtQueueApcThread, target.load(), 0x002B0100u, 1u, 2u, 3u), ks::kSuccess);
  waiter.join();
  EXPECT_EQ(result.load(), ks::kUserApc);
  EXPECT_EQ(g_apc_calls.load(), 1);
  // An ended thread takes no APCs.
  EXPECT_EQ(kcall(bridge_NtQueueApcThread, target.load(), 0x002B0100u, 1u, 2u, 3u), ks::kUnsuccessful);
  EXPECT_EQ(kcall(bridge_NtQueueApcThread, ev, 0x002B0100u, 1u, 2u, 3u), ks::kInvalidHandle);
}

TEST_F(WaitTest, SignalAndWaitSignalsFirstThenWaits) {
  u32 ev = event_handle(1, 0), s = sem_handle(0, 1);
  EXPECT_EQ(kcall(bridge_NtSignalAndWaitForSingleObjectEx, s, ev, 0u, 0u, rel_timeout(0)), ks::kTimeout);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, s, 0u, rel_timeout(0)), 0u);  // released by one
  EXPECT_EQ(kcall(bridge_NtSignalAndWaitForSingleObjectEx, ev, ev, 0u, 0u, rel_timeout(0)), 0u);
  EXPECT_EQ(kcall(bridge_NtSignalAndWaitForSingleObjectEx, 0x444u, ev, 0u, 0u, rel_timeout(0)), ks::kInvalidHandle);
  // A thread handle cannot be signalled.
  EXPECT_EQ(kcall(bridge_NtSignalAndWaitForSingleObjectEx, self_handle(), ev, 0u, 0u, rel_timeout(0)),
            ks::kObjectTypeMismatch);
}

TEST_F(WaitTest, RecordWaitOnAGuestHandleUsesItsHostObject) {
  // An unsignalled synchronization event by handle: the wait follows the host object's state, which
  // only the handle's exports change.
  u32 h = event_handle(1, 0);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, h, 0u, 0u, 0u, rel_timeout(0)), ks::kTimeout);
  EXPECT_EQ(kcall(bridge_NtSetEvent, h, 0u), 0u);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, h, 0u, 0u, 0u, rel_timeout(0)), 0u);
  // The satisfied wait reset it.
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, h, 0u, 0u, 0u, rel_timeout(0)), ks::kTimeout);
}

}  // namespace
