// Frame switches, the frame runner and the gated frame steps.
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(00114D90);
GX_DECL(00115CE0);
GX_DECL(00114FB0);
GX_DECL(00114F90);
GX_DECL(00115000);
GX_DECL(00115280);
GX_DECL(00115030);
GX_DECL(00115040);
GX_DECL(00115190);
GX_DECL(001151D0);
GX_DECL(00114DD0);

namespace {

class FrameTest : public CoreTest {
 protected:
  static constexpr va kSwitches = 0x376B30;
  void SetUp() override {
    CoreTest::SetUp();
    st<u32>(0x376B3C, 1);  // switches built
  }
};

TEST_F(FrameTest, SwitchesAreZeroedOnFirstUseOnly) {
  st<u32>(0x376B3C, 0);
  place_u32s(kSwitches, {0x01010101, 0x01010101, 0x01010101});
  EXPECT_EQ(call_cdecl(sub_00114D90), kSwitches);
  EXPECT_EQ(ld<u32>(kSwitches + 8), 0u);
  st<u8>(kSwitches + 4, 1);
  call_cdecl(sub_00114D90);
  EXPECT_EQ(ld<u8>(kSwitches + 4), 1u);
}

TEST_F(FrameTest, RunnerTicksThenRunsStepsUntilOneAnswersFalseThenServicesStreaming) {
  Fake& tick = fake(0x001A7450, 0);
  Fake& time = fake(0x001A8C30, 0);
  time.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
  st<u32>(0x38BA88, 1);  // clock built
  st<u32>(0x38BA6C + 4, 4242);
  // The streaming library's poll runs its poll timers (one due at every poll) and sleeps 0 ms.
  Fake& periodic = fake(0x00500300, 0);
  place_u32s(0x3836D8, {0x00500300, 0, 0, 0});
  Fake& sleep = fake(0x00015960, 8);
  std::vector<std::pair<u32, u32>> seen;  // (entry, time)
  struct Row {
    std::vector<u32> answers;
    i32 count;
    size_t steps_run;
  } rows[] = {{{1, 0, 1}, 3, 2}, {{1, 1, 1}, 3, 3}, {{1, 1, 1}, 0, 0}, {{1, 1, 1}, -2, 0}};
  for (const Row& row : rows) {
    seen.clear();
    va arr = alloc(12);
    for (u32 i = 0; i < 3; i++) {
      va step_fn = 0x00500100 + 0x10 * i;
      Fake& s = fake(step_fn, 4, 1);
      u32 answer = row.answers[i];
      s.body = [&seen, answer](Fake&, FakeCall& c) {
        seen.push_back({c.ecx, c.arg(0)});
        regs().eax = 0xFFFFFF00u | answer;
      };
      st<u32>(arr + 4 * i, object(vtable({step_fn}), 4));
    }
    va list = alloc(12);
    st<u32>(list + 4, arr);
    st<i32>(list + 8, row.count);
    size_t ticks = tick.count(), services = sleep.count();
    call_this(sub_00115CE0, list);
    EXPECT_EQ(tick.count(), ticks + 1);
    EXPECT_EQ(tick.calls.back().ecx, 0x38BA6Cu);
    ASSERT_EQ(seen.size(), row.steps_run);
    for (size_t i = 0; i < seen.size(); i++) {
      EXPECT_EQ(seen[i].first, ld<u32>(arr + 4 * static_cast<u32>(i)));
      EXPECT_EQ(seen[i].second, 4242u);
    }
    EXPECT_EQ(sleep.count(), services + 1);
    EXPECT_EQ(periodic.count(), sleep.count());
  }
}

TEST_F(FrameTest, GatedStepsActOnlyWithTheirSwitchAndAlwaysAnswerTrue) {
  va single = alloc(16);
  fake(0x000616A0).result = single;
  fake(0x001B8C70).result = single;
  st<u32>(0x366248, single);
  struct Row {
    fn_t step;
    u32 byte;
    va callee;
    u32 pops;
    bool passes_time;
  } rows[] = {{sub_00114FB0, 1, 0x000612E0, 4, true},
              {sub_00114F90, 7, 0x001B8A30, 0, false},
              {sub_00115000, 8, 0x00107D50, 0, true},
              {sub_00115280, 6, 0x00118EE0, 4, true}};
  for (const Row& row : rows) {
    Fake& callee = fake(row.callee, row.pops, 1);
    for (u8 on : {0, 1}) {
      st<u8>(kSwitches + row.byte, on);
      size_t before = callee.count();
      r().eax = 0;
      call_std(row.step, 777u);
      EXPECT_EQ(r().eax & 0xFF, 1u);
      EXPECT_EQ(callee.count(), before + on) << std::hex << row.callee;
      if (on && row.passes_time) EXPECT_EQ(callee.calls.back().arg(0), 777u);
    }
    st<u8>(kSwitches + row.byte, 0);
  }
}

TEST_F(FrameTest, DefaultStepAndRestartByte) {
  EXPECT_EQ(call_std(sub_00115030, 5u), 1u);
  st<u8>(0x310140, 1);
  Fake& session = fake(0x001B91A0);
  r().eax = 0;
  call_std(sub_00115040, 5u);
  EXPECT_EQ(r().eax & 0xFF, 1u);
  EXPECT_EQ(session.count(), 0u);
}

TEST_F(FrameTest, CameraStepPassesTheInvertedWorldSwitch) {
  va cams = alloc(16);
  st<u32>(0x366244, cams);
  Fake& upd = fake(0x00083360, 8, 2);
  for (u8 on : {0, 1}) {
    st<u8>(kSwitches + 4, on);
    call_std(sub_00115190, 9u);
    EXPECT_EQ(upd.calls.back().ecx, cams);
    EXPECT_EQ(upd.calls.back().arg(0), 9u);
    EXPECT_EQ(upd.calls.back().arg(1), on ? 0u : 1u);
  }
}

// A session object whose slots record their calls: (slot, first argument).
class WorldStepTest : public FrameTest {
 protected:
  std::vector<std::pair<u32, u32>> slots_;
  va session_ = 0;
  u32 running_ = 1;
  void SetUp() override {
    FrameTest::SetUp();
    std::vector<u32> vt(60, 0);
    for (u32 i : {4u, 6u, 8u, 9u, 10u, 15u, 17u, 27u, 30u, 54u}) {
      vt[i] = 0x00510000 + 0x10 * i;
      u32 pops = (i == 8 || i == 9 || i == 10 || i == 27) ? 4 : 0;
      fake(vt[i], pops, pops / 4).body = [this, i](Fake&, FakeCall& c) {
        slots_.push_back({i, c.arg(0)});
        regs().eax = i == 4 ? running_ : 0;
      };
    }
    va table = alloc(4 * 60);
    for (u32 i = 0; i < 60; i++) st<u32>(table + 4 * i, vt[i]);
    session_ = object(table, 16);
    fake(0x001B91A0).result = session_;
  }
  std::vector<u32> slot_order() {
    std::vector<u32> v;
    for (auto& p : slots_) v.push_back(p.first);
    return v;
  }
};

TEST_F(WorldStepTest, InGameWorldStepFollowsTheSwitches) {
  va host = alloc(8);
  fake(0x001AABC0).result = host;
  for (u32 a : {0x000411E0u, 0x00107D90u, 0x00107DA0u, 0x0020D0E0u, 0x0001B270u, 0x000265F0u, 0x00216A30u}) fake(a, 0, 1);
  fake(0x0020D500).result = alloc(4);
  struct Row {
    u8 on4, on5, host_busy;
    u32 running;
    std::vector<u32> slots;
  } rows[] = {
      {0, 0, 0, 1, {6, 4, 9, 8, 4, 15, 17}},
      {1, 1, 0, 1, {6, 4, 9, 8, 30, 4, 10, 54, 15, 17}},
      {1, 0, 1, 1, {6, 4, 8, 30, 4}},
      {0, 1, 0, 0, {6, 4, 8, 4}},
  };
  for (const Row& row : rows) {
    slots_.clear();
    running_ = row.running;
    st<u8>(kSwitches + 4, row.on4);
    st<u8>(kSwitches + 5, row.on5);
    st<u8>(host + 1, row.host_busy);
    call_std(sub_00115040, 33u);
    EXPECT_EQ(slot_order(), row.slots) << int(row.on4) << int(row.on5) << int(row.host_busy) << row.running;
    for (auto& p : slots_) {
      if (p.first == 8) EXPECT_EQ(p.second, row.on4);
      if (p.first == 9) EXPECT_EQ(p.second, 1u);
      if (p.first == 10) EXPECT_EQ(p.second, 33u);
    }
  }
}

TEST_F(WorldStepTest, WorldUpdateRunsTheWorldOnlyWhenSwitchedOn) {
  va party = alloc(240);
  st<u32>(0x30E2B4, party);
  va gwo = object(vtable({0, 0, 0, 0, 0, 0, 0, 0x00520000}), 8);
  st<u32>(0x30E2AC, gwo);
  Fake& gwo7 = fake(0x00520000, 4, 1);
  std::vector<u32> order;
  for (u32 a : {0x00119470u, 0x00084F90u, 0x0009BF60u, 0x0006D970u, 0x000970B0u, 0x00068160u, 0x00068C20u}) {
    u32 pops = (a == 0x00119470 || a == 0x00068160 || a == 0x00068C20) ? 0 : 4;
    fake(a, pops).body = [&order, a](Fake&, FakeCall&) { order.push_back(a); };
  }
  struct Row {
    u8 on4, change;
    std::vector<u32> want;
  } rows[] = {{0, 1, {0x00119470}},
              {1, 0, {0x00119470, 0x00084F90, 0x0009BF60, 0x0006D970, 0x000970B0, 0x00068C20}}};
  // (the level change itself, with byte +229 set, runs the level code and is tested with it)
  for (const Row& row : rows) {
    order.clear();
    st<u8>(kSwitches + 4, row.on4);
    st<u8>(party + 229, row.change);
    st<u32>(party + 232, 17);
    size_t g = gwo7.count();
    EXPECT_EQ(call_std(sub_001151D0, 50u) & 0xFF, 1u);
    EXPECT_EQ(order, row.want);
    EXPECT_EQ(gwo7.count(), g + row.on4);
  }
}

TEST_F(WorldStepTest, SessionAndAudioGetTheObjectManagersTime) {
  va om = alloc(8);
  fake(0x002107B0).result = om;
  fake(0x00210710).result = 4321;
  va audio = object(vtable(std::initializer_list<va>{}), 8);
  std::vector<u32> avt(30, 0);
  avt[25] = 0x00530000;
  va at = alloc(4 * 30);
  for (u32 i = 0; i < 30; i++) st<u32>(at + 4 * i, avt[i]);
  st<u32>(audio, at);
  Fake& a25 = fake(0x00530000, 4, 1);
  fake(0x00078AF0).result = audio;
  fake(0x000D8020);
  call_std(sub_00114DD0, 1u);
  ASSERT_EQ(slots_.size(), 1u);
  EXPECT_EQ(slots_[0], std::make_pair(27u, 4321u));
  ASSERT_EQ(a25.count(), 1u);
  EXPECT_EQ(a25.calls[0].arg(0), 4321u);
}

}  // namespace
