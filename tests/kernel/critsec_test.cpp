// Critical sections and read-write locks.
#include <atomic>
#include <cstdlib>

#include "ksync_fixture.h"

using namespace gx;
using kx_test::SyncTest;
namespace ks = ::kst;

extern "C" {
void bridge_RtlInitializeCriticalSection();
void bridge_RtlEnterCriticalSection();
void bridge_RtlTryEnterCriticalSection();
void bridge_RtlLeaveCriticalSection();
void bridge_ExInitializeReadWriteLock();
void bridge_ExAcquireReadWriteLockExclusive();
void bridge_ExAcquireReadWriteLockShared();
void bridge_ExReleaseReadWriteLock();
void bridge_PsCreateSystemThreadEx();
void bridge_NtWaitForMultipleObjectsEx();
}

uint32_t xbox_cs_table_capacity();
void xbox_RtlLeaveCriticalSection(uintptr_t record);

namespace {

using kx_test::kcall32;

constexpr int kRounds = 400;

// Start routine (critical section, shared word): read-modify-write of the word under the lock,
// with a yield between the read and the write so that an unprotected update would be lost.
GX_FN(002B0300, 8) {
  va cs = f.arg(0), word = f.arg(1);
  for (int i = 0; i < kRounds; i++) {
    kcall32(bridge_RtlEnterCriticalSection, cs);
    u32 v = ld<u32>(word);
    std::this_thread::yield();
    gx::st<u32>(word, v + 1);
    kcall32(bridge_RtlLeaveCriticalSection, cs);
  }
}

class CritSecTest : public SyncTest {
 protected:
  u32 section() {
    u32 cs = alloc(28);
    kcall(bridge_RtlInitializeCriticalSection, cs);
    return cs;
  }
  u32 rwlock() {
    u32 rw = alloc(52);
    kcall(bridge_ExInitializeReadWriteLock, rw);
    return rw;
  }
};

TEST_F(CritSecTest, RecursionAndCountersOfTheRecord) {
  u32 cs = section();
  EXPECT_EQ(ld<u8>(cs), 1u);
  EXPECT_EQ(ld<u8>(cs + 2), 4u);
  EXPECT_EQ(ld<i32>(cs + 16), -1);
  kcall(bridge_RtlEnterCriticalSection, cs);
  kcall(bridge_RtlEnterCriticalSection, cs);
  EXPECT_EQ(ld<i32>(cs + 20), 2);
  EXPECT_EQ(ld<i32>(cs + 16), 1);
  EXPECT_EQ(ld<u32>(cs + 24), bridge_thread_object(0xFFFFFFFEu));
  kcall(bridge_RtlLeaveCriticalSection, cs);
  EXPECT_NE(ld<u32>(cs + 24), 0u);
  kcall(bridge_RtlLeaveCriticalSection, cs);
  EXPECT_EQ(ld<i32>(cs + 20), 0);
  EXPECT_EQ(ld<i32>(cs + 16), -1);
  EXPECT_EQ(ld<u32>(cs + 24), 0u);
}

TEST_F(CritSecTest, TryEnterFromAnotherThreadFailsWithoutTouchingCounters) {
  u32 cs = section();
  kcall(bridge_RtlEnterCriticalSection, cs);
  std::thread other = guest_thread([&] {
    EXPECT_EQ(kcall(bridge_RtlTryEnterCriticalSection, cs), 0u);
    EXPECT_EQ(ld<i32>(cs + 20), 1);
    EXPECT_EQ(ld<i32>(cs + 16), 0);
    // A leave of the host lock by a thread that does not hold it must not free it.
    xbox_RtlLeaveCriticalSection(g_xbox_mem_offset + cs);
  });
  other.join();
  std::thread again = guest_thread([&] { EXPECT_EQ(kcall(bridge_RtlTryEnterCriticalSection, cs), 0u); });
  again.join();
  kcall(bridge_RtlLeaveCriticalSection, cs);
  std::thread last = guest_thread([&] {
    EXPECT_EQ(kcall(bridge_RtlTryEnterCriticalSection, cs), 1u);
    EXPECT_EQ(ld<i32>(cs + 16), 0);
    kcall(bridge_RtlLeaveCriticalSection, cs);
  });
  last.join();
}

TEST_F(CritSecTest, GuestThreadsUnderContentionLoseNoUpdate) {
  ASSERT_EQ(kcall(bridge_PsCreateSystemThreadEx, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u), 0u);  // the inline first
  u32 cs = section();
  u32 word = alloc(4);
  constexpr int kThreads = 4;
  u32 handles = alloc(4 * kThreads);
  ::testing::internal::CaptureStderr();
  // Held while the threads start, so they all meet it taken.
  kcall(bridge_RtlEnterCriticalSection, cs);
  for (int i = 0; i < kThreads; i++)
    ASSERT_EQ(kcall(bridge_PsCreateSystemThreadEx, handles + 4 * i, 0u, 0u, 0u, 0u, cs, word, 0u, 0u, 0x002B0300u), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ld<u32>(word), 0u);
  kcall(bridge_RtlLeaveCriticalSection, cs);
  u32 s = kcall(bridge_NtWaitForMultipleObjectsEx, static_cast<u32>(kThreads), handles, 0u, 0u, 0u, rel_timeout(20000));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(ld<u32>(word), static_cast<u32>(kThreads * kRounds));
  EXPECT_EQ(ld<i32>(cs + 16), -1);
}

TEST_F(CritSecTest, TableGrowsInsteadOfLeavingSectionsUnprotected) {
  u32 base = alloc(32 * 4200);
  for (u32 i = 0; i < 4200; i++) kcall(bridge_RtlInitializeCriticalSection, base + 32 * i);
  EXPECT_GE(xbox_cs_table_capacity(), 8192u);
  // The last sections still exclude other threads.
  for (u32 i : {4096u, 4199u}) {
    u32 cs = base + 32 * i;
    kcall(bridge_RtlEnterCriticalSection, cs);
    std::thread other = guest_thread([&] { EXPECT_EQ(kcall(bridge_RtlTryEnterCriticalSection, cs), 0u); });
    other.join();
    kcall(bridge_RtlLeaveCriticalSection, cs);
  }
}

TEST_F(CritSecTest, ReadersShareAndAWaitingWriterIsWokenByTheLastReader) {
  u32 rw = rwlock();
  EXPECT_EQ(ld<i32>(rw), -1);
  EXPECT_EQ(ld<u8>(rw + 16), 1u);
  EXPECT_EQ(ld<u8>(rw + 32), 5u);
  EXPECT_EQ(ld<i32>(rw + 48), 0x7FFFFFFF);
  kcall(bridge_ExAcquireReadWriteLockShared, rw);
  kcall(bridge_ExAcquireReadWriteLockShared, rw);
  EXPECT_EQ(ld<i32>(rw + 12), 2);
  std::atomic<bool> writer_in{false}, reader_in{false};
  std::thread writer = guest_thread([&] {
    kcall(bridge_ExAcquireReadWriteLockExclusive, rw);
    writer_in = true;
    kcall(bridge_ExReleaseReadWriteLock, rw);
  });
  // Polled through the host objects: the record's counters are written under the kernel's lock.
  auto writer_event = ke_shadow_lookup(rw + 16), reader_sem = ke_shadow_lookup(rw + 32);
  ASSERT_TRUE(wait_until([&] { return writer_event->waiter_count() == 1; }));
  EXPECT_EQ(ld<i32>(rw + 4), 1);
  std::thread reader = guest_thread([&] {
    kcall(bridge_ExAcquireReadWriteLockShared, rw);
    reader_in = true;
    kcall(bridge_ExReleaseReadWriteLock, rw);
  });
  ASSERT_TRUE(wait_until([&] { return reader_sem->waiter_count() == 1; }));  // the new reader waits behind the writer
  EXPECT_EQ(ld<i32>(rw + 8), 1);
  EXPECT_FALSE(reader_in.load());
  kcall(bridge_ExReleaseReadWriteLock, rw);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(writer_in.load());
  kcall(bridge_ExReleaseReadWriteLock, rw);  // the second release wakes the writer
  writer.join();
  reader.join();
  EXPECT_TRUE(writer_in.load());
  EXPECT_TRUE(reader_in.load());
  EXPECT_EQ(ld<i32>(rw), -1);
  EXPECT_EQ(ld<i32>(rw + 12), 0);
}

TEST_F(CritSecTest, AWriterReleasingHandsTheLockToAllWaitingReaders) {
  u32 rw = rwlock();
  kcall(bridge_ExAcquireReadWriteLockExclusive, rw);
  std::atomic<int> in{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; i++)
    readers.push_back(guest_thread([&] {
      kcall(bridge_ExAcquireReadWriteLockShared, rw);
      in++;
      while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kcall(bridge_ExReleaseReadWriteLock, rw);
    }));
  auto sem = ke_shadow_lookup(rw + 32);
  ASSERT_TRUE(wait_until([&] { return sem->waiter_count() == 3; }));
  EXPECT_EQ(ld<i32>(rw + 8), 3);
  kcall(bridge_ExReleaseReadWriteLock, rw);
  EXPECT_EQ(ld<i32>(rw + 12), 3);
  EXPECT_EQ(ld<i32>(rw + 8), 0);
  ASSERT_TRUE(wait_until([&] { return in.load() == 3; }));
  go = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(ld<i32>(rw), -1);
}

TEST_F(CritSecTest, SingleModeMakesEverySectionOneLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [&] {
    setenv("RECOMP_CS_MODE", "single", 1);
    u32 a = section(), b = section();
    kcall(bridge_RtlEnterCriticalSection, a);
    u32 got = 2;
    std::thread other = guest_thread([&] { got = kcall(bridge_RtlTryEnterCriticalSection, b); });
    other.join();
    std::_Exit(got == 0 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "RECOMP_CS_MODE=single: every guest lock shares one recursive lock");
}

}  // namespace
