// Unwinding, raised exceptions, context capture and the debug services.
#include <gtest/gtest.h>

#include <fstream>

#include "kernel/kernel_except.h"
#include "runtime/xbox_memory_layout.h"
#include "tests/kernel/kernel_fixture.h"

extern "C" void bridge_RtlUnwind();
extern "C" void bridge_RtlRaiseException();
extern "C" void bridge_RtlRaiseStatus();
extern "C" void bridge_ExRaiseStatus();
extern "C" void bridge_ExRaiseException();
extern "C" void bridge_RtlCaptureContext();
extern "C" void bridge_RtlGetCallersAddress();
extern "C" void bridge_DbgPrint();
extern "C" void bridge_KdDebuggerEnabled();
extern "C" void bridge_KdDebuggerNotPresent();
extern "C" void bridge_RtlAssert();
extern "C" void bridge_RtlRip();
extern "C" void bridge_DbgBreakPointWithStatus();
extern "C" void bridge_RtlWalkFrameChain();


namespace {

KX_KERNEL_TEST_NAMES;

class Except : public KernelTest {
 protected:
  // A chain of registration records (ascending addresses), each with its own handler fake.
  std::vector<va> chain(int n, va first_handler) {
    std::vector<va> recs;
    va base = alloc(64 * n);
    for (int i = 0; i < n; i++) recs.push_back(base + 64 * i);
    for (int i = 0; i < n; i++) {
      st<u32>(recs[i], i + 1 < n ? recs[i + 1] : 0xFFFFFFFFu);
      st<u32>(recs[i] + 4, first_handler + 0x10 * i);
    }
    st<u32>(regs().fs_base, recs[0]);
    return recs;
  }
};

TEST_F(Except, UnwindWithoutTargetCallsEveryHandler) {
  std::vector<va> recs = chain(3, 0x00400000);
  std::vector<u32> order, flags, frames;
  for (int i = 0; i < 3; i++) {
    fake(0x00400000 + 0x10 * i, 0, 4).body = [&, i](Fake&, FakeCall& c) {
      order.push_back(u32(i));
      flags.push_back(ld<u32>(c.arg(0) + 4));
      frames.push_back(c.arg(1));
      EXPECT_EQ(c.arg(2), 0u);
      EXPECT_EQ(c.arg(3), 0u);
      EXPECT_EQ(ld<u32>(c.arg(0)), 0xC0000027u);
    };
  }
  u32 esp = regs().esp;
  kcall(bridge_RtlUnwind, 0u, 0x00401234u, 0u, 0u);
  EXPECT_EQ(regs().esp, esp);
  EXPECT_EQ(order, (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(flags, (std::vector<u32>{6, 6, 6}));
  EXPECT_EQ(frames, (std::vector<u32>{recs[0], recs[1], recs[2]}));
  EXPECT_EQ(ld<u32>(regs().fs_base), 0xFFFFFFFFu);
}

TEST_F(Except, UnwindToATargetStopsThere) {
  std::vector<va> recs = chain(3, 0x00400000);
  int calls = 0;
  va record = alloc(80);
  for (int i = 0; i < 3; i++) fake(0x00400000 + 0x10 * i, 0, 4).body = [&](Fake&, FakeCall&) { calls++; };
  kcall(bridge_RtlUnwind, recs[2], 0u, record, 0u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ld<u32>(regs().fs_base), recs[2]);
  EXPECT_EQ(ld<u32>(record + 4), 2u);
}

TEST_F(Except, CorruptChainStopsAndTheHeadBecomesTheTarget) {
  std::vector<va> recs = chain(3, 0x00400000);
  st<u32>(recs[1], recs[0]);  // points back down
  int calls = 0;
  for (int i = 0; i < 3; i++) fake(0x00400000 + 0x10 * i, 0, 4).body = [&](Fake&, FakeCall&) { calls++; };
  va target = 0x00F00000;
  kcall(bridge_RtlUnwind, target, 0u, 0u, 0u);
  EXPECT_EQ(calls, 2);  // records 0 and 1; the walk then meets record 0 again
  EXPECT_EQ(ld<u32>(regs().fs_base), target);
  // A misaligned record ends the walk at once; an unknown handler is skipped.
  std::vector<va> r2 = chain(2, 0x00500000);
  st<u32>(r2[0], r2[1] + 2);
  kcall(bridge_RtlUnwind, 0u, 0u, 0u, 0u);
  EXPECT_EQ(ld<u32>(regs().fs_base), r2[1] + 2);
}

TEST_F(Except, RaiseExceptionReportsTheFirstTen) {
  g_raise_count = 0;
  va rec = alloc(80);
  st<u32>(rec, 0xC0000094);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 11; i++) EXPECT_EQ(kcall(bridge_RtlRaiseException, rec), 0u);
  EXPECT_EQ(kcall(bridge_RtlRaiseException, 0u), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (size_t p = 0; (p = err.find("RtlRaiseException", p)) != std::string::npos; p++) lines++;
  EXPECT_EQ(lines, 10);
  char first[96];
  snprintf(first, sizeof first, "  [KERNEL] RtlRaiseException: record=0x%08X code=0xC0000094 (#1)\n", rec);
  EXPECT_EQ(err.substr(0, strlen(first)), first);
  EXPECT_EQ(g_raise_count, 12);
}

TEST_F(Except, RaiseStatusLines) {
  testing::internal::CaptureStderr();
  kcall(bridge_RtlRaiseStatus, 0xC0000005u);
  kcall(bridge_ExRaiseStatus, 0xC0000017u);
  kcall(bridge_ExRaiseException, 0x01000000u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "  [KERNEL] RtlRaiseStatus: 0xC0000005 (swallowed)\n"
            "  [KERNEL] ExRaiseStatus: status 0xC0000017, not dispatched\n"
            "  [KERNEL] ExRaiseException: record 0x01000000, not dispatched\n");
}

TEST_F(Except, CaptureContext) {
  va ctx = alloc(720);
  fill(ctx, 0xEE, 720);
  GuestRegisterFile& g = regs();
  g.eax = 1, g.ecx = 2, g.edx = 3, g.ebx = 4, g.esi = 5, g.edi = 6, g.ebp = 7;
  g.kernel_caller = 0x00401000;
  u32 s = g.esp - 4;  // where the argument will sit
  EXPECT_EQ(kcall(bridge_RtlCaptureContext, ctx), 0u);
  struct F {
    u32 off, v;
  } fields[] = {{520, 6}, {524, 5}, {528, 4}, {532, 3}, {536, 2}, {540, 1}, {544, 7}, {548, 0x00401000}, {556, 0x202},
                {560, s + 4}};
  for (const F& f : fields) EXPECT_EQ(ld<u32>(ctx + f.off), f.v) << f.off;
  EXPECT_EQ(ld<u16>(ctx + 552), 8);
  EXPECT_EQ(ld<u16>(ctx + 564), 16);
  EXPECT_EQ(ld<u32>(ctx + 516), 0xEEEEEEEEu);  // other fields untouched
  EXPECT_EQ(kcall(bridge_RtlCaptureContext, 0u), 0u);
}

TEST_F(Except, SmallExports) {
  va a = alloc(4), b = alloc(4);
  st<u32>(a, 9);
  st<u32>(b, 9);
  EXPECT_EQ(kcall(bridge_RtlGetCallersAddress, a, b), 0u);
  EXPECT_EQ(ld<u32>(a), 0u);
  EXPECT_EQ(ld<u32>(b), 0u);
  EXPECT_EQ(kcall(bridge_RtlGetCallersAddress, 0u, 0u), 0u);
  EXPECT_EQ(kcall(bridge_KdDebuggerEnabled), 0u);
  EXPECT_EQ(kcall(bridge_KdDebuggerNotPresent), 1u);
  EXPECT_EQ(kcall(bridge_RtlWalkFrameChain, a, 10u, 0u), 0u);
  EXPECT_EQ(kcall(bridge_DbgBreakPointWithStatus, 1u), 0u);  // no debugger: nothing happens
}

TEST_F(Except, DbgPrintWritesTheFormatItself) {
  va fmt = str("value %d and %s");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kcall(bridge_DbgPrint, fmt, 5u, 6u), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "value %d and %s\n");
  std::string longer(700, 'q');
  va l = str(longer);
  testing::internal::CaptureStderr();
  kcall(bridge_DbgPrint, l);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(512, 'q') + "\n");
}

TEST_F(Except, AssertAndRipGoToTheKernelLog) {
  setenv("XBOX_KERNEL_LOG", (dir_ + "/k.log").c_str(), 1);
  xbox_log_open();
  kcall(bridge_RtlAssert, str("x > 0"), str("game.c"), 42u, 0u);
  kcall(bridge_RtlAssert, 0u, str("f.c"), 1u, 0u);
  kcall(bridge_RtlRip, str("Api"), 0u, str("bad"));
  xbox_log_close();
  unsetenv("XBOX_KERNEL_LOG");
  std::ifstream f(dir_ + "/k.log");
  std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("ERROR [RTL   ] RtlAssert: game.c:42 x > 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR [RTL   ] RtlAssert: f.c:1 ?\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR [RTL   ] RtlRip: Api - ?: bad\n"), std::string::npos);
}

TEST_F(Except, GuestBacktracePrintsCodeAddresses) {
  g_xbox_code_lo = 0x00011000;
  g_xbox_code_hi = 0x00020000;
  u32 esp = regs().esp;
  push(0x00012000);
  push(0x12345678);
  push(0x00011500);
  testing::internal::CaptureStderr();
  xbox_guest_backtrace(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [CS]     guest 0x00011500\n");
  testing::internal::CaptureStderr();
  xbox_guest_backtrace(5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [CS]     guest 0x00011500\n  [CS]     guest 0x00012000\n");
  regs().esp = esp;
  g_xbox_code_lo = g_xbox_code_hi = 0;
}

}  // namespace
