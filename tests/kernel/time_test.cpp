// Console clocks: system time and its bias, the performance counter at the console's rate,
// the interrupt time, the stall and the time-stamp counter.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "kernel/kernel_time.h"
#include "tests/kernel/kernel_fixture.h"

extern "C" void bridge_KeQuerySystemTime();
extern "C" void bridge_KeQueryInterruptTime();
extern "C" void bridge_KeQueryPerformanceCounter();
extern "C" void bridge_KeQueryPerformanceFrequency();
extern "C" void bridge_KeStallExecutionProcessor();
extern "C" void bridge_NtSetSystemTime();
extern "C" void bridge_KeSystemTime();
extern "C" void bridge_KeInterruptTime();


namespace {

KX_KERNEL_TEST_NAMES;

class Clocks : public KernelTest {
 protected:
  void TearDown() override {
    xbox_time_bias_set(0);
    KernelTest::TearDown();
  }
  u64 system_time() {
    va out = alloc(8);
    EXPECT_EQ(kcall(bridge_KeQuerySystemTime, out), 0u);
    return ld<u64>(out);
  }
  u64 edx_eax(void (*b)()) {
    kcall(b);
    return (u64(regs().edx) << 32) | regs().eax;
  }
};

TEST_F(Clocks, RateConversionKeepsPrecision) {
  EXPECT_EQ(xbox_counts_to_rate(1000000000, 1000000000, 3375000), 3375000u);
  EXPECT_EQ(xbox_counts_to_rate(1500000000, 1000000000, 10000000), 15000000u);
  EXPECT_EQ(xbox_counts_to_rate(999999999, 1000000000, 3375000), 3374999u);
  // A large count does not overflow: 10 years at 1 GHz to 100 ns units.
  u64 ten_years = 315360000ull * 1000000000ull;
  EXPECT_EQ(xbox_counts_to_rate(ten_years, 1000000000, 10000000), 315360000ull * 10000000ull);
  EXPECT_EQ(xbox_counts_to_rate(5, 0, 7), 35u);  // a frequency of 0 counts as 1
}

TEST_F(Clocks, SystemTimeIsUtcAndNeverDecreases) {
  u64 a = system_time();
  u64 b = system_time();
  EXPECT_LE(a, b);
  // Close to the host's UTC as a file time.
  u64 host = 116444736000000000ull +
             u64(std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count()) *
                 10;
  EXPECT_LT(host > b ? host - b : b - host, 20000000ull);  // within 2 s
  EXPECT_EQ(kcall(bridge_KeQuerySystemTime, 0u), 0u);        // a null output is ignored
}

TEST_F(Clocks, SetSystemTimeMovesTheBiasAndIsSaved) {
  u64 before = system_time();
  va nt = alloc(8), old = alloc(8);
  st<u64>(nt, before + 36000000000ull);  // one hour ahead
  EXPECT_EQ(kcall(bridge_NtSetSystemTime, nt, old), 0u);
  u64 old_v = ld<u64>(old);
  EXPECT_GE(old_v, before);
  EXPECT_LT(old_v - before, 10000000ull);
  u64 after = system_time();
  EXPECT_GE(after, before + 36000000000ull);
  EXPECT_LT(after, before + 36000000000ull + 20000000ull);
  // Kept in kernel_state.bin: a restart gets it back.
  int64_t bias = xbox_time_bias();
  EXPECT_GT(bias, 35990000000ll);
  xbox_time_bias_set(0);
  xbox_state_load();
  EXPECT_EQ(xbox_time_bias(), bias);
}

TEST_F(Clocks, SetSystemTimeRefusals) {
  va nt = alloc(8);
  struct Case {
    u64 value;
    u32 status;
  } cases[] = {{0x2000000100000000ull, 0xC000000D}, {0x20000000FFFFFFFFull, 0}, {0x8000000000000000ull, 0xC000000D}};
  for (const Case& c : cases) {
    xbox_time_bias_set(0);
    st<u64>(nt, c.value);
    EXPECT_EQ(kcall(bridge_NtSetSystemTime, nt, 0u), c.status) << std::hex << c.value;
  }
  EXPECT_EQ(kcall(bridge_NtSetSystemTime, 0u, 0u), 0xC000000Du);
}

TEST_F(Clocks, PerformanceCounterAtTheConsoleRate) {
  EXPECT_EQ(edx_eax(bridge_KeQueryPerformanceFrequency), 3375000u);
  u64 a = edx_eax(bridge_KeQueryPerformanceCounter);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  u64 b = edx_eax(bridge_KeQueryPerformanceCounter);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double rate = double(b - a) / secs;
  EXPECT_NEAR(rate, 3375000.0, 3375000.0 * 0.05);
}

TEST_F(Clocks, InterruptTimeAndTickCount) {
  u64 a = edx_eax(bridge_KeQueryInterruptTime);
  u64 tick = xbox_TickCountMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  u64 b = edx_eax(bridge_KeQueryInterruptTime);
  EXPECT_GE(b - a, 500000u);  // at least 50 ms in 100 ns units
  EXPECT_LT(b - a, 50000000u);
  EXPECT_GE(tick, a / 10000);
  EXPECT_LE(tick, b / 10000);
  // The function bridges of the two data exports.
  EXPECT_EQ(kcall(bridge_KeInterruptTime), 0x7404E0u);
  u64 it = (u64(ld<u32>(0x7404E4)) << 32) | ld<u32>(0x7404E0);
  EXPECT_EQ(it % 10000, 0u);
  EXPECT_GE(it / 10000, tick);
  EXPECT_EQ(kcall(bridge_KeSystemTime), 0x7404F0u);
  u64 sys = (u64(ld<u32>(0x7404F4)) << 32) | ld<u32>(0x7404F0);
  EXPECT_GT(sys, 0x01D0000000000000ull);
}

TEST_F(Clocks, StallWaitsTheGivenMicroseconds) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kcall(bridge_KeStallExecutionProcessor, 0u), 0u);
  auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(kcall(bridge_KeStallExecutionProcessor, 3000u), 0u);
  auto t2 = std::chrono::steady_clock::now();
  using ms = std::chrono::duration<double, std::milli>;
  // A stall of 0 returns at once: well below the 3 ms stall, with room for a loaded machine.
  EXPECT_LT(ms(t1 - t0).count(), 2.0);
  EXPECT_GE(ms(t2 - t1).count(), 3.0);
}

// Taken before any test runs: the counter's origin cannot lie before it.
const auto kProgramStart = std::chrono::steady_clock::now();

TEST_F(Clocks, TimeStampCounterStartsNearZero) {
  // The counter counts 733,333,333 per second from its first reading in this program, not from the
  // host's own origin (its boot): a reading is at most the program's age in counts.
  auto before = std::chrono::steady_clock::now();
  u64 a = xbox_ReadTimeStampCounter();
  double age_s = std::chrono::duration<double>(before - kProgramStart).count() + 0.05;
  EXPECT_LT(double(a), age_s * 733333333.0) << "the program is " << age_s << " s old";
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  u64 b = xbox_ReadTimeStampCounter();
  EXPECT_GT(b, a + 733333333ull / 1000 * 9);  // at least 9 ms worth
}

}  // namespace
