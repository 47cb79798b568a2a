// Dispatch from console addresses: lookups, the indirect-call protocol and its reports, setjmp and
// longjmp, and x87 single-precision rounding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <csetjmp>

#include "guest/testing.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
using namespace gx::testing;

// Two translated functions of this test program.
GX_FN(002C7700, 4) { f.ret(f.arg(0) * 2); }
GX_FN(002C7710, 0) { f.ret(0x77); }
GX_DECL(0021D882);
GX_DECL(00287A63);
GX_DECL(000A6CC1);

namespace {

class Dispatch : public GuestTest {
 protected:
  void TearDown() override {
    g_xbox_code_lo = g_xbox_code_hi = 0;
    GuestTest::TearDown();
  }
};

TEST_F(Dispatch, LookupAgreesWithAndWithoutFlatTable) {
  ASSERT_GT(g_recomp_table_count, 0u);
  for (uint32_t i = 1; i < g_recomp_table_count; i++) ASSERT_LT(g_recomp_table[i - 1].va, g_recomp_table[i].va);
  const RecompEntry& first = g_recomp_table[0];
  const RecompEntry& last = g_recomp_table[g_recomp_table_count - 1];
  for (int flat = 1; flat >= 0; flat--) {
    SCOPED_TRACE(flat ? "flat table" : "binary search");
    if (!flat) recomp_dispatch_shutdown();
    EXPECT_EQ(recomp_lookup(first.va), first.fn);
    EXPECT_EQ(recomp_lookup(last.va), last.fn);
    EXPECT_EQ(recomp_lookup(0x002C7700), &sub_002C7700);
    EXPECT_EQ(recomp_lookup(0x002C7701), nullptr);
    EXPECT_EQ(recomp_lookup(kRecompLast + 1), nullptr);
    EXPECT_EQ(recomp_lookup(0), nullptr);
  }
  EXPECT_EQ(recomp_dispatch_flat_bytes(), 0u);
  EXPECT_EQ(recomp_dispatch_init(), 1);
  EXPECT_EQ(recomp_dispatch_flat_bytes(), 22756168u);
}

TEST_F(Dispatch, ManualEntriesAndUnresolvedStubsStayOutOfTheTable) {
  EXPECT_NE(recomp_lookup_manual(0x000FCC70), nullptr);
  EXPECT_NE(recomp_lookup_manual(0x000777F0), nullptr);
  EXPECT_EQ(recomp_lookup_manual(0x000FC200), nullptr);
  // Unresolved-address stubs are bare returns, reachable only by direct call.
  EXPECT_EQ(recomp_lookup_binary(0x0021D882), nullptr);
  for (auto [fn, pops] : {std::pair<fn_t, u32>{&sub_0021D882, 16}, {&sub_00287A63, 0xD895}, {&sub_000A6CC1, 0}}) {
    u32 esp = r().esp;
    push(0x1234);
    fn();
    EXPECT_EQ(r().esp, esp + pops);
    r().esp = esp;
  }
}

TEST_F(Dispatch, IndirectCallRunsTargetAndRecordsIt) {
  u32 before = g_icall_trace_idx;
  push(21);
  recomp_icall(0x002C7700, 0x00012345);
  EXPECT_EQ(r().eax, 42u);
  EXPECT_EQ(r().esp, 0x00F7FFF0u);  // the callee popped its argument and the return address
  EXPECT_EQ(g_icall_trace[before & 15], 0x002C7700u);
  EXPECT_EQ(g_icall_trace_idx, before + 1);
}

TEST_F(Dispatch, UnresolvedTargetIsReportedAndReturnsZero) {
  r().eax = 99;
  ::testing::internal::CaptureStderr();
  recomp_icall(0x002C7702, 0x00012345);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ICALL] Failed to resolve VA 0x002C7702 (total calls: "), std::string::npos) << err;
  EXPECT_NE(err.find("  Recent ICALL targets:"), std::string::npos);
  EXPECT_EQ(r().eax, 0u);
  EXPECT_EQ(r().esp, 0x00F7FFF0u);
}

TEST_F(Dispatch, IndirectJumpFailureReturnsToCaller) {
  u32 esp = r().esp;
  ::testing::internal::CaptureStderr();
  recomp_ijump(0x002C7703);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r().esp, esp + 4);
  EXPECT_EQ(r().eax, 0u);
}

TEST_F(Dispatch, NotCodeReportsAtPowersOfTenForSixteenTargets) {
  g_xbox_code_lo = 0x00011000;
  g_xbox_code_hi = 0x00200000;
  // Target 0 is not code: reported at the 1st and the 10th call, silent in between.
  std::string out;
  for (int i = 1; i <= 10; i++) {
    ::testing::internal::CaptureStderr();
    recomp_icall(0, 0x00012345);
    std::string e = ::testing::internal::GetCapturedStderr();
    if (i == 1 || i == 10) {
      EXPECT_NE(e.find("[ICALL] target 0x00000000 is not code -- skipped " + std::to_string(i) + " time(s)"),
                std::string::npos)
          << i << ": " << e;
    } else {
      EXPECT_EQ(e, "") << i;
    }
    EXPECT_EQ(r().esp, 0x00F7FFF0u);
  }
  // Fifteen more distinct targets are remembered and reported; a seventeenth is silent. (The table is
  // process-wide: earlier tests in this program may have claimed entries, so count what prints.)
  int printed = 0;
  for (u32 t = 0x00300000; t < 0x00300000 + 40 * 4; t += 4) {
    ::testing::internal::CaptureStderr();
    recomp_icall(t, 0x00012345);
    printed += !::testing::internal::GetCapturedStderr().empty();
  }
  EXPECT_LE(printed, 15);
  ::testing::internal::CaptureStderr();
  recomp_icall(0x00400000, 0x00012345);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Dispatch, SetjmpLongjmpRestoresGuestRegistersAndDropsLaterSlots) {
  recomp_setjmp_reset();
  va jb = alloc(64);
  place_u32s(jb, {0x00F7FF00, 0xB1, 0xD1, 0x51, 0x00F7FE00});
  volatile int pass = 0;
  std::jmp_buf* hb = recomp_setjmp_slot(jb);
  recomp_setjmp_slot(alloc(64));  // a later slot, dropped by the longjmp
  EXPECT_EQ(recomp_setjmp_used(), 2u);
  if (setjmp(*hb) == 0) {
    pass = 1;
    recomp_guest_longjmp(jb, 0);
    FAIL() << "longjmp returned";
  }
  EXPECT_EQ(pass, 1);
  EXPECT_EQ(r().ebx, 0xB1u);
  EXPECT_EQ(r().edi, 0xD1u);
  EXPECT_EQ(r().esi, 0x51u);
  EXPECT_EQ(r().esp, 0x00F7FE04u);
  EXPECT_EQ(r().ebp, 0x00F7FF00u);
  EXPECT_EQ(r().seh_ebp, 0x00F7FF00u);
  EXPECT_EQ(recomp_setjmp_used(), 1u);
  // Unknown buffer: falls back (returns 0).
  EXPECT_EQ(recomp_guest_longjmp(0x12340000, 5), 0);
}

TEST_F(Dispatch, ThirtyThirdSetjmpReplacesTheThirtySecond) {
  recomp_setjmp_reset();
  for (u32 i = 0; i < 32; i++) recomp_setjmp_slot(0x01000000 + 64 * i);
  std::jmp_buf* s32 = recomp_setjmp_slot(0x01000000 + 64 * 31);
  std::jmp_buf* s33 = recomp_setjmp_slot(0x02000000);
  EXPECT_EQ(s32, s33);
  EXPECT_EQ(recomp_setjmp_used(), 32u);
  EXPECT_EQ(recomp_guest_longjmp(0x01000000 + 64 * 31, 1), 0);  // replaced: falls back
  recomp_setjmp_reset();
}

TEST(Round24, KeepsTwentyFourBitsOutsideTheSingleRange) {
  struct Row {
    double in, out;
  } rows[] = {
      {1.0 + 0x1p-30, 1.0},
      {1.0 + 0x1p-23, 1.0 + 0x1p-23},
      {0.1, static_cast<double>(0.1f)},
      {0x1.000001p-140, 0x1p-140},                 // far below the smallest normal single: not flushed
      {0x1.0000018p-140, 0x1.000002p-140},         // rounds up in the 24th bit
      {0x1.fffffffp+200, 0x1p+201},                // above the largest single: stays finite
      {0x1.ffffffp+127, 0x1p+128},                 // halfway above the largest single: even, and finite
      {-0x1.0000018p-1000, -0x1.000002p-1000},
  };
  for (const Row& row : rows) EXPECT_EQ(recomp_fp_round24(row.in), row.out) << std::hexfloat << row.in;
  EXPECT_TRUE(std::isnan(recomp_fp_round24(NAN)));
  EXPECT_EQ(recomp_fp_round24(INFINITY), INFINITY);
  EXPECT_EQ(recomp_fp_round24(0.0), 0.0);
}

TEST(Unimpl, TrapAbortsWithTheLine) {
  EXPECT_DEATH(
      {
        setenv("RECOMP_UNIMPL_TRAP", "1", 1);
        recomp_unimpl("fsin", 0x00123456);
      },
      "untranslated instruction REACHED: `fsin` at 0x00123456");
}

TEST(Unimpl, ReportsFiftyTimesThenSilent) {
  unsetenv("RECOMP_UNIMPL_TRAP");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 60; i++) recomp_unimpl("fprem", 0x00120000);
  std::string e = ::testing::internal::GetCapturedStderr();
  size_t n = 0;
  for (size_t p = e.find("REACHED"); p != std::string::npos; p = e.find("REACHED", p + 1)) n++;
  EXPECT_EQ(n, 50u);
}

TEST(Missing, StubReportsAndStops) {
  EXPECT_EXIT(
      {
        unsetenv("RECOMP_MISSING_CONTINUE");
        recomp_missing(0x00ABCDEF, 8);
      },
      ::testing::ExitedWithCode(4), "\\[MISSING\\] sub_00ABCDEF");
}

}  // namespace
