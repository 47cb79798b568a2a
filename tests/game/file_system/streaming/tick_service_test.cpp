// The tick service on a fixed millisecond clock: the test stands in for the platform's timed-callback
// thread and fires the periodic callback itself; the worker is a real guest thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/game/file_system/streaming/platform_fixture.h"

using namespace streaming_test;
using namespace game::streaming;
using namespace game::streaming::tick;

GX_DECL(00222C40);
GX_DECL(00222AB0);
GX_DECL(00222B90);
GX_DECL(00222A70);

namespace {
constexpr va kHandler = 0x00570000;

class TickService : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    platform_events();
    platform_threads();
    platform_clock();
    stf(kMillisecondsPerSecond, 1000.0f);
  }
  // The platform's timed-callback thread calling back.
  void fire() { call_std(sub_00222B90, 0u, 0u, 0u, 0u, 0u); }
  bool wait_for(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
  u32 ticks() { return ld_shared(kTicks); }
  u32 last_delay() {
    std::lock_guard<std::mutex> l(platform_->m);
    return platform_->armed.back().first;
  }
};
}  // namespace

TEST_F(TickService, HundredTicksASecondWithHandlersAndAResync) {
  std::atomic<u32> handled{0};
  fake(kHandler, 0, 0).body = [&handled](Fake&, FakeCall&) { handled++; };  // before any thread runs
  platform_->tick_count = 5000;
  EXPECT_EQ(call_cdecl(sub_00222C40, 100u), 100u);
  EXPECT_EQ(ldf(kPeriod), 10.0f);
  EXPECT_EQ(ld_shared(kRunning), 100u);
  EXPECT_EQ(ld<u8>(kStarting), 0u);
  // Start's own run of the callback armed the first timed callback and woke nobody.
  ASSERT_EQ(platform_->armed.size(), 1u);
  EXPECT_EQ(platform_->armed[0], (std::pair<u32, u32>{9, 0x00222B90}));  // due 5010, now 5000, minus 1
  EXPECT_EQ(ld<u32>(kDue), 5010u);
  EXPECT_EQ(ld_shared(kTimer), 0x7001u);
  EXPECT_EQ(ticks(), 0u);
  EXPECT_EQ(platform_->priorities.back().second, 2);  // the worker runs at the highest priority
  // A handler in slot 3 runs on every tick.
  st<u32>(kHandlers + 12, kHandler);
  for (u32 n = 1; n <= 3; n++) {
    platform_->tick_count = 5000 + 10 * n;  // on time
    fire();
    ASSERT_TRUE(wait_for([&] { return ticks() == n && handled.load() == n; })) << n;
    EXPECT_EQ(ld<u32>(kDue), 5010u + 10 * n);
    EXPECT_EQ(last_delay(), 9u);
  }
  EXPECT_EQ(ld_shared(kTicksTotal), 3u);
  // Due now or in the past: a delay of 1 ms. More than a second behind: resynchronised.
  platform_->tick_count = 5050;  // the next due time (5050) is now
  fire();
  EXPECT_EQ(last_delay(), 1u);
  EXPECT_EQ(ld<u32>(kResyncs), 0u);
  platform_->tick_count = 5060 + 1500;  // the next (5060) 1500 ms in the past
  fire();
  EXPECT_EQ(ld<u32>(kDue), 6561u);
  EXPECT_EQ(ld<u32>(kResyncs), 1u);
  EXPECT_EQ(last_delay(), 1u);
  ASSERT_TRUE(wait_for([&] { return handled.load() >= 4; }));
  // Stop: the callback cancelled, the worker woken and waited for, the state cleared.
  call_cdecl(sub_00222AB0);
  EXPECT_EQ(ld_shared(kTickRate), 0u);
  ASSERT_EQ(platform_->cancelled.size(), 1u);
  EXPECT_EQ(platform_->cancelled[0], 0x7000u + static_cast<u32>(platform_->armed.size()));
  for (u32 i = 0; i < kStateBytes; i++) EXPECT_EQ(ld<u8>(kEvent + i), 0u) << i;
  EXPECT_EQ(platform_->events.size(), 0u);  // the event's handle closed
  // A callback arriving after the stop only wakes (nobody), arming nothing.
  size_t armed = platform_->armed.size();
  fire();
  EXPECT_EQ(platform_->armed.size(), armed);
  // A second start keeps the handlers and the total count, and restarts the count since start.
  u32 total = ld_shared(kTicksTotal);
  call_cdecl(sub_00222C40, 100u);
  EXPECT_EQ(ld<u32>(kHandlers + 12), kHandler);
  EXPECT_EQ(ld_shared(kTicksTotal), total);
  EXPECT_EQ(ticks(), 0u);
  call_cdecl(sub_00222AB0);
  EXPECT_EQ(ld_shared(kTickRate), 0u);
}

TEST_F(TickService, FractionalPeriodAlternatesItsWholeSteps) {
  platform_->tick_count = 100;
  call_cdecl(sub_00222C40, 400u);  // 2.5 ms
  EXPECT_EQ(ldf(kPeriod), 2.5f);
  // Start ran the callback once: due 100 + 2, fraction 0.5.
  EXPECT_EQ(ld<u32>(kDue), 102u);
  EXPECT_EQ(ldf(kFraction), 0.5f);
  const u32 steps[] = {3, 2, 3, 2};
  const float fractions[] = {0.0f, 0.5f, 0.0f, 0.5f};
  u32 due = 102;
  for (u32 i = 0; i < 4; i++) {
    fire();
    due += steps[i];
    EXPECT_EQ(ld<u32>(kDue), due) << i;
    EXPECT_EQ(ldf(kFraction), fractions[i]) << i;
  }
  call_cdecl(sub_00222AB0);
  EXPECT_EQ(ld_shared(kTickRate), 0u);
}

TEST_F(TickService, SettingsRecordCopiesTheImagesData) {
  st<u32>(0x30D590, 0x11111111);
  st<u32>(0x2ED1DC, 0x22222222);
  st<u32>(0x2ED1E0, 0x33333333);
  st<u8>(0x2ED1E4, 0x44);
  fill(kSettingsRecord, 0xEE, 17);
  call_cdecl(sub_00222A70);
  EXPECT_EQ(ld<u32>(kSettingsRecord), 0x11111111u);
  EXPECT_EQ(ld<u32>(kSettingsRecord + 4), 0u);
  EXPECT_EQ(ld<u32>(kSettingsRecord + 8), 0x22222222u);
  EXPECT_EQ(ld<u32>(kSettingsRecord + 12), 0x33333333u);
  EXPECT_EQ(ld<u8>(kSettingsRecord + 16), 0x44u);
}
