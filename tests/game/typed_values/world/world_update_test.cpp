// The game world's frame: its time step, the object update, elapsed time, the prune of dead render
// references, the view pass and the drawing passes.
#include <set>
#include <vector>

#include "tests/game/typed_values/world/world_fixture.h"

using namespace world_test;

GX_DECL(00065190);
GX_DECL(00065570);
GX_DECL(00065200);
GX_DECL(000652C0);
GX_DECL(00065270);
GX_DECL(00065440);
GX_DECL(000653E0);

namespace {
constexpr va kPruneRequest = 0x310132, kGate = 0x31014C, kViewA = 0x2FB0AC, kViewB = 0x310131;
constexpr va kViewRequest = 0x365FD1, kDrawMode = 0x2FB094, kScales = 0x366E70;

class WorldFrame : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    per_frame = &fake(0x000829B0, 0, 0);
    timer = &fake(0x00211AA0, 0, 0);
    bcast = &fake(0x00211C80, 8, 2);
    fake(0x001B3830, 0, 0);
    in_list = &fake(0x00041470, 4, 1);
    in_list->body = [this](Fake&, FakeCall& c) { regs().eax = 0xFFFFFF00u | (live.count(c.arg(0)) ? 1 : 0); };
    fake(0x0006B2B0, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + gw::obj::kModel, c.arg(0)); };
    fake(0x0006AC80, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx + 1000; };
    // The party manager with member 1's render-object list.
    va party = alloc(256), entries = alloc(80 * 2);
    member = alloc(32);
    st<u32>(party + 168, entries);
    st<u32>(party + 196, 1);
    st<u32>(entries + 80 + 28, member);
    st<u32>(0x30E2B4, party);
    fake(0x0001A770, 0, 0).result = party;
    fake(0x0013E2F0, 0, 3).body = [](Fake&, FakeCall& c) { copy(c.arg(0), c.arg(1), c.arg(2)); };
  }
  void add(va o) { call_this(sub_00065190, world, o); }
  void update(u32 t) { call_this(sub_00065570, world, t); }
  Fake *per_frame = nullptr, *timer = nullptr, *bcast = nullptr, *in_list = nullptr;
  std::set<va> live;
  va member = 0;
};
}  // namespace

TEST_F(WorldFrame, TheStepAndTheClockGoingBack) {
  st<u32>(world + gw::kNow, 1000);
  st<u32>(world + gw::kElapsedTotal, 50);
  update(1016);
  EXPECT_EQ(ld<u32>(world + gw::kPrevious), 1000u);
  EXPECT_EQ(ld<u32>(world + gw::kNow), 1016u);
  EXPECT_EQ(ld<u32>(world + gw::kElapsedTotal), 66u);
  EXPECT_EQ(ld<u32>(world + gw::kFrames), 1u);
  st<u32>(world + gw::kNow, 5000);
  update(100);  // back: a step of 0
  EXPECT_EQ(ld<u32>(world + gw::kPrevious), 100u);
  EXPECT_EQ(ld<u32>(world + gw::kNow), 100u);
  EXPECT_EQ(ld<u32>(world + gw::kElapsedTotal), 66u);
  EXPECT_EQ(ld<u32>(world + gw::kFrames), 2u);
  EXPECT_EQ(per_frame->calls[0].ecx, 0x3674F0u);
  EXPECT_EQ(timer->calls[0].ecx, 0x3C1CF8u);
}

TEST_F(WorldFrame, OnlyDrivenObjectsAreUpdatedAndGivenElapsedTime) {
  va a = game_object(1, 2), b = game_object(2, 3), c = game_object(3, 0), d = game_object(4, 6);
  for (va o : {a, b, c, d}) add(o);
  st<u8>(kGate, 1);
  st<u32>(world + gw::kLastTick, 900);
  update(1000);
  EXPECT_EQ(called_on(5), (std::vector<va>{d, a}));  // flags 2 and 6; not 3 or 0
  ASSERT_EQ(bcast->count(), 4u);
  EXPECT_EQ(bcast->calls[0].args, (std::vector<u32>{0, 0}));
  EXPECT_EQ(bcast->calls[1].args, (std::vector<u32>{1, 0}));
  EXPECT_EQ(called_on(7), (std::vector<va>{d, a}));
  EXPECT_EQ(slot(7).calls[0].arg(0), 100u);
  EXPECT_EQ(ld<u32>(world + gw::kLastTick), 1000u);
  // Delivered twice with the same time: 0 the second time.
  call_this(sub_00065200, world, 1000u);
  EXPECT_EQ(slot(7).calls.back().arg(0), 0u);
  // With the gate closed there is no object update, but elapsed time still goes out.
  st<u8>(kGate, 0);
  slot(5).calls.clear();
  update(1010);
  EXPECT_EQ(slot(5).count(), 0u);
  EXPECT_EQ(slot(7).calls.back().arg(0), 10u);
  // An empty world still records the time.
  va empty = object(ld<u32>(world), 128);
  call_this(sub_00065200, empty, 77u);
  EXPECT_EQ(ld<u32>(empty + gw::kLastTick), 77u);
}

TEST_F(WorldFrame, PruneDropsDeadModelsAndCompactsTheMembersList) {
  va a = game_object(1), b = game_object(2);
  st<u32>(a + gw::obj::kModel, 0xA00);
  st<u32>(b + gw::obj::kModel, 0xB00);
  add(a);
  add(b);
  live = {0xB00, 0x111, 0x444};
  va list = alloc(16);
  place_u32s(list, {0x111, 0x222, 0x333, 0x444});
  st<u32>(member + 16, list);
  st<u32>(member + 20, 4);
  st<u8>(kPruneRequest, 1);
  update(10);
  EXPECT_EQ(ld<u32>(a + gw::obj::kModel), 0u);
  EXPECT_EQ(ld<u32>(b + gw::obj::kModel), 0xB00u);
  EXPECT_EQ(ld<u32>(member + 20), 2u);
  EXPECT_EQ(ld<u32>(list), 0x111u);
  EXPECT_EQ(ld<u32>(list + 4), 0x444u);
  EXPECT_EQ(ld<u8>(kPruneRequest), 0u);
  // Every entry dead: the list empties.
  live.clear();
  st<u8>(kPruneRequest, 1);
  update(20);
  EXPECT_EQ(ld<u32>(member + 20), 0u);
}

TEST_F(WorldFrame, ViewPassSwitchesObjectsOffAndOn) {
  va in_off = game_object(1, 0x08), in_on = game_object(2, 0x0A), out_shown = game_object(3, 0x06),
     out_hidden = game_object(4, 0x02);
  for (va o : {in_off, in_on, out_shown, out_hidden}) add(o);
  fake(0x000350E0, 4, 1).body = [in_off, in_on](Fake&, FakeCall& c) {
    va o = c.arg(0) - 1000;
    regs().eax = (o == in_off || o == in_on) ? 1 : 0;
  };
  // Requested through the two switches, held while the gate is closed.
  st<u8>(kViewA, 1);
  st<u8>(kViewB, 1);
  update(5);
  EXPECT_EQ(ld<u8>(kViewRequest), 1u);
  EXPECT_EQ(slot(47).count(), 0u);
  st<u8>(kViewA, 0);
  st<u8>(kGate, 1);
  update(6);
  EXPECT_EQ(ld<u8>(kViewRequest), 0u);
  ASSERT_EQ(slot(47).count(), 2u);
  EXPECT_EQ(slot(47).calls[0].ecx, out_shown);
  EXPECT_EQ(slot(47).calls[0].arg(0), 0u);
  EXPECT_EQ(ld<u8>(out_shown + gw::obj::kState), 0x0Eu);
  EXPECT_EQ(slot(47).calls[1].ecx, in_off);
  EXPECT_EQ(slot(47).calls[1].arg(0), 1u);
}

TEST_F(WorldFrame, DrawPassModes) {
  Fake& mode = fake(0x00087C60, 8, 2);
  Fake& draw = fake(0x001198B0, 0, 3);
  stf(kScales + 44 * 3, 2.5f);
  struct Case {
    u32 draw_mode, type;
    u8 type13_flags;
    u32 scale_index;
    bool drawn;
    float scale;
    u32 m, extra;
  } cases[] = {
      {1, 13, 0, 0, false, 0, 0, 1024},        {1, 5, 0, 0, false, 0, 1024, 2048},
      {2, 5, 0, 0, true, 1.0f, 3072, 3072},    {3, 13, 0x00, 0, false, 0, 0, 1024},
      {3, 13, 0x30, 0, false, 0, 0, 1024},     {3, 13, 0x10, 0, false, 0, 3072, 3072},
      {3, 5, 0, 3, true, 2.5f, 3072, 3072},    {3, 5, 0, 0, true, 1.0f, 3072, 3072},
  };
  for (const Case& c : cases) {
    mode.calls.clear();
    draw.calls.clear();
    va w = object(ld<u32>(world), 128);
    va o = game_object(9, 2, 7, c.type);
    st<u8>(o + kQueryField, 1);
    st<u8>(o + gw::obj::kType13Flags, c.type13_flags);
    st<u32>(o + gw::obj::kScaleIndex, c.scale_index);
    call_this(sub_00065190, w, o);
    st<u32>(kDrawMode, c.draw_mode);
    call_this(sub_000652C0, w);
    ASSERT_EQ(mode.count(), 1u) << c.draw_mode << " " << c.type;
    EXPECT_EQ(mode.calls[0].args, (std::vector<u32>{c.m, c.extra})) << c.draw_mode << " " << c.type;
    ASSERT_EQ(draw.count(), c.drawn ? 1u : 0u);
    if (c.drawn) EXPECT_EQ(draw.calls[0].args, (std::vector<u32>{o + 1000, 7, fbits(c.scale)}));
  }
  // Mode 0 or 4, an object not shown (bit 1) or answering false: nothing.
  for (u32 dm : {0u, 4u}) {
    mode.calls.clear();
    va w = object(ld<u32>(world), 128);
    va o = game_object(9, 2, 0, 5);
    st<u8>(o + kQueryField, 1);
    call_this(sub_00065190, w, o);
    st<u32>(kDrawMode, dm);
    call_this(sub_000652C0, w);
    EXPECT_EQ(mode.count(), 0u);
  }
}

TEST_F(WorldFrame, ComponentBroadcastRenderListPassAndScreenClear) {
  va a = game_object(1), b = game_object(2);
  st<u32>(a + gw::obj::kComponents, 0x7000);
  add(a);
  add(b);
  Fake& before = fake(0x00041290, 0, 0);
  call_this(sub_00065270, world);
  EXPECT_EQ(before.calls[0].ecx, 0x3119B0u);
  ASSERT_EQ(bcast->count(), 1u);
  EXPECT_EQ(bcast->calls[0].ecx, 0x7000u);
  EXPECT_EQ(bcast->calls[0].args, (std::vector<u32>{4, 0}));
  Fake& pass = fake(0x000411E0, 0, 0);
  pass.result = 0x31;
  EXPECT_EQ(call_this(sub_00065440, world), 0x31u);
  EXPECT_EQ(pass.calls[0].ecx, 0x3119B0u);
  // Clearing the screen: the view's byte +90 set to 0 meanwhile, then restored; opaque black.
  va view = alloc(128);
  st<u8>(view + 90, 0x5C);
  st<u32>(0x30F948, view);
  Fake& state = fake(0x00030060, 4, 1);
  Fake& clear = fake(0x0002DB50, 16, 4);
  u32 colour = 0;
  clear.body = [&colour](Fake&, FakeCall& c) { colour = ld<u32>(c.arg(0)); };
  call_this(sub_000653E0, world);
  ASSERT_EQ(state.count(), 2u);
  EXPECT_EQ(state.calls[0].args, std::vector<u32>{0});
  EXPECT_EQ(state.calls[1].args, std::vector<u32>{0x5C});
  EXPECT_EQ(colour, 0xFF000000u);
  EXPECT_EQ(std::vector<u32>(clear.calls[0].args.begin() + 1, clear.calls[0].args.end()),
            (std::vector<u32>{0, 0, 1}));
}
