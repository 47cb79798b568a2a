// Start-up initialisers that compute constant data from constants of the image: three tables of
// 3-vectors of equal length for the collision mesh tests, two reciprocal ratios, two cosines and the
// scale factor of the game's random numbers.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kOne = 0x2C87D4, kZero = 0x2C8738, kMinusOne = 0x2CBD70, kP = 0x2DA578, kQ = 0x2DA57C;
constexpr va kSquare1 = 0x2DA570, kSquare2 = 0x2DA580;
constexpr va kRatioA = 0x2DA5A0, kRatioB = 0x2CD370;

// c / sqrt(the double at `square`), left at x87 precision.
double unit_factor(va square) { return x87::div(ldf(kOne), x87::sqrt(ldd(square))); }
// One vector slot: the factor times each component's image constant (0 = the factor itself).
void slot(va at, double factor, va cx, va cy, va cz) {
  const va c[3] = {cx, cy, cz};
  for (u32 i = 0; i < 3; i++) stf(at + 4 * i, static_cast<float>(c[i] ? x87::mul(ldf(c[i]), factor) : factor));
}
}  // namespace

// The three axes of equal length.
GX_FN(002634B0, 0) {
  double f1 = unit_factor(kSquare1);
  slot(0x377128, f1, 0, kZero, kZero);
  slot(0x377138, f1, kZero, 0, kZero);
  slot(0x377148, f1, kZero, kZero, 0);
}

// The six axis directions.
GX_FN(00263520, 0) {
  double f1 = unit_factor(kSquare1);
  slot(0x300EE0, f1, 0, kZero, kZero);
  slot(0x300EF0, f1, kMinusOne, kZero, kZero);
  slot(0x300F00, f1, kZero, 0, kZero);
  slot(0x300F10, f1, kZero, kMinusOne, kZero);
  slot(0x300F20, f1, kZero, kZero, 0);
  slot(0x300F30, f1, kZero, kZero, kMinusOne);
}

// Twelve edge directions (the tenth as the image has it: p, k, q).
GX_FN(002635F0, 0) {
  double f2 = unit_factor(kSquare2);
  slot(0x300F40, f2, kZero, kQ, kQ);
  slot(0x300F50, f2, kZero, kP, kQ);
  slot(0x300F60, f2, kZero, kQ, kP);
  slot(0x300F70, f2, kZero, kP, kP);
  slot(0x300F80, f2, kQ, kZero, kQ);
  slot(0x300F90, f2, kP, kZero, kQ);
  slot(0x300FA0, f2, kQ, kZero, kP);
  slot(0x300FB0, f2, kP, kZero, kP);
  slot(0x300FC0, f2, kQ, kQ, kZero);
  slot(0x300FD0, f2, kP, kZero, kQ);
  slot(0x300FE0, f2, kQ, kP, kZero);
  slot(0x300FF0, f2, kP, kP, kZero);
}

GX_FN(00263800, 0) { stf(0x3771E8, static_cast<float>(x87::div(ldf(kRatioA), ldf(kRatioB)))); }
GX_FN(00263820, 0) { stf(0x3771EC, static_cast<float>(x87::div(ldf(kRatioB), ldf(kRatioA)))); }
GX_FN(00263DA0, 0) { stf(0x3BD268, static_cast<float>(std::cos(ldd(0x2E9178)))); }
GX_FN(00263DB0, 0) { stf(0x3BD264, static_cast<float>(std::cos(ldd(0x2E9180)))); }
// The random numbers' scale: 2^-31.
GX_FN(002637D0, 0) { st<u32>(0x377158, 0x30000000); }
