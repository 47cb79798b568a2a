// Layer fade levels and clock waveforms; the object fade manager's slots, start, finish, per-frame
// update on a fake game clock and its drawing.
#include <cmath>
#include <vector>

#include "game/materials/materials.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace mat;

GX_DECL(00039C90);
GX_DECL(00039B10);
GX_DECL(00039C20);
GX_DECL(00039BB0);
GX_DECL(00039BF0);
GX_DECL(0003A360);
GX_DECL(0003B800);
GX_DECL(0003BF30);
GX_DECL(0003B810);
GX_DECL(0003BB70);
GX_DECL(0003B770);
GX_DECL(0003B780);
GX_DECL(0003BBA0);
GX_DECL(0003B880);
GX_DECL(0003B7B0);
GX_DECL(0003B7C0);
GX_DECL(0003BF20);
GX_DECL(0003BF10);
GX_DECL(0003BA10);

namespace {

class LayerTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    stf(0x2CA5CC, 1000.0f);  // seconds to ticks
    stf(0x2CA1D8, 255.0f);
    stf(kFadeThreshold, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2CA77C, 0.5f);
    stf(0x2CBEA4, 2.0f);
    stf(0x2CBEA8, 4.0f);
  }
};

TEST_F(LayerTest, FadeOutAndFadeInLevelsAndTheirEnds) {
  va layer = alloc(kLayerSize), e = alloc(96);
  stf(layer + lFadeOut, 2.0f);  // 2000 ticks
  stf(layer + lFadeIn, 1.0f);   // 1000 ticks
  struct Case {
    i32 stamp, now;
    u8 level;
    i32 stamp_after;
    bool flag_after;
  };
  const Case cases[] = {
      {-100, 100, 255, -100, true},   // just started: r = 1
      {-100, 1100, 127, -100, true},  // half-way: 0.5 x 255 = 127.5, truncated
      {-100, 2100, 0, 0, false},      // r = 0: ended, flag cleared
      {-100, 5000, 0, 0, false},
      {100, 100, 0, 100, true},       // fade-in just started
      {100, 350, 63, 100, true},      // a quarter: 63.75 truncated
      {100, 1100, 255, 0, true},      // done
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.now);
    st<i32>(e + aStamp + 8, k.stamp);
    st<u32>(e + aFlags, 0x4 | 0x1);
    EXPECT_EQ(call_std(sub_00039C90, layer, e, static_cast<u32>(k.now), 2u) & 0xFF, k.level);
    EXPECT_EQ(ld<i32>(e + aStamp + 8), k.stamp_after);
    EXPECT_EQ((ld<u32>(e + aFlags) & 4) != 0, k.flag_after);
    EXPECT_EQ(ld<u32>(e + aFlags) & 1, 1u);
  }
}

TEST_F(LayerTest, MatrixCoordinatesWavesAndCodes) {
  va layer = alloc(kLayerSize);
  Fake& eval = fake(0x54000, 8);
  eval.body = [](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 16; i++) stf(c.arg(0) + 4 * i, static_cast<float>(i));
  };
  va out = alloc(64);
  call_std(sub_00039B10, layer, out, 300u);
  EXPECT_EQ(bitsf(eval.calls[0].arg(1)), 0.0f);
  EXPECT_EQ(eval.calls[0].ecx, layer);
  EXPECT_EQ(ldf(out + 60), 15.0f);
  st<u8>(layer + 412, 4);
  call_std(sub_00039B10, layer, out, 300u);
  EXPECT_EQ(bitsf(eval.calls[1].arg(1)), 150.0f);

  // u' = 2u + 0v + 4 x 1, v' = 0u + 3v + 4 x (-1); low 16 bits kept.
  va m = floats({2, 0, 0, 0, 0, 3, 0, 0, 1, -1, 0, 0, 0, 0, 0, 1});
  va p = alloc(4);
  st<i16>(p, -10);
  st<i16>(p + 2, 30000);
  call_std(sub_00039C20, p, m);
  EXPECT_EQ(ld<i16>(p), -16);
  EXPECT_EQ(ld<u16>(p + 2), static_cast<u16>(90000 - 4));

  // Sine: index (scale x + offset) x 2, AND 511, from the table at +4096 of the clock's waves.
  va clock = alloc(16), waves = alloc(4096 + 2048);
  st<u32>(kClockPtr, clock);
  st<u32>(clock + 12, waves);
  for (u32 i = 0; i < 512; i++) stf(waves + 4096 + 4 * i, static_cast<float>(i));
  EXPECT_EQ(call_std_f(sub_00039BB0, 10.0f, 1.0f, 2.0f, 3.0f), 3.0 * 42);
  EXPECT_EQ(call_std_f(sub_00039BB0, 266.0f, 0.0f, 1.0f, 1.0f), 20.0);  // 532 wraps to 20
  EXPECT_EQ(call_std_f(sub_00039BB0, -1.0f, 0.0f, 1.0f, 1.0f), 510.0);  // -2 wraps to 510
  Fake& rnd = fake(0x53230, 16);
  rnd.body = [](Fake&, FakeCall& c) { x87::push(static_cast<double>(bitsf(c.arg(3))) + 0.5); };
  st<u32>(clock + 8, 0x4400);
  EXPECT_EQ(call_std_f(sub_00039BF0, 1.0f, 2.0f, 3.0f, 2.0f), 2.0 * (9.0 + 0.5));
  EXPECT_EQ(rnd.calls[0].ecx, 0x4400u);
  const std::pair<u32, u32> codes[] = {{1, 3}, {3, 5}, {0, 2}, {2, 2}, {0x101, 3}};
  for (auto [in, want] : codes) EXPECT_EQ(call_this(sub_0003A360, 0u, in), want);
}

// ---- the object fade manager ------------------------------------------------------------------------

constexpr va kNodeSlot = 0x00D40000;

class FadeTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    stf(0x2CA5CC, 1000.0f);
    stf(0x2CA5D0, 0.01f);
    stf(0x2C87D4, 1.0f);
    stf(0x2C8738, 0.0f);
    stf(0x2CA5B8, 0.99f);
    fake(0x36340, 4);
    fake(0x36450, 4);
    out_of_list = &fake(0x36430, 0);
    into_list = &fake(0x36440, 0);
    released = &fake(0x36480, 0);
    fake(0x1A7540, 0).result = 0x7700;
    fake(0x1A8C30, 0).body = [this](Fake&, FakeCall&) { regs().eax = now; };
    fade_set = &fake(0x2A670, 16);
    fade_set->body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 276, c.arg(0)); };
    fake(0x2B040, 0);
    anim = &fake(0x1271E0, 28);
    skin = &fake(0x125A00, 8);
    world_pass = &fake(0x2C950, 4);
    close_section = &fake(0x2A630, 0);
    open_section = &fake(0x2A5A0, 0);
    view_pass = &fake(0x26240, 0);
    node_switch = &fake(kNodeSlot, 4);
    node_switch->body = [this](Fake&, FakeCall& c) { switches.push_back({c.ecx, c.arg(0)}); };
    node_vtable = alloc(32);
    st<u32>(node_vtable + 28, kNodeSlot);
    // The manager's own slots: start, reset, deleting destructor.
    place_u32s(0x2CBF18, {0x3BBA0, 0x3B880, 0x3BB70});
    call_cdecl(sub_0003BF30);
    mgr = call_cdecl(sub_0003B800);
  }
  va model() {
    va m = alloc(600), node = alloc(128);
    st<u32>(node, node_vtable);
    st<u32>(m + 216, node);
    return m;
  }
  void start(va first, va second, float seconds, u32 hide, u32 keep, u32 floor) {
    call_this(sub_0003BBA0, mgr, first, second, seconds, hide, keep, floor);
  }
  u32 mask() { return ld<u32>(mgr + 772); }
  va slot(u32 i) { return mgr + 4 + 32 * i; }
  void update() { call_this(sub_0003BF20, ld<u32>(mgr + 776)); }

  u32 now = 1000;
  va mgr = 0, node_vtable = 0;
  Fake *out_of_list = nullptr, *into_list = nullptr, *released = nullptr, *fade_set = nullptr;
  Fake *anim = nullptr, *skin = nullptr, *world_pass = nullptr, *close_section = nullptr;
  Fake *open_section = nullptr, *view_pass = nullptr, *node_switch = nullptr;
  std::vector<std::pair<va, u32>> switches;
};

TEST_F(FadeTest, ConstructionInstallsAHookOutOfTheList) {
  ASSERT_NE(mgr, 0u);
  EXPECT_EQ(ld<u32>(mgr), 0x2CBF18u);
  EXPECT_EQ(allocations[0].size, 784u);
  EXPECT_EQ(allocations[0].tag, 133u);
  va hook = ld<u32>(mgr + 776);
  EXPECT_EQ(ld<u32>(hook), 0x2CBED8u);
  EXPECT_EQ(ld<u32>(hook + 28), mgr);
  EXPECT_EQ(out_of_list->count(), 1u);
  EXPECT_EQ(ld<u32>(mgr + 780), 1000u);
  EXPECT_EQ(mask(), 0u);
  // Reset through the hook reaches the manager's slot 1.
  st<u32>(mgr + 772, 0x30);
  call_this(sub_0003B7B0, hook);
  EXPECT_EQ(mask(), 0u);
  EXPECT_EQ(call_cdecl(sub_0003B7C0), 0x3112C8u);
  // Destroyed through slot 2: the hook released, the base table restored, the block freed.
  call_cdecl(sub_0003B810);
  EXPECT_EQ(call_cdecl(sub_0003B800), 0u);
  EXPECT_EQ(released->count(), 1u);
  EXPECT_EQ(ld<u32>(mgr), 0x2CBECCu);
  EXPECT_EQ(freed.back(), mgr);
  va base = alloc(8);
  EXPECT_EQ(call_this(sub_0003B780, base, 0u), base);
  EXPECT_EQ(ld<u32>(base), 0x2CBECCu);
  st<u32>(base, 0);
  call_this(sub_0003B770, base);
  EXPECT_EQ(ld<u32>(base), 0x2CBECCu);
}

TEST_F(FadeTest, ATwentyFifthFadeTakesOverSlotZero) {
  va a = model();
  start(a, 0, 1.4999f, 0, 0, 0);
  EXPECT_EQ(into_list->count(), 1u);
  EXPECT_EQ(ld<u32>(slot(0) + 20), 1499u);
  EXPECT_EQ(ld<u32>(a + 184), 0x40000000u);
  EXPECT_EQ(switches.back(), (std::pair<va, u32>{ld<u32>(a + 216), 0}));
  for (u32 i = 1; i < 24; i++) start(model(), 0, 1.0f, 0, 0, 0);
  EXPECT_EQ(into_list->count(), 1u);
  EXPECT_EQ(mask(), 0x00FFFFFFu);
  va late = model();
  start(late, 0, -2.0f, 0, 0, 0);
  EXPECT_EQ(mask(), 0x00FFFFFFu);
  EXPECT_EQ(ld<u32>(slot(0)), late);
  EXPECT_EQ(ld<i32>(slot(0) + 20), -2000);
}

TEST_F(FadeTest, FadesRunOnTheGameClockAndEndStrictlyAfterTheirEnd) {
  va a = model();
  start(a, 0, 1.0f, 0, 0, 50);  // floor 0.5
  EXPECT_EQ(ld<u32>(slot(0) + 16), 1000u);
  now = 1250;
  update();
  EXPECT_FLOAT_EQ(ldf(slot(0) + 24), 0.75f);
  EXPECT_EQ(ld<u32>(mgr + 780), 1250u);
  EXPECT_EQ(anim->count(), 0u) << "no animation step";
  now = 1900;
  update();
  EXPECT_FLOAT_EQ(ldf(slot(0) + 24), 0.5f) << "held at the floor";
  now = 2000;
  update();
  EXPECT_EQ(mask(), 1u) << "the end time itself still runs";
  now = 2001;
  update();
  EXPECT_EQ(mask(), 0u);
  EXPECT_EQ(ld<u32>(a + 184) & 0x40000000u, 0u);
  EXPECT_EQ(out_of_list->count(), 2u);
  EXPECT_EQ(bitsf(ld<u32>(a + 276)), 1.0f);
}

TEST_F(FadeTest, DurationZeroAndTheClockWrap) {
  va a = model();
  start(a, 0, 0.0f, 0, 0, 20);
  update();
  EXPECT_FLOAT_EQ(ldf(slot(0) + 24), 0.2f);
  now = 1001;
  update();
  EXPECT_EQ(mask(), 0u);
  // A start just before the 32-bit wrap: the elapsed time is the wrap-around difference.
  now = 0xFFFFFF00u;
  va b = model();
  start(b, 0, 1.0f, 0, 0, 0);
  now = 0xFFFFFF00u + 500u;  // past the wrap
  update();
  EXPECT_EQ(mask(), 1u);
  EXPECT_FLOAT_EQ(ldf(slot(0) + 24), 0.5f);
}

TEST_F(FadeTest, CrossFadeDrawsTheFirstOpaqueAndTheSecondComingIn) {
  va a = model(), b = model();
  start(a, b, 1.0f, 1, 1, 0);
  va nb = ld<u32>(b + 216);
  EXPECT_EQ(ld<u32>(nb + 88) & 0x2000, 0x2000u);
  EXPECT_EQ(bitsf(ld<u32>(b + 276)), 0.0f);
  EXPECT_EQ(ld<u32>(a + 184), 0u);
  now = 1250;
  stf(0x362440, 0.1f);
  st<u32>(b + 184, 0x200000);
  update();
  EXPECT_EQ(anim->count(), 2u);
  EXPECT_EQ(anim->calls[0].ecx, a + 64);
  EXPECT_EQ(skin->count(), 1u);
  EXPECT_EQ(skin->calls[0].ecx, b + 8);
  EXPECT_EQ(ld<u32>(slot(0) + 12), 0x200000u);
  fade_set->calls.clear();
  st<u32>(b + 184, 0x77);
  call_this(sub_0003BF10, ld<u32>(mgr + 776), 0u);
  ASSERT_EQ(fade_set->count(), 2u);
  EXPECT_EQ(fade_set->calls[0].ecx, a);
  EXPECT_EQ(bitsf(fade_set->calls[0].arg(0)), 1.0f);
  EXPECT_EQ(fade_set->calls[1].ecx, b);
  EXPECT_FLOAT_EQ(bitsf(fade_set->calls[1].arg(0)), 0.25f);
  EXPECT_EQ(ld<u32>(b + 184), 0x200000u) << "the flag word as the update left it";
  EXPECT_EQ(world_pass->count(), 0u) << "kept in the world";
  EXPECT_EQ(view_pass->count(), 1u);
  EXPECT_EQ(close_section->count(), 1u);
  EXPECT_EQ(open_section->count(), 1u);
  // The end: the second switched on and opaque, the first switched off (hide).
  now = 3000;
  switches.clear();
  update();
  EXPECT_EQ(bitsf(ld<u32>(b + 276)), 1.0f);
  EXPECT_EQ(switches.back(), (std::pair<va, u32>{ld<u32>(a + 216), 0}));
}

TEST_F(FadeTest, TheHighestRunningSlotDecidesTheRedraw) {
  for (u32 i = 0; i < 8; i++) start(model(), 0, 10.0f, 0, 0, 0);
  st<u32>(mgr + 772, (1u << 3) | (1u << 7));
  st<u8>(slot(3) + 29, 1);
  call_this(sub_0003BF10, ld<u32>(mgr + 776), 0u);
  EXPECT_EQ(view_pass->count(), 0u);
  EXPECT_EQ(world_pass->count(), 1u) << "slot 7 draws its own object";
  st<u8>(slot(3) + 29, 0);
  st<u8>(slot(7) + 29, 1);
  call_this(sub_0003BF10, ld<u32>(mgr + 776), 0u);
  EXPECT_EQ(view_pass->count(), 1u);
}

TEST_F(FadeTest, DrawnValuesAreClampedAtTheThresholds) {
  va a = model(), saved = words({0x10}), fade = alloc(4);
  const std::pair<float, float> cases[] = {{0.995f, 1.0f}, {-0.5f, 0.0f}, {0.5f, 0.5f}};
  for (auto [in, want] : cases) {
    stf(fade, in);
    call_this(sub_0003BA10, mgr, fade, a, saved, 0u);
    EXPECT_EQ(bitsf(ld<u32>(a + 276)), want);
    EXPECT_EQ(ld<u32>(a + 184), 0x10u);
  }
  EXPECT_EQ(world_pass->count(), 3u);
  a = model();
  st<u32>(a + 296, 1);
  call_this(sub_0003BA10, mgr, fade, a, saved, 0u);
  EXPECT_EQ(world_pass->count(), 3u);
  // A deleting destructor called with flags 0 keeps the block.
  EXPECT_EQ(call_this(sub_0003BB70, mgr, 0u), mgr);
  EXPECT_TRUE(freed.empty());
}

}  // namespace
