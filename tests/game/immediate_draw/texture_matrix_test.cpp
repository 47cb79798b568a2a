// A stage's texture matrix: modifiers applied in order through the placed kind table, the no-op,
// stop and out-of-range kinds, every kind's transform, and the matrix product, copy and floor.
#include "tests/game/immediate_draw/material_fixture.h"

GX_DECL(00053560);
GX_DECL(00053580);
GX_DECL(000538B0);
GX_DECL(00054000);

namespace {
using namespace material_test;

class TextureMatrixTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    stage = alloc(432);
    out = alloc(64);
  }
  va mod(u32 i) { return stage + 224 + 88 * i; }
  void kinds(std::initializer_list<u32> ks) {
    u32 i = 0;
    for (u32 k : ks) st<u32>(mod(i++), k);
    st<u32>(stage + 72, i);
  }
  // out as 16 doubles.
  std::vector<double> result() {
    std::vector<double> v(16);
    for (u32 i = 0; i < 16; i++) v[i] = ldf(out + 4 * i);
    return v;
  }
  static std::vector<double> M(double a, double b, double c, double d, double e, double f) {
    return {a, b, 0, 0, c, d, 0, 0, e, f, 1, 0, 0, 0, 0, 1};
  }
  void build(float start = 0.0f) { call_this(sub_00054000, stage, out, start); }
  va stage = 0, out = 0;
};

TEST_F(TextureMatrixTest, NoModifiersGiveTheIdentityWithoutReadingTheClock) {
  fill(out, 0x77, 64);
  EXPECT_EQ(call_this(sub_00054000, stage, out, 0.0f), out);
  EXPECT_EQ(result(), M(1, 0, 0, 1, 0, 0));
  EXPECT_EQ(tables_fake->count(), 0u);
}

TEST_F(TextureMatrixTest, ScaleThenScrollLeavesTheScrollUnscaled) {
  kinds({2, 1});
  stf(mod(0) + 56, 2.0f);
  stf(mod(0) + 60, 4.0f);
  stf(mod(1) + 64, 0.25f);
  stf(mod(1) + 68, -0.25f);  // a negative offset gives a fraction in [0, 1)
  set_clock(3.0f);
  build(2.0f);  // t = clock - start = 1
  EXPECT_EQ(result(), product(M(2, 0, 0, 4, 0, 0), M(1, 0, 0, 1, 0.25, 0.75)));
}

TEST_F(TextureMatrixTest, TheOrderOfTwoModifiersIsTheOrderOfTheirTransforms) {
  kinds({1, 2});
  stf(mod(0) + 64, 0.25f);
  stf(mod(1) + 56, 2.0f);
  stf(mod(1) + 60, 4.0f);
  set_clock(1.0f);
  build();
  EXPECT_EQ(result(), product(M(1, 0, 0, 1, 0.25, 0), M(2, 0, 0, 4, 0, 0)));
}

TEST_F(TextureMatrixTest, SteppedScrollMovesInWholeSteps) {
  kinds({1});
  stf(mod(0) + 64, 1.3f);
  stf(mod(0) + 68, 1.3f);
  stf(mod(0) + 72, 0.25f);  // s in steps of 0.25; t continuous
  set_clock(1.0f);
  build();
  std::vector<double> r = result();
  EXPECT_EQ(r[8], 0.25);
  EXPECT_EQ(r[9], static_cast<float>(1.3f - 1.0f));
}

TEST_F(TextureMatrixTest, KindsAboveTenAreSkippedNoOpContinuesAndStopEnds) {
  kinds({11, 6});
  const float aff[6] = {1, 2, 3, 4, 5, 6};
  for (u32 i = 0; i < 6; i++) stf(mod(1) + 32 + 4 * i, aff[i]);
  set_clock(1.0f);
  build();
  EXPECT_EQ(result(), M(1, 2, 3, 4, 5, 6));
  // The stop kind ends the build: the affine after it is not applied.
  kinds({2, 10});
  stf(mod(0) + 56, 2.0f);
  stf(mod(0) + 60, 2.0f);
  stf(mod(1) + 56, 2.0f);
  stf(mod(1) + 60, 2.0f);
  build();
  EXPECT_EQ(result(), M(2, 0, 0, 2, 0, 0));
  kinds({10, 2});
  build();
  EXPECT_EQ(result(), M(1, 0, 0, 1, 0, 0));
  // The no-op kind: the next modifier is still applied.
  kinds({9, 2});
  build();
  EXPECT_EQ(result(), M(2, 0, 0, 2, 0, 0));
}

TEST_F(TextureMatrixTest, StretchesScaleAboutTheCentre) {
  // A waveform that gives 2 (the zero constant clamped up): g = 0.5, h = 0.5 - 0.25.
  struct Case {
    u32 kind;
    std::vector<double> expect;
  };
  const Case cases[] = {{3, M(0.5, 0, 0, 0.5, 0.25, 0.25)}, {4, M(0.5, 0, 0, 1, 0.25, 0)}, {5, M(1, 0, 0, 0.5, 0, 0.25)}};
  for (const Case& c : cases) {
    kinds({c.kind});
    wave(mod(0) + 4, 0, 0, 0, 0, 0, 2.0f, 10.0f);
    build();
    EXPECT_EQ(result(), c.expect) << c.kind;
  }
}

TEST_F(TextureMatrixTest, RotationsTurnAboutTheCentreBySineTableAngles) {
  auto rot = [](double k) {
    double sn = static_cast<float>(std::sin(k * 2 * kPi / 512)), cs = static_cast<float>(std::cos(k * 2 * kPi / 512));
    return M(cs, sn, -sn, cs, 0.5 * sn + (0.5 - 0.5 * cs), (0.5 - 0.5 * sn) - 0.5 * cs);
  };
  // Speed 0: angle 0, the identity.
  kinds({7});
  set_clock(1.0f);
  build();
  EXPECT_EQ(result(), M(1, 0, 0, 1, 0, 0));
  // Speed -0.25 turns at t 1: -(1 x -0.25) x 512 = 128, a quarter turn.
  stf(mod(0) + 80, -0.25f);
  build();
  std::vector<double> r = result(), e = rot(128);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(r[i], e[i], 1e-6) << i;
  EXPECT_EQ(r[1], 1.0);
  // By the waveform, not negated: 0.125 turns gives k = 64.
  kinds({8});
  wave(mod(0) + 4, 0, 0, 0, 0, 0, 0.125f, 1.0f);
  build();
  r = result();
  e = rot(64);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(r[i], e[i], 1e-6) << i;
}

TEST_F(TextureMatrixTest, TranslationByTheWaveformOnTheChosenAxes) {
  struct Case {
    u32 axes;
    std::vector<double> expect;
  };
  const Case cases[] = {{0, M(1, 0, 0, 1, 0, 0)}, {1, M(1, 0, 0, 1, 0.5, 0)}, {2, M(1, 0, 0, 1, 0, 0.5)},
                        {3, M(1, 0, 0, 1, 0.5, 0.5)}};
  for (const Case& c : cases) {
    kinds({0});
    wave(mod(0) + 4, 0, 0, 0, 0, 0, 0.5f, 1.0f);
    st<u32>(mod(0) + 84, c.axes);
    build();
    EXPECT_EQ(result(), c.expect) << c.axes;
  }
}

TEST_F(TextureMatrixTest, ProductInPlaceCopyAndFloor) {
  std::vector<double> A(16), B(16);
  va a = alloc(64), b = alloc(64);
  for (u32 i = 0; i < 16; i++) {
    A[i] = static_cast<double>(i) - 3;
    B[i] = static_cast<double>((i * 7) % 5) + 0.5;
    stf(a + 4 * i, static_cast<float>(A[i]));
    stf(b + 4 * i, static_cast<float>(B[i]));
  }
  EXPECT_EQ(call_this(sub_000538B0, a, a, b), a);
  std::vector<double> P = product(A, B), got(16);
  for (u32 i = 0; i < 16; i++) got[i] = ldf(a + 4 * i);
  EXPECT_EQ(got, P);
  // The copy moves bit patterns, NaNs included.
  va c = alloc(64);
  st<u32>(b + 12, 0x7FC01234);
  EXPECT_EQ(call_this(sub_00053580, c, b), c);
  EXPECT_EQ(std::memcmp(hp(b), hp(c), 64), 0);
  EXPECT_EQ(call_cdecl_f(sub_00053560, -0.5f), -1.0);
  EXPECT_EQ(call_cdecl_f(sub_00053560, 2.0f), 2.0);
}

}  // namespace
