// Guest threads: creation through the kernel exports, suspension, exit codes, thread objects,
// notify routines, priorities, delays and APCs.
#include <atomic>
#include <vector>

#include "host/thread.h"
#include "kernel/kernel_time.h"
#include "ksync_fixture.h"

using namespace gx;
using kx_test::SyncTest;
namespace ks = ::kst;

extern "C" {
void bridge_PsCreateSystemThreadEx();
void bridge_PsCreateSystemThread();
void bridge_PsTerminateSystemThread();
void bridge_PsSetCreateThreadNotifyRoutine();
void bridge_PsQueryStatistics();
void bridge_KeGetCurrentThread();
void bridge_NtSuspendThread();
void bridge_NtResumeThread();
void bridge_KeSuspendThread();
void bridge_KeResumeThread();
void bridge_NtWaitForSingleObject();
void bridge_ObReferenceObjectByHandle();
void bridge_NtClose();
void bridge_KeSetPriorityThread();
void bridge_KeSetBasePriorityThread();
void bridge_KeQueryBasePriorityThread();
void bridge_KeSetDisableBoostThread();
void bridge_KeSetPriorityProcess();
void bridge_KeDelayExecutionThread();
void bridge_KeTestAlertThread();
void bridge_KeAlertThread();
void bridge_KeInitializeApc();
void bridge_KeInsertQueueApc();
void bridge_NtQueueApcThread();
}

namespace {

// Calls a bridge from guest code running on the current thread.
using kx_test::kcall32;

std::atomic<int> g_runs{0};
std::atomic<u32> g_ctx1{0}, g_ctx2{0}, g_tid{0};
struct NotifyCall {
  u32 obj, tid, create;
};
std::mutex g_notify_lock;
std::vector<NotifyCall> g_notify;

// Start routine (ctx1, ctx2): records them and the host thread; ctx1 nonzero ends the thread with
// it as exit status.
GX_FN(002B0200, 8) {
  g_ctx1 = f.arg(0);
  g_ctx2 = f.arg(1);
  g_tid = kx::thread::current_id();
  g_runs++;
  if (f.arg(0)) kcall32(bridge_PsTerminateSystemThread, f.arg(0));
  f.ret(0x55);
}

// Start routine (counter, stop flag): counts until the flag is set.
GX_FN(002B0210, 8) {
  auto counter = std::atomic_ref<u32>(*reinterpret_cast<u32*>(hp(f.arg(0))));
  auto stop = std::atomic_ref<u32>(*reinterpret_cast<u32*>(hp(f.arg(1))));
  while (!stop.load()) counter.fetch_add(1);
}

// Thread-notify routine (thread object, thread id, create).
GX_FN(002B0220, 12) {
  std::lock_guard<std::mutex> lk(g_notify_lock);
  g_notify.push_back({f.arg(0), f.arg(1), f.arg(2)});
}

// User APC routine (context, a1, a2).
GX_FN(002B0230, 12) { g_runs++; }

class ThreadTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    g_runs = 0;
    g_ctx1 = g_ctx2 = g_tid = 0;
    g_notify.clear();
    unsetenv("RECOMP_WORKERS");
  }
  // PsCreateSystemThreadEx; returns the status, the handle and the thread id.
  u32 create(u32 routine, u32 ctx1, u32 ctx2, u32 suspended, u32* handle = nullptr, u32* tid = nullptr) {
    u32 h = alloc(4), t = alloc(4);
    u32 s = kcall(bridge_PsCreateSystemThreadEx, h, 0u, 0u, 0u, t, ctx1, ctx2, suspended, 0u, routine);
    if (handle) *handle = ld<u32>(h);
    if (tid) *tid = ld<u32>(t);
    return s;
  }
  // Uses up the inline first thread.
  void first_thread() { ASSERT_EQ(create(0x002B0200, 0, 0, 0), 0u); }
  u32 thread_object(u32 handle) {
    u32 out = alloc(4);
    EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, handle, kObTypeThread, out), 0u);
    return ld<u32>(out);
  }
  void join(u32 handle) { ASSERT_EQ(kcall(bridge_NtWaitForSingleObject, handle, 0u, rel_timeout(5000)), 0u); }
};

TEST_F(ThreadTest, FirstCreationRunsInlineAsThreadTwoFiftySix) {
  u32 handle = 0, tid = 0;
  u32 esp = r().esp;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(create(0x002B0200, 0, 0x99, 0, &handle, &tid), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_EQ(g_ctx2.load(), 0x99u);
  EXPECT_EQ(g_tid.load(), kx::thread::current_id());  // on the calling thread
  EXPECT_EQ(handle, 0xBEEF0001u);
  EXPECT_EQ(tid, 256u);
  EXPECT_EQ(r().esp, esp);
  EXPECT_NE(err.find("  [KERNEL] PsCreateSystemThreadEx #1: routine=0x002B0200 ctx1=0x00000000 ctx2=0x00000099\n"),
            std::string::npos);
  EXPECT_NE(err.find("  [KERNEL] PsCreateSystemThreadEx: main thread returned (g_eax=0x00000055)\n"), std::string::npos);
  EXPECT_EQ(kcall(bridge_NtClose, handle), 0u);
  // The main thread's terminate returns with the status.
  EXPECT_EQ(kcall(bridge_PsTerminateSystemThread, 0x77u), 0x77u);
}

TEST_F(ThreadTest, SuspendedThreadRunsOnlyWhenResumedAndEndsWithItsStatus) {
  first_thread();
  g_runs = 0;
  int stacks = xbox_ThreadStackCount();
  u32 handle = 0, tid = 0;
  ASSERT_EQ(create(0x002B0200, 0x1234, 0x5, 1, &handle, &tid), 0u);
  EXPECT_NE(tid, 256u);
  EXPECT_EQ(xbox_ThreadStackCount(), stacks + 1);
  ASSERT_NE(handle, 0xBEEF0001u);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, handle, 0u, rel_timeout(30)), ks::kTimeout);
  EXPECT_EQ(g_runs.load(), 0);
  u32 prev = alloc(4);
  EXPECT_EQ(kcall(bridge_NtSuspendThread, handle, prev), 0u);
  EXPECT_EQ(ld<u32>(prev), 1u);
  EXPECT_EQ(kcall(bridge_NtResumeThread, handle, prev), 0u);
  EXPECT_EQ(ld<u32>(prev), 2u);
  EXPECT_EQ(kcall(bridge_NtWaitForSingleObject, handle, 0u, rel_timeout(20)), ks::kTimeout);
  EXPECT_EQ(kcall(bridge_NtResumeThread, handle, prev), 0u);
  EXPECT_EQ(ld<u32>(prev), 1u);
  join(handle);
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_NE(g_tid.load(), kx::thread::current_id());
  u32 obj = thread_object(handle);
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(ld<u32>(obj + 288), 0x1234u);
  EXPECT_EQ(ld<u32>(obj + 4), 1u);
  EXPECT_EQ(xbox_ThreadStackCount(), stacks);  // the guest stack went back
  // Resuming an ended thread fails.
  EXPECT_EQ(kcall(bridge_NtSuspendThread, handle, prev), ks::kUnsuccessful);
  EXPECT_EQ(kcall(bridge_NtSuspendThread, 0x400u, prev), ks::kUnsuccessful);
}

TEST_F(ThreadTest, OnlyTheLowByteAsksForASuspendedStart) {
  first_thread();
  g_runs = 0;
  u32 handle = 0;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(create(0x002B0200, 0, 0x5, 0x100, &handle), 0u);
  join(handle);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_EQ(ld<u32>(thread_object(handle) + 288), 0u);
  EXPECT_NE(err.find("  [KERNEL] worker thread returned (eax=0x00000055)\n"), std::string::npos);
  EXPECT_NE(err.find("spawned worker 0x002B0200 (ctx=0x00000000, stack top 0x"), std::string::npos);
}

TEST_F(ThreadTest, NotifyRoutinesSeeCreationAndTermination) {
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(kcall(bridge_PsSetCreateThreadNotifyRoutine, i == 0 ? 0x002B0220u : 0x002B0FF0u), 0u);
  EXPECT_EQ(kcall(bridge_PsSetCreateThreadNotifyRoutine, 0x002B0220u), ks::kInsufficientResources);
  first_thread();
  u32 handle = 0, tid = 0;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(create(0x002B0200, 0x9, 0, 0, &handle, &tid), 0u);
  join(handle);
  ::testing::internal::GetCapturedStderr();
  std::lock_guard<std::mutex> lk(g_notify_lock);
  ASSERT_EQ(g_notify.size(), 2u);
  u32 obj = thread_object(handle);
  EXPECT_EQ(g_notify[0].obj, obj);
  EXPECT_EQ(g_notify[0].create, 1u);
  EXPECT_EQ(g_notify[1].obj, obj);
  EXPECT_EQ(g_notify[1].tid, g_notify[0].tid);
  EXPECT_EQ(g_notify[1].create, 0u);
}

TEST_F(ThreadTest, ThreadObjectsAreMadeOncePerThreadAndCounted) {
  u32 a = kcall(bridge_KeGetCurrentThread);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(kcall(bridge_KeGetCurrentThread), a);
  u32 b = 0;
  std::thread other = guest_thread([&] { b = kcall(bridge_KeGetCurrentThread); });
  other.join();
  EXPECT_NE(b, a);
  EXPECT_EQ(xbox_thread_object_count(), 2u);
  u32 stats = words({12, 0xAAAA, 0xBBBB});
  EXPECT_EQ(kcall(bridge_PsQueryStatistics, stats), 0u);
  EXPECT_EQ(ld<u32>(stats + 4), 2u);
  EXPECT_EQ(ld<u32>(stats + 8), 0u);
  u32 bad = words({16, 0xAAAA, 0xBBBB});
  EXPECT_EQ(kcall(bridge_PsQueryStatistics, bad), ks::kInvalidParameter);
  EXPECT_EQ(ld<u32>(bad + 4), 0xAAAAu);
}

TEST_F(ThreadTest, PrioritiesAreRecordedInTheObjectAndReachTheHostThread) {
  u32 obj = kcall(bridge_KeGetCurrentThread);
  kx::sync::HostThread* me = kx::sync::current_thread();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kcall(bridge_KeSetPriorityThread, obj, 10u), 8u);
  EXPECT_EQ(kcall(bridge_KeSetPriorityThread, obj, 9u), 10u);
  EXPECT_EQ(me->priority(), 1);
  EXPECT_EQ(kcall(bridge_KeSetBasePriorityThread, obj, 16u), 0u);
  EXPECT_EQ(ld<i8>(obj + 49), 1);
  EXPECT_EQ(ld<u8>(obj + 112), 15u);
  EXPECT_EQ(ld<u8>(obj + 50), 15u);
  EXPECT_EQ(me->priority(), 15);
  EXPECT_EQ(kcall(bridge_KeQueryBasePriorityThread, obj), 16u);
  EXPECT_EQ(kcall(bridge_KeSetBasePriorityThread, obj, 3u), 16u);
  EXPECT_EQ(me->priority(), 2);  // processor sharing is off in these tests
  EXPECT_EQ(kcall(bridge_KeSetBasePriorityThread, obj, static_cast<u32>(-20)), 3u);
  EXPECT_EQ(ld<i8>(obj + 49), -1);
  EXPECT_EQ(ld<u8>(obj + 112), 1u);
  EXPECT_EQ(me->priority(), -15);
  EXPECT_EQ(kcall(bridge_KeQueryBasePriorityThread, obj), static_cast<u32>(-16));
  kcall(bridge_KeSetBasePriorityThread, obj, 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[THREAD] KeSetBasePriorityThread obj=" + [&] {
                       char b[16];
                       snprintf(b, sizeof b, "%08X", obj);
                       return std::string(b);
                     }() + " tid="),
            std::string::npos);
  EXPECT_NE(err.find("increment=16 -> win32 15 ok\n"), std::string::npos);
  EXPECT_EQ(kcall(bridge_KeSetDisableBoostThread, obj, 1u), 0u);
  EXPECT_EQ(kcall(bridge_KeSetDisableBoostThread, obj, 0u), 1u);
  // An object that is not a thread object.
  u32 stray = alloc(512);
  EXPECT_EQ(kcall(bridge_KeSetPriorityThread, stray, 3u), 8u);
  EXPECT_EQ(kcall(bridge_KeSetBasePriorityThread, stray, 3u), 0u);
  EXPECT_EQ(ld<u8>(stray + 112), 0u);
  EXPECT_EQ(kcall(bridge_KeSetPriorityProcess, 0u, 0x1F4u), 8u);
  EXPECT_EQ(kcall(bridge_KeSetPriorityProcess, 0u, 3u), static_cast<u32>(-12));
}

TEST_F(ThreadTest, SuspendingARunningThreadStopsIt) {
  first_thread();
  u32 counter = alloc(4), stop = alloc(4);
  u32 handle = 0;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(create(0x002B0210, counter, stop, 0, &handle), 0u);
  auto count = [&] { return std::atomic_ref<u32>(*reinterpret_cast<u32*>(hp(counter))).load(); };
  ASSERT_TRUE(wait_until([&] { return count() > 1000; }));
  u32 obj = thread_object(handle);
  EXPECT_EQ(kcall(bridge_KeSuspendThread, obj), 0u);
  EXPECT_EQ(kcall(bridge_KeSuspendThread, handle), 1u);  // a handle works as well
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  u32 held = count();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(count(), held);
  EXPECT_EQ(kcall(bridge_KeResumeThread, obj), 2u);
  EXPECT_EQ(kcall(bridge_KeResumeThread, obj), 1u);
  EXPECT_TRUE(wait_until([&] { return count() > held + 1000; }));
  std::atomic_ref<u32>(*reinterpret_cast<u32*>(hp(stop))).store(1);
  join(handle);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(kcall(bridge_KeResumeThread, alloc(512)), 0u);
}

TEST_F(ThreadTest, DelaysRoundUpAndAlertableDelaysRunApcs) {
  EXPECT_EQ(kcall(bridge_KeDelayExecutionThread, 0u, 0u, 0u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_KeDelayExecutionThread, 0u, 0u, rel_timeout(0)), 0u);
  u32 past = alloc(8);
  gx::st<int64_t>(past, 5);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kcall(bridge_KeDelayExecutionThread, 0u, 0u, past), 0u);
  u32 tiny = alloc(8);
  gx::st<int64_t>(tiny, -10000);
  EXPECT_EQ(kcall(bridge_KeDelayExecutionThread, 0u, 1u, tiny), 0u);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 0.9);
  EXPECT_LT(ms, 500.0);
  // A user APC queued to this thread runs in the next alertable delay, which then ends early.
  u32 me = self_handle();
  EXPECT_EQ(kcall(bridge_NtQueueApcThread, me, 0x002B0230u, 0u, 0u, 0u), 0u);
  EXPECT_EQ(kcall(bridge_KeDelayExecutionThread, 0u, 0u, rel_timeout(1)), 0u);  // not alertable
  EXPECT_EQ(g_runs.load(), 0);
  EXPECT_EQ(kcall(bridge_KeDelayExecutionThread, 0u, 1u, rel_timeout(5000)), ks::kUserApc);
  EXPECT_EQ(g_runs.load(), 1);
  // An alert is an empty APC: KeTestAlertThread sees it once.
  EXPECT_EQ(kcall(bridge_KeAlertThread, me, 0u), 0u);
  EXPECT_EQ(kcall(bridge_KeTestAlertThread, 0u), 1u);
  EXPECT_EQ(kcall(bridge_KeTestAlertThread, 0u), 0u);
  EXPECT_EQ(kcall(bridge_KeAlertThread, 0x400u, 0u), ks::kUnsuccessful);
}

TEST_F(ThreadTest, KernelApcObjectsAreClearedAndNeverRun) {
  u32 apc = alloc(40);
  gx::fill(apc, 0xCC, 40);
  EXPECT_EQ(kcall(bridge_KeInitializeApc, apc, 1u, 2u, 0x002B0230u, 0x002B0230u, 0x002B0230u, 0u), 0u);
  for (u32 i = 0; i < 40; i++) EXPECT_EQ(ld<u8>(apc + i), i < 24 ? 0u : 0xCCu) << i;
  EXPECT_EQ(kcall(bridge_KeInsertQueueApc, apc, 1u, 2u, 0u), 1u);
  EXPECT_EQ(kx::sync::sleep(0, true), 0u);
  EXPECT_EQ(g_runs.load(), 0);
}

TEST_F(ThreadTest, UnknownStartRoutinesCreateNothing) {
  first_thread();
  int stacks = xbox_ThreadStackCount();
  ::testing::internal::CaptureStderr();
  u32 h = alloc(4);
  EXPECT_EQ(kcall(bridge_PsCreateSystemThread, h, 0u, 0x002B0FF0u, 0u, 0u), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "  [KERNEL] PsCreateSystemThread: start routine 0x002B0FF0 not found in dispatch!\n");
  EXPECT_EQ(ld<u32>(h), 0xBEEF0002u);
  EXPECT_EQ(xbox_ThreadStackCount(), stacks);
}

TEST_F(ThreadTest, PsCreateSystemThreadSpawnsWithTheContextFirst) {
  first_thread();
  g_runs = 0;
  u32 h = alloc(4), tid = alloc(4);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(kcall(bridge_PsCreateSystemThread, h, tid, 0x002B0200u, 0u, 0u), 0u);
  join(ld<u32>(h));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_EQ(g_ctx2.load(), 0u);
  EXPECT_NE(ld<u32>(tid), 0u);
}

}  // namespace
