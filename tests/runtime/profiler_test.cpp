// Tracing hooks, the debug-output service, the samplers' files and the stack dump.
#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "guest/testing.h"
#include "runtime/profiler.h"
#include "runtime/recomp_trace.h"

using namespace gx;
using ::testing::HasSubstr;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A temporary working folder for the files the profiler writes.
class TempCwd {
 public:
  TempCwd() {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    char tmpl[] = "/tmp/kestr_prof_XXXXXX";
    dir_ = mkdtemp(tmpl);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
  }
  ~TempCwd() {
    EXPECT_EQ(chdir(old_.c_str()), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_FALSE(ec) << dir_ << ": " << ec.message();
  }
  std::string dir_, old_;
};

class TraceTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    for (const char* v : {"RECOMP_TRACE_BUDGET", "RECOMP_TRACE_PROFILE", "RECOMP_TRACE_ARGS", "RECOMP_TRACE_DEREF"})
      unsetenv(v);
    recomp_trace_reset_for_tests();
  }
  void TearDown() override {
    for (const char* v : {"RECOMP_TRACE_BUDGET", "RECOMP_TRACE_PROFILE", "RECOMP_TRACE_ARGS", "RECOMP_TRACE_DEREF"})
      unsetenv(v);
    recomp_trace_reset_for_tests();
    GuestTest::TearDown();
  }
};

// Spins inside one function until told to stop, so the samplers find it.
std::atomic<bool> s_spin{true};
std::atomic<bool> s_entered{false};
__attribute__((noinline)) void busy_loop() {
  s_entered = true;
  while (s_spin.load(std::memory_order_relaxed)) {
  }
}

}  // namespace

TEST_F(TraceTest, TraceLinesAndBudget) {
  setenv("RECOMP_TRACE_BUDGET", "2", 1);
  r().eax = 1, r().ecx = 2, r().esi = 3, r().edi = 4, r().ebx = 5;
  push(0x00123456);  // the return address at g_esp
  ::testing::internal::CaptureStderr();
  recomp_trace_enter("sub_00100000", 0x00100000);
  recomp_trace_exit("sub_00100000", 0x00100000);
  recomp_trace_esp("x", "y");  // budget used up
  std::string err = ::testing::internal::GetCapturedStderr();
  char esp[16];
  snprintf(esp, sizeof esp, "%08X", r().esp);
  EXPECT_EQ(err, std::string("[TRACE] -> sub_00100000 (0x00100000)  from=00123456 esp=") + esp +
                     " eax=00000001 ecx=00000002 esi=00000003 edi=00000004 ebx=00000005\n"
                     "[TRACE] <- sub_00100000 (0x00100000)  esp=" + esp +
                     " eax=00000001 ecx=00000002 esi=00000003 edi=00000004 ebx=00000005\n");
}

TEST_F(TraceTest, ZeroOrNegativeBudgetSilences) {
  for (const char* b : {"0", "-5"}) {
    recomp_trace_reset_for_tests();
    setenv("RECOMP_TRACE_BUDGET", b, 1);
    ::testing::internal::CaptureStderr();
    recomp_trace_enter("f", 0x1000);
    recomp_trace_exit("f", 0x1000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << b;
  }
}

TEST_F(TraceTest, ArgumentsAndDereference) {
  setenv("RECOMP_TRACE_ARGS", "2", 1);
  setenv("RECOMP_TRACE_DEREF", "1", 1);
  va data = words({0xA, 0xB, 0xC});
  push(7);
  push(data);
  push(0);  // return address
  r().eax = 0;
  ::testing::internal::CaptureStderr();
  recomp_trace_enter("g", 0x2000);
  std::string err = ::testing::internal::GetCapturedStderr();
  char want[64];
  snprintf(want, sizeof want, "         args: 0=%08X 1=00000007\n", data);
  EXPECT_THAT(err, HasSubstr(want));
  snprintf(want, sizeof want, "         arg0 -> [%08X]: 0000000A 0000000B 0000000C", data);
  EXPECT_THAT(err, HasSubstr(want));
}

TEST_F(TraceTest, ProfileModeCountsAndReports) {
  setenv("RECOMP_TRACE_PROFILE", "6", 1);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; i++) recomp_trace_enter("hot", 0x3000);
  recomp_trace_enter("cold", 0x4000);
  recomp_trace_exit("hot", 0x3000);  // nothing in profile mode
  recomp_trace_enter("cold", 0x4000);  // sixth call: the report
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "\n[PROFILE] 2 functions entered, hottest first:\n"
            "               4  hot (0x00003000)\n"
            "               2  cold (0x00004000)\n");
}

TEST_F(TraceTest, DebugServicePrintsGuestStrings) {
  va text = str("hello"), cs = alloc(8);
  gx::st<u16>(cs, 5);
  gx::st<u16>(cs + 2, 6);
  gx::st<u32>(cs + 4, text);
  va nl = str("line\n"), cs2 = alloc(8), empty = alloc(8);
  gx::st<u16>(cs2, 5);
  gx::st<u32>(cs2 + 4, nl);
  gx::st<u32>(empty + 4, text);  // length 0
  ::testing::internal::CaptureStderr();
  recomp_debug_service(1, cs);
  recomp_debug_service(1, cs2);
  recomp_debug_service(1, empty);
  recomp_debug_service(3, 0x1234);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[GUEST] hello\n[GUEST] line\n[GUEST] DebugService 3 (arg 0x00001234), ignored\n");
}

TEST(ProfilerClock, MillisecondsDoNotOverflowForDaysOfUptime) {
  const uint64_t freq = 10000000;                  // 10 MHz
  const uint64_t thirty_days = 30ull * 86400 * freq;
  EXPECT_EQ(recomp_counter_ms(thirty_days, freq), 30ull * 86400 * 1000);
  const uint64_t ghz = 3000000000ull;  // a 3 GHz counter after 100 days
  EXPECT_EQ(recomp_counter_ms(100ull * 86400 * ghz, ghz), 100ull * 86400 * 1000);
}

TEST(Profiler, InstructionPointerSamplerWritesFrequentAddresses) {
  TempCwd cwd;
  s_spin = true;
  std::thread spinner(busy_loop);
  ::testing::internal::CaptureStderr();
  prof_thread("0,1");
  std::string err = ::testing::internal::GetCapturedStderr();
  s_spin = false;
  spinner.join();
  EXPECT_THAT(err, HasSubstr(" samples written to profile_rips.txt\n"));
  std::string text = slurp("profile_rips.txt");
  ASSERT_EQ(text.rfind("# ", 0), 0u);
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  unsigned long long total = std::stoull(line.substr(2));
  EXPECT_GT(total, 50u);
  int lines = 0;
  unsigned prev = ~0u;
  while (std::getline(in, line)) {
    unsigned long tid;
    unsigned long long ip;
    unsigned count;
    ASSERT_EQ(sscanf(line.c_str(), "%lu %llX %u", &tid, &ip, &count), 3) << line;
    EXPECT_GE(count, 3u);  // entries seen fewer than three times are left out
    EXPECT_LE(count, prev);
    prev = count;
    lines++;
  }
  EXPECT_GT(lines, 0);
}

TEST(Profiler, AllThreadSamplerWritesProfile) {
  TempCwd cwd;
  setenv("RECOMP_PROFILE", "1", 1);
  s_spin = true;
  std::thread spinner(busy_loop);
  ::testing::internal::CaptureStderr();
  recomp_profiler_start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  recomp_profiler_write_profile();
  recomp_profiler_stop_for_tests();
  std::string err = ::testing::internal::GetCapturedStderr();
  s_spin = false;
  spinner.join();
  unsetenv("RECOMP_PROFILE");
  EXPECT_THAT(err, HasSubstr("[PROFILE] sampling all threads; writing profile.txt every 10 s\n"));
  std::string text = slurp("profile.txt");
  unsigned total = 0;
  ASSERT_EQ(sscanf(text.c_str(), "# %u samples", &total), 1);
  EXPECT_GT(total, 10u);
  EXPECT_THAT(text, ::testing::ContainsRegex("\n[0-9a-f]+ [0-9]+\n"));
}

TEST(Profiler, StackDumpListsOtherThreads) {
  TempCwd cwd;
  s_spin = true;
  s_entered = false;
  std::thread spinner(busy_loop);
  while (!s_entered.load()) std::this_thread::yield();
  kestr_StackDumpTo("stacks.txt");
  kestr_StackDumpTo("stacks.txt");  // appended
  s_spin = false;
  spinner.join();
  std::string text = slurp("stacks.txt");
  size_t dumps = 0;
  for (size_t p = text.find("# dump at tick "); p != std::string::npos; p = text.find("# dump at tick ", p + 1)) dumps++;
  EXPECT_EQ(dumps, 2u);
  // The spinner's first frame lies inside busy_loop.
  auto lo = reinterpret_cast<uintptr_t>(&busy_loop);
  bool found = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("thread ", 0) != 0) continue;
    // One of the innermost frames lies inside busy_loop (unoptimised builds call the atomic load).
    std::istringstream frames(line.substr(line.find(':') + 1));
    unsigned long long ip = 0;
    for (int i = 0; i < 3 && (frames >> std::hex >> ip); i++)
      if (ip >= lo && ip < lo + 1024) found = true;
  }
  EXPECT_TRUE(found) << text;
}

TEST(Profiler, ProfileSwitchZeroStartsNoAllThreadSampler) {
  TempCwd cwd;
  setenv("RECOMP_PROFILE", "0", 1);
  ::testing::internal::CaptureStderr();
  recomp_profiler_start();
  recomp_profiler_stop_for_tests();
  std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("RECOMP_PROFILE");
  EXPECT_EQ(err.find("[PROFILE] sampling all threads"), std::string::npos);
}
