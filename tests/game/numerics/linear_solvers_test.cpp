// The LU inverse in its shared work area, the 2x2 Jacobi solver and the angle blend.
#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(00116C00);
GX_DECL(00116C30);
GX_DECL(00116880);
GX_DECL(001166D0);
GX_DECL(00116D20);
GX_DECL(00118770);
GX_DECL(00118940);
GX_DECL(001188D0);
GX_DECL(001187B0);

using namespace numerics_test;

namespace {
constexpr va kWork = 0x301000, kPivots = 0x3770E8, kParity = 0x3770F8;
using M4 = std::array<float, 16>;

class LuTest : public NumericsTest {
 protected:
  va matrix(const M4& m) {
    va a = alloc(64);
    for (int i = 0; i < 16; i++) stf(a + 4 * i, m[i]);
    return a;
  }
  u8 factor(const M4& m) { return static_cast<u8>(call_cdecl(sub_00116C00, matrix(m))); }
  M4 inverse() {
    va out = alloc(64);
    EXPECT_EQ(call_cdecl(sub_00116C30, out), out);
    M4 r{};
    for (int i = 0; i < 16; i++) r[i] = F(out + 4 * i);
    return r;
  }
  std::array<i32, 4> pivots() {
    return {ld<i32>(kPivots), ld<i32>(kPivots + 4), ld<i32>(kPivots + 8), ld<i32>(kPivots + 12)};
  }
};

TEST_F(LuTest, IdentityFactorsWithoutSwapsAndInvertsToItself) {
  const M4 id = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(factor(id), 1);
  EXPECT_EQ(F(kParity), 1.0f);
  EXPECT_EQ(pivots(), (std::array<i32, 4>{0, 1, 2, 3}));
  EXPECT_EQ(inverse(), id);
}

TEST_F(LuTest, ExactlyRepresentableInverses) {
  struct Case {
    const char* what;
    M4 m, inv;
    float parity;
  } cases[] = {
      {"permuted diagonal",
       {0, 2, 0, 0, 4, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 8},
       {0, 0.25f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.125f},
       -1.0f},
      {"upper triangle",
       {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1},
       {1, -2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 6, 0, 1},
       1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(factor(c.m), 1) << c.what;
    EXPECT_EQ(F(kParity), c.parity) << c.what;
    EXPECT_EQ(inverse(), c.inv) << c.what;
    // The inverse may be taken again from the same factors.
    EXPECT_EQ(inverse(), c.inv) << c.what;
  }
}

TEST_F(LuTest, AllZeroRowIsSingularAndLeavesThePivotRecord) {
  place_u32s(kPivots, {9, 9, 9, 9});
  stf(kParity, 5.0f);
  r().eax = 0x12345601;
  const M4 m = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 1, 0, 0, 1};
  EXPECT_EQ(call_cdecl(sub_00116C00, matrix(m)), 0x12345600u) << "only AL is the result";
  EXPECT_EQ(pivots(), (std::array<i32, 4>{9, 9, 9, 9}));
  EXPECT_EQ(F(kParity), 1.0f) << "the parity is set before the row scan";
  EXPECT_EQ(F(kWork + 4), 2.0f) << "the work area holds the copy";
}

TEST_F(LuTest, ZeroFirstColumnTakesTinyAndReportsFactored) {
  const M4 m = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1};
  EXPECT_EQ(factor(m), 1);
  EXPECT_EQ(ld<i32>(kPivots), 3) << "equal figures of 0: the last row pivots";
  EXPECT_EQ(F(kParity), -1.0f);
  EXPECT_EQ(ld<u32>(kWork), 0x1E3CE508u);
  EXPECT_EQ(F(kWork + 4), 1.0f) << "row 3 moved to the top";
}

TEST_F(LuTest, EqualScaledPivotsTakeTheLaterRow) {
  const M4 m = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(factor(m), 1);
  EXPECT_EQ(ld<i32>(kPivots), 1);
  EXPECT_EQ(F(kParity), -1.0f);
  EXPECT_EQ(inverse(), (M4{1, 0, 0, 0, -1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(LuTest, SubstitutionSolvesOneRightHandSide) {
  // 2x + y = 5, x + 3y = 10 (and two trivial rows): x = 1, y = 3.
  va a = matrix({2, 1, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  va indx = alloc(16), d = alloc(4);
  EXPECT_EQ(call_cdecl(sub_00116880, a, indx, d) & 0xFF, 1u);
  va b = floats({5, 10, 7, -2});
  call_cdecl(sub_001166D0, a, indx, b);
  EXPECT_EQ(F(b), 1.0f);
  EXPECT_EQ(F(b + 4), 3.0f);
  EXPECT_EQ(F(b + 8), 7.0f);
  EXPECT_EQ(F(b + 12), -2.0f);
}

// ---- 2x2 solver ---------------------------------------------------------------------------------

class SolverTest : public NumericsTest {
 protected:
  u32 solve(float a, float b, float c, float p, float q, float x0, float y0, float tol, u32 max) {
    return call_cdecl(sub_00116D20, a, b, c, p, q, x0, y0, tol, max, x, y, d);
  }
  void SetUp() override {
    NumericsTest::SetUp();
    x = alloc(4);
    y = alloc(4);
    d = alloc(4);
  }
  va x = 0, y = 0, d = 0;
};

TEST_F(SolverTest, KnownSystemConverges) {
  // 4x + y = 1, x + 3y = 2: x = 1/11, y = 7/11.
  u32 n = solve(4, 1, 3, 1, 2, 0, 0, 1e-12f, 100);
  EXPECT_GT(n, 1u);
  EXPECT_LT(n, 100u);
  EXPECT_NEAR(F(x), 1.0 / 11, 1e-6);
  EXPECT_NEAR(F(y), 7.0 / 11, 1e-6);
  EXPECT_LE(F(d), 1e-12f);
  EXPECT_EQ(r().fp_top, 0u) << "x87 stack as found";
}

TEST_F(SolverTest, EdgeCases) {
  EXPECT_EQ(solve(4, 1, 3, 1, 2, 0.5f, 0.25f, 0.125f, 0), 0u);
  EXPECT_EQ(F(x), 0.5f);
  EXPECT_EQ(F(y), 0.25f);
  EXPECT_EQ(F(d), 1.125f) << "tol + one";
  // An exact start takes one step of length 0.
  EXPECT_EQ(solve(2, 0, 2, 2, 4, 1, 2, 0.0f, 10), 1u);
  EXPECT_EQ(F(d), 0.0f);
  // A squared step equal to tol stops; a smaller tol takes one more.
  EXPECT_EQ(solve(1, 0, 1, 1, 0, 0, 0, 1.0f, 10), 1u);
  EXPECT_EQ(F(d), 1.0f);
  EXPECT_EQ(solve(1, 0, 1, 1, 0, 0, 0, 0.5f, 10), 2u);
  // A diverging system runs to the maximum and reports its last iterate.
  EXPECT_EQ(solve(1, 2, 1, 0, 0, 1, 0, 0.0f, 5), 5u);
  EXPECT_EQ(F(x), 0.0f);
  EXPECT_EQ(F(y), -32.0f);
  EXPECT_EQ(F(d), 1280.0f);
}

// ---- angle blend ---------------------------------------------------------------------------------

class AngleBlendTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    stf(0x2DA5B0, kPi);
    stf(0x2D3B78, -kPi);
    stf(0x2DA5B4, kTurn);
    place_floats(0x3770FC, {0.25f, 0.5f, 0.75f});
    blend = alloc(28);
    EXPECT_EQ(call_this(sub_00118770, blend), blend);
  }
  // Rotation about y by h: rows (c, 0, −s), (0, 1, 0), (s, 0, c).
  va ry(double h) {
    float c = static_cast<float>(std::cos(h)), s = static_cast<float>(std::sin(h));
    return floats({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
  }
  std::array<float, 7> rec() {
    std::array<float, 7> v{};
    for (int i = 0; i < 7; i++) v[i] = F(blend + 4 * i);
    return v;
  }
  va blend = 0;
};

TEST_F(AngleBlendTest, ConstructorCopiesTheSharedVector) {
  EXPECT_EQ(rec(), (std::array<float, 7>{0.25f, 0.5f, 0.75f, 0.25f, 0.5f, 0.75f, 0.0f}));
}

TEST_F(AngleBlendTest, SetShortensTheWayByWholePeriods) {
  // Identical orientations: nothing adjusted.
  call_this(sub_00118940, blend, ry(1.0), ry(1.0));
  float a = static_cast<float>(std::atan2(static_cast<double>(static_cast<float>(std::sin(1.0))),
                                          static_cast<double>(static_cast<float>(std::cos(1.0)))));
  EXPECT_EQ(rec(), (std::array<float, 7>{0.0f, a, -0.0f, 0.0f, a, -0.0f, 0.0f}));
  // From 3 to −3 about y: the difference −6 lies below LO, so to gains one period.
  call_this(sub_00118940, blend, ry(3.0), ry(-3.0));
  float from = F(blend + 4), to_raw = -from;
  EXPECT_EQ(F(blend + 16), to_raw + kTurn);
  EXPECT_EQ(F(blend + 24), std::fabs((to_raw + kTurn) - from));
  EXPECT_EQ(F(blend + 12), 0.0f) << "axes with small differences stay";
}

TEST_F(AngleBlendTest, SpanOfExactlyUAdjustsNothing) {
  call_this(sub_00118940, blend, ry(0.0), ry(2.5));
  float d = F(blend + 16);
  stf(0x2DA5B0, d);
  call_this(sub_00118940, blend, ry(0.0), ry(2.5));
  EXPECT_EQ(F(blend + 16), d);
  EXPECT_EQ(F(blend + 24), d);
  stf(0x2DA5B0, d - 0.5f);
  call_this(sub_00118940, blend, ry(0.0), ry(2.5));
  EXPECT_EQ(F(blend + 16), d - kTurn);
}

TEST_F(AngleBlendTest, SpanTiesTakeTheLaterComponent) {
  struct Case {
    float x, y, z, span;
  } cases[] = {{-2, 2, 1, 2}, {3, -1, 3, 3}, {1, 1, -3, 3}, {-5, 1, 2, 5}};
  for (const Case& c : cases) {
    call_this(sub_001188D0, blend, vec(c.x, c.y, c.z));
    EXPECT_EQ(F(blend + 24), c.span) << c.x << " " << c.y << " " << c.z;
  }
}

TEST_F(AngleBlendTest, EvaluateBlendsWrapsAndClearsTheFourthColumn) {
  place_floats(blend, {0.5f, 1.0f, -1.0f, 1.5f, 3.0f, -3.0f, 0.0f});
  Fake& rot = fake(0x0001AF10, 12, 3);
  rot.body = [](Fake&, FakeCall& c) { fill(c.ecx, 0xFF, 64); };
  va out = alloc(64);
  struct Case {
    float t, b0, b1, b2;
  } cases[] = {
      {0.0f, 0.5f, 1.0f, -1.0f},
      {1.0f, 1.5f, 3.0f, -3.0f},
      {0.5f, 1.0f, 2.0f, -2.0f},
      {2.0f, 2.5f, 5.0f - kTurn, -5.0f + kTurn},  // extrapolated, then wrapped once
  };
  for (const Case& c : cases) {
    rot.calls.clear();
    call_this(sub_001187B0, blend, c.t, out);
    ASSERT_EQ(rot.count(), 1u);
    EXPECT_EQ(rot.calls[0].ecx, out);
    EXPECT_EQ(bitsf(rot.calls[0].arg(0)), c.b1) << c.t;
    EXPECT_EQ(bitsf(rot.calls[0].arg(1)), c.b0) << c.t;
    EXPECT_EQ(bitsf(rot.calls[0].arg(2)), c.b2) << c.t;
    EXPECT_EQ(ld<u32>(out + 12), 0u);
    EXPECT_EQ(ld<u32>(out + 28), 0u);
    EXPECT_EQ(ld<u32>(out + 44), 0u);
    EXPECT_EQ(ld<u32>(out + 60), 0xFFFFFFFFu);
  }
}
}  // namespace
