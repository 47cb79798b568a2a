// The library clock, poll timers, thread helpers, fill and settings block.
#include <vector>

#include "tests/game/file_system/streaming/platform_fixture.h"

using namespace streaming_test;
using namespace game::streaming;

GX_DECL(00147910);
GX_DECL(00147920);
GX_DECL(00147940);
GX_DECL(00147A40);
GX_DECL(00147A60);
GX_DECL(00147B60);
GX_DECL(00147BC0);
GX_DECL(00147D80);
GX_DECL(00147D30);
GX_DECL(00147D50);
GX_DECL(00147EE0);
GX_DECL(00147F70);
GX_DECL(00147DD0);
GX_DECL(00147E90);
GX_DECL(00147D90);
GX_DECL(00147D60);
GX_DECL(00147950);
GX_DECL(00148260);
GX_DECL(001482F0);
GX_DECL(001483E0);
GX_DECL(00148420);

namespace {
constexpr va kCallbacks = 0x00510000;  // poll-timer callbacks: kCallbacks + 16 * n

class LibClock : public StreamingTest {
 protected:
  va slot(u32 i) { return kPollTimers + 16 * i; }
  // A poll-timer callback that records (argument, ticks late) and answers `result`.
  Fake& callback(u32 n, u32 result) {
    Fake& fk = fake(kCallbacks + 16 * n, 0, 2);
    fk.result = result;
    return fk;
  }
};
}  // namespace

TEST_F(LibClock, ClockGettersAndTheElapsedQuery) {
  st<u32>(kTickRate, 100);
  st<u32>(kTicks, 50);
  EXPECT_EQ(call_cdecl(sub_00147910), 50u);
  EXPECT_EQ(call_cdecl(sub_00147940), 100u);
  EXPECT_EQ(call_cdecl(sub_00147920), 50u);
  EXPECT_EQ(call_cdecl(sub_00147920), 0u);  // twice within one tick
  st<u32>(kTicks, 53);
  EXPECT_EQ(call_cdecl(sub_00147920), 3u);
}

TEST_F(LibClock, PollTimersRunWhenDueOnceAndNotWhileBusy) {
  fill(slot(0), 0xCC, 256);
  call_cdecl(sub_00147A40);
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(ld<u32>(slot(0) + 4 * i), 0u);
  Fake& a = callback(0, 0x10);
  Fake& b = callback(1, 0x02);
  st<u32>(kTicksTotal, 1000);
  EXPECT_EQ(call_cdecl(sub_00147A60, kCallbacks + 0, 5u, 3u), 0u);   // slot 0, due at 1003
  EXPECT_EQ(call_cdecl(sub_00147A60, kCallbacks + 16, 0xFFFFFFFFu, 0u), 16u);  // every poll
  EXPECT_EQ(ld<u32>(slot(1) + kTimerPeriod), 0u);
  EXPECT_EQ(call_cdecl(sub_00147BC0, 7u), 0x02u);
  EXPECT_EQ(a.count(), 0u);
  st<u32>(kTicksTotal, 1004);
  EXPECT_EQ(call_cdecl(sub_00147BC0, 7u), 0x12u);
  ASSERT_EQ(a.count(), 1u);
  EXPECT_EQ(a.calls[0].args, (std::vector<u32>{7, 1}));  // one tick late
  EXPECT_EQ(ld<u32>(slot(0) + kTimerDue), 1009u);
  EXPECT_EQ(b.count(), 2u);
  // A busy slot (its callback polling again) is skipped.
  st<u32>(slot(0) + kTimerBusy, 1);
  st<u32>(kTicksTotal, 2000);
  EXPECT_EQ(call_cdecl(sub_00147BC0, 0u), 0x02u);
  EXPECT_EQ(a.count(), 1u);
  st<u32>(slot(0) + kTimerBusy, 0);
  // Period 0 becomes 1: at most once per tick.
  call_cdecl(sub_00147A60, kCallbacks + 0, 0u, 0u);
  EXPECT_EQ(ld<u32>(slot(0) + kTimerPeriod), 1u);
  call_cdecl(sub_00147BC0, 0u);
  call_cdecl(sub_00147BC0, 0u);
  EXPECT_EQ(a.count(), 2u);
  // A callback that polls again finds its own slot busy.
  Fake& nested = callback(2, 0x100);
  nested.body = [](Fake&, FakeCall&) {
    guest_call(sub_00147BC0, 9u);
    regs().eax = 0x100;
  };
  call_cdecl(sub_00147A40);
  call_cdecl(sub_00147A60, kCallbacks + 32, 0xFFFFFFFFu, 0u);
  EXPECT_EQ(call_cdecl(sub_00147BC0, 0u), 0x100u);
  EXPECT_EQ(nested.count(), 1u);
}

TEST_F(LibClock, SettingATimerAgainMovesItAndAFullTableAnswersMinusOne) {
  call_cdecl(sub_00147A40);
  st<u32>(kTicksTotal, 10);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(call_cdecl(sub_00147A60, kCallbacks + 16 * i, 1u, 0u), 16 * i);
  EXPECT_EQ(call_cdecl(sub_00147A60, kCallbacks + 16 * 16, 1u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_00147A60, kCallbacks + 16 * 5, 8u, 2u), 80u);  // moved, not added
  EXPECT_EQ(ld<u32>(slot(5) + kTimerPeriod), 8u);
  EXPECT_EQ(ld<u32>(slot(5) + kTimerDue), 12u);
  // Free clears the callback of the first slot holding it; the slot can then be taken.
  call_cdecl(sub_00147B60, kCallbacks + 16 * 5);
  EXPECT_EQ(ld<u32>(slot(5)), 0u);
  EXPECT_EQ(ld<u32>(slot(5) + kTimerPeriod), 8u);
  EXPECT_EQ(call_cdecl(sub_00147A60, kCallbacks + 16 * 16, 1u, 0u), 80u);
}

TEST_F(LibClock, ThreadsStartRunTheirEntryAndAreWaitedFor) {
  platform_events();
  platform_threads();
  va rec = alloc(12), rec2 = alloc(12), seen = alloc(8);
  Fake& plain = fake(0x00520000, 0, 0);
  plain.body = [seen](Fake&, FakeCall&) { st<u32>(seen, 1); };
  Fake& with_arg = fake(0x00520010, 0, 1);
  with_arg.body = [seen](Fake&, FakeCall& c) { st<u32>(seen + 4, c.arg(0)); };
  Fake& create = fake(0x00011DD1, 24);  // (taken before any thread runs)
  EXPECT_EQ(call_cdecl(sub_00147EE0, rec, 0x00520000u, 0u, 0x4000u, 1u) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_00147F70, rec2, 0x00520010u, 0x77u, 0u, 0u, 3u) & 0xFF, 1u);
  u32 h = ld<u32>(rec + kThreadHandle);
  EXPECT_NE(h, 0u);
  EXPECT_NE(ld<u32>(rec + kThreadId), 0u);
  EXPECT_EQ(create.calls[0].arg(1), 0x4000u);
  EXPECT_EQ(create.calls[0].arg(2), 0x00147CE0u);
  EXPECT_EQ(create.calls[0].arg(4), 4u);  // created suspended
  EXPECT_EQ(create.calls[0].arg(5), rec + kThreadId);
  // Waiting without limit returns once each has ended; the exit code is 1.
  EXPECT_EQ(call_cdecl(sub_00147E90, rec, 0u) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_00147E90, rec2, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(seen), 1u);
  EXPECT_EQ(ld<u32>(seen + 4), 0x77u);
  EXPECT_EQ(platform_->thread(h)->exit_code.load(), 1u);
  // Levels 1 and 3 as the priorities their threads started with.
  ASSERT_GE(platform_->priorities.size(), 2u);
  EXPECT_EQ(platform_->priorities[0], (std::pair<u32, i32>{h, 1}));
  EXPECT_EQ(platform_->priorities[1].second, 15);
  call_cdecl(sub_00147D60, rec);
  EXPECT_EQ(ld<u32>(rec + kThreadHandle), 0u);
  call_cdecl(sub_00147D60, rec);  // nothing to close
}

TEST_F(LibClock, ThreadCreationFailureAndATimedOutWait) {
  platform_threads();
  fake(0x00011DD1, 24).body = [](Fake&, FakeCall&) { regs().eax = 0; };
  va rec = alloc(12);
  EXPECT_EQ(call_cdecl(sub_00147EE0, rec, 0x00520000u, 0u, 0u, 0u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(rec + kThreadHandle), 0u);
  EXPECT_EQ(call_cdecl(sub_00147DD0, rec, 1u) & 0xFF, 0u);
  // A thread that never ends: the wait gives up once the clock passes its deadline.
  fake(0x00011C56, 8).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(1), 259);
    st<u32>(kTicks, ld<u32>(kTicks) + 1);  // the clock moves while waiting
    regs().eax = 1;
  };
  st<u32>(rec + kThreadHandle, 0x99);
  st<u32>(kTicks, 100);
  EXPECT_EQ(call_cdecl(sub_00147E90, rec, 5u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(kTicks), 106u);
}

TEST_F(LibClock, PriorityLevelsAndTheCallingThreadTest) {
  platform_threads();
  va rec = alloc(12);
  st<u32>(rec + kThreadHandle, 0x44);
  st<u32>(rec + kThreadId, 0x2222);
  struct Case {
    i32 level;
    i32 priority;
  } cases[] = {{3, 15}, {2, 2}, {1, 1}, {0, 0}, {-1, -1}, {-2, -2}, {-3, -15}, {7, 0}, {-4, 0}};
  for (const Case& c : cases) {
    platform_->priorities.clear();
    EXPECT_EQ(call_cdecl(sub_00147DD0, rec, static_cast<u32>(c.level)) & 0xFF, 1u);
    ASSERT_EQ(platform_->priorities.size(), 1u);
    EXPECT_EQ(platform_->priorities[0], (std::pair<u32, i32>{0x44, c.priority})) << c.level;
  }
  // Record 0 is the main thread (its recorded handle), -1 the calling thread.
  call_cdecl(sub_00147D30);
  EXPECT_EQ(ld<u32>(0x3837EC), 0xFFFFFFFEu);
  EXPECT_EQ(ld<u32>(0x3837F0), g_thread_id_of_main);
  platform_->priorities.clear();
  call_cdecl(sub_00147DD0, 0u, 2u);
  call_cdecl(sub_00147DD0, 0xFFFFFFFFu, 2u);
  EXPECT_EQ(platform_->priorities[0].first, 0xFFFFFFFEu);
  EXPECT_EQ(platform_->priorities[1].first, 0xFFFFFFFEu);
  EXPECT_EQ(call_cdecl(sub_00147D90, 0u) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_00147D90, 0xFFFFFFFFu) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_00147D90, rec) & 0xFF, 0u);
  st<u32>(rec + kThreadId, g_thread_id_of_main);
  EXPECT_EQ(call_cdecl(sub_00147D90, rec) & 0xFF, 1u);
  call_cdecl(sub_00147D50);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(0x3837E8 + 4 * i), 0u);
  // The sleep is alertable.
  EXPECT_EQ(call_cdecl(sub_00147D80, 0u), 0u);
  EXPECT_EQ(fake(0x00015960, 8).calls.back().args, (std::vector<u32>{0, 1}));
}

TEST_F(LibClock, FillStoresWordsAtAlignedPositionsAndLowPartsAtTheEnds) {
  struct Case {
    u32 offset, n;
  } cases[] = {{0, 0}, {1, 1}, {1, 100}, {3, 70}, {0, 256}, {2, 5}, {6, 41}};
  for (const Case& c : cases) {
    va base = alloc(512, 64);
    fill(base, 0xEE, 512);
    va d = base + c.offset;
    EXPECT_EQ(call_cdecl(sub_00147950, d, 0x44332211u, c.n), d + c.n);
    // Independent model: each byte at d + i carries the byte of the value at its position mod 4,
    // except where a lone byte store (the value's low byte) or a half-word store (its low half)
    // finishes an unaligned end.
    for (u32 i = 0; i < c.n; i++) {
      va a = d + i;
      u8 got = ld<u8>(a);
      u8 aligned = static_cast<u8>(0x44332211u >> (8 * (a & 3)));
      u8 low = static_cast<u8>(0x44332211u >> (8 * (a & 1)));
      EXPECT_TRUE(got == aligned || got == low || got == 0x11) << c.offset << " " << c.n << " " << i;
    }
    EXPECT_EQ(ld<u8>(d + c.n), 0xEEu);
    if (c.offset) EXPECT_EQ(ld<u8>(d - 1), 0xEEu);
  }
  // A value of four equal bytes fills uniformly; the zero fill and the second entry.
  va z = alloc(100);
  fill(z, 0xAB, 100);
  EXPECT_EQ(call_cdecl(sub_00148260, z + 3, 90u), z + 93);
  for (u32 i = 3; i < 93; i++) EXPECT_EQ(ld<u8>(z + i), 0u);
  EXPECT_EQ(ld<u8>(z + 2), 0xABu);
  EXPECT_EQ(call_cdecl(sub_001482F0, z + 1, 0x07070707u, 9u), z + 10);
  for (u32 i = 1; i < 10; i++) EXPECT_EQ(ld<u8>(z + i), 7u);
}

TEST_F(LibClock, SettingsGetAndSetWithShortAndLongRecords) {
  for (u32 i = 0; i < 10; i++) st<u32>(kSettings + 4 * i, 0x100 + i);
  st<u32>(kSettings, 40);
  st<u32>(kSettingsPrefix, 0xABCD);
  // Get into a 48-byte record: zero-filled first, 40 bytes copied, the prefix refreshed.
  va r = alloc(48);
  fill(r, 0xFF, 48);
  st<u32>(r, 48);
  EXPECT_EQ(call_cdecl(sub_001483E0, r) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(r), 40u);
  EXPECT_EQ(ld<u32>(r + 16), 0xABCDu);
  EXPECT_EQ(ld<u32>(r + 36), 0x109u);
  EXPECT_EQ(ld<u32>(r + 44), 0u);
  // A 24-byte record set into the block leaves bytes 24 to 39 zero; the live prefix follows +16.
  va s = alloc(24);
  for (u32 i = 0; i < 6; i++) st<u32>(s + 4 * i, 0x200 + i);
  st<u32>(s, 24);
  EXPECT_EQ(call_cdecl(sub_00148420, s) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(kSettings), 24u);
  EXPECT_EQ(ld<u32>(kSettings + 20), 0x205u);
  for (u32 i = 24; i < 40; i++) EXPECT_EQ(ld<u8>(kSettings + i), 0u);
  EXPECT_EQ(ld<u32>(kSettingsPrefix), 0x204u);
}
