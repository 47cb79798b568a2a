// The console runtime library's floating-point routines and 64-bit helpers: exact cases from the
// C standard and the host's C library on the same operands.
#include <cmath>
#include <limits>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0013EF14);  // acos
GX_DECL(0013FB38);  // asin
GX_DECL(0013F134);  // pow
GX_DECL(0013FE4A);  // fmod
GX_DECL(0013F94B);  // floor
GX_DECL(0013FC03);  // ceil
GX_DECL(0013F345);  // _finite
GX_DECL(0013F35A);  // _isnan
GX_DECL(0013E2B0);  // _allmul
GX_DECL(0013E630);  // _aulldiv

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class CrtMath : public GuestTest {
 protected:
  // An x87 routine of one operand: ST0 in, ST0 out.
  double unary(fn_t fn, double x) {
    x87::push(x);
    checked(fn, false, 0, 0, 0);
    return x87::pop();
  }
  // An x87 routine of two operands: a in ST1, b in ST0; pops one.
  double binary(fn_t fn, double a, double b) {
    x87::push(a);
    x87::push(b);
    checked(fn, false, 0, 0, -1);
    return x87::pop();
  }
  static bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
  }
};

TEST_F(CrtMath, FloorAndCeilOfExactCases) {
  const double huge = 4503599627370497.0;  // 2^52 + 1: already whole
  struct Case {
    double x, floor, ceil;
  } cases[] = {{0.5, 0.0, 1.0}, {-0.5, -1.0, -0.0}, {0.0, 0.0, 0.0}, {-0.0, -0.0, -0.0}, {2.0, 2.0, 2.0},
               {-2.5, -3.0, -2.0}, {1e300, 1e300, 1e300}, {huge, huge, huge}, {kInf, kInf, kInf},
               {-kInf, -kInf, -kInf}, {kNaN, kNaN, kNaN}, {0.9999999999999999, 0.0, 1.0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(same(call_cdecl_f(sub_0013F94B, c.x), c.floor)) << "floor " << c.x;
    EXPECT_TRUE(same(call_cdecl_f(sub_0013FC03, c.x), c.ceil)) << "ceil " << c.x;
  }
}

TEST_F(CrtMath, FmodKeepsTheSignOfTheDividend) {
  struct Case {
    double a, b, r;
  } cases[] = {{5.5, 2.0, 1.5}, {-5.5, 2.0, -1.5}, {5.5, -2.0, 1.5}, {-5.5, -2.0, -1.5}, {4.0, 2.0, 0.0},
               {-4.0, 2.0, -0.0}, {1.0, kInf, 1.0}, {kInf, 2.0, kNaN}, {1.0, 0.0, kNaN}, {0.1, 1.0, 0.1},
               {1e300, 3.0, std::fmod(1e300, 3.0)}};
  for (const Case& c : cases) EXPECT_TRUE(same(binary(sub_0013FE4A, c.a, c.b), c.r)) << c.a << " mod " << c.b;
}

TEST_F(CrtMath, ArcCosineAndArcSineOfExactCases) {
  const double pi = 3.141592653589793, half = 1.5707963267948966;
  struct Case {
    double x, acos, asin;
  } cases[] = {{1.0, 0.0, half}, {-1.0, pi, -half}, {0.0, half, 0.0}, {-0.0, half, -0.0},
               {0.5, std::acos(0.5), std::asin(0.5)}, {1.5, kNaN, kNaN}, {kNaN, kNaN, kNaN}};
  for (const Case& c : cases) {
    double a = unary(sub_0013EF14, c.x), s = unary(sub_0013FB38, c.x);
    if (std::isnan(c.acos)) {
      EXPECT_TRUE(std::isnan(a) && std::isnan(s)) << c.x;
      continue;
    }
    // Correctly rounded or one unit in the last place from the host's double routine.
    EXPECT_NEAR(a, c.acos, std::fabs(c.acos) * 2.3e-16) << "acos " << c.x;
    EXPECT_NEAR(s, c.asin, std::fabs(c.asin) * 2.3e-16) << "asin " << c.x;
    EXPECT_EQ(std::signbit(s), std::signbit(c.asin)) << c.x;
  }
}

TEST_F(CrtMath, SinglePrecisionControlRoundsTheResult) {
  r().fp_control_word = 0x007F;  // 24-bit precision
  double a = unary(sub_0013EF14, -1.0);
  EXPECT_EQ(a, static_cast<double>(3.14159265f));
  r().fp_control_word = 0x027F;
  EXPECT_EQ(unary(sub_0013EF14, -1.0), 3.141592653589793);
}

TEST_F(CrtMath, PowerRaisesStOneToStZero) {
  struct Case {
    double x, y, r;
  } cases[] = {{2.0, 10.0, 1024.0}, {2.0, -2.0, 0.25}, {9.0, 0.5, 3.0}, {-2.0, 3.0, -8.0}, {-8.0, 1.0 / 3.0, kNaN},
               {0.0, 0.0, 1.0}, {kNaN, 0.0, 1.0}, {1.0, kNaN, 1.0}, {0.0, -1.0, kInf}, {-0.0, -1.0, -kInf},
               {10.0, 400.0, kInf}, {0.5, 2.0, 0.25}, {3.0, 4.0, 81.0}};
  for (const Case& c : cases) EXPECT_TRUE(same(binary(sub_0013F134, c.x, c.y), c.r)) << c.x << " ^ " << c.y;
  double r = binary(sub_0013F134, 1.7, 2.3);
  EXPECT_NEAR(r, std::pow(1.7, 2.3), std::pow(1.7, 2.3) * 2.3e-16);
}

TEST_F(CrtMath, FiniteAndNanTests) {
  struct Case {
    double x;
    bool finite, nan;
  } cases[] = {{0.0, true, false}, {-1e308, true, false}, {5e-324, true, false}, {kInf, false, false},
               {-kInf, false, false}, {kNaN, false, true}, {-kNaN, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(call_cdecl(sub_0013F345, c.x) != 0, c.finite) << c.x;
    EXPECT_EQ(call_cdecl(sub_0013F35A, c.x) != 0, c.nan) << c.x;
  }
}

TEST_F(CrtMath, SixtyFourBitMultiplyAndDivideAtTheEdges) {
  struct Case {
    u64 a, b;
  } cases[] = {{0, 0}, {1, 0xFFFFFFFFFFFFFFFFull}, {0xFFFFFFFFull, 0xFFFFFFFFull}, {0x100000000ull, 0x100000000ull},
               {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, {0x8000000000000000ull, 2}, {123456789012345ull, 1000},
               {static_cast<u64>(-5), 7}};
  for (const Case& c : cases) {
    // The checked call verifies the callee pops its 16 bytes.
    u32 lo = checked(sub_0013E2B0, false, 0, 16, 0, c.a, c.b);
    EXPECT_EQ((static_cast<u64>(r().edx) << 32) | lo, c.a * c.b) << c.a << " * " << c.b;
    if (!c.b) continue;
    lo = checked(sub_0013E630, false, 0, 16, 0, c.a, c.b);
    EXPECT_EQ((static_cast<u64>(r().edx) << 32) | lo, c.a / c.b) << c.a << " / " << c.b;
  }
  u32 lo = checked(sub_0013E630, false, 0, 16, 0, u64{7}, u64{0});
  EXPECT_EQ(lo | r().edx, 0u) << "a zero divisor is reported and gives 0";
}

}  // namespace
