// Timer records, deferred procedure calls, handle timers, IRQL and the vertical blank.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "guest/testing.h"
#include "kcall_fixture.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timer.h"
#include "runtime/nv2a_ack.h"

using namespace gx;
using gx::testing::Fake;
using gx::testing::FakeCall;
using ::testing::HasSubstr;

extern "C" {
void bridge_KeInitializeTimerEx();
void bridge_KeSetTimer();
void bridge_KeSetTimerEx();
void bridge_KeCancelTimer();
void bridge_KeInitializeDpc();
void bridge_KeInsertQueueDpc();
void bridge_KeRemoveQueueDpc();
void bridge_NtCreateTimer();
void bridge_NtSetTimerEx();
void bridge_NtCancelTimer();
void bridge_NtCreateEvent();
void bridge_NtClose();
void bridge_KfRaiseIrql();
void bridge_KfLowerIrql();
void bridge_HalGetInterruptVector();
void bridge_KeInitializeInterrupt();
void bridge_KeConnectInterrupt();
void bridge_KeDisconnectInterrupt();
}

namespace {
// A translated completion routine (stdcall, three arguments) reached through the dispatch table.
std::vector<u32> s_apc_args;
}  // namespace
GX_FN(002C7740, 12) { s_apc_args = {f.arg(0), f.arg(1), f.arg(2)}; }

namespace {

std::atomic<uint64_t> s_now{1000};
uint64_t test_clock() { return s_now.load(); }

using kx_test::kcall;

// Relative console due time of `ms` milliseconds.
u64 rel_ms(int64_t ms) { return u64(-ms * 10000); }

class TimerTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    s_now = 1000;
    kernel_timer_test_mode(true, test_clock);
    kernel_timer_reset_for_tests();
    xbox_irql_reset_for_tests();
  }
  void TearDown() override {
    kernel_timer_reset_for_tests();
    kernel_timer_test_mode(false, nullptr);
    unsetenv("RECOMP_VBLANK_HZ");
    xbox_irql_reset_for_tests();
    GuestTest::TearDown();
  }
  // A timer record initialised as a notification (0) or synchronization (1) timer.
  va timer(u32 type = 0) {
    va t = alloc(40);
    kcall(bridge_KeInitializeTimerEx, t, type);
    return t;
  }
  // A DPC record whose routine is a fake at `routine`.
  va dpc(va routine, u32 context) {
    va d = alloc(28);
    kcall(bridge_KeInitializeDpc, d, routine, context);
    return d;
  }
  bool event_set(va t) {
    auto o = ke_shadow_lookup(t);
    return o && static_cast<kx::sync::Event*>(o.get())->state();
  }
  u32 set_timer(va t, u64 due, va d = 0) { return kcall(bridge_KeSetTimer, t, due, d); }
  u32 set_timer_ex(va t, u64 due, u32 period, va d = 0) { return kcall(bridge_KeSetTimerEx, t, due, period, d); }
  void pass_at(uint64_t now) {
    s_now = now;
    kernel_timer_pass(now);
  }
};

}  // namespace

TEST_F(TimerTest, InitializeWritesHeaderAndEvent) {
  va n = timer(0), s = timer(1);
  EXPECT_EQ(ld<u8>(n), 8);
  EXPECT_EQ(ld<u8>(s), 9);
  EXPECT_EQ(ld<u8>(n + 2), 10);
  EXPECT_EQ(ld<u32>(n + 8), 0u);  // wait-list links stay 0
  auto o = ke_shadow_lookup(s);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->kind(), kx::HostObject::Kind::Event);
  EXPECT_FALSE(static_cast<kx::sync::Event*>(o.get())->manual_reset());
}

TEST_F(TimerTest, OneShotFiresOnceAndSignals) {
  auto& f = fake(0x00400000, 16, 4);
  va t = timer(), d = dpc(0x00400000, 0x1234);
  EXPECT_EQ(set_timer(t, rel_ms(5), d), 0u);
  pass_at(1004);
  EXPECT_EQ(f.count(), 0u);
  EXPECT_FALSE(event_set(t));
  pass_at(1005);
  ASSERT_EQ(f.count(), 1u);
  EXPECT_EQ(f.calls[0].arg(0), d);
  EXPECT_EQ(f.calls[0].arg(1), 0x1234u);
  EXPECT_TRUE(event_set(t));
  EXPECT_EQ(ld<i32>(t + 4), 1);
  pass_at(1100);
  EXPECT_EQ(f.count(), 1u);
  // Set again after it fired: not armed before; the event and signal state are reset.
  EXPECT_EQ(set_timer(t, rel_ms(5), d), 0u);
  EXPECT_FALSE(event_set(t));
  EXPECT_EQ(ld<i32>(t + 4), 0);
}

TEST_F(TimerTest, DueTimesRelativeMinusOneAbsolutePastAndZero) {
  for (u64 due : {u64(-1), u64(1), u64(0)}) {
    va t = timer();
    set_timer(t, due);
    pass_at(s_now + 1);
    EXPECT_TRUE(event_set(t)) << due;
  }
}

TEST_F(TimerTest, PeriodicRearmsAndResetReturnsArmed) {
  auto& f = fake(0x00400000, 16, 4);
  va t = timer(1), d = dpc(0x00400000, 0);
  EXPECT_EQ(set_timer_ex(t, rel_ms(10), 10, d), 0u);
  for (uint64_t now = 1001; now <= 1045; now++) pass_at(now);
  EXPECT_EQ(f.count(), 4u);  // 1010, 1020, 1030, 1040
  EXPECT_EQ(set_timer_ex(t, rel_ms(10), 10, d), 1u);
  EXPECT_EQ(kcall(bridge_KeCancelTimer, t), 1u);
  EXPECT_EQ(kcall(bridge_KeCancelTimer, t), 0u);
  for (uint64_t now = 1046; now <= 1100; now++) pass_at(now);
  EXPECT_EQ(f.count(), 4u);
}

TEST_F(TimerTest, RearmMovesDueTime) {
  va t = timer();
  set_timer(t, rel_ms(5));
  EXPECT_EQ(set_timer(t, rel_ms(50)), 1u);
  pass_at(1010);
  EXPECT_FALSE(event_set(t));
  pass_at(1050);
  EXPECT_TRUE(event_set(t));
}

TEST_F(TimerTest, TimerWithoutInitializeRunsDpcAndSaysSo) {
  auto& f = fake(0x00400000, 16, 4);
  alloc(0x100000);  // a record address no earlier test initialised (the shadow table outlives tests)
  va t = alloc(40), d = dpc(0x00400000, 0);
  ::testing::internal::CaptureStderr();
  set_timer(t, rel_ms(1), d);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(" (no event: KeInitializeTimerEx not seen)"));
  pass_at(1001);
  EXPECT_EQ(f.count(), 1u);
  EXPECT_EQ(ld<i32>(t + 4), 0);  // no shadow: the record is not signalled
}

TEST_F(TimerTest, DpcQueueOrderDuplicatesRemovalAndGrowth) {
  std::vector<u32> order;
  auto& f = fake(0x00400000, 16, 4);
  f.body = [&](Fake&, FakeCall& c) { order.push_back(c.arg(1)); };
  std::vector<va> recs;
  for (u32 i = 0; i < 70; i++) recs.push_back(dpc(0x00400000, i));
  EXPECT_EQ(kcall(bridge_KeInsertQueueDpc, recs[0], 7u, 8u), 1u);
  EXPECT_EQ(kcall(bridge_KeInsertQueueDpc, recs[0], 7u, 8u), 0u);
  EXPECT_EQ(kcall(bridge_KeInsertQueueDpc, 0u, 0u, 0u), 0u);
  for (u32 i = 1; i < 70; i++) EXPECT_EQ(kcall(bridge_KeInsertQueueDpc, recs[i], i, 0u), 1u);
  EXPECT_EQ(kernel_dpc_capacity(), 128u);
  EXPECT_EQ(kcall(bridge_KeRemoveQueueDpc, recs[5]), 1u);
  EXPECT_EQ(kcall(bridge_KeRemoveQueueDpc, recs[5]), 0u);
  pass_at(1001);
  ASSERT_EQ(order.size(), 69u);
  for (u32 i = 0, k = 0; i < 70; i++) {
    if (i == 5) continue;
    EXPECT_EQ(order[k++], i);
  }
  EXPECT_EQ(f.calls[0].arg(2), 7u);  // system arguments
  EXPECT_EQ(f.calls[0].arg(3), 8u);
  EXPECT_EQ(ld<u32>(recs[0] + 20), 7u);
  EXPECT_EQ(ld<u8>(recs[0] + 2), 0);
  // Requeued after running.
  EXPECT_EQ(kcall(bridge_KeInsertQueueDpc, recs[0], 0u, 0u), 1u);
}

TEST_F(TimerTest, StuckTimerWarnsOnceUnlessCancelled) {
  for (bool cancel : {false, true}) {
    kernel_timer_reset_for_tests();
    va t = timer();
    uint64_t now = 1000;
    for (int i = 0; i < 20; i++) {
      s_now = now;
      set_timer(t, rel_ms(50));
      pass_at(now + 50);
      now += 100;
    }
    if (cancel) kcall(bridge_KeCancelTimer, t);
    ::testing::internal::CaptureStderr();
    for (uint64_t at = now; at <= now + 2500; at += 100) pass_at(at);
    std::string err = ::testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t p = err.find("has not been set again"); p != std::string::npos; p = err.find("has not been set again", p + 1)) n++;
    EXPECT_EQ(n, cancel ? 0u : 1u) << err;
  }
}

TEST_F(TimerTest, SummaryAfterTenSeconds) {
  va t = timer();
  set_timer(t, rel_ms(1));
  pass_at(1001);
  ::testing::internal::CaptureStderr();
  pass_at(11002);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[TIMER] 11002 ms last 10s:"));
  EXPECT_THAT(err, HasSubstr("set 1, fired 1, latest 0 ms late, period 0 ms, dpc 00000000, idle"));
}

TEST_F(TimerTest, HandleTimerResumeIgnoredAndCompletionApc) {
  va h = alloc(4), due = alloc(8), prev = alloc(4);
  EXPECT_EQ(kcall(bridge_NtCreateTimer, h, 0u, 2u), kst::kInvalidParameter);
  ASSERT_EQ(kcall(bridge_NtCreateTimer, h, 0u, 1u), kst::kSuccess);
  u32 handle = ld<u32>(h);
  gx::st<i64>(due, -20 * 10000);  // 20 ms
  EXPECT_EQ(kcall(bridge_NtSetTimerEx, handle, due, 0u, 0u, 0u, 1u, 0u, prev), kst::kTimerResumeIgnored);
  EXPECT_EQ(ld<u8>(prev), 0);
  auto obj = ob_ref_waitable(handle);
  ASSERT_TRUE(obj);
  EXPECT_EQ(kx::sync::wait_one(obj.get(), 2000), kx::sync::kWaitObject0);
  // A synchronization timer is reset by the satisfied wait.
  EXPECT_EQ(kx::sync::wait_one(obj.get(), 0), kx::sync::kWaitTimeout);
  EXPECT_EQ(kcall(bridge_NtSetTimerEx, handle, due, 0u, 0u, 0u, 0u, u32(-1), 0u), kst::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_NtSetTimerEx, 0x7FFCu, due, 0u, 0u, 0u, 0u, 0u, 0u), kst::kInvalidHandle);

  // The completion routine runs on the setting thread during its alertable wait.
  s_apc_args.clear();
  gx::st<i64>(due, -5 * 10000);
  ASSERT_EQ(kcall(bridge_NtSetTimerEx, handle, due, 0x002C7740u, 1u, 0xC0DEu, 0u, 0u, 0u), kst::kSuccess);
  auto start = std::chrono::steady_clock::now();
  while (s_apc_args.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
    kx::sync::sleep(50, true);
  ASSERT_EQ(s_apc_args.size(), 3u);
  EXPECT_EQ(s_apc_args[0], 0xC0DEu);
  EXPECT_NE(s_apc_args[2], 0u);  // high half of the firing time
  EXPECT_EQ(kcall(bridge_NtCancelTimer, handle, prev), kst::kSuccess);
}

// ---- IRQL -------------------------------------------------------------------------------------------------

TEST_F(TimerTest, RaiseAndLowerIrqlTrackHolders) {
  r().ecx = 2;
  EXPECT_EQ(kcall(bridge_KfRaiseIrql), 0u);
  EXPECT_EQ(g_current_irql, 2);
  EXPECT_EQ(ld<u8>(r().fs_base + 0x24), 2);
  EXPECT_EQ(xbox_IrqlBlocksInterrupts(), 1);
  r().ecx = 0;
  kcall(bridge_KfLowerIrql);
  EXPECT_EQ(xbox_IrqlBlocksInterrupts(), 0);
  EXPECT_EQ(ld<u8>(r().fs_base + 0x24), 0);
  // Lowering "up" is reported and counts as a raise.
  ::testing::internal::CaptureStderr();
  r().ecx = 2;
  kcall(bridge_KfLowerIrql);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("KfLowerIrql(2) while at 0 -- counted as a raise"));
  EXPECT_EQ(xbox_IrqlRaisedCount(), 1);
  xbox_KfLowerIrql(0);
  EXPECT_EQ(xbox_IrqlRaisedCount(), 0);
}

TEST_F(TimerTest, InterruptVectorsAndConnection) {
  va irql = alloc(4);
  EXPECT_EQ(kcall(bridge_HalGetInterruptVector, 3u, irql), 51u);
  EXPECT_EQ(ld<u8>(irql), 23);
  EXPECT_EQ(kcall(bridge_HalGetInterruptVector, 27u, irql), 0u);
  va rec = alloc(44);
  kcall(bridge_KeInitializeInterrupt, rec, 0x00400000u, 0x55u, 51u, 23u, 1u, 0u);
  EXPECT_EQ(ld<u32>(rec + 8), 3u);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kcall(bridge_KeConnectInterrupt, rec), 1u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(kcall(bridge_KeConnectInterrupt, rec), 0u);
  EXPECT_EQ(xbox_GetConnectedInterrupt(3), rec);
  EXPECT_EQ(kcall(bridge_KeDisconnectInterrupt, rec), 1u);
  EXPECT_EQ(xbox_GetConnectedInterrupt(3), 0u);
  EXPECT_EQ(kcall(bridge_KeDisconnectInterrupt, rec), 0u);
}

// Interrupt-level code and a guest thread's raised IRQL exclude each other.
TEST_F(TimerTest, DpcWaitsForRaisedThreadAndRaiseWaitsForDpc) {
  std::atomic<int> phase{0};
  // Each thread gets a thread block of its own, as guest threads do (the IRQL byte lives there).
  va tib_holder = alloc(0x100), tib_raiser = alloc(0x100);
  std::thread holder([&] {
    regs().fs_base = tib_holder;
    xbox_KeRaiseIrqlToDpcLevel();
    phase = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    phase = 2;
    xbox_KfLowerIrql(0);
  });
  while (phase.load() == 0) std::this_thread::yield();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(xbox_IsrLockWhenLowered(5000));
  EXPECT_EQ(phase.load(), 2);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  // While the lock is held (interrupt-level code running), a raise waits for it.
  std::atomic<bool> raised{false};
  std::thread raiser([&] {
    regs().fs_base = tib_raiser;
    xbox_KeRaiseIrqlToDpcLevel();
    raised = true;
    xbox_KfLowerIrql(0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(raised.load());
  xbox_IsrUnlock();
  raiser.join();
  holder.join();
  EXPECT_TRUE(raised.load());
}

TEST_F(TimerTest, StuckRaisedThreadDelaysInterruptCodeOnlyOnce) {
  std::atomic<bool> done{false};
  std::thread stuck([&] {
    xbox_KfLowerIrql(2);  // counted as a raise; never lowered while the test waits
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    xbox_KfLowerIrql(0);
  });
  while (xbox_IrqlRaisedCount() == 0) std::this_thread::yield();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(xbox_IsrLockWhenLowered(30));
  xbox_IsrUnlock();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(xbox_IsrLockWhenLowered(1000));  // nothing changed: no second wait
  xbox_IsrUnlock();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  done = true;
  stuck.join();
  EXPECT_TRUE(xbox_IsrLockWhenLowered(1000));
  xbox_IsrUnlock();
}

// ---- vertical blank ----------------------------------------------------------------------------------------

TEST_F(TimerTest, VblankRateFromSwitchAndTitle) {
  const uint64_t freq = 10000000;
  EXPECT_EQ(xbox_VblankPeriod(freq), freq * 1001 / 60000);
  EXPECT_NEAR(xbox_VblankHz(), 59.94, 1e-9);
  ::testing::internal::CaptureStderr();
  xbox_SetVblankHz(50.0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("vblank at 50.00 Hz"));
  EXPECT_EQ(xbox_VblankPeriod(freq), freq / 50);
  xbox_SetVblankHz(300.0);  // out of range
  EXPECT_NEAR(xbox_VblankHz(), 50.0, 1e-9);

  xbox_irql_reset_for_tests();
  setenv("RECOMP_VBLANK_HZ", "50", 1);
  EXPECT_EQ(xbox_VblankPeriod(freq), freq / 50);  // 20 ms
  xbox_SetVblankHz(60.0);
  EXPECT_NEAR(xbox_VblankHz(), 50.0, 1e-9);
  xbox_irql_reset_for_tests();
  setenv("RECOMP_VBLANK_HZ", "300", 1);
  EXPECT_NEAR(xbox_VblankHz(), 59.94, 1e-9);
}

TEST_F(TimerTest, VblankScheduleCountsAndCallsConnectedRoutine) {
  const uint64_t freq = 1000000, period = freq * 1001 / 60000;
  auto& isr = fake(0x00400000, 8, 2);
  isr.result = 0;
  va rec = alloc(44);
  kcall(bridge_KeInitializeInterrupt, rec, 0x00400000u, 0x77u, 51u, 23u, 1u, 0u);
  ::testing::internal::CaptureStderr();
  kcall(bridge_KeConnectInterrupt, rec);
  uint32_t before = xbox_Nv2aVblankCount();
  // One second of 1 ms passes: 59 or 60 blanks.
  uint64_t c = 5000000;
  for (int ms = 0; ms < 1000; ms++) xbox_VblankStepAt(c + uint64_t(ms) * 1000, freq);
  std::string err = ::testing::internal::GetCapturedStderr();
  uint32_t n = xbox_Nv2aVblankCount() - before;
  EXPECT_GE(n, 59u);
  EXPECT_LE(n, 60u);
  EXPECT_EQ(isr.count(), n);
  EXPECT_EQ(isr.calls[0].arg(0), rec);
  EXPECT_EQ(isr.calls[0].arg(1), 0x77u);
  EXPECT_THAT(err, HasSubstr("  [NV2A] vblank -> ISR declined it\n"));
  // A stall of more than four periods resynchronises: one blank, no burst.
  before = xbox_Nv2aVblankCount();
  uint64_t late = c + 1000 * 1000 + 10 * period;
  EXPECT_TRUE(xbox_VblankStepAt(late, freq));
  EXPECT_FALSE(xbox_VblankStepAt(late + 1, freq));
  EXPECT_TRUE(xbox_VblankStepAt(late + period, freq));
  EXPECT_EQ(xbox_Nv2aVblankCount() - before, 2u);
  kcall(bridge_KeDisconnectInterrupt, rec);
}

// ---- named handle timers ----------------------------------------------------------------------------------

TEST_F(TimerTest, NamedHandleTimersAreSharedInTheProcess) {
  auto attrs = [&](const char* name) {
    u32 len = static_cast<u32>(strlen(name));
    va text = str(name), counted = alloc(8), a = alloc(12);
    gx::st<u16>(counted, len);
    gx::st<u16>(counted + 2, len + 1);
    gx::st<u32>(counted + 4, text);
    gx::st<u32>(a + 4, counted);
    return a;
  };
  va h1 = alloc(4), h2 = alloc(4), h3 = alloc(4);
  EXPECT_EQ(kcall(bridge_NtCreateTimer, h1, attrs("\\Tm\\Shared"), 1u), kst::kSuccess);
  EXPECT_EQ(kcall(bridge_NtCreateTimer, h2, attrs("\\Tm\\Shared"), 0u), kst::kObjectNameExists);
  ASSERT_NE(ld<u32>(h1), ld<u32>(h2));
  auto a = ob_ref_waitable(ld<u32>(h1)), b = ob_ref_waitable(ld<u32>(h2));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.get(), b.get());
  // A name held by an event is not a timer's.
  ASSERT_EQ(kcall(bridge_NtCreateEvent, h3, attrs("\\Tm\\Event"), 0u, 0u), kst::kSuccess);
  EXPECT_EQ(kcall(bridge_NtCreateTimer, h2, attrs("\\Tm\\Event"), 1u), kst::kObjectTypeMismatch);
  for (va h : {h1, h3}) kcall(bridge_NtClose, ld<u32>(h));
}
