// Kernel thunk table patching, the kernel-call dispatcher and guest calls from bridges.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "kernel/kernel_time.h"
#include "runtime/recomp_dispatch.h"
#include "tests/kernel/kernel_fixture.h"

extern "C" void bridge_DbgPrint();
extern "C" void bridge_RtlUnwind();


namespace {

KX_KERNEL_TEST_NAMES;

constexpr va kTable = 0x00300100;

class Thunks : public KernelTest {
 protected:
  // Places the table words, points the kernel at them and patches; returns what was printed.
  std::string patch(std::initializer_list<u32> table_words, u32 count) {
    place_u32s(kTable, table_words);
    xbox_kernel_set_thunk_address(kTable, count);
    testing::internal::CaptureStdout();
    xbox_kernel_bridge_init();
    return testing::internal::GetCapturedStdout();
  }
  static constexpr u32 imp(u32 ordinal) { return 0x80000000u | ordinal; }
  // Kernel start and shutdown with the kernel log in a file; `log` gets the file's text.
  void init_with_log(std::string* log) {
    setenv("XBOX_KERNEL_LOG", (dir_ + "/k.log").c_str(), 1);
    xbox_kernel_init();
    xbox_kernel_shutdown();
    unsetenv("XBOX_KERNEL_LOG");
    FILE* f = fopen((dir_ + "/k.log").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256];
    while (fgets(buf, sizeof buf, f)) *log += buf;
    fclose(f);
  }
  // Every kernel call timed and no log budget, then a patch of the given table words.
  void patch_timed(std::initializer_list<u32> table_words) {
    setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
    setenv("RECOMP_SLOWCALL_MS", "0", 1);
    patch(table_words, u32(table_words.size()));
  }
};

TEST_F(Thunks, SyntheticAddressRange) {
  struct Case {
    u32 va;
    int slot;  // -1: not a kernel address
  } cases[] = {{0xFE000000, 0}, {0xFE000004, 1}, {0xFE000007, 1}, {0xFE0005E4, 377}, {0xFE0005E7, 377},
               {0xFE0005E8, -1}, {0xFDFFFFFC, -1}, {0x00011000, -1}, {0xFFFFFFFF, -1}};
  for (const Case& c : cases) {
    regs().kernel_dispatch_slot = -7;
    recomp_fn f = recomp_lookup_kernel(c.va);
    if (c.slot < 0) {
      EXPECT_EQ(f, nullptr) << std::hex << c.va;
      EXPECT_EQ(regs().kernel_dispatch_slot, -7);
    } else {
      EXPECT_EQ(f, &kernel_thunk_dispatch) << std::hex << c.va;
      EXPECT_EQ(regs().kernel_dispatch_slot, c.slot);
    }
  }
}

TEST_F(Thunks, SetThunkAddressRules) {
  u32 base = 0, count = 0;
  xbox_kernel_get_thunk_address(&base, &count);
  EXPECT_EQ(base, 0x0036B7C0u);
  EXPECT_EQ(count, 378u);
  xbox_kernel_set_thunk_address(0, 5);  // base 0 changes nothing
  xbox_kernel_get_thunk_address(&base, &count);
  EXPECT_EQ(base, 0x0036B7C0u);
  xbox_kernel_set_thunk_address(0x400000, 12);
  xbox_kernel_set_thunk_address(0x400000, 0);  // count 0 keeps the previous one
  xbox_kernel_get_thunk_address(&base, nullptr);
  xbox_kernel_get_thunk_address(nullptr, &count);
  EXPECT_EQ(base, 0x400000u);
  EXPECT_EQ(count, 12u);
  testing::internal::CaptureStdout();
  xbox_kernel_set_thunk_address(0x400000, 500);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  Kernel thunk bridge: XBE declares 500 thunk slots, clamping to 378\n");
  xbox_kernel_get_thunk_address(nullptr, &count);
  EXPECT_EQ(count, 378u);
}

TEST_F(Thunks, PatchingRewritesFunctionAndDataImports) {
  // An extra import just before the table, then: DbgPrint, hardware info (data), a word without the
  // top bit, KeQuerySystemTime, a zero word, an ordinal without a name, the tick count (data).
  place_u32s(kTable - 4, {imp(49)});
  std::string out = patch({imp(8), imp(322), 0x00001234, imp(128), 0, imp(370), imp(156)}, 7);
  EXPECT_EQ(ld<u32>(kTable + 0), 0xFE000000u);
  EXPECT_EQ(ld<u32>(kTable + 4), 0x00740000u);  // data export: the datum's address
  EXPECT_EQ(ld<u32>(kTable + 8), 0x00001234u);  // left alone
  EXPECT_EQ(ld<u32>(kTable + 12), 0xFE00000Cu);
  EXPECT_EQ(ld<u32>(kTable + 16), 0u);
  EXPECT_EQ(ld<u32>(kTable + 20), 0xFE000014u);  // unbridged: synthetic all the same
  EXPECT_EQ(ld<u32>(kTable + 24), 0x00740020u);
  EXPECT_EQ(ld<u32>(kTable - 4), 0xFE000000u + 4 * 8);  // extra thunk: slot count + 1 = 8

  EXPECT_EQ(kernel_slot_ordinal(0), 8u);
  EXPECT_EQ(kernel_slot_bridge(0), bridge_for_ordinal(8));
  EXPECT_EQ(kernel_slot_arg_bytes(0), 0u);  // variadic: the caller pops
  EXPECT_EQ(kernel_slot_arg_bytes(3), 4u);
  EXPECT_FALSE(kernel_slot_arg_unknown(3));
  EXPECT_EQ(kernel_slot_bridge(5), nullptr);
  EXPECT_TRUE(kernel_slot_arg_unknown(5));
  EXPECT_EQ(kernel_slot_ordinal(8), 49u);
  EXPECT_EQ(kernel_slot_arg_bytes(8), 4u);

  EXPECT_NE(out.find("  Kernel thunk bridge: resolving 7 entries at 0x00300100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Kernel data exports: initialized at Xbox VA 0x00740000\n"), std::string::npos);
  EXPECT_NE(out.find("  [KERNEL] unbridged function thunk: ordinal 370 (slot 5, VA 0xFE000014)\n"),
            std::string::npos);
  EXPECT_NE(out.find("  [KERNEL] extra thunk at 0x003000FC: ordinal 49 (slot 8)\n"), std::string::npos);
  // Processed: 5 table imports + 1 extra; bridged: 2 data + 3 functions; 1 stub.
  EXPECT_NE(out.find("  Kernel thunk bridge: 6/7 resolved (5 bridged, 1 stub)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Synthetic VA range: 0xFE000000-0xFE000014\n"), std::string::npos);
  EXPECT_TRUE(g_xbox_guest_main);
}

TEST_F(Thunks, DataPageContents) {
  patch({imp(8)}, 1);
  EXPECT_EQ(ld<u32>(0x740000), 0u);
  EXPECT_EQ(ld<u8>(0x740004), 0xA1);
  EXPECT_EQ(ld<u8>(0x740005), 0xB1);
  EXPECT_EQ(ld<u16>(0x740010), 1);
  EXPECT_EQ(ld<u16>(0x740012), 0);
  EXPECT_EQ(ld<u16>(0x740014), 5849);
  EXPECT_EQ(ld<u16>(0x740016), 0);
  u32 tick = ld<u32>(0x740020);
  EXPECT_LE(tick, u32(xbox_TickCountMs()));
  EXPECT_GT(tick + 10000, u32(xbox_TickCountMs()));
  EXPECT_EQ(ld<u32>(0x740030), 0u);  // no RECOMP_CMDLINE
  for (u32 a : {0x740040u, 0x740050u, 0x740090u, 0x7400A0u, 0x7400B0u, 0x7400C0u}) EXPECT_EQ(ld<u32>(a), a);
  EXPECT_EQ(ld<u32>(0x740070), 0u);
  EXPECT_EQ(ld<u32>(0x740080), 0u);
  EXPECT_EQ(ld<u32>(0x7400D0), 10000u);
  EXPECT_EQ(ld<u32>(0x7404A0), 3u);
  EXPECT_EQ(ld<u32>(0x740528), 0x740528u);
  EXPECT_EQ(ld<u32>(0x74052C), 0x740528u);
  struct Str {
    va header, text;
    const char* s;
  } strs[] = {{0x740060, 0x7404B0, "\\Device\\CdRom0\\default.xbe"},
              {0x740420, 0x740430, "CASTWRIGHT VIRTUAL HDD"},
              {0x740460, 0x740470, "CW0000000000"}};
  for (const Str& s : strs) {
    EXPECT_EQ(ld<u16>(s.header), strlen(s.s));
    EXPECT_EQ(ld<u16>(s.header + 2), strlen(s.s) + 1);
    EXPECT_EQ(ld<u32>(s.header + 4), s.text);
    EXPECT_STREQ(reinterpret_cast<const char*>(hp(s.text)), s.s);
  }
  for (u32 a = 0x740100; a < 0x740100 + 0x30 + 256; a++) ASSERT_EQ(ld<u8>(a), 0) << std::hex << a;
}

TEST_F(Thunks, DefaultLocationIsPatchedWhenTheImageGaveNone) {
  place_u32s(0x0036B7C0, {imp(8), 0, imp(128)});
  testing::internal::CaptureStdout();
  xbox_kernel_bridge_init();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("resolving 378 entries at 0x0036B7C0"), std::string::npos);
  EXPECT_EQ(ld<u32>(0x0036B7C0), 0xFE000000u);
  EXPECT_EQ(ld<u32>(0x0036B7C8), 0xFE000008u);
}

TEST_F(Thunks, StdcallExportPopsItsArgumentsThroughDispatch) {
  patch({imp(8), imp(128)}, 2);
  testing::internal::CaptureStderr();
  va out = alloc(8);
  u32 esp = regs().esp;
  push(out);
  recomp_icall(ld<u32>(kTable + 4), 0x00012345);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(regs().esp, esp);  // return address and the one argument popped
  EXPECT_EQ(regs().eax, 0u);
  EXPECT_NE(ld<u64>(out), 0u);
  EXPECT_EQ(regs().kernel_caller, 0x00012345u);
  EXPECT_EQ(g_kernel_call_count, 1u);
  EXPECT_EQ(g_ordinal_calls[128], 1u);
  EXPECT_EQ(regs().dispatch_depth, 0u);
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(  \[KERNEL\] #1: ordinal 128 \(slot 1\) esp=0x[0-9A-F]{8} ret=0x00012345\n)")))
      << err;
  EXPECT_NE(err.find("  [KERNEL] \xE2\x86\x92 returned 0x00000000\n"), std::string::npos);
}

TEST_F(Thunks, BadSlotPopsOnlyTheReturnAddress) {
  u32 esp = regs().esp;
  push(0x1111);
  push(0x00012345);
  regs().kernel_dispatch_slot = -1;
  regs().eax = 77;
  testing::internal::CaptureStderr();
  kernel_thunk_dispatch();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [KERNEL] bad slot -1\n");
  EXPECT_EQ(regs().esp, esp - 4);
  EXPECT_EQ(regs().eax, 0u);
  EXPECT_EQ(g_kernel_call_count, 0u);
}

TEST_F(Thunks, UnbridgedImportWarnsOnceAndReturnsZero) {
  patch({imp(370), imp(8)}, 2);
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  for (int i = 0; i < 2; i++) {
    u32 esp = regs().esp;
    regs().eax = 5;
    testing::internal::CaptureStderr();
    recomp_icall(0xFE000000, 0x00012345);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(regs().esp, esp);
    EXPECT_EQ(regs().eax, 0u);
    if (i == 0) {
      EXPECT_EQ(err,
                "  [KERNEL] WARNING: no bridge for ordinal 370 (slot 0), returning 0\n"
                "  [KERNEL]   ordinal 370 has no entry in stdcall_args_for_ordinal(). If it takes arguments, this call "
                "is corrupting the caller's stack -- add its argument size there before anything else.\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(Thunks, LogBudgetDecidesTheTraceLines) {
  struct Case {
    const char* value;  // null = unset
    unsigned budget;
    int lines;  // "#n" lines for three calls
  } cases[] = {{nullptr, 200, 3}, {"0", 0, 0}, {"2", 2, 2}, {"0x1", 1, 1}, {"010", 8, 3}, {"-5", 0, 0}};
  for (const Case& c : cases) {
    xbox_kernel_reset_for_tests();
    if (c.value)
      setenv("RECOMP_KERNEL_LOG_BUDGET", c.value, 1);
    else
      unsetenv("RECOMP_KERNEL_LOG_BUDGET");
    patch({imp(8)}, 1);
    va text = str("text");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
      u32 esp = regs().esp;
      push(text);
      recomp_icall(0xFE000000, 0x00012345);
      regs().esp = esp;  // cdecl: the caller pops
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kernel_log_budget(), c.budget) << (c.value ? c.value : "unset");
    int n = 0;
    for (size_t p = 0; (p = err.find("  [KERNEL] #", p)) != std::string::npos; p++) n++;
    EXPECT_EQ(n, c.lines) << (c.value ? c.value : "unset");
    // DbgPrint's own text follows the same budget.
    int prints = 0;
    for (size_t p = 0; (p = err.find("text\n", p)) != std::string::npos; p++) prints++;
    EXPECT_EQ(prints, c.lines);
  }
}

TEST_F(Thunks, SlowCallLineAndFrameStatistics) {
  setenv("RECOMP_SLOWCALL_MS", "0.5", 1);
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  patch({imp(151)}, 1);  // KeStallExecutionProcessor
  testing::internal::CaptureStderr();
  push(2000u);  // 2 ms
  recomp_icall(0xFE000000, 0x00012345);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_search(
      err, std::regex(R"(\[SLOWCALL\] [0-9]+\.[0-9] ms KeStallExecutionProcessor \(151\) thread [0-9]+ main from )"
                      R"(0x00012345 args 000007D0 [0-9A-F]{8} [0-9A-F]{8} [0-9A-F]{8}\n)")))
      << err;
  double file_ms = -1, other_ms = -1, worst = -1, top = -1;
  u32 calls = 99;
  char worst_text[96], top_name[64];
  xbox_kernel_frame_stats(&file_ms, &other_ms, &calls, &worst, worst_text, sizeof worst_text, &top, top_name,
                          sizeof top_name);
  EXPECT_EQ(file_ms, 0);
  EXPECT_GE(other_ms, 2.0);
  EXPECT_EQ(calls, 0u);
  EXPECT_STREQ(top_name, "KeStallExecutionProcessor");
  EXPECT_GE(top, 2.0);
  // Cleared by the read.
  xbox_kernel_frame_stats(&file_ms, &other_ms, &calls, &worst, worst_text, sizeof worst_text, &top, top_name,
                          sizeof top_name);
  EXPECT_EQ(other_ms, 0);
  EXPECT_STREQ(top_name, "-");
}

TEST_F(Thunks, SlowCallThresholdZeroTurnsTheStatisticsOff) {
  setenv("RECOMP_SLOWCALL_MS", "0", 1);
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  patch({imp(151)}, 1);
  testing::internal::CaptureStderr();
  push(1000u);
  recomp_icall(0xFE000000, 0x00012345);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  double other_ms = -1, top = -1;
  char top_name[16];
  xbox_kernel_frame_stats(nullptr, &other_ms, nullptr, nullptr, nullptr, 0, &top, top_name, sizeof top_name);
  EXPECT_EQ(other_ms, 0);
  EXPECT_STREQ(top_name, "-");
}

TEST_F(Thunks, WatchReportsAChangeAcrossAKernelCall) {
  va out = alloc(8);
  char hex[16];
  snprintf(hex, sizeof hex, "0x%X", out);
  setenv("RECOMP_KERNEL_WATCH", hex, 1);
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  patch({imp(128)}, 1);
  testing::internal::CaptureStderr();
  push(out);
  recomp_icall(0xFE000000, 0x00012345);
  std::string err = testing::internal::GetCapturedStderr();
  char want[96];
  snprintf(want, sizeof want, "  [KWATCH] ordinal 128 changed Xbox VA 0x%08X: 00000000 -> %08X\n", out, ld<u32>(out));
  EXPECT_EQ(err, want);
  unsetenv("RECOMP_KERNEL_WATCH");
}

TEST_F(Thunks, BridgeCallsGuestCode) {
  auto& target = fake(0x00400000, 0, 3);
  target.result = 0x55;
  const u32 args[] = {1, 2, 3};
  u32 esp = regs().esp;
  EXPECT_EQ(bridge_call_guest(0x00400000, 3, args), 0x55u);
  EXPECT_EQ(regs().esp, esp);  // caller-pops target: restored all the same
  ASSERT_EQ(target.count(), 1u);
  EXPECT_EQ(target.calls[0].ret, 0u);
  EXPECT_EQ(target.calls[0].args, (std::vector<u32>{1, 2, 3}));

  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge_call_guest(0x00400100, 3, args), 0xC0000001u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [KERNEL] driver routine 0x00400100 not in dispatch\n");
  EXPECT_EQ(regs().esp, esp);
}

TEST_F(Thunks, NestedKernelCallKeepsTheDepth) {
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  patch({imp(312), imp(8)}, 2);  // RtlUnwind, DbgPrint
  // One registration record whose handler makes a kernel call of its own.
  va rec = alloc(8);
  st<u32>(rec, 0xFFFFFFFF);
  st<u32>(rec + 4, 0x00400000);
  st<u32>(regs().fs_base, rec);
  u32 depth_in_handler = 99, depth_after_inner = 99;
  va text = str("inner");
  fake(0x00400000, 0, 4).body = [&](Fake&, FakeCall&) {
    depth_in_handler = regs().dispatch_depth;
    u32 esp = regs().esp;
    push(text);
    recomp_icall(0xFE000004, 0x00400010);
    regs().esp = esp;
    depth_after_inner = regs().dispatch_depth;
  };
  u32 esp = regs().esp;
  push(0u);
  push(0u);
  push(0u);
  push(0u);
  recomp_icall(0xFE000000, 0x00012345);
  EXPECT_EQ(regs().esp, esp);
  EXPECT_EQ(depth_in_handler, 1u);
  EXPECT_EQ(depth_after_inner, 1u);
  EXPECT_EQ(regs().dispatch_depth, 0u);
  EXPECT_EQ(g_kernel_call_count, 2u);
}

TEST_F(Thunks, GuestLockIsReleasedDuringACallAndRetakenAfter) {
  setenv("RECOMP_GUEST_LOCK", "1", 1);
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  testing::internal::CaptureStdout();
  guest_cpu_join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  [KERNEL] guest CPU lock on: one guest thread runs at a time\n"), std::string::npos);
  EXPECT_TRUE(t_guest_held);
  patch({imp(312), imp(8)}, 2);
  va rec = alloc(8);
  st<u32>(rec, 0xFFFFFFFF);
  st<u32>(rec + 4, 0x00400000);
  st<u32>(regs().fs_base, rec);
  bool held_in_handler = true;
  fake(0x00400000, 0, 4).body = [&](Fake&, FakeCall&) { held_in_handler = t_guest_held; };
  push(0u);
  push(0u);
  push(0u);
  push(0u);
  recomp_icall(0xFE000000, 0x00012345);
  EXPECT_FALSE(held_in_handler);
  EXPECT_TRUE(t_guest_held);
  guest_cpu_part();
  EXPECT_FALSE(t_guest_held);
  EXPECT_FALSE(t_guest_thread);
}

TEST_F(Thunks, OrdinalTables) {
  int named = 0, bridged = 0;
  for (u32 o = 1; o <= 378; o++) {
    if (kernel_ordinal_name(o)) named++;
    if (bridge_for_ordinal(o)) bridged++;
    EXPECT_EQ(kernel_ordinal_name(o) != nullptr, bridge_for_ordinal(o) != nullptr) << o;
  }
  EXPECT_EQ(named, 347);
  EXPECT_EQ(bridged, 347);
  EXPECT_STREQ(kernel_ordinal_name(219), "NtReadFile");
  EXPECT_STREQ(kernel_ordinal_name(49), "HalReturnToFirmware");
  EXPECT_EQ(kernel_ordinal_name(0), nullptr);
  EXPECT_EQ(kernel_ordinal_name(379), nullptr);
  EXPECT_EQ(kernel_ordinal_name(322), nullptr);  // data export
  EXPECT_EQ(stdcall_args_for_ordinal(190), 36);
  EXPECT_EQ(stdcall_args_for_ordinal(8), 0);
  EXPECT_EQ(stdcall_args_for_ordinal(370), 255);
  EXPECT_EQ(bridge_for_ordinal(8), &bridge_DbgPrint);
  EXPECT_EQ(bridge_for_ordinal(312), &bridge_RtlUnwind);
}

TEST_F(Thunks, KernelInitLogsTheResolution) {
  place_u32s(kTable, {imp(8), imp(322), imp(370), 0, imp(49)});
  xbox_kernel_set_thunk_address(kTable, 5);
  std::string log;
  ASSERT_NO_FATAL_FAILURE(init_with_log(&log));
  const char* want[] = {"INFO  [THUNK ] === Xbox Kernel Replacement Layer initializing ===\n",
                        "INFO  [THUNK ] Kernel version: 1.0.5849.1 (emulated)\n",
                        "ERROR [THUNK ] Unresolved kernel ordinal 370\n",
                        "INFO  [THUNK ] Thunk table: 2/378 resolved, 1 unresolved\n",
                        "WARN  [THUNK ] WARNING: 1 kernel imports are unresolved - game may crash!\n",
                        "INFO  [THUNK ] === Xbox Kernel Replacement Layer ready ===\n",
                        "INFO  [THUNK ] === Xbox Kernel Replacement Layer shutting down ===\n"};
  size_t at = 0;
  for (const char* w : want) {
    size_t p = log.find(w, at);
    ASSERT_NE(p, std::string::npos) << w << "\n" << log;
    at = p;
  }
}

TEST_F(Thunks, KernelInitWithoutAnImageTableUsesTheBuiltInList) {
  std::string log;
  ASSERT_NO_FATAL_FAILURE(init_with_log(&log));
  EXPECT_NE(log.find("INFO  [THUNK ] Thunk table: 147/378 resolved, 0 unresolved\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("WARNING"), std::string::npos);
}

TEST_F(Thunks, LaunchDataFromTheCommandLine) {
  std::string cmd(4000, 'x');
  setenv("RECOMP_CMDLINE", cmd.c_str(), 1);
  std::string out = patch({imp(8)}, 1);
  unsetenv("RECOMP_CMDLINE");
  va page = xbox_launch_data_va();
  EXPECT_EQ(ld<u32>(0x740030), page);
  char want[64];
  snprintf(want, sizeof want, "  Launch data: type 3 at 0x%08X, command line xxx", page);
  EXPECT_NE(out.find(want), std::string::npos);
  if (!page) GTEST_SKIP() << "no guest heap in this program";
  EXPECT_EQ(page % 4096, 0u);
  EXPECT_EQ(ld<u32>(page), 3u);
  EXPECT_EQ(ld<u32>(page + 4), u32(KESTR_TITLE_ID));
  EXPECT_EQ(strlen(reinterpret_cast<const char*>(hp(page + 1024))), 3071u);
}

class LoaderTrace : public Thunks {};

TEST_F(LoaderTrace, ReaderThreadsTimeTheirKernelCalls) {
  setenv("RECOMP_LOADER_TRACE", "1", 1);
  patch_timed({imp(151), imp(99)});
  g_xbox_reader = true;
  testing::internal::CaptureStderr();
  push(0x11u);  // a second argument word for the line
  push(1500u);
  recomp_icall(0xFE000000, 0x00012345);
  regs().esp += 4;
  std::string err = testing::internal::GetCapturedStderr();
  g_xbox_reader = false;
  unsetenv("RECOMP_LOADER_TRACE");
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(^  \[LOADER\] tid=[0-9]+ ordinal 151 ret=0x00012345 )"
                                                R"(arg0=000005DC arg1=00000011 [0-9]+\.[0-9] ms t=[0-9]+\n$)")))
      << err;
}

class Summary : public Thunks {};

TEST_F(Summary, PrintedAfterTwoSecondsAndTwoHundredCalls) {
  patch_timed({imp(127), imp(8)});
  va text = str("");
  auto frequency = [] { recomp_icall(0xFE000000, 0x00012345); };
  auto print = [&] {
    u32 esp = regs().esp;
    push(text);
    recomp_icall(0xFE000004, 0x00012345);
    regs().esp = esp;
  };
  testing::internal::CaptureStderr();
  for (int i = 0; i < 150; i++) frequency();
  for (int i = 0; i < 60; i++) print();
  std::string quiet = testing::internal::GetCapturedStderr();
  // 210 calls but not yet two seconds: no summary.
  EXPECT_EQ(quiet.find("summary"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(2050));
  testing::internal::CaptureStderr();
  frequency();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(^  \[KERNEL\] summary: 211 total calls, latest ordinal 127 )"
                                                R"(\(slot 0\) esp=0x[0-9A-F]{8}\n  \[KERNEL\]   ordinal 127 x151\n)"
                                                R"(  \[KERNEL\]   ordinal   8 x60\n$)")))
      << err;
  // The remembered tick moved: the next call prints nothing.
  testing::internal::CaptureStderr();
  frequency();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
