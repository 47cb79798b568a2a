// The platform library's threads, events, semaphores, waits, sleeps, tick count and timed callbacks.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/console/platform_fixture.h"

using namespace platform_test;

GX_DECL(0001199B);  // GetLastError
GX_DECL(000119C3);  // SetLastError
GX_DECL(00011B32);  // CloseHandle
GX_DECL(00011B88);  // SetThreadPriority
GX_DECL(00011BDA);  // ResumeThread
GX_DECL(00011C56);  // GetExitCodeThread
GX_DECL(00011DD1);  // CreateThread
GX_DECL(00011E3F);  // GetCurrentThreadId
GX_DECL(00015784);  // CreateEvent
GX_DECL(000157E5);  // SetEvent
GX_DECL(00015823);  // CreateSemaphore
GX_DECL(0001587E);  // ReleaseSemaphore
GX_DECL(00015960);  // SleepEx
GX_DECL(000159B2);  // WaitForSingleObject
GX_DECL(000159C4);  // Sleep
GX_DECL(00195190);  // GetTickCount
GX_DECL(00247768);  // timed callback
GX_DECL(0024788C);  // timed callback cancel

namespace {

constexpr va kRoutine = 0x00500100, kCallback = 0x00500200;

// A stdcall call from host code standing in for guest code on another thread.
template <class... A>
u32 guest_std(void (*fn)(), A... a) {
  u32 esp = regs().esp;
  detail::push_rev(static_cast<u32>(a)...);
  push(0u);
  fn();
  regs().esp = esp;
  return regs().eax;
}

class ThreadsTest : public PlatformTest {
 protected:
  u32 exit_code(u32 h) {
    va code = alloc(4);
    EXPECT_EQ(call_std(sub_00011C56, h, code), 1u);
    return ld<u32>(code);
  }
};

TEST_F(ThreadsTest, ThreadRunsItsRoutineAndEndsWithItsResult) {
  Fake& routine = fake(kRoutine, 4, 1);
  routine.body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0) * 3; };
  va id = alloc(4);
  u32 h = call_std(sub_00011DD1, 0u, 0u, kRoutine, 14u, 4u /* suspended */, id);
  ASSERT_NE(h, 0u);
  EXPECT_NE(ld<u32>(id), 0u);
  EXPECT_EQ(exit_code(h), 259u) << "still active while suspended";
  EXPECT_EQ(call_std(sub_000159B2, h, 20u), 0x102u) << "the wait times out";
  EXPECT_EQ(call_std(sub_00011B88, h, 2u), 1u);
  EXPECT_EQ(call_std(sub_00011BDA, h), 1u) << "the previous suspend count";
  EXPECT_EQ(call_std(sub_000159B2, h, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(exit_code(h), 42u);
  ASSERT_EQ(routine.count(), 1u);
  EXPECT_EQ(routine.calls[0].arg(0), 14u);
  EXPECT_EQ(call_std(sub_00011B32, h), 1u);
  EXPECT_EQ(call_std(sub_00011C56, h, alloc(4)), 0u) << "a closed handle";
  EXPECT_EQ(call_cdecl(sub_0001199B), 6u);
  EXPECT_EQ(call_std(sub_00011B88, 0x7777u, 0u), 0u);
  EXPECT_EQ(call_std(sub_00011BDA, 0x7777u), 0xFFFFFFFFu);
}

TEST_F(ThreadsTest, EventAndSemaphoreHandOff) {
  u32 ev = call_std(sub_00015784, 0u, 0u, 0u, 0u);  // auto-reset, not signalled
  ASSERT_NE(ev, 0u);
  EXPECT_EQ(call_std(sub_000159B2, ev, 10u), 0x102u);
  EXPECT_EQ(call_std(sub_000157E5, ev), 1u);
  EXPECT_EQ(call_std(sub_000159B2, ev, 0u), 0u);
  EXPECT_EQ(call_std(sub_000159B2, ev, 0u), 0x102u) << "the wait reset it";
  u32 sem = call_std(sub_00015823, 0u, 0u, 1u, 0u);
  ASSERT_NE(sem, 0u);
  // The thread takes the semaphore and answers with the event.
  Fake& routine = fake(kRoutine, 4, 1);
  routine.body = [ev, sem](Fake&, FakeCall&) {
    u32 w = guest_std(sub_000159B2, sem, 5000u);
    guest_std(sub_000157E5, ev);
    regs().eax = w;
  };
  u32 t = call_std(sub_00011DD1, 0u, 0u, kRoutine, 0u, 0u, 0u);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(call_std(sub_000159B2, ev, 30u), 0x102u) << "the thread waits for the semaphore";
  va prev = alloc(4);
  EXPECT_EQ(call_std(sub_0001587E, sem, 1u, prev), 1u);
  EXPECT_EQ(ld<u32>(prev), 0u);
  EXPECT_EQ(call_std(sub_000159B2, ev, 5000u), 0u);
  EXPECT_EQ(call_std(sub_000159B2, t, 5000u), 0u);
  EXPECT_EQ(exit_code(t), 0u) << "its wait was satisfied";
  EXPECT_EQ(call_std(sub_0001587E, sem, 1u, 0u), 1u);
  EXPECT_EQ(call_std(sub_0001587E, sem, 1u, 0u), 0u) << "past the maximum";
  EXPECT_EQ(call_cdecl(sub_0001199B), 298u);
  EXPECT_EQ(call_std(sub_000159B2, 0x7777u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_0001199B), 6u);
  // Named events are shared; the second create says the name was taken.
  va name = str("shared");
  u32 a = call_std(sub_00015784, 0u, 1u, 0u, name);
  EXPECT_EQ(call_cdecl(sub_0001199B), 0u);
  u32 b = call_std(sub_00015784, 0u, 1u, 0u, name);
  EXPECT_EQ(call_cdecl(sub_0001199B), 183u);
  call_std(sub_000157E5, a);
  EXPECT_EQ(call_std(sub_000159B2, b, 0u), 0u);
  for (u32 h : {ev, sem, t, a, b}) EXPECT_EQ(call_std(sub_00011B32, h), 1u);
}

TEST_F(ThreadsTest, SleepAndTickCount) {
  u32 t0 = call_std(sub_00195190);
  call_std(sub_000159C4, 30u);
  u32 t1 = call_std(sub_00195190);
  EXPECT_GE(t1 - t0, 29u);
  EXPECT_LT(t1 - t0, 5000u);
  EXPECT_EQ(call_std(sub_00015960, 1u, 1u), 0u);
}

TEST_F(ThreadsTest, LastErrorLivesInTheThreadObject) {
  va obj = alloc(512);
  st<u32>(regs().fs_base + 0x28, obj);
  st<u32>(obj + 0x12C, 260);
  call_std(sub_000119C3, 1234u);
  EXPECT_EQ(ld<u32>(obj + 0x140), 1234u);
  EXPECT_EQ(call_cdecl(sub_0001199B), 1234u);
  EXPECT_EQ(call_std(sub_00011E3F), 260u);
  st<u32>(regs().fs_base + 0x28, 0);
}

std::atomic<u32> g_fired{0};
std::atomic<u32> g_user{0};

TEST_F(ThreadsTest, TimedCallbackFiresAndStopsAfterCancel) {
  g_fired = 0;
  Fake& cb = fake(kCallback, 20, 0);
  cb.body = [](Fake&, FakeCall&) {
    GuestRegisterFile& r = regs();
    g_user = ld<u32>(r.esp + 12);
    g_fired++;
  };
  u32 id = call_std(sub_00247768, 5u, 1u, kCallback, 77u, 1u);  // periodic
  ASSERT_NE(id, 0u);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_fired < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(g_fired.load(), 3u);
  EXPECT_EQ(g_user.load(), 77u);
  EXPECT_EQ(call_std(sub_0024788C, id), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  u32 after = g_fired;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(g_fired.load(), after) << "nothing fires after the cancel";
  EXPECT_EQ(call_std(sub_0024788C, id), 11u) << "no longer pending";

  g_fired = 0;
  u32 once = call_std(sub_00247768, 5u, 1u, kCallback, 0u, 0u);
  ASSERT_NE(once, 0u);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_fired < 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(g_fired.load(), 1u) << "a one-shot fires once";
  EXPECT_EQ(call_std(sub_0024788C, once), 11u);
}

}  // namespace
