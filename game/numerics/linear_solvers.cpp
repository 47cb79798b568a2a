// The general 4x4 matrix inverse (Crout LU decomposition with implicitly scaled partial pivoting in
// a shared work area, then one substitution per unit vector) and the Jacobi iteration for
// symmetric 2x2 systems. Every product, difference and quotient rounds per the guest control word;
// every matrix entry and carried value is a float.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(0001AD60);  // Matrix4 assignment (thiscall, source)
GX_DECL(00116880);
GX_DECL(001166D0);

namespace {
constexpr va kWork = 0x301000;    // work matrix: the input, then its LU factors
constexpr va kPivots = 0x3770E8;  // four row indices
constexpr va kParity = 0x3770F8;  // 1.0 or −1.0
constexpr va kZero = 0x2C8738;
constexpr va kOne = 0x2C87D4;
constexpr u32 kTiny = 0x1E3CE508;  // 1.0e-20, put in place of a zero pivot

inline double f32(double v) { return static_cast<float>(v); }
inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
inline va at(va m, int i, int j) { return m + 16 * i + 4 * j; }
inline double A(va m, int i, int j) { return ldf(at(m, i, j)); }
}  // namespace

// Factors a copy of m in the work area (cdecl: m); AL = 0 when a row is all zeros.
GX_FN(00116C00, 0) {
  copy(kWork, f.arg(0), 64);
  f.call<sub_00116880>(kWork, kPivots, kParity);
}

// Writes the inverse of the last factored matrix to out (cdecl: out); EAX = out.
GX_FN(00116C30, 0) {
  va out = f.arg(0);
  f.frame();
  va inv = f.local(64), col = f.local(16);
  for (int j = 0; j < 4; j++) {
    fill(col, 0, 16);
    stf(col + 4 * j, 1.0f);
    f.call<sub_001166D0>(kWork, kPivots, col);
    for (int i = 0; i < 4; i++) st<u32>(at(inv, i, j), ld<u32>(col + 4 * i));
  }
  f.thiscall<sub_0001AD60>(out, inv);
  f.ret(out);
}

// LU decomposition in place (cdecl: a, indx, d); AL = 1 when factored, 0 for an all-zero row.
GX_FN(00116880, 0) {
  va a = f.arg(0), indx = f.arg(1), d = f.arg(2);
  f.frame();
  va scale = f.local(16);
  double zero = ldf(kZero), one = ldf(kOne);
  stf(d, 1.0f);
  for (int i = 0; i < 4; i++) {
    double big = zero;
    for (int j = 0; j < 4; j++) {
      double v = std::fabs(A(a, i, j));
      if (v > big) big = v;
    }
    if (big == zero) {
      f.retb(0);
      return;
    }
    stf_(scale + 4 * i, x87::div(one, big));
  }
  for (int j = 0; j < 4; j++) {
    for (int i = 0; i < j; i++) {
      double sum = A(a, i, j);
      for (int k = 0; k < i; k++) sum = x87::sub(sum, x87::mul(A(a, i, k), A(a, k, j)));
      stf_(at(a, i, j), sum);
    }
    double big = zero;
    int imax = j;  // kept when every figure is NaN
    for (int i = j; i < 4; i++) {
      double sum = A(a, i, j);
      for (int k = 0; k < j; k++) sum = x87::sub(sum, x87::mul(A(a, i, k), A(a, k, j)));
      stf_(at(a, i, j), sum);
      double t = f32(x87::mul(ldf(scale + 4 * i), std::fabs(f32(sum))));
      if (t >= big) {
        big = t;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < 4; k++) {
        u32 w = ld<u32>(at(a, imax, k));
        st<u32>(at(a, imax, k), ld<u32>(at(a, j, k)));
        st<u32>(at(a, j, k), w);
      }
      stf(d, -ldf(d));
      st<u32>(scale + 4 * imax, ld<u32>(scale + 4 * j));
    }
    st<i32>(indx + 4 * j, imax);
    if (A(a, j, j) == zero) st<u32>(at(a, j, j), kTiny);
    if (j != 3) {
      double piv = x87::div(one, A(a, j, j));
      for (int i = j + 1; i < 4; i++) stf_(at(a, i, j), x87::mul(A(a, i, j), piv));
    }
  }
  f.retb(1);
}

// Solves A·x = b in place from the factors (cdecl: a, indx, b).
GX_FN(001166D0, 0) {
  va a = f.arg(0), indx = f.arg(1), b = f.arg(2);
  double zero = ldf(kZero);
  int ii = -1;
  for (int i = 0; i < 4; i++) {
    i32 p = ld<i32>(indx + 4 * i);
    double sum = ldf(b + 4 * p);
    st<u32>(b + 4 * p, ld<u32>(b + 4 * i));
    if (ii >= 0) {
      for (int k = ii; k < i; k++) sum = x87::sub(sum, x87::mul(A(a, i, k), ldf(b + 4 * k)));
    } else if (sum != zero) {
      ii = i;
    }
    stf_(b + 4 * i, sum);
  }
  for (int i = 3; i >= 0; i--) {
    double sum = ldf(b + 4 * i);
    for (int k = i + 1; k < 4; k++) sum = x87::sub(sum, x87::mul(A(a, i, k), ldf(b + 4 * k)));
    stf_(b + 4 * i, x87::div(sum, A(a, i, i)));
  }
}

// Jacobi iteration for a·x + b·y = p, b·x + c·y = q (cdecl: a, b, c, p, q, x0, y0, tol, max, x*,
// y*, step*); EAX = the number of steps taken.
GX_FN(00116D20, 0) {
  double a = f.argf(0), b = f.argf(1), c = f.argf(2), p = f.argf(3), q = f.argf(4);
  double tol = f.argf(7);
  u32 max = f.arg(8);
  double one = ldf(kOne);
  double ra = f32(x87::div(one, a)), rc = f32(x87::div(one, c));
  double d = f32(x87::add(tol, one));
  double x = f.argf(5), y = f.argf(6);
  u32 n = 0;
  while (std::signbit(static_cast<float>(x87::sub(tol, d))) && n < max) {
    double nx = f32(x87::mul(x87::sub(p, x87::mul(b, y)), ra));
    double ny = f32(x87::mul(x87::sub(q, x87::mul(b, x)), rc));
    double dx = x87::sub(nx, x), dy = x87::sub(ny, y);
    d = f32(x87::add(x87::mul(dx, dx), x87::mul(dy, dy)));
    x = nx;
    y = ny;
    n++;
  }
  stf_(f.arg(9), x);
  stf_(f.arg(10), y);
  stf_(f.arg(11), d);
  f.ret(n);
}
