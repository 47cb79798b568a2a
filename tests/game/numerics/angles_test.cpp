// Headings, wrapped differences, approaches, the vector angle, the launch solution, the limited
// turn and the squared distance, against single-precision arithmetic done here.
#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(00116F10);
GX_DECL(00116FA0);
GX_DECL(00116DE0);
GX_DECL(00116FE0);
GX_DECL(001170C0);
GX_DECL(00117100);
GX_DECL(00117260);

using namespace numerics_test;

namespace {
constexpr float kEps = 1.0e-4f;
constexpr double kModulus = 6.283185307179586;

class AnglesTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    stf(0x2CA77C, kEps);
    stf(0x2DA58C, kTurn);
    stf(0x2DA588, kPi);
    stf(0x2D3B78, -kPi);
    std_(0x2DA598, kModulus);
    stf(0x2CA5BC, 0.0f);  // SNAP
  }
  double heading(float a, float b) { return call_cdecl_f(sub_00116F10, a, b); }
  double wrapped(float a, float b) { return call_cdecl_f(sub_00116FA0, a, b); }
};

TEST_F(AnglesTest, AngleCases) {
  // Heading: snapping below EPS, negative headings plus T, others unchanged.
  EXPECT_EQ(heading(1e-5f, 1.0f), 0.0);
  EXPECT_EQ(heading(-1e-5f, 1.0f), 0.0) << "slightly negative also snaps to Z";
  EXPECT_EQ(heading(-1.0f, 0.0f), static_cast<double>(static_cast<float>(-M_PI / 2 + static_cast<double>(kTurn))));
  EXPECT_EQ(heading(0.0f, -1.0f), M_PI) << "kept unrounded";
  EXPECT_EQ(heading(1.0f, 1.0f), M_PI / 4);

  // Wrapped difference: a remainder equal to HI is kept, one equal to LO moves up by T.
  EXPECT_EQ(wrapped(kPi, 0.0f), static_cast<double>(kPi));
  EXPECT_EQ(wrapped(-kPi, 0.0f), static_cast<double>(-kPi + kTurn));
  EXPECT_EQ(wrapped(4.0f, 0.0f), static_cast<double>(4.0f - kTurn));
  EXPECT_EQ(wrapped(7.0f, 0.0f), 7.0 - kModulus) << "the remainder keeps the sign of the dividend";
  EXPECT_EQ(wrapped(-7.0f, 0.0f), -(7.0 - kModulus));
  EXPECT_EQ(wrapped(1.5f, 0.5f), 1.0);

  // Approach: snaps at exactly rate × time.
  struct Case {
    float target, rate, time, value, expect;
    u8 arrived;
  } cases[] = {
      {10, 2, 0.5f, 9, 10, 1},      // |d| = step
      {10, 2, 0.5f, 5, 6, 0},       // moves by the whole step
      {10, 2, 0.5f, 12, 11, 0},     // downward
      {10, 2, 0.5f, 10, 10, 1},
      {10, 0, 1, 10, 10, 1},        // step 0 only arrives when already there
      {10, 0, 1, 3, 3, 0},
      {1, 0.25f, 1, 0.125f, 0.375f, 0},
  };
  for (const Case& c : cases) {
    va v = floats({c.value});
    r().eax = 0xABCDEF00;
    u32 eax = call_cdecl(sub_00116DE0, c.target, c.rate, c.time, v);
    EXPECT_EQ(eax & 0xFF, c.arrived) << c.value;
    EXPECT_EQ(F(v), c.expect) << c.value;
  }
}

TEST_F(AnglesTest, HeadingSnapsJustBelowZeroNearAFullTurn) {
  stf(0x2DA58C, 3.1415f);  // a turn placed just above the angle
  float a = static_cast<float>(std::sin(3.14145)), b = static_cast<float>(std::cos(3.14145));
  double angle = std::atan2(static_cast<double>(a), static_cast<double>(b));
  ASSERT_LT(3.1415f - angle, kEps);
  EXPECT_EQ(heading(a, b), static_cast<double>(static_cast<float>(angle - 3.1415f)));
  EXPECT_LT(heading(a, b), 0.0);
  // At or above T the turn is taken off.
  EXPECT_EQ(heading(0.0f, -1.0f), static_cast<double>(static_cast<float>(M_PI - 3.1415f)));
}

TEST_F(AnglesTest, LimitedTurnWrapsAndSteps) {
  struct Case {
    const char* what;
    float angle, target, rate, time;
    float expect_angle;
    u8 expect_flag;  // 7 = not written
  } cases[] = {
      {"full step up writes 0", 1.0f, 3.0f, 0.5f, 1.0f, 1.5f, 0},
      {"full step down writes 1", 3.0f, 1.0f, 0.5f, 1.0f, 2.5f, 1},
      {"difference equal to the step", 1.0f, 1.5f, 0.5f, 1.0f, 1.5f, 7},
      {"snap within EPS", 1.0f, 1.00001f, 0.0f, 1.0f, 1.00001f, 7},
      {"difference below LO wraps up", 6.0f, 0.5f, 1.0f, 1.0f, 0, 7},
      {"difference above HI wraps down and the angle below Z", 0.2f, 6.0f, 0.5f, 1.0f, 0, 7},
  };
  for (const Case& c : cases) {
    va a = floats({c.angle});
    va flag = alloc(4);
    st<u8>(flag, 7);
    double rest = call_cdecl_f(sub_00117100, a, c.target, c.rate, c.time, flag);
    // Independent single-precision steps.
    float step = c.rate * c.time;
    float d = c.target - c.angle;
    if (d > kPi) {
      d -= kTurn;
    } else if (d < -kPi) {
      d += kTurn;
    }
    float want = c.expect_angle;
    if (std::fabs(0.0f - d) >= kEps) {
      float ch = d > step ? step : (d < -step ? -step : d);
      float x = c.angle + ch;
      want = x < 0 ? x + kTurn : (x >= kTurn ? x - kTurn : x);
      if (c.expect_angle != 0) EXPECT_EQ(want, c.expect_angle) << c.what;
    }
    EXPECT_EQ(F(a), want) << c.what;
    EXPECT_GE(F(a), 0.0f) << c.what;
    EXPECT_LT(F(a), kTurn) << c.what;
    EXPECT_EQ(ld<u8>(flag), c.expect_flag) << c.what;
    float rr = c.target - F(a);
    float expect_rest = std::fabs(rr) < kEps ? 0.0f : (rr < 0 ? rr + kTurn : (rr >= kTurn ? rr - kTurn : rr));
    EXPECT_EQ(rest, static_cast<double>(expect_rest)) << c.what;
  }
  // No flag pointer: nothing is written anywhere.
  va a = floats({1.0f});
  call_cdecl_f(sub_00117100, a, 3.0f, 0.5f, 1.0f, 0u);
  EXPECT_EQ(F(a), 1.5f);
  // A target within EPS of T counts as 0 for the result but is still approached.
  va b = floats({6.0f});
  double rest = call_cdecl_f(sub_00117100, b, kTurn - 5e-5f, 0.1f, 1.0f, 0u);
  EXPECT_EQ(F(b), 6.1f);
  EXPECT_EQ(rest, static_cast<double>(0.0f - 6.1f + kTurn));
}

TEST_F(AnglesTest, VectorAngle) {
  // The runtime's arc cosine rounds its result per the control word.
  const double right = static_cast<float>(M_PI / 2), straight = static_cast<float>(M_PI);
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f), right);
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 5.0f), 0.0);
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 2.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f), straight);
  // A zero vector normalises to zero: acos(0).
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f), right);
  // (7, 1, 1) against itself gives a single-precision cosine of 1.00000012, clamped to ONE.
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 7.0f, 1.0f, 1.0f, 7.0f, 1.0f, 1.0f), 0.0);
  // At or below NEG the literal −1 is used, not NEG.
  stf(0x2CBD70, -0.25f);
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f), straight);
  stf(0x2CBD70, -1.0f);
  EXPECT_EQ(call_cdecl_f(sub_00116FE0, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f),
            static_cast<double>(static_cast<float>(3 * M_PI / 4)));
}

TEST_F(AnglesTest, LaunchSolution) {
  va angle = alloc(4), speed = alloc(4);
  call_cdecl(sub_001170C0, 10.0f, 2.0f, angle, speed, 0.0f, 0.0f);
  EXPECT_EQ(F(angle), 0.0f);
  EXPECT_EQ(F(speed), 5.0f);
  // n = (2·2·1 + 2·2) / (2·4) = 1: 45 degrees.
  call_cdecl(sub_001170C0, 4.0f, 2.0f, angle, speed, 1.0f, 2.0f);
  EXPECT_EQ(F(angle), static_cast<float>(M_PI / 4));
  EXPECT_EQ(F(speed), 4.0f / static_cast<float>(2.0 * std::cos(M_PI / 4)));
  // A negative height lowers the angle.
  call_cdecl(sub_001170C0, 4.0f, 2.0f, angle, speed, 1.0f, -2.0f);
  EXPECT_EQ(F(angle), 0.0f);
  call_cdecl(sub_001170C0, 4.0f, 2.0f, angle, speed, 1.0f, -4.0f);
  EXPECT_LT(F(angle), 0.0f);
}

TEST_F(AnglesTest, SquaredDistance) {
  EXPECT_EQ(call_cdecl_f(sub_00117260, vec(1, 2, 3), vec(4, 6, 3)), 25.0);
  EXPECT_EQ(call_cdecl_f(sub_00117260, vec(1, 2, 3), vec(1, 2, 3)), 0.0);
  // Rounded to single: 1 + 2^-12 squared loses its last term.
  float x = 1.0f + 0x1p-12f;
  EXPECT_EQ(call_cdecl_f(sub_00117260, vec(x, 0, 0), vec(0, 0, 0)), static_cast<double>(x * x));
}
}  // namespace
