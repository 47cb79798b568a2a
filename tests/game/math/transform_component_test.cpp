// TransformComponent placement, facing and turning toward a point.
#include "tests/support/x87_ref.h"
#include <cmath>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00080A30);
GX_DECL(00080A50);
GX_DECL(00080A70);
GX_DECL(00080A90);
GX_DECL(00080AF0);
GX_DECL(00080B80);

namespace {

class TransformTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;
    place_floats(0x300EB8, {0.0f, 1.0f, 0.0f});  // reference up
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2CA770, 0.0f);
    stf(0x2CA77C, 0.001f);
    stf(0x2CB414, 0.5f);
    stf(0x2CBD70, -1.0f);
    stf(0x2CD0AC, 0.25f);
    stf(0x2D0F9C, 0.9999f);
    stf(0x2D0FE4, 0.75f);
  }
  // A component facing +z at `pos`, identity rotation.
  va component(float x, float y, float z) {
    va c = alloc(108);
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (u32 i = 0; i < 16; i++) stf(c + 44 + 4 * i, id[i]);
    return c;
  }
  std::array<u32, 16> words16(va c) {
    std::array<u32, 16> w;
    for (u32 i = 0; i < 16; i++) w[i] = ld<u32>(c + 44 + 4 * i);
    return w;
  }
  float el(va c, u32 i) { return ldf(c + 44 + 4 * i); }
};

TEST_F(TransformTest, PositionIsCopiedBitExact) {
  va c = component(1, 2, 3);
  va p = words({0x80000000u, 0x7FC00001u, 0x3F800000u});
  auto before = words16(c);
  call_this(sub_00080A30, c, p);
  auto after = words16(c);
  EXPECT_EQ(after[12], 0x80000000u);
  EXPECT_EQ(after[13], 0x7FC00001u);
  EXPECT_EQ(after[14], 0x3F800000u);
  for (int i = 0; i < 12; i++) EXPECT_EQ(after[i], before[i]);
  EXPECT_EQ(after[15], before[15]);
}

TEST_F(TransformTest, AngleFormsAgreeAndKeepThePosition) {
  va a = component(4, 5, 6), b = component(4, 5, 6);
  call_this(sub_00080A50, a, floats({0.2f, -0.9f, 0.4f}));
  call_this(sub_00080A70, b, 0.2f, -0.9f, 0.4f);
  EXPECT_EQ(words16(a), words16(b));
  EXPECT_EQ(el(a, 12), 4.0f);
  // a pure heading: row 0 = (cos h, 0, -sin h), row 2 = (sin h, 0, cos h)
  call_this(sub_00080A70, b, 0.0f, 0.5f, 0.0f);
  EXPECT_EQ(el(b, 0), static_cast<float>(ref::cos(0.5f)));
  EXPECT_EQ(el(b, 2), -static_cast<float>(ref::sin(0.5f)));
  EXPECT_EQ(el(b, 8), static_cast<float>(ref::sin(0.5f)));
}

TEST_F(TransformTest, LookAtPassesEyeTargetUpAndRollByValue) {
  Fake& look = fake(0x00037060, 40, 10);
  va c = component(1, 2, 3);
  call_this(sub_00080A90, c, floats({7, 8, 9}));
  ASSERT_EQ(look.count(), 1u);
  const FakeCall& k = look.calls[0];
  EXPECT_EQ(k.ecx, c + 44);
  std::vector<float> want = {1, 2, 3, 7, 8, 9, 0, 1, 0};
  for (size_t i = 0; i < 9; i++) EXPECT_EQ(bitsf(k.arg(i)), want[i]) << i;
  EXPECT_EQ(k.arg(9), 0u);
}

TEST_F(TransformTest, HorizontalFacingTurnsUnlessThePointIsAbove) {
  Fake& angle = fake(0x00116F10, 0, 2);
  angle.body = [](Fake&, FakeCall& c) { x87::push(ref::atan2(double(bitsf(c.arg(0))), double(bitsf(c.arg(1))))); };
  struct Row {
    float px, pz;
    bool turns;
  } rows[] = {{10.0005f, 20.0005f, false}, {10.001f, 20.0f, true}, {13.0f, 24.0f, true}};
  for (const Row& row : rows) {
    va c = component(10, 0, 20);
    auto before = words16(c);
    size_t calls = angle.count();
    call_this(sub_00080AF0, c, floats({row.px, 50.0f, row.pz}));
    if (!row.turns) {
      EXPECT_EQ(words16(c), before);
      EXPECT_EQ(angle.count(), calls);
      continue;
    }
    ASSERT_EQ(angle.count(), calls + 1);
    float dx = row.px - 10.0f, dz = row.pz - 20.0f;
    EXPECT_EQ(bitsf(angle.calls.back().arg(0)), dx);
    EXPECT_EQ(bitsf(angle.calls.back().arg(1)), dz);
    float h = static_cast<float>(ref::atan2(double(dx), double(dz)));
    EXPECT_EQ(el(c, 0), static_cast<float>(ref::cos(h)));
    EXPECT_EQ(el(c, 8), static_cast<float>(ref::sin(h)));
    EXPECT_EQ(el(c, 5), 1.0f);
    EXPECT_EQ(el(c, 12), 10.0f);
  }
}

TEST_F(TransformTest, TurnAtOnceWithoutBankingFacesTheTarget) {
  va c = component(1, 0, 1);
  double res = call_this_f(sub_00080B80, c, floats({6, 0, 1}), 1.0f, 0.0f);
  EXPECT_EQ(res, 0.0);
  const float want[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1};
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(el(c, i), want[i]) << i;
}

TEST_F(TransformTest, AlreadyFacingReturnsEarlyWithoutWriting) {
  va c = component(0, 0, 0);
  st<u32>(c + 56, 0x12345678);  // a w word: would be cleared by a turn
  auto before = words16(c);
  stf(0x2C8738, 0.125f);  // the value left in st(0)
  double res = call_this_f(sub_00080B80, c, floats({0, 0, 10}), 0.5f, 0.0f);
  EXPECT_EQ(res, 0.125);
  EXPECT_EQ(words16(c), before);
}

TEST_F(TransformTest, PartialTurnBlendsAndRenormalises) {
  va c = component(0, 0, 0);
  call_this_f(sub_00080B80, c, floats({10, 0, 0}), 0.5f, 0.0f);
  // g = (0.5, 0, 0.5) normalised
  float g = 0.5f;
  float ng = 1.0f / ref::sqrt(g * g + g * g);
  EXPECT_EQ(el(c, 8), g * ng);
  EXPECT_EQ(el(c, 10), g * ng);
  EXPECT_EQ(el(c, 9), 0.0f);
  EXPECT_EQ(ld<u32>(c + 56), 0u);
  EXPECT_EQ(ld<u32>(c + 72), 0u);
  EXPECT_EQ(ld<u32>(c + 88), 0u);
  EXPECT_EQ(el(c, 15), 1.0f);
}

TEST_F(TransformTest, BankingTiltsTheUpAxisAndKeepsRowsOrthogonal) {
  va c = component(0, 0, 0);
  call_this_f(sub_00080B80, c, floats({10, 0, 10}), 0.5f, 45.0f);
  double ux = el(c, 4), uy = el(c, 5), uz = el(c, 6);
  EXPECT_GT(std::fabs(ux) + std::fabs(uz), 1e-3) << "up axis banked";
  EXPECT_LT(uy, 1.0);
  double dot = ux * el(c, 8) + uy * el(c, 9) + uz * el(c, 10);
  EXPECT_NEAR(dot, 0.0, 1e-6);
  for (u32 i : {12u, 13u, 14u}) EXPECT_EQ(el(c, i), 0.0f);
  EXPECT_EQ(el(c, 15), 1.0f);
}

// The turn in float arithmetic, written from the routine's steps: at single precision every x87
// result is a float, so this gives the routine's bits.
struct TurnRef {
  float Z, K, EPS, BS, NEG, WB, WP;
  float U[3];
  float n(float q) const { return K / ref::sqrt(q + EPS); }
  // rows: in = row1 (previous up) and row2 (facing), pos; out rows 0..2
  void run(const float pos[3], const float up_prev[3], const float f[3], const float t[3], float frac, float bank,
           float out[3][3]) const {
    float d[3] = {t[0] - pos[0], t[1] - pos[1], t[2] - pos[2]};
    float nd = n((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
    float u[3] = {d[0] * nd, d[1] * nd, d[2] * nd};
    float c = f[0] * u[0] + (f[1] * u[1] + f[2] * u[2]);
    float B = BS * ((c - K) * bank);
    float nf[3];
    if (frac >= K) {
      nf[0] = u[0], nf[1] = u[1], nf[2] = u[2];
    } else {
      float g[3] = {f[0] + frac * (u[0] - f[0]), f[1] + frac * (u[1] - f[1]), f[2] + frac * (u[2] - f[2])};
      float ng = n((g[2] * g[2] + g[1] * g[1]) + g[0] * g[0]);
      nf[0] = g[0] * ng, nf[1] = g[1] * ng, nf[2] = g[2] * ng;
    }
    float r[3] = {U[1] * nf[2] - U[2] * nf[1], U[2] * nf[0] - U[0] * nf[2], U[0] * nf[1] - U[1] * nf[0]};
    float nr = n((r[2] * r[2] + r[0] * r[0]) + r[1] * r[1]);
    float X[3] = {r[0] * nr, r[1] * nr, r[2] * nr};
    if (bank != Z && B != Z) {
      float side = X[1] * (u[1] - nf[1]) + (X[2] * (u[2] - nf[2]) + X[0] * (u[0] - nf[0]));
      float sv[3] = {X[0], X[1], X[2]};
      if (side < Z) sv[0] = NEG * X[0], sv[1] = NEG * X[1], sv[2] = NEG * X[2];
      float up1[3];
      for (int i = 0; i < 3; i++) up1[i] = U[i] + WB * (B * sv[i]);
      float nw = n((up1[2] * up1[2] + up1[0] * up1[0]) + up1[1] * up1[1]);
      float w[3] = {up1[0] * nw, up1[1] * nw, up1[2] * nw};
      float up2[3];
      for (int i = 0; i < 3; i++) up2[i] = WB * w[i] + WP * up_prev[i];
      float nv = n((up2[2] * up2[2] + up2[0] * up2[0]) + up2[1] * up2[1]);
      float v[3] = {up2[0] * nv, up2[1] * nv, up2[2] * nv};
      float x[3] = {v[1] * nf[2] - nf[1] * v[2], nf[0] * v[2] - nf[2] * v[0], v[0] * nf[1] - nf[0] * v[1]};
      float nx = n((x[2] * x[2] + x[0] * x[0]) + x[1] * x[1]);
      X[0] = x[0] * nx, X[1] = x[1] * nx, X[2] = x[2] * nx;
    }
    float Y[3] = {nf[1] * X[2] - X[1] * nf[2], nf[2] * X[0] - nf[0] * X[2], nf[0] * X[1] - nf[1] * X[0]};
    float ny = n((Y[2] * Y[2] + Y[0] * Y[0]) + Y[1] * Y[1]);
    for (int i = 0; i < 3; i++) {
      out[0][i] = X[i];
      out[1][i] = Y[i] * ny;
      out[2][i] = nf[i];
    }
  }
};

TEST_F(TransformTest, TurnMatchesTheStepsBitForBit) {
  stf(0x2CA770, 1e-6f);
  stf(0x2C87D4, 1.0f);
  place_floats(0x300EB8, {0.01f, 0.99f, -0.02f});
  TurnRef ref{0.0f, 1.0f, 1e-6f, 0.5f, -1.0f, 0.25f, 0.75f, {0.01f, 0.99f, -0.02f}};
  struct Row {
    float target[3];
    float frac, bank;
  } rows[] = {{{3.1f, 0.7f, -2.2f}, 0.3f, 0.0f},
              {{3.1f, 0.7f, -2.2f}, 1.0f, 0.0f},
              {{-5.5f, 1.25f, 4.0f}, 0.45f, 45.0f},
              {{7.0f, -0.5f, 0.5f}, 1.0f, 30.0f},
              {{-0.2f, 0.1f, -9.0f}, 0.8f, -12.0f}};
  for (const Row& row : rows) {
    va c = alloc(108);
    const float m[16] = {0.8f, 0.1f, -0.59f, 0, 0.05f, 0.97f, 0.2f, 0, 0.6f, -0.2f, 0.77f, 0, 1.5f, -2.0f, 0.25f, 1};
    for (u32 i = 0; i < 16; i++) stf(c + 44 + 4 * i, m[i]);
    float out[3][3];
    ref.run(m + 12, m + 4, m + 8, row.target, row.frac, row.bank, out);
    call_this_f(sub_00080B80, c, floats({row.target[0], row.target[1], row.target[2]}), row.frac, row.bank);
    for (u32 rr = 0; rr < 3; rr++) {
      for (u32 i = 0; i < 3; i++) EXPECT_EQ(fbits(el(c, 4 * rr + i)), fbits(out[rr][i])) << "row " << rr << " col " << i;
      EXPECT_EQ(ld<u32>(c + 44 + 16 * rr + 12), 0u);
    }
    for (u32 i = 12; i < 16; i++) EXPECT_EQ(el(c, i), m[i]);
  }
}

}  // namespace
