// Euler angles, headings, facing, turning and the view-cone and reach tests of a transform
// component, at single precision, with the image constants and the angle routines placed here.
#include "tests/support/x87_ref.h"
#include <cmath>
#include <limits>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(000812D0);
GX_DECL(00081370);
GX_DECL(000813A0);
GX_DECL(000813E0);
GX_DECL(00081060);
GX_DECL(000814F0);
GX_DECL(000815F0);
GX_DECL(000810E0);
GX_DECL(00081160);
GX_DECL(000811F0);

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTurn = 6.2831855f;

class ObjectHeading : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2CA770, kE);
    stf(0x2D0F90, kTurn);
    stf(0x2CA77C, kTol);
    stf(0x2D0F8C, kOffset);
    place_floats(0x300EB8, {0.0f, 1.0f, 0.0f});
    obj = alloc(112);
  }
  // Rotation part Ry(h) (row 0 = (cos, 0, −sin), row 2 = (sin, 0, cos)), position p.
  void set_ry(float h, float px = 0, float py = 0, float pz = 0) {
    float c = ref::cos(h), s = ref::sin(h);
    place_floats(obj + 44, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, px, py, pz, 1});
  }
  float M(int i, int j) { return ldf(obj + 44 + 16 * i + 4 * j); }
  va vec(float x, float y, float z) { return floats({x, y, z}); }
  // The angle routine: atan2(a, b) as a fake, recording its arguments.
  Fake& fake_angle() {
    Fake& a = fake(0x00116F10, 0, 2);
    a.body = [](Fake&, FakeCall& c) { x87::push(ref::atan2(static_cast<double>(bitsf(c.arg(0))), static_cast<double>(bitsf(c.arg(1))))); };
    return a;
  }
  static constexpr float kE = 1.0e-6f;
  static constexpr float kTol = 1.0e-4f;
  static constexpr float kOffset = 0.5f;
  va obj = 0;
};
}  // namespace

TEST_F(ObjectHeading, EulerAnglesOfYRotationsAndTheIdentity) {
  for (float h : {0.0f, 0.5f, -1.25f, 3.0f, -3.0f}) {
    set_ry(h, 5, 6, 7);
    va out = alloc(12);
    EXPECT_EQ(call_this(sub_000812D0, obj, out), out);
    float c = ref::cos(h), s = ref::sin(h);
    // Heading rule: |M01| = 0 < |M21| = 0 fails, so atan2(M20, M22).
    EXPECT_EQ(fbits(ldf(out + 4)), fbits(static_cast<float>(ref::atan2(static_cast<double>(s), static_cast<double>(c)))));
    EXPECT_EQ(fbits(ldf(out + 8)), fbits(-0.0f)) << "angle about z is atan2(-0, 1)";
    EXPECT_EQ(fbits(ldf(out + 0)), fbits(0.0f)) << "angle about x is atan2(+0, 1)";
  }
  set_ry(0);
  va out = alloc(12);
  call_this(sub_000812D0, obj, out);
  EXPECT_EQ(fbits(ldf(out + 0)), fbits(0.0f));
  EXPECT_EQ(fbits(ldf(out + 4)), fbits(0.0f));
  EXPECT_EQ(fbits(ldf(out + 8)), fbits(-0.0f));
}

TEST_F(ObjectHeading, EulerAngleAboutXAndZTakeTheirFormulas) {
  // Rows chosen so each comparison picks a known branch.
  place_floats(obj + 44, {0.6f, 0.8f, 0.1f, 0, -0.8f, 0.6f, 0.3f, 0, 0.05f, 0.2f, 0.9f, 0, 0, 0, 0, 1});
  va out = alloc(12);
  call_this(sub_000812D0, obj, out);
  // |M12| = 0.3 > |M02| = 0.1: atan2(M01, M00). |M20| = 0.05 < |M10| = 0.8: atan2(−M21, M22).
  EXPECT_EQ(fbits(ldf(out + 8)), fbits(static_cast<float>(ref::atan2(static_cast<double>(0.8f), static_cast<double>(0.6f)))));
  EXPECT_EQ(fbits(ldf(out + 0)), fbits(static_cast<float>(ref::atan2(-static_cast<double>(0.2f), static_cast<double>(0.9f)))));
  // Heading: |M01| = 0.8 < |M21| = 0.2 fails: atan2(M20, M22).
  EXPECT_EQ(fbits(ldf(out + 4)), fbits(static_cast<float>(ref::atan2(static_cast<double>(0.05f), static_cast<double>(0.9f)))));
}

TEST_F(ObjectHeading, HeadingToAPointPassesHorizontalOffsetsToTheAngleRoutine) {
  Fake& angle = fake_angle();
  set_ry(0, 1.5f, 100.0f, -2.0f);
  double h1 = call_this_f(sub_00081370, obj, vec(4.0f, -50.0f, 3.0f));
  ASSERT_EQ(angle.count(), 1u);
  EXPECT_EQ(angle.calls[0].arg(0), fbits(4.0f - 1.5f));
  EXPECT_EQ(angle.calls[0].arg(1), fbits(3.0f - -2.0f));
  EXPECT_EQ(h1, ref::atan2(2.5, 5.0));
  double h2 = call_this_f(sub_00081370, obj, vec(4.0f, 999.0f, 3.0f));  // heights do not count
  EXPECT_EQ(h1, h2);
  double h3 = call_std_f(sub_000813A0, vec(4.0f, 0, 3.0f), vec(1.5f, 7, -2.0f));
  EXPECT_EQ(h3, h1);
  EXPECT_EQ(angle.calls[2].arg(0), fbits(2.5f));
}

TEST_F(ObjectHeading, FacingADirectionRebuildsRowsZeroToTwo) {
  set_ry(1.0f, 3, 4, 5);
  st<u32>(obj + 44 + 60, 0x3F800000);
  struct Row {
    float x, y, z;
  } rows[] = {{1, 0, 0}, {0.3f, 9.0f, -0.7f}, {0, 5, 0}};
  for (const Row& v : rows) {
    EXPECT_EQ(call_this(sub_000813E0, obj, vec(v.x, v.y, v.z)), 0u);
    float s = v.z * v.z;
    s = v.x * v.x + s;
    s = s + kE;
    float inv = 1.0f / ref::sqrt(s);
    float nx = v.x * inv, ny = 0.0f * inv, nz = v.z * inv;
    float cx = 1.0f * nz - 0.0f * ny, cy = 0.0f * nx - 0.0f * nz, cz = 0.0f * ny - 1.0f * nx;
    float t = cz * cz;
    t = cy * cy + t;
    t = cx * cx + t;
    t = t + kE;
    float inv2 = 1.0f / ref::sqrt(t);
    float expect[12] = {cx * inv2, cy * inv2, cz * inv2, 0, 0, 1, 0, 0, nx, ny, nz, 0};
    for (int i = 0; i < 12; i++) EXPECT_EQ(ld<u32>(obj + 44 + 4 * i), fbits(expect[i])) << i;
    EXPECT_EQ(M(3, 0), 3.0f);
    EXPECT_EQ(M(3, 2), 5.0f);
  }
  // Facing twice gives the same matrix.
  va v = vec(0.3f, 2, -0.7f);
  call_this(sub_000813E0, obj, v);
  u32 before[16];
  std::memcpy(before, hp(obj + 44), 64);
  call_this(sub_000813E0, obj, v);
  EXPECT_EQ(std::memcmp(before, hp(obj + 44), 64), 0);
}

TEST_F(ObjectHeading, TurnTowardAHeadingStepsAndRebuildsFromTheNewHeading) {
  set_ry(0.5f, 7, 8, 9);
  place_floats(obj + 44 + 16, {0.1f, 1, 0.2f, 0});  // a tilt that the rebuild discards
  Fake& step = fake(0x00117100, 0, 5);
  float seen = 0;
  step.body = [&](Fake&, FakeCall& c) {
    seen = ldf(c.arg(0));
    stf(c.arg(0), seen + 0.25f);  // turned by a step of 0.25
    x87::push(0.125);
  };
  Fake& rot = fake(0x0001AF10, 12);
  rot.body = [](Fake&, FakeCall& c) {
    float a = bitsf(c.arg(0));
    float cs = ref::cos(a), sn = ref::sin(a);
    const float rows[12] = {cs, 0, -sn, 0, 0, 1, 0, 0, sn, 0, cs, 0};
    for (u32 i = 0; i < 12; i++) if (i % 4 != 3) stf(c.ecx + 4 * i, rows[i]);
  };
  va dir = alloc(4);
  double res = call_this_f(sub_00081060, obj, 2.0f, 0.5f, 0.5f, dir);
  EXPECT_EQ(res, 0.125);
  ASSERT_EQ(step.count(), 1u);
  EXPECT_EQ(fbits(seen), fbits(static_cast<float>(ref::atan2(static_cast<double>(ref::sin(0.5f)), static_cast<double>(ref::cos(0.5f))))));
  EXPECT_EQ(step.calls[0].arg(1), fbits(2.0f));
  EXPECT_EQ(step.calls[0].arg(2), fbits(0.5f));
  EXPECT_EQ(step.calls[0].arg(4), dir);
  float nh = seen + 0.25f;
  EXPECT_NEAR(M(0, 0), ref::cos(nh), 1e-6);
  EXPECT_NEAR(M(2, 0), ref::sin(nh), 1e-6);
  EXPECT_NEAR(M(1, 0), 0.0f, 1e-6);  // tilt gone
  EXPECT_EQ(M(3, 0), 7.0f);
  EXPECT_EQ(M(3, 2), 9.0f);
}

TEST_F(ObjectHeading, NegativeHeadingIsBroughtIntoRangeBeforeTheStep) {
  set_ry(-1.0f);
  Fake& step = fake(0x00117100, 0, 5);
  float seen = 0;
  step.body = [&](Fake&, FakeCall& c) {
    seen = ldf(c.arg(0));
    x87::push(0.0);
  };
  Fake& rot = fake(0x0001AF10, 12);
  (void)rot;
  call_this_f(sub_00081060, obj, 1.0f, 1.0f, 1.0f, 0u);
  float h = static_cast<float>(ref::atan2(static_cast<double>(ref::sin(-1.0f)), static_cast<double>(ref::cos(-1.0f))));
  EXPECT_EQ(fbits(seen), fbits(h + kTurn));
}

TEST_F(ObjectHeading, TurnTowardAPointShortcutsAndForwarding) {
  fake_angle();
  Fake& step = fake(0x00117100, 0, 5);
  float target_seen = 0;
  step.body = [&](Fake&, FakeCall& c) {
    target_seen = bitsf(c.arg(1));
    x87::push(0.5);
  };
  fake(0x0001AF10, 12);
  set_ry(0.0f, 2, 3, 4);
  u32 before[16];
  std::memcpy(before, hp(obj + 44), 64);
  // At the object's own horizontal place (whatever the height): no turn, [0x2C8738].
  EXPECT_EQ(call_this_f(sub_000814F0, obj, vec(2, 50, 4), 1.0f, 1.0f, 0u), 0.0);
  // Straight ahead (heading 0 = target 0): no turn.
  EXPECT_EQ(call_this_f(sub_000814F0, obj, vec(2, 0, 10), 1.0f, 1.0f, 0u), 0.0);
  EXPECT_EQ(step.count(), 0u);
  EXPECT_EQ(std::memcmp(before, hp(obj + 44), 64), 0);
  // Off to the side: forwarded to the heading turn with the point's heading.
  EXPECT_EQ(call_this_f(sub_000814F0, obj, vec(5, 0, 4), 1.0f, 1.0f, 0u), 0.5);
  ASSERT_EQ(step.count(), 1u);
  EXPECT_EQ(fbits(target_seen), fbits(static_cast<float>(ref::atan2(3.0, 0.0))));
  // The offset variant subtracts the image offset and wraps below the range.
  set_ry(0.0f, 2, 3, 4);
  EXPECT_EQ(call_this_f(sub_000815F0, obj, vec(2, 0, 10), 1.0f, 1.0f, 0u), 0.5);
  ASSERT_EQ(step.count(), 2u);
  EXPECT_EQ(fbits(target_seen), fbits((0.0f - kOffset) + kTurn));
}

TEST_F(ObjectHeading, ConeTestTable) {
  set_ry(0.0f, 1, 2, 3);  // facing +z
  struct Row {
    float px, py, pz, half;
  } rows[] = {
      {1, 2, 10, 0.1f}, {1, -40, 10, 0.1f}, {8, 2, 3, 0.5f}, {3, 2, 5, 0.8f}, {3, 2, 5, 0.7f},
      {1, 2, 3, 1.0f}, {1, 2, 3, 2.0f}, {kNaN, 0, 0, 0.1f}, {1, 2, 10, kNaN}, {1, 2, -10, 0.1f},
  };
  for (const Row& row : rows) {
    float dx = row.px - 1, dz = row.pz - 3;
    float s = dz * dz;
    s = dx * dx + s;
    s = s + kE;
    float inv = 1.0f / ref::sqrt(s);
    float nx = dx * inv, ny = 0.0f * inv, nz = dz * inv;
    float dot = nz * M(2, 2);
    dot = nx * M(2, 0) + dot;
    dot = 0.0f * ny + dot;
    double c = ref::cos(static_cast<double>(row.half));
    u8 expect = (c <= dot || std::isnan(c) || std::isnan(dot)) ? 1 : 0;
    va p = vec(row.px, row.py, row.pz);
    EXPECT_EQ(call_this(sub_000810E0, obj, p, row.half) & 0xFF, expect) << row.px << "," << row.pz << " " << row.half;
    EXPECT_EQ(call_this(sub_00081160, obj, p, row.half) & 0xFF, expect);
  }
  // Scaling the forward row scales the dot product: a point outside becomes inside.
  va p = vec(3, 2, 5);
  EXPECT_EQ(call_this(sub_000810E0, obj, p, 0.7f) & 0xFF, 0u);
  stf(obj + 44 + 40, 2.0f);
  EXPECT_EQ(call_this(sub_000810E0, obj, p, 0.7f) & 0xFF, 1u);
}

TEST_F(ObjectHeading, ReachTestComputesTheSpotAndComparesWithTheRadius) {
  set_ry(0.0f, 1, 2, 3);
  va out = alloc(12);
  va q = vec(1, -90, 8);
  // Heading 0 plus offset 0: spot = position + 5 along +z = (1, 2, 8).
  EXPECT_EQ(call_this(sub_000811F0, obj, 0.0f, 5.0f, 0.0f, q, out) & 0xFF, 1u);  // d = 0 <= 0
  EXPECT_EQ(ldf(out + 0), 1.0f);
  EXPECT_EQ(ldf(out + 4), 2.0f);  // the object's height
  EXPECT_EQ(ldf(out + 8), 8.0f);
  va far = vec(4, 0, 12);  // 5 from the spot
  EXPECT_EQ(call_this(sub_000811F0, obj, 0.0f, 5.0f, 5.0f, far, 0u) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_000811F0, obj, 0.0f, 5.0f, 4.99f, far, 0u) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_000811F0, obj, 0.0f, 5.0f, kNaN, far, 0u) & 0xFF, 1u);
  // An offset heading: the spot follows (sin h, ·, cos h) with the exact float steps.
  float off = 0.75f, dist = 3.0f;
  va out2 = alloc(12);
  call_this(sub_000811F0, obj, off, dist, 1.0f, q, out2);
  double h = ref::atan2(0.0, 1.0) + off;
  h = static_cast<float>(h);
  double c = ref::cos(h), sn = ref::sin(h);
  float a = static_cast<float>(static_cast<float>(dist * c) - static_cast<float>(0.0f * sn));
  float X = static_cast<float>(static_cast<float>(static_cast<float>(dist * sn) + static_cast<float>(0.0f * c)) + 1.0f);
  float Z = a + 3.0f;
  EXPECT_EQ(fbits(ldf(out2 + 0)), fbits(X));
  EXPECT_EQ(fbits(ldf(out2 + 8)), fbits(Z));
}
