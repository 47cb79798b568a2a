// The game clock: real time with floor and cap, fixed step, frozen; the elapsed-time rule.
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(001A7540);
GX_DECL_GEN(001A7450);
GX_DECL(001A74F0);
GX_DECL(001A7440);
GX_DECL(001A7520);
GX_DECL_GEN(00096520);
GX_DECL(001A7610);

namespace {

u64 g_counter = 0;
bool g_counter_ok = true;
bool fake_qpc(u64* out) {
  *out = g_counter;
  return g_counter_ok;
}
bool fake_qpf(u64* out) {
  *out = 733333333;
  return true;
}

class ClockTest : public CoreTest {
 protected:
  static constexpr va kClock = 0x38BA6C;
  static constexpr u64 kPerMs = 733333;
  void SetUp() override {
    CoreTest::SetUp();
    crt::g_qpc_hook = fake_qpc;
    crt::g_qpf_hook = fake_qpf;
    g_counter = 5000 * kPerMs;  // the first reading becomes the base
    g_counter_ok = true;
    ASSERT_EQ(call_cdecl(sub_001A7540), kClock);
    call_cdecl(sub_001A7610);  // takes the counter base
  }
  void TearDown() override {
    crt::g_qpc_hook = nullptr;
    crt::g_qpf_hook = nullptr;
    CoreTest::TearDown();
  }
  u32 field(u32 off) { return ld<u32>(kClock + off); }
  void at_ms(u64 ms) { g_counter = (5000 + ms) * kPerMs; }
  u32 tick() { return call_this(sub_001A7450_gen, kClock); }
};

TEST_F(ClockTest, GetterBuildsOnceWithTheCounterRate) {
  EXPECT_EQ(field(12), 733333u);
  EXPECT_EQ(field(0), 0u);
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264950});
  st<u32>(kClock + 4, 77);
  call_cdecl(sub_001A7540);
  EXPECT_EQ(field(4), 77u);
  EXPECT_EQ(crt::exit_list().size(), 1u);
}

TEST_F(ClockTest, FixedStepAndFrozenIgnoreTheCounter) {
  struct Row {
    u32 fixed, step, time_after;
  } rows[] = {{16, 16, 1016}, {10000, 10000, 11000}, {10001, 0, 1000}};
  for (const Row& row : rows) {
    st<u32>(kClock + 4, 1000);
    st<u32>(kClock + 20, row.fixed);
    st<u32>(kClock + 16, 123);
    u32 frames = field(0);
    EXPECT_EQ(tick(), frames + 1);
    EXPECT_EQ(field(8), row.step) << row.fixed;
    EXPECT_EQ(field(4), row.time_after) << row.fixed;
    EXPECT_EQ(field(16), 123u);
  }
}

TEST_F(ClockTest, RealTimeIsFlooredCappedAndReanchored) {
  // time 1000 with origin 0 means the previous tick was at counter ms 1000.
  struct Row {
    u64 now_ms;
    u32 min;
    u32 step, time, origin;
  } rows[] = {
      {1016, 0, 16, 1016, 0},     // plain
      {1100, 0, 100, 1100, 0},    // exactly 100 keeps origin
      {1101, 0, 100, 1100, 1},    // 101: capped, origin forward 1 ms
      {1016, 33, 33, 1033, 0},    // floor
      {990, 0, 100, 1100, 0xFFFFFF91},  // counter behind: step 100, origin re-anchored (990-1100, one less)
  };
  for (const Row& row : rows) {
    st<u32>(kClock + 4, 1000);
    st<u32>(kClock + 16, 0);
    st<u32>(kClock + 20, 0);
    st<u32>(kClock + 24, row.min);
    at_ms(row.now_ms);
    tick();
    EXPECT_EQ(field(8), row.step) << row.now_ms;
    EXPECT_EQ(field(4), row.time) << row.now_ms;
    EXPECT_EQ(field(16), row.origin) << row.now_ms;
  }
}

TEST_F(ClockTest, FirstTickFromTimeZeroTakesTheWholeIntervalButStepsAtMost100) {
  at_ms(5000);
  tick();
  EXPECT_EQ(field(8), 100u);
  EXPECT_EQ(field(4), 5000u);
  EXPECT_EQ(field(16), 0u);
}

TEST_F(ClockTest, MinimumAboveTheRealIntervalRunsAhead) {
  st<u32>(kClock + 24, 33);
  st<u32>(kClock + 4, 1000);
  at_ms(1016);
  tick();
  EXPECT_EQ(field(8), 33u);
  EXPECT_EQ(field(4), 1033u);
  at_ms(1032);
  tick();  // 1032 - 1033 is negative: step 100, origin moved back by 101
  EXPECT_EQ(field(8), 100u);
  EXPECT_EQ(field(4), 1133u);
  EXPECT_EQ(field(16), static_cast<u32>(-102));  // 1032 - 1133 = -101, one less
}

TEST_F(ClockTest, SetFromOutsideAndElapsedRule) {
  EXPECT_EQ(call_this(sub_001A74F0, kClock, 5000u, 4990u), 10u);
  EXPECT_EQ(field(8), 10u);
  EXPECT_EQ(field(4), 5000u);
  EXPECT_EQ(field(16), 0u);
  EXPECT_EQ(call_this(sub_001A74F0, kClock, 5000u, 6000u), static_cast<u32>(-1001));
  EXPECT_EQ(field(8), 100u);
  EXPECT_EQ(call_cdecl(sub_001A7440, 10u, 4u), 0xFFFFFFF9u);
  EXPECT_EQ(call_cdecl(sub_001A7440, 4u, 10u), 6u);
}

TEST_F(ClockTest, TimerReadAndMinimumSetter) {
  at_ms(250);
  call_this(sub_001A7520, kClock);
  EXPECT_EQ(r().eax, 250u);
  EXPECT_EQ(r().edx, 0u);
  EXPECT_EQ(call_this(sub_00096520_gen, kClock, 40u), 40u);
  EXPECT_EQ(field(24), 40u);
}

TEST_F(ClockTest, FailedCounterReadingGivesAHundredMillisecondStep) {
  st<u32>(kClock + 4, 1000);
  g_counter_ok = false;
  tick();
  EXPECT_EQ(field(8), 100u);
}

}  // namespace
