// Kernel queues, completion ports, interlocked arithmetic and the list exports.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "guest/testing.h"
#include "kcall_fixture.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_queue.h"

using namespace gx;

extern "C" {
void bridge_KeInitializeQueue();
void bridge_KeInsertQueue();
void bridge_KeInsertHeadQueue();
void bridge_KeRemoveQueue();
void bridge_KeRundownQueue();
void bridge_NtCreateIoCompletion();
void bridge_NtSetIoCompletion();
void bridge_NtRemoveIoCompletion();
void bridge_NtQueryIoCompletion();
void bridge_InterlockedCompareExchange();
void bridge_InterlockedIncrement();
void bridge_InterlockedDecrement();
void bridge_InterlockedExchange();
void bridge_InterlockedExchangeAdd();
void bridge_ExInterlockedCompareExchange64();
void bridge_ExInterlockedAddLargeInteger();
void bridge_ExInterlockedAddLargeStatistic();
void bridge_ExfInterlockedInsertHeadList();
void bridge_ExfInterlockedInsertTailList();
void bridge_ExfInterlockedRemoveHeadList();
void bridge_InterlockedPushEntrySList();
void bridge_InterlockedPopEntrySList();
void bridge_InterlockedFlushSList();
}

namespace {

using kx_test::kcall;
// Register convention: first argument in ECX, second in EDX, the rest on the stack.
template <class... A>
u32 fcall(void (*bridge)(), u32 ecx, u32 edx, A... a) {
  g_ecx = ecx;
  g_edx = edx;
  return kcall(bridge, a...);
}
u64 edx_eax() { return u64(g_eax) | u64(g_edx) << 32; }

class QueueTest : public gx::testing::GuestTest {
 protected:
  va queue() {
    va q = alloc(40);
    kcall(bridge_KeInitializeQueue, q, 0u);
    return q;
  }
  va zero_timeout() {
    va t = alloc(8);
    return t;
  }
};

}  // namespace

TEST_F(QueueTest, InitializeLayout) {
  va q = queue();
  EXPECT_EQ(ld<u8>(q), 4);
  EXPECT_EQ(ld<u8>(q + 2), 10);
  EXPECT_EQ(ld<u32>(q + 16), q + 16);
  EXPECT_EQ(ld<u32>(q + 20), q + 16);
  EXPECT_EQ(ld<u32>(q + 28), 1u);
  EXPECT_EQ(ld<u32>(q + 32), q + 32);
}

TEST_F(QueueTest, InsertRemoveOrderAndTimeout) {
  va q = queue(), t0 = zero_timeout();
  va e1 = alloc(8), e2 = alloc(8), e3 = alloc(8);
  EXPECT_EQ(kcall(bridge_KeInsertQueue, q, e1), 0u);
  EXPECT_EQ(kcall(bridge_KeInsertQueue, q, e2), 1u);
  EXPECT_EQ(kcall(bridge_KeInsertHeadQueue, q, e3), 2u);
  EXPECT_EQ(ld<i32>(q + 4), 3);
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, q, 0u, t0), e3);
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, q, 0u, t0), e1);
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, q, 0u, t0), e2);
  EXPECT_EQ(ld<i32>(q + 4), 0);
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, q, 0u, t0), kst::kTimeout);
  EXPECT_EQ(ld<u32>(q + 16), q + 16);  // the head still links to itself
  va nq = alloc(40);                      // never initialised: no shadow
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, nq, 0u, t0), kst::kTimeout);
}

TEST_F(QueueTest, ACountWhoseEntryWasDetachedFindsAnEmptyListAndWaitsOn) {
  // A rundown detaches the ring before it drains the count: a remover woken in between finds the
  // list empty. It must not take the head as an entry; it waits for the next one.
  va q = queue();
  va e1 = alloc(8);
  kcall(bridge_KeInsertQueue, q, e1);
  gx::st<u32>(q + 16, q + 16);  // the ring detached, the count still taken
  gx::st<u32>(q + 20, q + 16);
  va t = alloc(8);
  gx::st<int64_t>(t, -20 * 10000);  // 20 ms
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, q, 0u, t), kst::kTimeout);
  EXPECT_EQ(ld<u32>(q + 16), q + 16);
  EXPECT_EQ(ld<u32>(q + 20), q + 16);
  EXPECT_EQ(ld<i32>(q + 4), 1) << "the entry count is the rundown's to clear";
}

TEST_F(QueueTest, RundownDetachesRingAndDrainsCount) {
  va q = queue(), t0 = zero_timeout();
  EXPECT_EQ(kcall(bridge_KeRundownQueue, q), 0u);
  va e1 = alloc(8), e2 = alloc(8);
  kcall(bridge_KeInsertQueue, q, e1);
  kcall(bridge_KeInsertQueue, q, e2);
  EXPECT_EQ(kcall(bridge_KeRundownQueue, q), e1);
  EXPECT_EQ(ld<u32>(e1 + 4), e2);
  EXPECT_EQ(ld<u32>(e2), e1);
  EXPECT_EQ(ld<u32>(q + 16), q + 16);
  EXPECT_EQ(ld<u32>(q + 20), q + 16);
  EXPECT_EQ(ld<i32>(q + 4), 0);
  EXPECT_EQ(kcall(bridge_KeRemoveQueue, q, 0u, t0), kst::kTimeout);
}

TEST_F(QueueTest, BlockedRemoverWakesOnInsertFromAnotherThread) {
  va q = queue(), e = alloc(8);
  std::atomic<u32> got{0};
  std::thread remover([&] {
    regs() = GuestRegisterFile{};
    got = xbox_KeRemoveQueue(q, 5000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(got.load(), 0u);
  xbox_KeInsertQueue(q, e);
  remover.join();
  EXPECT_EQ(got.load(), e);
}

TEST_F(QueueTest, CompletionPortPostRemoveQuery) {
  va h = alloc(4), key = alloc(4), apc = alloc(4), iosb = alloc(8), info = alloc(4), t0 = zero_timeout();
  ASSERT_EQ(kcall(bridge_NtCreateIoCompletion, h, 0x1F0003u, 0u, 0u), kst::kSuccess);
  u32 port = ld<u32>(h);
  EXPECT_EQ(kcall(bridge_NtSetIoCompletion, port, 1u, 2u, 3u, 4u), kst::kSuccess);
  EXPECT_EQ(kcall(bridge_NtSetIoCompletion, port, 5u, 6u, 7u, 8u), kst::kSuccess);
  EXPECT_EQ(kcall(bridge_NtQueryIoCompletion, port, info), kst::kSuccess);
  EXPECT_EQ(ld<u32>(info), 2u);
  EXPECT_EQ(kcall(bridge_NtRemoveIoCompletion, port, key, apc, iosb, t0), kst::kSuccess);
  EXPECT_EQ(ld<u32>(key), 1u);
  EXPECT_EQ(ld<u32>(apc), 2u);
  EXPECT_EQ(ld<u32>(iosb), 3u);
  EXPECT_EQ(ld<u32>(iosb + 4), 4u);
  EXPECT_EQ(kcall(bridge_NtRemoveIoCompletion, port, key, apc, iosb, 0u), kst::kSuccess);
  EXPECT_EQ(ld<u32>(key), 5u);
  EXPECT_EQ(kcall(bridge_NtRemoveIoCompletion, port, key, apc, iosb, t0), kst::kTimeout);
  EXPECT_EQ(kcall(bridge_NtSetIoCompletion, 0x7FF0u, 1u, 2u, 3u, 4u), kst::kInvalidHandle);
  EXPECT_EQ(kcall(bridge_NtRemoveIoCompletion, 0x7FF0u, key, apc, iosb, t0), kst::kInvalidHandle);
}

TEST_F(QueueTest, InterlockedArithmetic) {
  va w = words({10});
  EXPECT_EQ(fcall(bridge_InterlockedCompareExchange, w, 99u, 5u), 10u);  // comparand mismatch
  EXPECT_EQ(ld<u32>(w), 10u);
  EXPECT_EQ(fcall(bridge_InterlockedCompareExchange, w, 99u, 10u), 10u);
  EXPECT_EQ(ld<u32>(w), 99u);
  EXPECT_EQ(fcall(bridge_InterlockedIncrement, w, 0u), 100u);
  EXPECT_EQ(fcall(bridge_InterlockedDecrement, w, 0u), 99u);
  EXPECT_EQ(fcall(bridge_InterlockedExchange, w, 7u), 99u);
  EXPECT_EQ(fcall(bridge_InterlockedExchangeAdd, w, 3u), 7u);
  EXPECT_EQ(ld<u32>(w), 10u);
  EXPECT_EQ(fcall(bridge_InterlockedIncrement, 0u, 0u), 0u);

  va q = alloc(8), ex = alloc(8), cmp = alloc(8);
  gx::st<u64>(q, 0x1111222233334444ull);
  gx::st<u64>(ex, 0xAAAABBBBCCCCDDDDull);
  gx::st<u64>(cmp, 0x1111222233334444ull);
  fcall(bridge_ExInterlockedCompareExchange64, q, ex, cmp);
  EXPECT_EQ(edx_eax(), 0x1111222233334444ull);
  EXPECT_EQ(ld<u64>(q), 0xAAAABBBBCCCCDDDDull);
  kcall(bridge_ExInterlockedAddLargeInteger, q, u64(0x100000000ull), 0u);
  EXPECT_EQ(edx_eax(), 0xAAAABBBBCCCCDDDDull);
  EXPECT_EQ(ld<u64>(q), 0xAAAABBBCCCCCDDDDull);
  va unaligned = alloc(16) + 4;
  gx::st<u64>(unaligned, 0xFFFFFFFFull);
  kcall(bridge_ExInterlockedAddLargeInteger, unaligned, u64(1), 0u);
  EXPECT_EQ(ld<u64>(unaligned), 0x100000000ull);
  fcall(bridge_ExInterlockedAddLargeStatistic, unaligned, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u64>(unaligned), 0x1FFFFFFFFull);
}

TEST_F(QueueTest, IncrementFromSeveralThreads) {
  va w = words({0});
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back([w] {
      regs() = GuestRegisterFile{};
      regs().esp = 0x00E00000;
      for (int i = 0; i < 10000; i++) {
        g_ecx = w;
        bridge_InterlockedIncrement();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ld<u32>(w), 40000u);
}

TEST_F(QueueTest, DoublyLinkedListExports) {
  va head = alloc(8), a = alloc(8), b = alloc(8), c = alloc(8);
  gx::st<u32>(head, head);
  gx::st<u32>(head + 4, head);
  EXPECT_EQ(fcall(bridge_ExfInterlockedRemoveHeadList, head, 0u, 0u), 0u);
  EXPECT_EQ(ld<u32>(head), head);
  EXPECT_EQ(fcall(bridge_ExfInterlockedInsertTailList, head, a, 0u), 0u);
  EXPECT_EQ(fcall(bridge_ExfInterlockedInsertTailList, head, b, 0u), a);
  EXPECT_EQ(fcall(bridge_ExfInterlockedInsertHeadList, head, c, 0u), a);
  // c, a, b
  EXPECT_EQ(ld<u32>(head), c);
  EXPECT_EQ(ld<u32>(head + 4), b);
  EXPECT_EQ(ld<u32>(a + 4), c);
  EXPECT_EQ(fcall(bridge_ExfInterlockedRemoveHeadList, head, 0u, 0u), c);
  EXPECT_EQ(ld<u32>(a + 4), head);
  EXPECT_EQ(fcall(bridge_ExfInterlockedRemoveHeadList, head, 0u, 0u), a);
  EXPECT_EQ(fcall(bridge_ExfInterlockedRemoveHeadList, head, 0u, 0u), b);
  EXPECT_EQ(ld<u32>(head), head);
  EXPECT_EQ(ld<u32>(head + 4), head);
}

TEST_F(QueueTest, SinglyLinkedListPushPopFlush) {
  va head = alloc(8), a = alloc(4), b = alloc(4);
  fcall(bridge_InterlockedPushEntrySList, head, a);
  EXPECT_EQ(edx_eax(), 0u);
  fcall(bridge_InterlockedPushEntrySList, head, b);
  EXPECT_EQ(g_eax, a);
  EXPECT_EQ(ld<u32>(head), b);
  EXPECT_EQ(ld<u16>(head + 4), 2);  // depth
  EXPECT_EQ(ld<u16>(head + 6), 2);  // sequence
  EXPECT_EQ(fcall(bridge_InterlockedPopEntrySList, head, 0u), b);
  EXPECT_EQ(fcall(bridge_InterlockedPopEntrySList, head, 0u), a);
  EXPECT_EQ(fcall(bridge_InterlockedPopEntrySList, head, 0u), 0u);
  EXPECT_EQ(ld<u16>(head + 6), 4);
  fcall(bridge_InterlockedPushEntrySList, head, a);
  fcall(bridge_InterlockedPushEntrySList, head, b);
  EXPECT_EQ(fcall(bridge_InterlockedFlushSList, head, 0u), b);
  EXPECT_EQ(ld<u64>(head), 0u);
  EXPECT_EQ(ld<u32>(b), a);  // the chain stays with the caller
  EXPECT_EQ(fcall(bridge_InterlockedFlushSList, head, 0u), 0u);
}

TEST_F(QueueTest, SinglyLinkedListFromSeveralThreads) {
  va head = alloc(8);
  const int kThreads = 4, kPer = 2000;
  va pool = alloc(kThreads * kPer * 4);
  std::vector<std::thread> ts;
  std::atomic<int> popped_total{0};
  std::vector<std::vector<u32>> popped(kThreads);
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kPer; i++) {
        xbox_InterlockedPushEntrySList(head, pool + 4 * u32(t * kPer + i));
        if (i % 2) {
          u32 e = u32(xbox_InterlockedPopEntrySList(head));
          if (e) popped[t].push_back(e);
        }
      }
    });
  for (auto& t : ts) t.join();
  std::set<u32> seen;
  for (auto& v : popped)
    for (u32 e : v) EXPECT_TRUE(seen.insert(e).second) << "popped twice";
  size_t rest = 0;
  for (u32 e = u32(xbox_InterlockedFlushSList(head)); e; e = ld<u32>(e)) {
    EXPECT_TRUE(seen.insert(e).second);
    rest++;
  }
  EXPECT_EQ(seen.size(), size_t(kThreads * kPer));
  EXPECT_EQ(ld<u64>(head), 0u);
  (void)rest;
  (void)popped_total;
}
