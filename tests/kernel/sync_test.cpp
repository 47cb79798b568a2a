// Events, semaphores and mutants: records with host shadows, handle exports, and the host layer.
#include <string>

#include "ksync_fixture.h"

using namespace gx;
using kx_test::SyncTest;
namespace ks = ::kst;

extern "C" {
void bridge_KeInitializeEvent();
void bridge_KeSetEvent();
void bridge_KeResetEvent();
void bridge_KePulseEvent();
void bridge_KeInitializeSemaphore();
void bridge_KeReleaseSemaphore();
void bridge_KeInitializeMutant();
void bridge_KeReleaseMutant();
void bridge_KeWaitForSingleObject();
void bridge_NtCreateEvent();
void bridge_NtSetEvent();
void bridge_NtPulseEvent();
void bridge_NtClearEvent();
void bridge_NtQueryEvent();
void bridge_NtCreateSemaphore();
void bridge_NtReleaseSemaphore();
void bridge_NtQuerySemaphore();
void bridge_NtCreateMutant();
void bridge_NtReleaseMutant();
void bridge_NtQueryMutant();
void bridge_NtWaitForSingleObject();
void bridge_NtClose();
}

namespace {

using kx::sync::Event;
using kx::sync::Mutex;
using kx::sync::Semaphore;

class SyncObjTest : public SyncTest {
 protected:
  u32 attrs(const std::string& name) {
    u32 text = str(name);
    u32 us = alloc(8);
    gx::st<u16>(us, static_cast<u16>(name.size()));
    gx::st<u16>(us + 2, static_cast<u16>(name.size()));
    gx::st<u32>(us + 4, text);
    return words({0, us, 0});
  }
  u32 handle_of(void (*create)(), u32 a1, u32 a2, u32 a3, u32* status = nullptr) {
    u32 out = alloc(4);
    u32 s = kcall(create, out, a1, a2, a3);
    if (status) *status = s;
    return ld<u32>(out);
  }
};

// --- host layer ---

TEST(HostSync, EventSemaphoreAndMutexRules) {
  Event manual(true, false), automatic(false, true);
  EXPECT_EQ(kx::sync::wait_one(&manual, 0), kx::sync::kWaitTimeout);
  EXPECT_FALSE(manual.set());
  EXPECT_EQ(kx::sync::wait_one(&manual, 0), 0u);
  EXPECT_EQ(kx::sync::wait_one(&manual, 0), 0u);  // manual reset stays signalled
  EXPECT_EQ(kx::sync::wait_one(&automatic, 0), 0u);
  EXPECT_EQ(kx::sync::wait_one(&automatic, 0), kx::sync::kWaitTimeout);  // automatic reset
  EXPECT_TRUE(manual.pulse());
  EXPECT_FALSE(manual.state());

  Semaphore sem(1, 2);
  int32_t prev = -1;
  EXPECT_TRUE(sem.release(1, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_FALSE(sem.release(1));
  EXPECT_EQ(kx::sync::last_error(), kx::sync::kErrTooManyPosts);
  EXPECT_FALSE(sem.release(0));
  EXPECT_EQ(kx::sync::last_error(), kx::sync::kErrInvalidParameter);
  EXPECT_EQ(sem.count(), 2);

  Mutex m(true);
  int32_t count = 0;
  bool owned = false;
  m.query(&count, &owned, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(owned);
  EXPECT_EQ(kx::sync::wait_one(&m, 0), 0u);  // recursive
  EXPECT_TRUE(m.release());
  EXPECT_TRUE(m.release());
  EXPECT_FALSE(m.release());
  EXPECT_EQ(kx::sync::last_error(), kx::sync::kErrNotOwner);
}

TEST(HostSync, PulseWakesTheWaitersPresentAndLeavesTheEventReset) {
  Event ev(true, false);
  std::atomic<int> woke{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; i++)
    ts.emplace_back([&] {
      if (kx::sync::wait_one(&ev, 5000) == 0) woke++;
    });
  ASSERT_TRUE(SyncTest::wait_until([&] { return ev.waiter_count() == 3; }));
  ev.pulse();
  for (auto& t : ts) t.join();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_FALSE(ev.state());
}

// --- records ---

TEST_F(SyncObjTest, EventRecordsKeepTheirSignalStateInStep) {
  u32 ev = alloc(16);
  kcall(bridge_KeInitializeEvent, ev, 1u, 1u);
  EXPECT_EQ(ld<u8>(ev), 1u);
  EXPECT_EQ(ld<u8>(ev + 2), 4u);
  EXPECT_EQ(ld<i32>(ev + 4), 1);
  EXPECT_EQ(ld<u32>(ev + 8), ev + 8);
  EXPECT_EQ(ld<u32>(ev + 12), ev + 8);
  // Set on a signalled synchronization event: 1, and it stays signalled.
  EXPECT_EQ(kcall(bridge_KeSetEvent, ev, 0u, 0u), 1u);
  EXPECT_EQ(ld<i32>(ev + 4), 1);
  EXPECT_EQ(kx::sync::wait_one(ke_shadow_lookup(ev).get(), 0), 0u);
  EXPECT_EQ(kcall(bridge_KeSetEvent, ev, 0u, 0u), 0u);
  EXPECT_EQ(kcall(bridge_KeResetEvent, ev), 1u);
  EXPECT_EQ(ld<i32>(ev + 4), 0);
  EXPECT_EQ(kcall(bridge_KeResetEvent, ev), 0u);
  EXPECT_EQ(kcall(bridge_KePulseEvent, ev, 0u, 0u), 0u);
  EXPECT_EQ(ld<i32>(ev + 4), 0);
  // A record without a shadow is left alone.
  u32 bare = alloc(16);
  EXPECT_EQ(kcall(bridge_KeSetEvent, bare, 0u, 0u), 0u);
  EXPECT_EQ(ld<i32>(bare + 4), 0);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, bare, 0u, 0u, 0u, 0u), ks::kUnsuccessful);
}

TEST_F(SyncObjTest, SecondInitialisationReplacesAndReleasesTheHostObject) {
  u32 ev = alloc(16);
  kcall(bridge_KeInitializeEvent, ev, 0u, 0u);
  kx::Ref<kx::sync::Waitable> first = ke_shadow_lookup(ev);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ref_count(), 2);
  u32 entries = ke_shadow_count();
  kcall(bridge_KeInitializeEvent, ev, 0u, 1u);
  EXPECT_EQ(ke_shadow_count(), entries);
  EXPECT_EQ(first->ref_count(), 1);  // the table let go of it
  kx::Ref<kx::sync::Waitable> second = ke_shadow_lookup(ev);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(kx::sync::wait_one(second.get(), 0), 0u);
}

TEST_F(SyncObjTest, ShadowTableGrowsPastItsFirstBlock) {
  u32 base = alloc(16 * 4200);
  for (u32 i = 0; i < 4200; i++) kcall(bridge_KeInitializeEvent, base + 16 * i, 1u, i & 1);
  EXPECT_EQ(ke_shadow_count(), 4200u);
  EXPECT_EQ(ke_shadow_capacity(), 8192u);
  for (u32 i : {0u, 4095u, 4096u, 4199u})
    EXPECT_EQ(kx::sync::wait_one(ke_shadow_lookup(base + 16 * i).get(), 0), (i & 1) ? 0u : kx::sync::kWaitTimeout);
}

TEST_F(SyncObjTest, SemaphoreRecordReleaseReturnsThePreviousCount) {
  u32 sem = alloc(20);
  kcall(bridge_KeInitializeSemaphore, sem, 1u, 3u);
  EXPECT_EQ(ld<u8>(sem), 5u);
  EXPECT_EQ(ld<u8>(sem + 2), 5u);
  EXPECT_EQ(ld<i32>(sem + 4), 1);
  EXPECT_EQ(ld<i32>(sem + 16), 3);
  EXPECT_EQ(kcall(bridge_KeReleaseSemaphore, sem, 0u, 2u, 0u), 1u);
  EXPECT_EQ(ld<i32>(sem + 4), 3);
  EXPECT_EQ(kcall(bridge_KeReleaseSemaphore, sem, 0u, 1u, 0u), 0u);  // over the limit: refused
  EXPECT_EQ(ld<i32>(sem + 4), 3);
}

TEST_F(SyncObjTest, MutantRecordOwnedByItsCreator) {
  u32 m = alloc(32);
  gx::st<u32>(m + 24, 0xFFFFFFFFu);
  kcall(bridge_KeInitializeMutant, m, 1u);
  EXPECT_EQ(ld<u8>(m), 2u);
  EXPECT_EQ(ld<u8>(m + 2), 8u);
  EXPECT_EQ(ld<i32>(m + 4), 0);
  EXPECT_EQ(ld<u32>(m + 24), 0u);
  std::thread other = guest_thread([&] {
    EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, m, 0u, 0u, 0u, rel_timeout(0)), ks::kTimeout);
    kcall(bridge_KeReleaseMutant, m, 0u, 0u, 0u);  // not the owner: no effect
  });
  other.join();
  kcall(bridge_KeReleaseMutant, m, 0u, 0u, 0u);
  std::thread taker = guest_thread(
      [&] { EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, m, 0u, 0u, 0u, rel_timeout(1000)), ks::kSuccess); });
  taker.join();
  // The taker ended while owning it: the next wait sees it abandoned.
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, m, 0u, 0u, 0u, rel_timeout(1000)), ks::kAbandoned);
  EXPECT_EQ(kcall(bridge_KeWaitForSingleObject, m, 0u, 0u, 0u, rel_timeout(0)), ks::kSuccess);
}

TEST_F(SyncObjTest, TitleBuiltEventsGetAHostEventWhenSwitchedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [&] {
    setenv("RECOMP_TITLE_KEVENTS", "1", 1);
    const u32 good = 0x001234A0, low = 0x0000FF00, sync = 0x001234C0;
    for (u32 va : {good, low, sync}) {
      gx::st<u8>(va, va == sync ? 1 : 0);
      gx::st<u8>(va + 2, 4);
      gx::st<i32>(va + 4, 1);
    }
    int bad = 0;
    if (kcall(bridge_KeWaitForSingleObject, good, 0u, 0u, 0u, rel_timeout(0)) != 0) bad |= 1;
    if (ld<i32>(good + 4) != 1) bad |= 2;  // notification: stays signalled
    if (kcall(bridge_KeWaitForSingleObject, low, 0u, 0u, 0u, rel_timeout(0)) != ks::kUnsuccessful) bad |= 4;
    if (kcall(bridge_KeWaitForSingleObject, sync, 0u, 0u, 0u, rel_timeout(0)) != 0) bad |= 8;
    if (ld<i32>(sync + 4) != 0) bad |= 16;
    // The title sets the record by hand: the next wait sees it.
    gx::st<i32>(sync + 4, 1);
    if (kcall(bridge_KeWaitForSingleObject, sync, 0u, 0u, 0u, rel_timeout(0)) != 0) bad |= 32;
    if (kcall(bridge_KeSetEvent, good, 0u, 0u) != 1) bad |= 64;
    fflush(stderr);
    std::_Exit(bad);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              "  \\[KERNEL\\] event 0x001234A0 built by the title: host event created \\(notification\\)\n"
              "(.|\n)*  \\[KERNEL\\] event 0x001234C0 built by the title: host event created \\(synchronization\\)");
}

// --- handle exports ---

TEST_F(SyncObjTest, NtCreateEventChecksTheTypeAndNamesAreSharedInTheProcess) {
  ::testing::internal::CaptureStderr();
  u32 out = alloc(4);
  EXPECT_EQ(kcall(bridge_NtCreateEvent, out, 0u, 2u, 0u), ks::kInvalidParameter);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  u32 s1 = 0, s2 = 0;
  u32 h1 = handle_of(bridge_NtCreateEvent, attrs("\\Ev\\One"), 0u, 0u, &s1);
  u32 h2 = handle_of(bridge_NtCreateEvent, attrs("\\Ev\\One"), 1u, 1u, &s2);
  EXPECT_EQ(s1, ks::kSuccess);
  EXPECT_EQ(s2, ks::kObjectNameExists);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(kcall(bridge_NtSetEvent, h1, 0u), ks::kSuccess);
  u32 info = alloc(8);
  EXPECT_EQ(kcall(bridge_NtQueryEvent, h2, info), ks::kSuccess);
  EXPECT_EQ(ld<u32>(info), 0u);      // notification: the first creation decided
  EXPECT_EQ(ld<u32>(info + 4), 1u);  // set through the other handle
  // The same name for another kind of object.
  u32 s3 = 0;
  handle_of(bridge_NtCreateSemaphore, attrs("\\Ev\\One"), 0u, 1u, &s3);
  EXPECT_EQ(s3, ks::kObjectTypeMismatch);
  // Once every handle is closed the name is free again: a new object, not the old one.
  kcall(bridge_NtClose, h1);
  kcall(bridge_NtClose, h2);
  u32 s4 = 0;
  u32 h4 = handle_of(bridge_NtCreateSemaphore, attrs("\\Ev\\One"), 0u, 1u, &s4);
  EXPECT_EQ(s4, ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtQuerySemaphore, h4, info), ks::kSuccess);
  EXPECT_EQ(ld<i32>(info + 4), 1);
}

TEST_F(SyncObjTest, ObjectNamesAreCutAndBackslashesReplaced) {
  char buf[256];
  ASSERT_NE(bridge_object_name(attrs("\\Device\\x"), buf), nullptr);
  EXPECT_STREQ(buf, "Local\\xbox__Device_x");
  std::string longname(300, 'a');
  ASSERT_NE(bridge_object_name(attrs(longname), buf), nullptr);
  EXPECT_EQ(std::string(buf), "Local\\xbox_" + std::string(244, 'a'));
  EXPECT_EQ(bridge_object_name(attrs(""), buf), nullptr);
  EXPECT_EQ(bridge_object_name(0, buf), nullptr);
}

TEST_F(SyncObjTest, EventHandleOperationsAndTheirStatuses) {
  u32 h = handle_of(bridge_NtCreateEvent, 0u, 1u, 0u);
  u32 prev = alloc(4);
  EXPECT_EQ(kcall(bridge_NtSetEvent, h, prev), ks::kSuccess);
  EXPECT_EQ(ld<u32>(prev), 0u);
  EXPECT_EQ(kcall(bridge_NtPulseEvent, h, prev), ks::kSuccess);
  EXPECT_EQ(ld<u32>(prev), 1u);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, h, 0u, rel_timeout(0)), ks::kTimeout);
  EXPECT_EQ(kcall(bridge_NtSetEvent, h, 0u), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtClearEvent, h), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, h, 0u, rel_timeout(0)), ks::kTimeout);
  // Event operations on a semaphore handle: type mismatch.
  u32 sem = handle_of(bridge_NtCreateSemaphore, 0u, 0u, 1u);
  EXPECT_EQ(kcall(bridge_NtSetEvent, sem, 0u), ks::kObjectTypeMismatch);
  EXPECT_EQ(kcall(bridge_NtClearEvent, sem), ks::kObjectTypeMismatch);
  EXPECT_EQ(kcall(bridge_NtReleaseMutant, sem, 0u), ks::kObjectTypeMismatch);
  EXPECT_EQ(kcall(bridge_NtQueryEvent, sem, alloc(8)), ks::kObjectTypeMismatch);
}

TEST_F(SyncObjTest, SemaphoreHandleLimitsAndCounts) {
  u32 s = 0;
  handle_of(bridge_NtCreateSemaphore, 0u, 2u, 1u, &s);
  EXPECT_EQ(s, ks::kInvalidParameter);  // initial above the maximum
  handle_of(bridge_NtCreateSemaphore, 0u, 0u, 0u, &s);
  EXPECT_EQ(s, ks::kInvalidParameter);
  u32 h = handle_of(bridge_NtCreateSemaphore, 0u, 1u, 2u, &s);
  EXPECT_EQ(s, ks::kSuccess);
  u32 prev = alloc(4);
  EXPECT_EQ(kcall(bridge_NtReleaseSemaphore, h, 1u, prev), ks::kSuccess);
  EXPECT_EQ(ld<i32>(prev), 1);
  EXPECT_EQ(kcall(bridge_NtReleaseSemaphore, h, 1u, prev), ks::kSemaphoreLimitExceeded);
  EXPECT_EQ(kcall(bridge_NtReleaseSemaphore, h, 0u, prev), ks::kInvalidParameter);
  u32 info = alloc(8);
  EXPECT_EQ(kcall(bridge_NtQuerySemaphore, h, info), ks::kSuccess);
  EXPECT_EQ(ld<i32>(info), 2);
  EXPECT_EQ(ld<i32>(info + 4), 2);
}

TEST_F(SyncObjTest, MutantHandleReleaseByAnotherThreadIsNotOwned) {
  u32 h = handle_of(bridge_NtCreateMutant, 0u, 1u, 0u);
  u32 info = alloc(8);
  EXPECT_EQ(kcall(bridge_NtQueryMutant, h, info), ks::kSuccess);
  EXPECT_EQ(ld<i32>(info), 0);
  EXPECT_EQ(ld<u8>(info + 4), 1u);
  std::thread other = guest_thread([&] { EXPECT_EQ(kcall(bridge_NtReleaseMutant, h, 0u), ks::kMutantNotOwned); });
  other.join();
  u32 prev = alloc(4);
  EXPECT_EQ(kcall(bridge_NtReleaseMutant, h, prev), ks::kSuccess);
  EXPECT_EQ(ld<i32>(prev), 0);
  EXPECT_EQ(kcall(bridge_NtReleaseMutant, h, prev), ks::kMutantNotOwned);
  EXPECT_EQ(kcall(bridge_NtQueryMutant, h, info), ks::kSuccess);
  EXPECT_EQ(ld<i32>(info), 1);
  EXPECT_EQ(ld<u8>(info + 4), 0u);
}

TEST_F(SyncObjTest, AbandonedMutantHandleIsReportedOnce) {
  u32 h = handle_of(bridge_NtCreateMutant, 0u, 0u, 0u);
  std::thread owner = guest_thread([&] { EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, h, 0u, 0u), ks::kSuccess); });
  owner.join();
  u32 info = alloc(8);
  EXPECT_EQ(kcall(bridge_NtQueryMutant, h, info), ks::kSuccess);
  EXPECT_EQ(ld<u8>(info + 5), 1u);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, h, 0u, rel_timeout(1000)), ks::kAbandoned);
  EXPECT_EQ(kcall(bridge_NtReleaseMutant, h, 0u), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, h, 0u, rel_timeout(1000)), ks::kSuccess);
}

}  // namespace
