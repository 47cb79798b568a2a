// The console runtime library's floating-point routines. The x87 intrinsic forms (acos, asin,
// pow, fmod) take their operands on the x87 stack and leave the result there; floor and ceil take a
// double on the guest stack; _finite and _isnan answer in EAX. Results are computed in the host's
// extended precision where it has one, then rounded as the x87 precision control asks.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

namespace {
using ext = long double;
double result(ext v) { return x87::round(static_cast<double>(v)); }
u64 bits(double d) {
  u64 b;
  std::memcpy(&b, &d, 8);
  return b;
}
}  // namespace

// acos (ST0): arc cosine in radians replaces ST0; NaN outside [-1, 1].
GX_FN(0013EF14, 0) { x87::st(0) = result(std::acos(static_cast<ext>(x87::st(0)))); }

// asin (ST0): arc sine in radians replaces ST0; NaN outside [-1, 1].
GX_FN(0013FB38, 0) { x87::st(0) = result(std::asin(static_cast<ext>(x87::st(0)))); }

// pow: ST1 raised to ST0; pops one and leaves the power in ST0.
GX_FN(0013F134, 0) {
  double y = x87::pop();
  x87::st(0) = result(std::pow(static_cast<ext>(x87::st(0)), static_cast<ext>(y)));
}

// fmod: the remainder of ST1 divided by ST0, with the sign of the dividend; pops one and leaves the
// remainder in ST0. The remainder is exact; a zero divisor or an infinite dividend gives NaN.
GX_FN(0013FE4A, 0) {
  double y = x87::pop();
  x87::st(0) = std::fmod(x87::st(0), y);
}

// floor (double): cdecl; the largest whole number not above the argument, on the x87 stack.
GX_FN(0013F94B, 0) { f.retf(std::floor(f.argd(0))); }

// ceil (double): cdecl; the smallest whole number not below the argument, on the x87 stack.
GX_FN(0013FC03, 0) { f.retf(std::ceil(f.argd(0))); }

// _finite (double): cdecl; EAX non-zero when the exponent is not all ones (neither infinite nor NaN).
GX_FN(0013F345, 0) { f.ret((bits(f.argd(0)) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull ? 1u : 0u); }

// _isnan (double): cdecl; EAX non-zero for a NaN.
GX_FN(0013F35A, 0) {
  u64 b = bits(f.argd(0));
  f.ret((b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (b & 0x000FFFFFFFFFFFFFull) ? 1u : 0u);
}
