// FloatPrecisionGuard: selects single precision for the game's whole run, then measures the
// floating-point arithmetic now in force with the MACHAR algorithm (results kept in console
// memory for inspection).
#include <cfloat>
#include <cmath>

#include "guest/gx.h"

using namespace gx;

namespace {
// MACHAR results, in the routine's argument order.
constexpr va kResults[13] = {0x3770B8, 0x3770D0, 0x3770B4, 0x3770D4, 0x3770DC, 0x3770C4, 0x3770CC,
                             0x3770D8, 0x3770BC, 0x3770E4, 0x3770E0, 0x3770B0, 0x3770C8};
constexpr u32 kPcMask = 0x30000, kPc24 = 0x20000;
// Constants of the image.
constexpr va kTwo = 0x2CA778, kOne = 0x2C87D4, kZero = 0x2C8738, kHalf = 0x2C87F8;

// The store of an x87 value as a single: to nearest, overflowing to infinity.
float to_single(double v) {
  constexpr double kOverflow = 3.4028235677973366e38 + 1.0141204801825835e31;  // FLT_MAX + half an ulp
  if (std::isfinite(v) && std::fabs(v) >= kOverflow) return v > 0 ? INFINITY : -INFINITY;
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return v > 0 ? FLT_MAX : -FLT_MAX;
  return static_cast<float>(v);
}
}  // namespace

GX_DECL(0013FE28);  // _controlfp (new, mask)
GX_DECL(0013E9F8);  // float to integer (truncating)
GX_DECL(00116210);

// Constructor: 24-bit precision (rounding and exception masks untouched), then the measurement.
GX_FN(00116EA0, 0) {
  va self = f.self();
  f.call<sub_0013FE28>(kPc24, kPcMask);
  f.thiscall<sub_00116210>(self, kResults[0], kResults[1], kResults[2], kResults[3], kResults[4], kResults[5],
                           kResults[6], kResults[7], kResults[8], kResults[9], kResults[10], kResults[11],
                           kResults[12]);
  f.ret(self);
}

// MACHAR (ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp, eps, epsneg, xmin, xmax):
// each argument the address of its result word. Every operation rounds as the x87 does.
GX_FN(00116210, 52) {
  using x87::add;
  using x87::div;
  using x87::mul;
  using x87::sub;
  auto trunc = [&](double v) {
    x87::push(v);
    return static_cast<i32>(f.call<sub_0013E9F8>());
  };
  const double one = ldf(kOne), zero = ldf(kZero), two = ldf(kTwo), half = ldf(kHalf);

  // Radix.
  double a = two, temp, temp1;
  for (;;) {
    temp = add(a, one);
    temp1 = sub(temp, a);
    if (sub(temp1, one) != zero) break;
    a = add(a, a);
  }
  double b = two;
  i32 itemp;
  for (;;) {
    itemp = trunc(sub(add(a, b), a));
    if (itemp != 0) break;
    b = add(b, b);
  }
  const i32 ibeta = itemp;
  const double beta = static_cast<double>(ibeta);

  // Digits.
  i32 it = 0;
  b = one;
  do {
    ++it;
    b = mul(b, beta);
    temp = add(b, one);
    temp1 = sub(temp, b);
  } while (sub(temp1, one) == zero);

  // Rounding.
  i32 irnd = 0;
  const double betah = mul(beta, half);
  temp = add(a, betah);
  if (sub(temp, a) != zero) irnd = 1;
  double tempa = add(a, beta);
  temp = add(tempa, betah);
  if (irnd == 0 && sub(temp, tempa) != zero) irnd = 2;

  // negep and epsneg.
  i32 negep = it + 3;
  const double betain = div(one, beta);
  a = one;
  for (i32 i = 1; i <= negep; i++) a = mul(a, betain);
  b = a;
  for (;;) {
    temp = sub(one, a);
    if (sub(temp, one) != zero) break;
    a = mul(a, beta);
    --negep;
  }
  negep = -negep;
  const double epsneg = a;

  // machep and eps.
  i32 machep = -it - 3;
  a = b;
  for (;;) {
    temp = add(one, a);
    if (sub(temp, one) != zero) break;
    a = mul(a, beta);
    ++machep;
  }
  const double eps = a;

  // Guard digits.
  i32 ngrd = 0;
  temp = add(one, eps);
  if (irnd == 0 && sub(mul(temp, one), one) != zero) ngrd = 1;

  // Exponent range by repeated squaring.
  i32 i = 0, k = 1, nxres = 0;
  double z = betain, y = z;
  const double t = add(one, eps);
  for (;;) {
    y = z;
    z = mul(y, y);
    a = mul(z, one);
    temp = mul(z, t);
    if (add(a, a) == zero || std::fabs(z) >= y) break;
    temp1 = mul(temp, betain);
    if (mul(temp1, beta) == z) break;
    ++i;
    k += k;
  }
  i32 iexp, mx;
  if (ibeta != 10) {
    iexp = i + 1;
    mx = k + k;
  } else {
    iexp = 2;
    i32 iz = ibeta;
    while (k >= iz) {
      iz *= ibeta;
      ++iexp;
    }
    mx = iz + iz - 1;
  }

  // xmin.
  double xmin;
  for (;;) {
    xmin = y;
    y = mul(y, betain);
    a = mul(y, one);
    temp = mul(y, t);
    if (add(a, a) != zero && std::fabs(y) < xmin) {
      ++k;
      temp1 = mul(temp, betain);
      if (mul(temp1, beta) == y && temp != y) {
        nxres = 3;
        xmin = y;
        break;
      }
    } else {
      break;
    }
  }
  const i32 minexp = -k;

  // maxexp and xmax.
  if (mx <= k + k - 3 && ibeta != 10) {
    mx += mx;
    ++iexp;
  }
  i32 maxexp = mx + minexp;
  irnd += nxres;
  if (irnd >= 2) maxexp -= 2;
  i = maxexp + minexp;
  if (ibeta == 2 && i == 0) --maxexp;
  if (i > 20) --maxexp;
  if (a != y) maxexp -= 2;
  double xmax = sub(one, epsneg);
  if (mul(xmax, one) != xmax) xmax = sub(one, mul(beta, epsneg));
  xmax = div(xmax, mul(mul(mul(xmin, beta), beta), beta));
  i = maxexp + minexp + 3;
  for (i32 j = 1; j <= i; j++) xmax = ibeta == 2 ? add(xmax, xmax) : mul(xmax, beta);

  const i32 ints[9] = {ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp};
  for (unsigned n = 0; n < 9; n++) st<i32>(f.arg(n), ints[n]);
  stf(f.arg(9), to_single(eps));
  stf(f.arg(10), to_single(epsneg));
  stf(f.arg(11), to_single(xmin));
  stf(f.arg(12), to_single(xmax));
}
