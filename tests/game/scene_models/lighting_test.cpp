// Model lighting: light set fill, the dominant light direction and relighting on movement; and the
// gates of the model draw.
#include <cmath>

#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(0002BBF0);
GX_DECL(0002B940);
GX_DECL(0002A3F0);
GX_DECL(0002C5A0);
GX_DECL(0002C950);

namespace {
constexpr va kRegistry = 0x311598;

class LightingTest : public SceneModelTest {
 protected:
  void SetUp() override {
    SceneModelTest::SetUp();
    stf(0x2CA5D0, 0.05f);  // black threshold
    stf(0x2C87F8, 0.5f);
    stf(0x2CA5CC, 2.0f);   // small below 2
    reg = alloc(520);
    st<u32>(kRegistry, reg);
    select = &fake(0x0003DA50, 32, 8);
    select->body = [this](Fake&, FakeCall& c) {
      for (size_t i = 0; i < picks.size(); i++) st<u8>(c.arg(4) + static_cast<u32>(i), picks[i]);
      regs().eax = static_cast<u32>(picks.size());
    };
    root = make_node(0, "root");
    for (u32 i = 0; i < 4; i++) stf(root + 16 + 20 * i, 1.0f);
    m = model_with_nodes({root});
    set = ld<u32>(m + mdl::kSetA);
    set_calls_.clear();
  }
  va light(u32 kind, u32 cls, float x, float y, float z, float range) {
    va l = alloc(160);
    st<u32>(l + 108, kind);
    st<u32>(l + 116, cls);
    set3(l + 64, x, y, z);
    set3(l + 120, 1.0f, 0.5f, 0.25f);
    stf(l + 140, range);
    u32 n = ld<u32>(reg + 516);
    st<u32>(reg + 4 + 4 * n, l);
    st<u32>(reg + 516, n + 1);
    return l;
  }
  std::vector<u32> slots_of(va s) {
    std::vector<u32> out;
    for (auto& c : set_calls_)
      if (c.first == s) out.push_back(c.second);
    return out;
  }
  void fill(va colour, u32 mode) {
    call_this(sub_0002BBF0, m, set, floats({0, 0, 0}), floats({1, 1, 1}), floats({0, 0, 0}), mode, colour, 0u);
  }
  Fake* select = nullptr;
  std::vector<u8> picks;
  va reg = 0, root = 0, m = 0, set = 0;
};

TEST_F(LightingTest, BlackSetWithNoLightsIsMarkedEmptyAndGetsNoCalls) {
  fill(floats({0, 0, 0}), 1);
  EXPECT_TRUE(slots_of(set).empty());
  EXPECT_EQ(ld<u16>(set + 6) & 1, 1);
  fill(floats({0, 0.5f, 0}), 1);
  EXPECT_EQ(slots_of(set), (std::vector<u32>{1, 5, 4}));
}

TEST_F(LightingTest, FixedColourTakesNoLights) {
  st<u32>(m + mdl::kFlags, ld<u32>(m + mdl::kFlags) | 0x40);
  fill(floats({1, 1, 1}), 0);
  EXPECT_EQ(select->count(), 0u);
  EXPECT_EQ(slots_of(set), (std::vector<u32>{1, 5, 4}));
}

TEST_F(LightingTest, PointLightsNearSmallModelsBecomeDirectionalInsideTheirRange) {
  st<u8>(0x30F6C4, 1);
  va box = floats({0, 0, 0, 1, 1, 0, 1, 1});
  st<u8>(root + node::kFlags, 8);
  st<u32>(root + node::kBoxRec, box);
  light(1, 0, 3, 0, 4, 6);   // distance 5 inside range 6: directional
  light(1, 0, 3, 0, 4, 5);   // exactly at range: dropped
  light(1, 2, 3, 0, 4, 6);   // class 2: always a point light
  picks = {0, 1, 2};
  fill(floats({1, 1, 1}), 1);
  EXPECT_EQ(slots_of(set), (std::vector<u32>{1, 2, 3, 5, 4}));
  const FakeCall& dir = fake(0x00600020, 8, 2).calls.back();
  va colour = dir.arg(0), d = dir.arg(1);
  const float att = 1.0f - 25.0f / 36.0f;
  EXPECT_FLOAT_EQ(ldf(colour), att);
  EXPECT_FLOAT_EQ(ldf(d), -0.6f);
  EXPECT_FLOAT_EQ(ldf(d + 8), -0.8f);
}

TEST_F(LightingTest, DirectionWithoutLightsIsTheDefaultAndTurnsGraduallyWhenAsked) {
  set3(0x2FA5C0, 0, -1, 0);
  fake(0x0003DC90, 32, 8).result = 0;
  va out = alloc(12);
  call_this(sub_0002B940, m, out, floats({0, 0, 0}), floats({0, 0, 0}), floats({0, 0, 0}));
  EXPECT_EQ(ldf(out + 4), -1.0f);
  // Smoothing on: the stored direction moves a tenth of the turn each time.
  stf(0x2C87F8, 0.5f);
  stf(0x2CA774, 0.25f);
  stf(0x2C8738, 0.0f);
  stf(0x2CA778, 2.0f);
  stf(0x2CA77C, 0.0001f);
  set3(0x300EB8, 0, 1, 0);
  st<u8>(0x30F6FC, 1);
  va pair = ld<u32>(m + mdl::kRotPair);
  place_floats(pair + 16, {1, 0, 0, 0});  // current rotation: the z axis
  call_this(sub_0002A3F0, m, floats({1, 0, 0}));
  float x = ldf(m + mdl::kLightDir), z = ldf(m + mdl::kLightDir + 8);
  EXPECT_NEAR(std::atan2(x, z), 0.1 * M_PI / 2, 1e-4) << "a tenth of the quarter turn";
  st<u8>(0x30F6FC, 0);
  call_this(sub_0002A3F0, m, floats({1, 0, 0}));
  EXPECT_EQ(ldf(m + mdl::kLightDir), 1.0f);
}

TEST_F(LightingTest, StaticLightsAreReselectedOnlyWhenTheModelMoves) {
  st<u32>(m + mdl::kFlags, ld<u32>(m + mdl::kFlags) & ~0x30u);
  set3(root + 64, 1, 2, 3);
  picks = {0};
  call_this(sub_0002C5A0, m);
  EXPECT_EQ(select->count(), 1u);
  EXPECT_EQ(ld<u8>(m + mdl::kSelCount), 1);
  call_this(sub_0002C5A0, m);
  EXPECT_EQ(select->count(), 1u) << "not moved";
  st<u32>(m + mdl::kFlags, ld<u32>(m + mdl::kFlags) | 0x2000000);
  call_this(sub_0002C5A0, m);
  EXPECT_EQ(select->count(), 2u) << "asked by bit 25";
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x2000000, 0u);
  stf(root + 68, 2.5f);
  call_this(sub_0002C5A0, m);
  EXPECT_EQ(select->count(), 3u) << "moved";
  EXPECT_EQ(ldf(m + mdl::kLastPos + 4), 2.5f);
}

TEST_F(LightingTest, DrawGatesReturnZeroAndDrawOnlyVisibleModels) {
  va view = alloc(0x3080);
  st<u32>(kViewPtr, view);
  st<u8>(view + 220, 2);  // no lighting update in this pass
  auto& walk = fake(0x00041FD0, 8, 2);
  va rooms_vt = vtable({0, 0, 0, 0, 0, 0x00600400});
  fake(0x00600400, 4, 1);
  va rooms = words({rooms_vt});
  fake(0x0004E5F0, 0, 0).result = rooms;
  st<u32>(m + mdl::kMeshCount, 1);
  EXPECT_EQ(call_this(sub_0002C950, m, 0u), 0u) << "not visible";
  st<u32>(m + mdl::kFlags, ld<u32>(m + mdl::kFlags) | 0x200000 | 0x3000 | 0x80);
  st<u32>(0x35DC44, 3);
  EXPECT_EQ(call_this(sub_0002C950, m, 0u), 1u);
  EXPECT_EQ(walk.count(), 1u);
  EXPECT_EQ(walk.calls[0].ecx, root);
  EXPECT_EQ(ld<u32>(0x313AC0), 0x3Fu);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x82, 0u) << "bits 1 and 7 cleared";
  st<u32>(m + mdl::kFlags, ld<u32>(m + mdl::kFlags) | 0x4000000);
  EXPECT_EQ(call_this(sub_0002C950, m, 0u), 0u) << "not drawn";
  EXPECT_EQ(walk.count(), 1u);
}

}  // namespace

GX_DECL(0002B420);

namespace {
TEST_F(LightingTest, DirectionalLightGivesItsNormalisedAxisClampedWhenItPointsUp) {
  stf(0x2C8738, 0.0f);
  stf(0x2CA770, 0.0f);
  stf(0x2CA7E0, 0.5f);
  stf(0x2CA7DC, 0.8f);
  set3(0x3770FC, 0, 0, 0);
  st<u32>(0x2FA580, 10);
  va l = alloc(160);
  st<u32>(l + 108, 0);
  set3(l + 48, 3, 4, 0);  // z axis row: normalised (0.6, 0.8, 0), above the limit
  fake(0x0003DC90, 32, 8).body = [l](Fake&, FakeCall& c) {
    st<u32>(c.arg(5), l);
    stf(c.arg(6), 0.0f);
    regs().eax = 1;
  };
  va out = alloc(12);
  call_this(sub_0002B940, m, out, floats({0, 0, 0}), floats({0, 0, 0}), floats({0, 0, 0}));
  EXPECT_EQ(ld<u32>(out + 4), 0xBE99A6B5u);
  EXPECT_FLOAT_EQ(ldf(out), 0.8f);
  EXPECT_EQ(ldf(out + 8), 0.0f);
  // Straight up: nothing to rescale, x and z stay 0.
  set3(l + 48, 0, 2, 0);
  call_this(sub_0002B940, m, out, floats({0, 0, 0}), floats({0, 0, 0}), floats({0, 0, 0}));
  EXPECT_EQ(ldf(out), 0.0f);
  EXPECT_EQ(ld<u32>(out + 4), 0xBE99A6B5u);
}

TEST_F(LightingTest, LightListIsRebuiltFromTheFileOrTheNodesAndDroppedWhenNeitherGivesOne) {
  place_str(0x2CA7A4, "lights");
  place(0x2CA79C, ".lgt", 5);
  auto& load = fake(0x000452C0, 4, 1);
  auto& build = fake(0x000453B0, 4, 1);
  auto& reg_lights = fake(0x00045290, 0, 0);
  load.result = 1;
  call_this(sub_0002B420, m);
  va first = ld<u32>(m + mdl::kLightList);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ldstr(load.calls[0].arg(0)), "lights.lgt");
  EXPECT_EQ(reg_lights.count(), 1u);
  place_str(0x30FE44, "override.lgt");
  call_this(sub_0002B420, m);
  EXPECT_EQ(ldstr(load.calls[1].arg(0)), "override.lgt");
  EXPECT_NE(std::find(frees_.begin(), frees_.end(), first), frees_.end()) << "the first list is freed";
  load.result = 0;
  build.result = 0;
  call_this(sub_0002B420, m);
  EXPECT_EQ(ld<u32>(m + mdl::kLightList), 0u);
  EXPECT_EQ(reg_lights.count(), 2u);
}
}  // namespace
