// Crash handler, device traps, watchpoints, peek and watchdog.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <ucontext.h>
#endif

#include "guest/testing.h"
#include "host/fault.h"
#include "runtime/crash.h"
#include "runtime/guest_regs.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {

// How a process ends when the crash handler leaves a fault to the system.
#ifdef _WIN32
const auto kKilledByFault = ::testing::ExitedWithCode(static_cast<int>(0xC0000005));
#else
const auto kKilledByFault = ::testing::KilledBySignal(SIGSEGV);
#endif

class Crash : public gx::testing::GuestTest {
 protected:
  // Distinct register values and a guest stack with two return addresses among data words.
  void place_stack() {
    g_xbox_code_lo = 0x00011000;
    g_xbox_code_hi = 0x002C8000;
    GuestRegisterFile& g = r();
    g.eax = 0x11111111;
    g.ecx = 0x22222222;
    g.edx = 0x33333333;
    g.ebx = 0x44444444;
    g.esi = 0x55555555;
    g.edi = 0x66666666;
    g.esp = 0x00F7FF00;
    place_u32s(g.esp, {0x00000005, 0x00400000, 0x00012345, 0xFFFFFFFF, 0x002C7000});
  }
  void TearDown() override {
    g_xbox_code_lo = g_xbox_code_hi = 0;
    GuestTest::TearDown();
  }
};

// Guest accesses the compiler may neither merge nor drop: the traps act between them.
template <class T>
void poke(va a, T v) {
  *reinterpret_cast<volatile T*>(hp(a)) = v;
}
template <class T>
T peek(va a) {
  return *reinterpret_cast<volatile T*>(hp(a));
}

// Touches a console address with the crash handler installed; never returns when it faults.
[[noreturn]] void crash_at(va a) {
  kx::fault::install();
  kx::fault::add(veh_handler, true);
  peek<u32>(a);
  fprintf(stderr, "no fault\n");
  std::_Exit(0);
}

TEST_F(Crash, WildGuestAccessWritesTheReport) {
  place_stack();
  EXPECT_EXIT(crash_at(0x90001234), kKilledByFault,
              "\\[CRASH\\] Access violation at RIP=0x[0-9A-F]+, fault addr=0x[0-9A-F]+ \\(read\\)\n"
              "  Xbox regs: eax=0x11111111 ecx=0x22222222 edx=0x33333333 esp=0x00F7FF00\n"
              "  Xbox regs: ebx=0x44444444 esi=0x55555555 edi=0x66666666\n"
              "  Xbox VA of fault: 0x90001234\n"
              ".*  guest stack \\(return addresses, innermost first\\):\n"
              "    \\[esp\\+8   \\] 0x00012345\n"
              "    \\[esp\\+16  \\] 0x002C7000\n"
              "  Native stack \\(first 8 return addrs\\):\n");
}

TEST_F(Crash, NullAccessFaultsWithTrapNull) {
  GuestTest::TearDown();
  setenv("RECOMP_TRAP_NULL", "1", 1);
  GuestTest::SetUp();
  unsetenv("RECOMP_TRAP_NULL");
  place_stack();
  EXPECT_EXIT(crash_at(0x00000010), kKilledByFault,
              "\\[CRASH\\] Access violation .*\\(read\\)\n.*Xbox VA of fault: 0x00000010\n");
}

TEST_F(Crash, WildGuestStackPointerDoesNotFaultTheReport) {
  place_stack();
  for (u32 k = 0; k < 16; k++) g_icall_trace[k] = 0x00020000 + k;
  g_icall_trace_idx = 3;
  for (va esp : {0xDEAD0000u, 0xFFFFFFFCu, 0x7FFFFFF0u}) {
    r().esp = esp;
    EXPECT_EXIT(crash_at(0x90000000), kKilledByFault,
                "    \\(no return addresses in range\\)\n"
                "  recent ICALL targets: 00020003 00020004 .* 00020002\n"
                ".*  Native stack \\(first 8 return addrs\\):\n")
        << std::hex << esp;
  }
}

TEST_F(Crash, StackWithoutReturnAddressesPrintsTheRawWords) {
  place_stack();
  place_u32s(r().esp, {1, 2, 3, 4, 5});
  EXPECT_EXIT(crash_at(0x90000000), kKilledByFault,
              "    \\(no return addresses in range\\)\n.*"
              "    raw\\[esp\\+0   \\] 0x00000001\n"
              "    raw\\[esp\\+4   \\] 0x00000002\n");
}

// The handler seen directly, with a context of our own.
struct FakeFault {
#ifdef _WIN32
  CONTEXT uc{};
#else
  ucontext_t uc{};
#endif
  uint64_t host_stack[8] = {};
  kx::fault::Info info;
  explicit FakeFault(uintptr_t addr) {
#ifdef _WIN32
    uc.Rsp = reinterpret_cast<DWORD64>(host_stack);
#else
    uc.uc_mcontext.gregs[REG_RSP] = reinterpret_cast<greg_t>(host_stack);
#endif
    info.kind = kx::fault::Kind::AccessViolation;
    info.access = kx::fault::Access::Write;
    info.address = addr;
    info.ctx.native = &uc;
  }
};

TEST_F(Crash, GraphicsApertureFaultsAreDecidedByConsoleAddress) {
  // A fault inside the graphics aperture: no report, left to the system.
  FakeFault in(g_xbox_mem_offset + 0xFD000010);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(veh_handler(in.info), kx::fault::Action::ContinueSearch);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // A host address that merely has the aperture's numeric value is another fault: reported.
  FakeFault other(0xFD000010);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(veh_handler(other.info), kx::fault::Action::ContinueSearch);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[CRASH] Access violation at RIP=0x0, fault addr=0xFD000010 (write)"), std::string::npos) << err;
}

TEST_F(Crash, OtherExceptionsAreLeftAlone) {
  FakeFault f(g_xbox_mem_offset + 0x90000000);
  f.info.kind = kx::fault::Kind::DivideByZero;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(veh_handler(f.info), kx::fault::Action::ContinueSearch);
  f.info.kind = kx::fault::Kind::SingleStep;  // no hardware watch set
  EXPECT_EQ(veh_handler(f.info), kx::fault::Action::ContinueSearch);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

class Ac97 : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    setenv("RECOMP_AC97_READY", "1", 1);
    GuestTest::SetUp();
    unsetenv("RECOMP_AC97_READY");
  }
};

TEST_F(Ac97, ChannelResetCompletesOnTheWrite) {
  ASSERT_TRUE(g_ac97_trap_armed);
  EXPECT_EQ(ld<u32>(xbox_layout::kAc97Ready) & 0x100, 0x100u);
  for (u32 ch = 0; ch < 8; ch++) {
    va ctl = xbox_layout::kAc97Page + 0x100 + 16 * ch + 0x0B;
    poke<u8>(ctl, 0x1E);  // reset bit set with others
    EXPECT_EQ(peek<u8>(ctl), 0x1Cu) << "channel " << ch;
  }
  // Other writes in the page land as written; the page stays trapped.
  poke<u32>(xbox_layout::kAc97Page + 0x2C, 0x12345678);
  EXPECT_EQ(peek<u32>(xbox_layout::kAc97Page + 0x2C), 0x12345678u);
  poke<u8>(xbox_layout::kAc97Page + 0x10B, 0x02);
  EXPECT_EQ(peek<u8>(xbox_layout::kAc97Page + 0x10B), 0u);
}

TEST_F(Crash, PeekPrintsChainsAndUnreadableWords) {
  st<u32>(0x00100000, 0xDEADBEEF);
  st<u32>(0x00100010, 0x00200000);
  st<u32>(0x00200008, 0x0BADF00D);
  st<u32>(0x00100020, 0x00000000);
  setenv("RECOMP_PEEK", "0x100000,[0x100010]+8,[0x100020]+4,0xFF200000,[0x90000000]+4,zz,0x100000", 1);
  ::testing::internal::CaptureStderr();
  xbox_PeekSample(nullptr);
  xbox_PeekSample("late");
  std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("RECOMP_PEEK");
  const std::string line = ": [00100000]=DEADBEEF [00200008]=0BADF00D [00000004]=?? [FF200000]=?? [90000004]=??\n";
  EXPECT_EQ(err, "  peek" + line + "  late" + line);
  ::testing::internal::CaptureStderr();
  xbox_PeekSample("none");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Crash, PageWatchReportsChangesOfTheWord) {
  g_xbox_code_lo = 0x00011000;
  g_xbox_code_hi = 0x002C8000;
  r().esp = 0x00F7FF00;
  place_u32s(r().esp, {7, 0x00012345});
  EXPECT_EXIT(
      {
        if (!watch_arm(0x00100040)) std::_Exit(1);
        poke<u32>(0x00100040, 0x12345678);
        poke<u32>(0x00100044, 5);           // same page, other word: nothing
        poke<u32>(0x00100040, 0x12345678);  // unchanged: nothing
        poke<u32>(0x00100040, 0);
        std::_Exit(peek<u32>(0x00100040) == 0 && peek<u32>(0x00100044) == 5 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0),
      "  WATCH: writes to the page of 0x00100040 are trapped \\(current 00000000\\)\n"
      "\\[WATCH\\] \\[00100040\\] 00000000 -> 12345678  \\(esp=00F7FF00\\)\n"
      "         \\[esp\\+4   \\] 00012345\n"
      "\\[WATCH\\] \\[00100040\\] 12345678 -> 00000000  \\(esp=00F7FF00\\)\n"
      "         \\[esp\\+4   \\] 00012345\n$");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(watch_arm(0x90000000), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  WATCH: 0x90000000 is not in a mapped window; not armed\n");
}

TEST_F(Crash, HardwareWatchReportsWritesOrSaysWhyNot) {
  EXPECT_EXIT(
      {
        kx::fault::install();
        kx::fault::add(veh_handler, true);
        xbox_WatchStartup();
        kestr_WatchArm(0x00100002, 0);
        poke<u32>(0x00100004, 0x3F800000);
        for (int i = 0; i < 20; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[WATCH\\] 00100000..00100007 write on thread [0-9]+: "
      "(armed\n\\[WATCH\\] write: 00000000 3F800000 \\(0 1\\) RIP=0x[0-9A-F]+ guest esp=00F7FFF0 ret|"
      "SetThreadContext failed\n)");
}

TEST_F(Crash, PageWatchFollowsAChainUntilItCanArm) {
  st<u32>(0x00100000, 0x00200000);
  EXPECT_EXIT(
      {
        setenv("RECOMP_WATCH", "[0x100000]+4", 1);
        xbox_WatchInit();
        for (int i = 0; i < 30; i++) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (i == 20) poke<u32>(0x00200004, 9);  // armed by then
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "  WATCH: resolving 1-deep chain from 0x00100000 \\+0x4\n"
      "  WATCH: writes to the page of 0x00200004 are trapped \\(current 00000000\\)\n"
      "\\[WATCH\\] \\[00200004\\] 00000000 -> 00000009  \\(esp=00F7FFF0\\)\n");
}

TEST_F(Crash, StartupHardwareWatchFromTheSwitch) {
  EXPECT_EXIT(
      {
        kx::fault::install();
        kx::fault::add(veh_handler, true);
        setenv("RECOMP_WATCH", "100003", 1);
        xbox_WatchStartup();
        poke<u32>(0x00100000, 1);
        for (int i = 0; i < 20; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[WATCH\\] 00100000..00100007: (armed\n\\[WATCH\\] write: 00000001 00000000 |SetThreadContext failed\n)");
}

TEST_F(Crash, HardwareWatchWithoutAMainThread) {
  EXPECT_EXIT(
      {
        std::thread t([] { xbox_WatchStartup(); });
        t.join();
        kestr_WatchArm(0x00100000, 1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[WATCH\\] no main thread to arm\n");
}

TEST_F(Crash, WatchdogEndsTheRunWithExitCodeThree) {
  r().esp = 0x00F7FFE8;
  place_u32s(0x00F7FFE8, {0xAAAA0001, 0xAAAA0002});
  r().eax = 0xE0;
  r().edi = 0xED;
  EXPECT_EXIT(
      {
        setenv("RECOMP_WATCHDOG_SECS", "1", 1);
        setenv("RECOMP_PEEK", "0x00F7FFE8", 1);
        xbox_WatchdogStart();
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      },
      ::testing::ExitedWithCode(3),
      "\\[WATCHDOG\\] no exit after 1s; guest esp=0x00F7FFE8\n"
      "  regs: eax=000000E0 ecx=00000000 edx=00000000 ebx=00000000 esi=00000000 edi=000000ED\n"
      "  icalls so far: [0-9]+\n"
      "  recent ICALL targets:( [0-9A-F]{8}){16}\n"
      "  peek: \\[00F7FFE8\\]=AAAA0001\n"
      "  NV2A USER  PUT=00000000 GET=00000000\n"
      "  NV2A PFIFO PUT=00000000 GET=00000000 REF=00000000 SUBR=00000000\n"
      "    GS 00F7FFE8 AAAA0001\n"
      "    GS 00F7FFEC AAAA0002\n$");
}

TEST_F(Crash, WatchdogOffWithZero) {
  EXPECT_EXIT(
      {
        setenv("RECOMP_WATCHDOG_SECS", "0", 1);
        xbox_WatchdogStart();
        setenv("RECOMP_WATCHDOG_SECS", "", 1);
        xbox_WatchdogStart();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
