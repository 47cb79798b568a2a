// Vec3 helpers, vector arithmetic, distance, colour packing and transforms by a Matrix4, checked to
// the bit at single precision against the same operations done in float here.
#include "tests/support/x87_ref.h"
#include <cmath>
#include <limits>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0001D440);
GX_DECL(00026F00);
GX_DECL(00026F40);
GX_DECL(00026F70);
GX_DECL(00026FC0);
GX_DECL(00027010);
GX_DECL(00027040);
GX_DECL(00025EF0);
GX_DECL(00025F50);
GX_DECL(00025F20);
GX_DECL(00025F80);
GX_DECL(00025EA0);
GX_DECL(00025FD0);
GX_DECL(00026030);

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Vec3Ops : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;  // single precision, as the game runs
    stf(0x2C87D4, kK);
    stf(0x2CA770, kE);
  }
  va vec(float x, float y, float z) { return floats({x, y, z}); }
  static u32 bits(float v) { return fbits(v); }
  void expect_vec(va v, float x, float y, float z) {
    EXPECT_EQ(fbits(ldf(v + 0)), fbits(x)) << ldf(v + 0) << " vs " << x;
    EXPECT_EQ(fbits(ldf(v + 4)), fbits(y)) << ldf(v + 4) << " vs " << y;
    EXPECT_EQ(fbits(ldf(v + 8)), fbits(z)) << ldf(v + 8) << " vs " << z;
  }
  static constexpr float kK = 2.0f;
  static constexpr float kE = 1.0e-6f;
};

struct V3 {
  float x, y, z;
};
}  // namespace

TEST_F(Vec3Ops, NegationFlipsSignsAlsoInPlace) {
  V3 rows[] = {{1.5f, -2.0f, 0.0f}, {-0.0f, 3.25f, -7.0f}};
  for (const V3& v : rows) {
    va in = vec(v.x, v.y, v.z), out = alloc(12);
    EXPECT_EQ(call_cdecl(sub_0001D440, out, in), out);
    expect_vec(out, -v.x, -v.y, -v.z);
    EXPECT_EQ(call_cdecl(sub_0001D440, in, in), in);
    expect_vec(in, -v.x, -v.y, -v.z);
  }
}

TEST_F(Vec3Ops, InequalityComparesOrderedAndEqual) {
  struct Row {
    V3 a, b;
    u32 ne;
  } rows[] = {
      {{0, 0, 0}, {-0.0f, 0, 0}, 0},       {{1, 2, 3}, {1, 2, 3}, 0}, {{1, 2, 3}, {1, 2, 4}, 1},
      {{1, 2, 3}, {0, 2, 3}, 1},           {{kNaN, 0, 0}, {kNaN, 0, 0}, 1},
      {{0, 0, kNaN}, {0, 0, kNaN}, 1},
  };
  for (const Row& row : rows) {
    va a = vec(row.a.x, row.a.y, row.a.z), b = vec(row.b.x, row.b.y, row.b.z);
    EXPECT_EQ(call_this(sub_00026F00, a, b), row.ne);
  }
}

TEST_F(Vec3Ops, AddAssignReturnsThisAndLeavesVInEcx) {
  va a = vec(1.0f, 1e8f, -2.5f), b = vec(0.1f, 3.0f, 2.5f);
  EXPECT_EQ(call_this(sub_00026F40, a, b), a);
  EXPECT_EQ(r().ecx, b);
  expect_vec(a, 0.1f + 1.0f, 3.0f + 1e8f, 0.0f);
}

TEST_F(Vec3Ops, NormalisationRoundsEveryStepToFloat) {
  V3 rows[] = {{3, 0, 4}, {1, 1, 1}, {0.1f, -7.3f, 1e-3f}, {0, 0, 0}, {123456.7f, 0.5f, -3.0f}};
  for (const V3& v : rows) {
    float s = ((v.x * v.x + v.y * v.y) + v.z * v.z) + kE;
    float k = kK / ref::sqrt(s);
    va a = vec(v.x, v.y, v.z);
    EXPECT_EQ(call_this(sub_00026F70, a), a);
    expect_vec(a, v.x * k, v.y * k, v.z * k);
    va src = vec(v.x, v.y, v.z), out = alloc(12);
    EXPECT_EQ(call_cdecl(sub_00026FC0, out, src), out);
    expect_vec(out, v.x * k, v.y * k, v.z * k);
    EXPECT_EQ(call_cdecl(sub_00026FC0, src, src), src);  // out may be v
    expect_vec(src, v.x * k, v.y * k, v.z * k);
  }
}

TEST_F(Vec3Ops, NormalisedCopyUsesTheUnroundedFactorOnlyForZ) {
  r().fp_control_word = 0x027F;  // double precision: the factor keeps its extra bits for z
  va src = vec(1.0f, 1.0f, 1.0f), out = alloc(12);
  call_cdecl(sub_00026FC0, out, src);
  double s = ((1.0 + 1.0) + 1.0) + static_cast<double>(kE);
  double k = static_cast<double>(kK) / ref::sqrt(s);
  float kf = static_cast<float>(k);
  EXPECT_EQ(fbits(ldf(out + 0)), fbits(static_cast<float>(1.0 * kf)));
  EXPECT_EQ(fbits(ldf(out + 8)), fbits(static_cast<float>(1.0 * k)));
}

TEST_F(Vec3Ops, SquaredLengthLeavesItsResultOnTheX87Stack) {
  va v = vec(1.5f, -2.25f, 1e-3f);
  u32 top = r().fp_top;
  checked(sub_00027010, false, 0, 0, 1, v);
  EXPECT_EQ(r().eax, v);
  double got = x87::pop();
  EXPECT_EQ(r().fp_top, top);
  EXPECT_EQ(got, static_cast<double>((1.5f * 1.5f + -2.25f * -2.25f) + 1e-3f * 1e-3f));
}

TEST_F(Vec3Ops, NodeWorldPositionOfRootAndChild) {
  va root = alloc(96), child = alloc(96), out = alloc(12);
  place_floats(root + 64, {10.0f, 20.0f, 30.0f});
  EXPECT_EQ(call_this(sub_00027040, root, out), out);
  expect_vec(out, 10.0f, 20.0f, 30.0f);

  // The child's world matrix comes from the scene node routine: local · parent local.
  st<u32>(child + 4, root);
  place_floats(child + 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  place_floats(root + 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
  Fake& world = fake(0x00042A00, 4);
  world.body = [](Fake&, FakeCall& c) {
    va node = c.ecx, m = c.arg(0);
    copy(m, node + 16, 64);
    for (u32 j = 0; j < 3; j++) stf(m + 48 + 4 * j, ldf(node + 64 + 4 * j) + ldf(ld<u32>(node + 4) + 64 + 4 * j));
    regs().eax = m;
  };
  EXPECT_EQ(call_this(sub_00027040, child, out), out);
  expect_vec(out, 11.0f, 22.0f, 33.0f);
}

TEST_F(Vec3Ops, DifferenceSumAndScaleAllowAliasing) {
  struct Row {
    V3 a, b;
    float s;
  } rows[] = {{{1, 2, 3}, {0.5f, 0.25f, -1}, 2}, {{1e8f, 0.1f, -3}, {1, 0.2f, 3}, 0.1f}};
  for (const Row& row : rows) {
    const V3 &a = row.a, &b = row.b;
    va pa = vec(a.x, a.y, a.z), pb = vec(b.x, b.y, b.z), out = alloc(12);
    EXPECT_EQ(call_cdecl(sub_00025EF0, out, pa, pb), out);
    expect_vec(out, a.x - b.x, a.y - b.y, a.z - b.z);
    EXPECT_EQ(call_cdecl(sub_00025F50, out, pa, pb), out);
    expect_vec(out, a.x + b.x, a.y + b.y, a.z + b.z);
    EXPECT_EQ(call_cdecl(sub_00025F20, out, pa, row.s), out);
    expect_vec(out, a.x * row.s, a.y * row.s, a.z * row.s);
    call_cdecl(sub_00025EF0, pb, pa, pb);  // out = b
    expect_vec(pb, a.x - b.x, a.y - b.y, a.z - b.z);
    call_cdecl(sub_00025F50, pa, pa, pa);  // out = a = b
    expect_vec(pa, a.x + a.x, a.y + a.y, a.z + a.z);
  }
}

TEST_F(Vec3Ops, DistanceBetweenPoints) {
  struct Row {
    V3 q, p;
    float d;
  } rows[] = {
      {{1, 2, 3}, {1, 2, 3}, 0.0f},
      {{0, 0, 0}, {3, 4, 0}, 5.0f},
      {{1, 1, 1}, {1, 4, 5}, 5.0f},
  };
  for (const Row& row : rows) {
    va q = vec(row.q.x, row.q.y, row.q.z), p = vec(row.p.x, row.p.y, row.p.z);
    EXPECT_EQ(call_this_f(sub_00025F80, q, p), static_cast<double>(row.d));
    EXPECT_EQ(r().eax, fbits(row.p.z));
  }
  // An inexact case: the order (dz², dy², their sum, then dx²) fixes the bits.
  float qx = 0.1f, qy = 0.7f, qz = 1.3f, px = 2.9f, py = -0.3f, pz = 5.5f;
  float dx = px - qx, dy = py - qy, dz = pz - qz;
  float expect = ref::sqrt((dy * dy + dz * dz) + dx * dx);
  EXPECT_EQ(call_this_f(sub_00025F80, vec(qx, qy, qz), vec(px, py, pz)), static_cast<double>(expect));
  EXPECT_TRUE(std::isnan(call_this_f(sub_00025F80, vec(0, 0, 0), vec(kNaN, 0, 0))));
}

TEST_F(Vec3Ops, ColourPackingTruncatesAndKeepsTheLowByte) {
  stf(0x2CA59C, 255.0f);
  Fake& conv = fake(0x0013E9F8, 0);
  conv.body = [](Fake&, FakeCall&) {
    i64 v = gx::ftol(x87::pop());
    regs().eax = static_cast<u32>(v);
    regs().edx = static_cast<u32>(static_cast<u64>(v) >> 32);
  };
  struct Row {
    float r, g, b;
  } rows[] = {
      {1.0f, 0.0f, 0.5f},
      {255.9f / 255.0f, 256.0f / 255.0f, -1.0f / 255.0f},  // 255.9 -> 255, 256 -> 0, -1 -> 0xFF
      {0.2f, 0.4f, 0.6f},
  };
  for (const Row& row : rows) {
    va w = words({0x12345678});
    EXPECT_EQ(call_this(sub_00025EA0, w, row.r, row.g, row.b), w);
    // Expected bytes from the same float products, truncated toward zero.
    u32 red = static_cast<u32>(static_cast<i64>(row.r * 255.0f)) & 0xFF;
    u32 green = static_cast<u32>(static_cast<i64>(row.g * 255.0f)) & 0xFF;
    u32 blue = static_cast<u32>(static_cast<i64>(row.b * 255.0f)) & 0xFF;
    EXPECT_EQ(ld<u32>(w), 0xFF000000u | red << 16 | green << 8 | blue);
  }
}

TEST_F(Vec3Ops, PointTransformIgnoresTheFourthColumn) {
  float m[16] = {0.5f, 0.1f, 0.2f, 9.0f, -0.3f, 0.8f, 0.25f, 9.0f, 0.7f, 0.6f, -0.4f, 9.0f, 10.0f, -20.0f, 0.125f, 7.0f};
  va pm = alloc(64);
  place(pm, m, 64);
  float x = 1.7f, y = -2.3f, z = 0.9f;
  va v = vec(x, y, z);
  EXPECT_EQ(call_this(sub_00025FD0, pm, v), v);
  float e[3];
  for (int j = 0; j < 3; j++) e[j] = ((z * m[8 + j] + y * m[4 + j]) + x * m[j]) + m[12 + j];
  expect_vec(v, e[0], e[1], e[2]);
  // The identity turns a negative zero into +0.
  float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  place(pm, id, 64);
  va nz = vec(-0.0f, 2.0f, 3.0f);
  call_this(sub_00025FD0, pm, nz);
  expect_vec(nz, 0.0f, 2.0f, 3.0f);
}

TEST_F(Vec3Ops, FourComponentTransformAddsInItsOwnOrder) {
  float m[16] = {0.5f, 0.1f, 0.2f, 0.3f, -0.3f, 0.8f, 0.25f, 1.1f, 0.7f, 0.6f, -0.4f, 0.05f, 10.0f, -20.0f, 0.125f, 1.0f};
  va pm = alloc(64);
  place(pm, m, 64);
  float x = 1.7f, y = -2.3f, z = 0.9f, w = 0.75f;
  auto M = [&](int i, int j) { return m[4 * i + j]; };
  float e[4];
  e[0] = ((w * M(3, 0) + z * M(2, 0)) + x * M(0, 0)) + y * M(1, 0);
  for (int j = 1; j < 4; j++) e[j] = ((w * M(3, j) + z * M(2, j)) + y * M(1, j)) + x * M(0, j);
  va in = floats({x, y, z, w}), out = alloc(16);
  EXPECT_EQ(call_this(sub_00026030, pm, in, out), in);
  for (int j = 0; j < 4; j++) EXPECT_EQ(fbits(ldf(out + 4 * j)), fbits(e[j])) << j;
  call_this(sub_00026030, pm, in, in);  // onto itself
  for (int j = 0; j < 4; j++) EXPECT_EQ(fbits(ldf(in + 4 * j)), fbits(e[j])) << j;
  // w = 0: the translation row has no effect.
  va v0 = floats({1, 2, 3, 0}), o0 = alloc(16);
  call_this(sub_00026030, pm, v0, o0);
  EXPECT_EQ(fbits(ldf(o0)), fbits(((0.0f * M(3, 0) + 3.0f * M(2, 0)) + 1.0f * M(0, 0)) + 2.0f * M(1, 0)));
}
