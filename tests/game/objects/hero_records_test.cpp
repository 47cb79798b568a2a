// The hero's records with image constants placed by the test: the point-mass spring's set-up, reset
// and steps; the head look control's limits, activation and update of its node; the turn control's
// starts (threshold, wrapping), updates with a fixed pivot, hold and small-turn slowing.
#include <cmath>

#include "guest/testing.h"

GX_DECL(00212200);
GX_DECL(00212240);
GX_DECL(002122D0);
GX_DECL(00212330);
GX_DECL(00212500);
GX_DECL(00212550);
GX_DECL(00212570);
GX_DECL(00212590);
GX_DECL(002125B0);
GX_DECL(002125F0);
GX_DECL(00212610);
GX_DECL(00212910);
GX_DECL(00212920);
GX_DECL(00212A20);
GX_DECL(00212930);
GX_DECL(00212600);
GX_DECL(00212AF0);
GX_DECL(00212B20);
GX_DECL(00212B40);
GX_DECL(00212D20);
GX_DECL(00212D40);
GX_DECL(00212DB0);
GX_DECL(00212F00);
GX_DECL(00212F10);
GX_DECL(00212F30);

using namespace gx;
using namespace gx::testing;

namespace {
constexpr float kPi = 3.14159265f;

class HeroRecords : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;
    place_floats(0x2C87D4, {1.0f});
    place_floats(0x2C8738, {0.0f});
    place_floats(0x2C87A0, {4294967296.0f});
    place_floats(0x3770FC, {0, 0, 0});
    place_floats(0x2CA770, {0.0f});
    place_floats(0x2EA3DC, {kPi});
    place_floats(0x2D3B78, {-kPi});
    place_floats(0x2EA3E0, {2 * kPi});
    place_floats(0x2EA3EC, {0.99f});
    // Matrix product: this = a x b, row-major.
    fake(0x000DDFB0, 8, 2).body = [](Fake&, FakeCall& c) {
      float out[16];
      for (u32 i = 0; i < 4; i++)
        for (u32 j = 0; j < 4; j++) {
          double s = 0;
          for (u32 k = 0; k < 4; k++) s += static_cast<double>(ldf(c.arg(0) + 16 * i + 4 * k)) * ldf(c.arg(1) + 16 * k + 4 * j);
          out[4 * i + j] = static_cast<float>(s);
        }
      for (u32 i = 0; i < 16; i++) stf(c.ecx + 4 * i, out[i]);
    };
  }
  std::vector<float> vec(va at) { return {ldf(at), ldf(at + 4), ldf(at + 8)}; }
  va v3(float x, float y, float z) { return floats({x, y, z}); }
};
}  // namespace

// ---- PointMassSpring ------------------------------------------------------------------------------------

TEST_F(HeroRecords, SpringConstructionAndSetUp) {
  va s = alloc(68);
  fill(s, 0xCD, 68);
  EXPECT_EQ(call_this(sub_00212200, s), s);
  for (u32 o = 0; o <= 0x30; o += 4) EXPECT_EQ(ld<u32>(s + o), 0u) << o;
  EXPECT_EQ(ldf(s + 0x38), 1.0f);
  EXPECT_EQ(ldf(s + 0x40), 1.0f);
  place_floats(0x3770FC, {0.5f, 0.25f, -1.0f});  // the image's zero vector, marked
  EXPECT_EQ(call_this(sub_00212240, s, 1.5f, 0.2f, 30.0f, 0.1f, 0.0f) & 0xFF, 1u);
  for (u32 o : {0x00u, 0x0Cu, 0x18u}) EXPECT_EQ(vec(s + o), (std::vector<float>{0.5f, 0.25f, -1.0f})) << o;
  EXPECT_EQ(ldf(s + 0x30), 1.5f);
  EXPECT_EQ(ldf(s + 0x34), 0.1f);
  EXPECT_EQ(ldf(s + 0x38), 0.2f);
  EXPECT_EQ(ldf(s + 0x40), 30.0f * (1.0f / 0.2f));
  EXPECT_EQ(ldf(s + 0x3C), 0.0f);
}

TEST_F(HeroRecords, SpringResetKeepsParametersAndThePreviousPosition) {
  va s = alloc(68);
  call_this(sub_00212200, s);
  call_this(sub_00212240, s, 1.5f, 0.5f, 2.0f, 0.0f, 1.0f);
  place_floats(s + 0x18, {1, 2, 3});
  place_floats(s + 0x24, {7, 8, 9});
  call_this(sub_002122D0, s, v3(4, 5, 6));
  EXPECT_EQ(vec(s), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(vec(s + 0x18), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(vec(s + 0x24), (std::vector<float>{7, 8, 9}));
  EXPECT_EQ(ldf(s + 0x30), 1.5f);
}

TEST_F(HeroRecords, SpringStepsByExplicitEuler) {
  // Mass 0.5, stiffness 2 (4 a unit of mass), viscosity 1 (2 a unit of mass), rest length 1; the
  // mass 2 along x from the anchor, moving at 1. Offset 2: spring -4, viscosity -2: a = -6.
  struct Case {
    bool force;
    std::vector<float> pos, vel;
  } cases[] = {{false, {2.5f, 0, 0}, {-2.0f, 0, 0}}, {true, {2.5f, 0, 0}, {0.0f, 0, 0}}};
  for (const Case& c : cases) {
    va s = alloc(68);
    call_this(sub_00212200, s);
    call_this(sub_00212240, s, 1.0f, 0.5f, 2.0f, 0.0f, 1.0f);
    place_floats(s, {2, 0, 0});
    place_floats(s + 0x18, {1, 0, 0});
    call_this(sub_00212330, s, v3(0, 0, 0), 0.5f, c.force ? v3(2, 0, 0) : 0u);
    EXPECT_EQ(vec(s), c.pos) << c.force;
    EXPECT_EQ(vec(s + 0x18), c.vel) << c.force;
    EXPECT_EQ(vec(s + 0x24), (std::vector<float>{2, 0, 0}));
  }
  // On the anchor at rest with no force, or a zero force: it stays (the epsilon keeps L above 0).
  place_floats(0x2CA770, {0.001f});
  for (bool zero_force : {false, true}) {
    va s = alloc(68);
    call_this(sub_00212200, s);
    call_this(sub_00212240, s, 0.0f, 1.0f, 5.0f, 0.0f, 1.0f);
    call_this(sub_002122D0, s, v3(3, 4, 5));
    call_this(sub_00212330, s, v3(3, 4, 5), 0.033f, zero_force ? v3(0, 0, 0) : 0u);
    EXPECT_EQ(vec(s), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(vec(s + 0x18), (std::vector<float>{0, 0, 0}));
  }
  // Pre-damping 1: the mass snaps to the anchor, then moves by velocity x dt.
  va s = alloc(68);
  call_this(sub_00212200, s);
  call_this(sub_00212240, s, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
  place_floats(s, {10, 0, 0});
  place_floats(s + 0x18, {0, 2, 0});
  call_this(sub_00212330, s, v3(1, 1, 1), 0.5f, 0u);
  EXPECT_EQ(vec(s), (std::vector<float>{1, 2, 1}));
}

// ---- HeadLookControl ---------------------------------------------------------------------------------

TEST_F(HeroRecords, HeadLookConstructionLimitsAndActivation) {
  va h = alloc(48);
  fill(h, 0xCD, 48);
  EXPECT_EQ(call_this(sub_00212500, h), h);
  EXPECT_EQ(ld<u8>(h), 0u);
  EXPECT_EQ(ld<u8>(h + 1), 0xCDu);
  for (u32 o = 4; o <= 16; o += 4) EXPECT_EQ(ld<u32>(h + o), 0x3FC90FDBu);
  EXPECT_EQ(ld<u32>(h + 0x14), 0u);
  EXPECT_EQ(ld<u32>(h + 0x2C), 0x3E800000u);
  call_this(sub_00212570, h, -0.5f, 0.5f);
  call_this(sub_00212590, h, -0.3f, 0.3f);
  EXPECT_EQ(ldf(h + 4), 0.5f);
  EXPECT_EQ(ldf(h + 8), 0.5f);
  EXPECT_EQ(ldf(h + 12), -0.3f);
  EXPECT_EQ(ldf(h + 16), -0.3f);
  call_this(sub_002125F0, h, v3(1, 0, 1));
  EXPECT_EQ(call_this(sub_00212920, h) & 0xFF, 0u);
  call_this(sub_002125B0, h);
  EXPECT_EQ(call_this(sub_00212920, h) & 0xFF, 1u);
  EXPECT_EQ(vec(h + 0x18), (std::vector<float>{0, 0, 0}));
  call_this(sub_002125F0, h, v3(1, 0, 1));
  call_this(sub_002125B0, h);  // already active: nothing changes
  EXPECT_EQ(vec(h + 0x18), (std::vector<float>{1, 0, 1}));
  call_this(sub_00212910, h);
  EXPECT_EQ(call_this(sub_00212920, h) & 0xFF, 0u);
  // Bind through the model's named-node lookup.
  Fake& find = fake(0x00028670, 12, 3);
  find.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(1), 0x00750000);
    regs().eax = 1;
  };
  EXPECT_EQ(call_this(sub_00212550, h, 0x00760000u, 0x00770000u) & 0xFF, 1u);
  EXPECT_EQ(find.calls[0].ecx, 0x00760000u);
  EXPECT_EQ(find.calls[0].args, (std::vector<u32>{0x00770000, h + 0x14, 0}));
  EXPECT_EQ(ld<u32>(h + 0x14), 0x00750000u);
}

TEST_F(HeroRecords, HeadLookTurnsItsNodeAndKeepsTheTranslation) {
  va h = alloc(48);
  call_this(sub_00212500, h);
  va node = alloc(0x50);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 0.5f};
  for (u32 i = 0; i < 16; i++) stf(node + 0x10 + 4 * i, identity[i]);
  st<u32>(h + 0x14, node);
  // Inactive: nothing happens.
  call_this(sub_00212610, h);
  EXPECT_EQ(ldf(node + 0x4C), 0.5f);
  call_this(sub_00212570, h, -0.8f, 0.8f);
  call_this(sub_002125B0, h);
  call_this(sub_002125F0, h, v3(1, 0, 0));
  call_this(sub_00212610, h);
  float b = 0.25f * 0.8f;
  EXPECT_EQ(ldf(h + 0x28), b);
  EXPECT_EQ(ldf(h + 0x24), 0.0f);
  EXPECT_NEAR(ldf(node + 0x10), std::cos(b), 1e-6);
  EXPECT_NEAR(ldf(node + 0x18), -std::sin(b), 1e-6);
  EXPECT_NEAR(ldf(node + 0x30), std::sin(b), 1e-6);
  EXPECT_EQ(vec(node + 0x40), (std::vector<float>{5, 6, 7}));
  EXPECT_EQ(ldf(node + 0x4C), 1.0f);
  // A zero input eases both angles by 0.75 a call.
  call_this(sub_002125F0, h, v3(0, 0, 0));
  stf(h + 0x24, 0.4f);
  call_this(sub_00212610, h);
  EXPECT_EQ(ldf(h + 0x28), b + 0.25f * (0.0f - b));
  EXPECT_EQ(ldf(h + 0x24), 0.4f + 0.25f * (0.0f - 0.4f));
  // -0.0 counts as negative: the left factor, target -0.0.
  stf(h + 4, 2.0f);
  call_this(sub_002125F0, h, v3(-0.0f, 0, 0));
  float before = ldf(h + 0x28);
  call_this(sub_00212610, h);
  EXPECT_EQ(ldf(h + 0x28), before + 0.25f * (-0.0f - before));
}

// ---- TurnControlRecord ------------------------------------------------------------------------------------

TEST_F(HeroRecords, TurnRecordConstructionAndYRotation) {
  va t = alloc(0x84);
  fill(t, 0xFF, 0x84);
  EXPECT_EQ(call_this(sub_00212A20, t), t);
  EXPECT_EQ(ld<u8>(t + 0x68), 0xFEu);
  EXPECT_EQ(ldf(t + 0x18), 1.0f);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(t + 0x1C + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(ldf(t + 0x78), 0.0f);
  EXPECT_EQ(ldf(t + 0x7C), 1.0f);
  EXPECT_EQ(ldf(t + 0x80), 1.0f);
  EXPECT_EQ(call_this(sub_00212F00, t), t + 0x1C);
  EXPECT_EQ(call_this(sub_00212F10, t), 1u);
  va m = alloc(64);
  call_this(sub_00212930, m, 0.0f);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(m + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << i;
  float half = kPi / 2;
  call_this(sub_00212930, m, half);
  float c = static_cast<float>(std::cos(static_cast<double>(half)));
  const float rows[16] = {c, 0, -1, 0, 0, 1, 0, 0, 1, 0, c, 0, 0, 0, 0, 1};
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(m + 4 * i), rows[i]) << i;
  // The store fragment.
  va dst = alloc(12), src = words({0, 0, 0x1234});
  r().edx = 0x77;
  r().eax = src;
  call_this(sub_00212600, dst, 0u, 0u);
  EXPECT_EQ(ld<u32>(dst + 4), 0x77u);
  EXPECT_EQ(ld<u32>(dst + 8), 0x1234u);
}

TEST_F(HeroRecords, TurnStartsWrapAndKeepTheirDirection) {
  struct Case {
    float start_yaw;  // the matrix's current yaw
    float dx, dz;
    float target, angle;
    u32 flags;
  } cases[] = {
      {0, 1, 0, kPi / 2, kPi / 2, 1},
      {0, -1, 0, -kPi / 2, kPi / 2, 2},
      {3.0f, -0.5f, -1, 0, 0, 0},  // filled below: wraps upward past -pi
  };
  (void)cases;
  va t = alloc(0x84);
  call_this(sub_00212A20, t);
  call_this(sub_00212AF0, t, 0.01f);
  EXPECT_EQ(ldf(t + 4), 0.0f) << "no turn yet";
  // A quarter turn toward +x.
  call_this(sub_00212B40, t, v3(1, 0, 0), 0u);
  EXPECT_EQ(ldf(t + 0x60), 0.0f);
  EXPECT_EQ(ldf(t + 0x5C), static_cast<float>(std::atan2(1.0, 0.0)));
  EXPECT_EQ(ldf(t + 0x14), ldf(t + 0x5C));
  EXPECT_EQ(ld<u32>(t + 0x64) & 3, 1u);
  EXPECT_EQ(ldf(t + 0x18), 0.0f);
  EXPECT_EQ(ldf(t + 4), 0.01f / ldf(t + 0x14));
  EXPECT_EQ(vec(t + 8), (std::vector<float>{1, 0, 0}));
  // The same direction again: the dot product 1 is not below 0.99, no new turn; hold cleared.
  st<u8>(t + 0x68, 1);
  stf(t + 0x18, 0.5f);
  call_this(sub_00212B40, t, v3(1, 0, 0), 0u);
  EXPECT_EQ(ldf(t + 0x18), 0.5f);
  EXPECT_EQ(ld<u8>(t + 0x68), 0u);
  // A difference beyond the wrap limits turns the short way round.
  va m = alloc(64);
  call_this(sub_00212930, m, 3.0f);  // current yaw 3.0 (third row (sin, 0, cos))
  call_this(sub_00212B20, t, m);
  call_this(sub_00212B40, t, v3(std::sin(-3.0f), 0, std::cos(-3.0f)), 0u);
  float y0 = ldf(t + 0x60), y1 = static_cast<float>(std::atan2(std::sin(-3.0f), std::cos(-3.0f)));
  EXPECT_EQ(ldf(t + 0x5C), y1 + 2 * kPi);
  EXPECT_EQ(ldf(t + 0x14), (y1 + 2 * kPi) - y0);
  EXPECT_EQ(ld<u32>(t + 0x64) & 3, 1u);
  // Same yaw, other direction vector: a zero-size turn, increasing, rate 0.
  call_this(sub_00212930, m, 0.0f);
  call_this(sub_00212B20, t, m);
  place_floats(t + 8, {0, 0, -1});
  call_this(sub_00212B40, t, v3(0, 0, 2), 0u);
  EXPECT_EQ(ldf(t + 0x14), 0.0f);
  EXPECT_EQ(ld<u32>(t + 0x64) & 3, 1u);
  EXPECT_EQ(ldf(t + 4), 0.0f);
  call_this(sub_00212DB0, t, 10u, v3(1, 2, 3), 0u);
  EXPECT_EQ(vec(t + 0x4C), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(ldf(t + 0x58), 1.0f);
}

TEST_F(HeroRecords, TurnUpdateKeepsThePivotInPlace) {
  va t = alloc(0x84);
  call_this(sub_00212A20, t);
  call_this(sub_00212D20, t, v3(0, 0, 1));
  call_this(sub_00212B40, t, v3(1, 0, 0), 0u);
  call_this(sub_00212AF0, t, kPi / 20);  // ten ticks for the quarter turn
  va base = v3(10, 0, 20);
  // The pivot times the rotation part, plus `offset` (the translation row, or the base).
  auto pivot_at = [&](const std::vector<float>& offset) {
    std::vector<float> w(3);
    for (u32 j = 0; j < 3; j++) w[j] = 1.0f * ldf(t + 0x1C + 32 + 4 * j) + offset[j];
    return w;
  };
  // Each update places the pivot, turned by the new rotation, where the old rotation put it
  // relative to the base.
  for (int step = 0; step < 4; step++) {
    std::vector<float> expect = pivot_at(vec(base));
    call_this(sub_00212DB0, t, 3u, base, 0u);
    std::vector<float> now = pivot_at(vec(t + 0x4C));
    for (u32 j = 0; j < 3; j++) EXPECT_NEAR(now[j], expect[j], 4e-6) << step << " " << j;
    EXPECT_NE(ldf(t + 0x1C), 1.0f) << "the rotation has moved";
  }
  EXPECT_EQ(call_this(sub_00212F10, t), 1u) << "12 ticks pass the turn's end: progress clamped to 1";
  EXPECT_EQ(ld<u32>(t + 0x18), 0x3F800000u);
  EXPECT_EQ(ldf(t + 0x58), 1.0f);
  // Ticks left: (1 - progress) / rate.
  stf(t + 0x18, 0.5f);
  EXPECT_EQ(static_cast<float>(call_this_f(sub_00212F30, t)), 0.5f / ldf(t + 4));
  // Hold: only the translation follows the base.
  st<u8>(t + 0x68, 1);
  float yaw_m00 = ldf(t + 0x1C);
  call_this(sub_00212DB0, t, 3u, v3(1, 1, 1), 0u);
  EXPECT_EQ(vec(t + 0x4C), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(ldf(t + 0x1C), yaw_m00);
  EXPECT_EQ(ldf(t + 0x18), 0.5f);
}

TEST_F(HeroRecords, SmallTurnsAreSlowedInsideTheZone) {
  va t = alloc(0x84);
  call_this(sub_00212A20, t);
  place_floats(t + 0x78, {1.0f, 0.8f, 0.2f});  // zone, at max, at zero
  struct Case {
    float start, target, factor;
  } cases[] = {{0, 0.5f, 0.2f + (0.8f - 0.2f) * (1.0f - (1.0f - 0.5f) / 1.0f)}, {0, 0.0f, 0.2f}, {0, 1.0f, 1.0f},
               {0, -2.0f, 1.0f}};
  for (const Case& c : cases) {
    stf(t + 0x60, c.start);
    stf(t + 0x5C, c.target);
    va s = floats({2.0f});
    call_this(sub_00212D40, t, s);
    EXPECT_EQ(ldf(s), 2.0f * c.factor) << c.target;
  }
  // The slow flag decides whether the update applies it.
  call_this(sub_00212B40, t, v3(std::sin(0.5f), 0, std::cos(0.5f)), 0u);
  call_this(sub_00212AF0, t, 0.01f);
  float rate = ldf(t + 4);
  call_this(sub_00212DB0, t, 1u, v3(0, 0, 0), 0x100u);  // low byte 0: not slowed
  EXPECT_EQ(ldf(t + 0x18), rate);
  stf(t + 0x18, 0.0f);
  call_this(sub_00212DB0, t, 1u, v3(0, 0, 0), 1u);
  EXPECT_LT(ldf(t + 0x18), rate);
}
