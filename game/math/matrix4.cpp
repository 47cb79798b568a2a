// Matrix4, Vec3 and Vec4: constructors, copy, product, Euler rotations, scale and translation,
// computed on the guest x87 stack in the game's order of operations.
#include <cstring>

#include "game/math/math_x87.h"

using namespace gx;
using namespace game::math;

GX_DECL(0001AD60);
GX_DECL(0001ADC0);

namespace {
// Writes a full matrix from 16 values, each stored as a float.
void store16(va m, const double (&v)[16]) {
  for (u32 i = 0; i < 16; i++) stf(m + 4 * i, static_cast<float>(v[i]));
}
void default_matrix(va m) {
  for (u32 r = 0; r < 4; r++) {
    for (u32 c = 0; c < 3; c++) stf(m + 16 * r + 4 * c, 0.0f);
    stf(m + 16 * r + 12, 1.0f);
  }
}
void rz(va m, double c, double s) { store16(m, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
void rx(va m, double c, double s) { store16(m, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}); }
void ry(va m, double c, double s) { store16(m, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}); }
}  // namespace

// Vec3 default constructor.
GX_FN(0001ACE0, 0) {
  va v = f.self();
  for (u32 i = 0; i < 3; i++) stf(v + 4 * i, 0.0f);
  f.ret(v);
  f.r.ecx = 0;
}

// Vec4 default constructor: (0, 0, 0, 1).
GX_FN(0001ACF0, 0) {
  va v = f.self();
  for (u32 i = 0; i < 3; i++) stf(v + 4 * i, 0.0f);
  stf(v + 12, 1.0f);
  f.ret(v);
  f.r.ecx = 0;
}

// Matrix4 default constructor: every row (0, 0, 0, 1).
GX_FN(0001AD10, 0) {
  default_matrix(f.self());
  f.ret(f.self());
}

// Copy (src): per row, x y z zeroed, then the four words copied.
GX_FN(0001AD60, 4) {
  va d = f.self(), s = f.arg(0);
  u8* dp = hp(d);
  const u8* sp = hp(s);
  for (u32 r = 0; r < 4; r++) {
    std::memset(dp + 16 * r, 0, 12);
    std::memmove(dp + 16 * r, sp + 16 * r, 16);
  }
  f.ret(d);
}

namespace {
// The product on the x87 at the control word's precision, in the game's summation orders.
[[gnu::noinline]] void product_x87(const float* A, const float* Bm, float* T) {
  X87 x;
  auto B = [&](u32 k, u32 c) -> double { return Bm[4 * k + c]; };
  for (u32 r = 0; r < 4; r++) {
    const double a0 = A[4 * r], a1 = A[4 * r + 1], a2 = A[4 * r + 2], a3 = A[4 * r + 3];
    T[4 * r + 0] = static_cast<float>(x.add(x.add(x.add(x.mul(a2, B(2, 0)), x.mul(a3, B(3, 0))), x.mul(a1, B(1, 0))), x.mul(a0, B(0, 0))));
    T[4 * r + 1] = static_cast<float>(x.add(x.add(x.add(x.mul(a2, B(2, 1)), x.mul(a0, B(0, 1))), x.mul(a3, B(3, 1))), x.mul(a1, B(1, 1))));
    T[4 * r + 2] = static_cast<float>(x.add(x.add(x.add(x.mul(a2, B(2, 2)), x.mul(a0, B(0, 2))), x.mul(a3, B(3, 2))), x.mul(a1, B(1, 2))));
    T[4 * r + 3] = static_cast<float>(x.add(x.add(x.add(x.mul(a3, B(3, 3)), x.mul(a1, B(1, 3))), x.mul(a0, B(0, 3))), x.mul(a2, B(2, 3))));
  }
}

// The same in float SIMD. Exact when every operand is 0 or of magnitude 2^-60..2^60 at single
// precision: no product or sum can then leave the float range. Lane c of each of the four product
// vectors holds the term column c adds at that position:
//   column 0: ((a2·b20 + a3·b30) + a1·b10) + a0·b00
//   column 1: ((a2·b21 + a0·b01) + a3·b31) + a1·b11 (column 2 alike)
//   column 3: ((a3·b33 + a1·b13) + a0·b03) + a2·b23
inline void product_simd(const v4f* a, const v4f* b, float* T) {
  // bl = (b20, b21, b22, b33), br = (b30, b01, b02, b13), bq = (b10, b31, b32, b03), bs = (b00, b11, b12, b23)
  const v4f bl = KX_SHUFFLE2(b[2], b[3], 0, 1, 2, 7);
  const v4f br = KX_SHUFFLE2(KX_SHUFFLE2(b[0], b[3], 4, 1, 2, 3), b[1], 0, 1, 2, 7);
  const v4f bq = KX_SHUFFLE2(KX_SHUFFLE2(b[3], b[1], 4, 1, 2, 3), b[0], 0, 1, 2, 7);
  const v4f bs = KX_SHUFFLE2(KX_SHUFFLE2(b[1], b[0], 4, 1, 2, 3), b[2], 0, 1, 2, 7);
  for (u32 r = 0; r < 4; r++) {
    const v4f row = a[r];
    v4f s = (KX_SHUFFLE(row, 2, 2, 2, 3) * bl + KX_SHUFFLE(row, 3, 0, 0, 1) * br) + KX_SHUFFLE(row, 1, 3, 3, 0) * bq;
    s = s + KX_SHUFFLE(row, 0, 1, 1, 2) * bs;
    std::memcpy(T + 4 * r, &s, 16);
  }
}
}  // namespace

// Product (out, rhs): out = this · rhs. The console code builds the result in a frame temporary and
// copies it to out with sub_0001AD60 (x, y, z of each row zeroed, then the row's four words), which
// leaves exactly the result's words in out; both operands are read before out is written, so out
// may be this or rhs.
GX_FN(0001ADC0, 8) {
  va a = f.self(), b = f.arg(1), out = f.arg(0);
  v4f va_[4], vb_[4];
  std::memcpy(va_, hp(a), 64);
  std::memcpy(vb_, hp(b), 64);
  // eight independent lane checks, combined as a tree
  v4i ok = ((lanes_exact_in_single(va_[0]) & lanes_exact_in_single(va_[1])) &
            (lanes_exact_in_single(va_[2]) & lanes_exact_in_single(va_[3]))) &
           ((lanes_exact_in_single(vb_[0]) & lanes_exact_in_single(vb_[1])) &
            (lanes_exact_in_single(vb_[2]) & lanes_exact_in_single(vb_[3])));
  bool single = ((f.r.fp_control_word >> 8) & 3) == 0;
  float T[16];
  if (single && (ok[0] & ok[1] & ok[2] & ok[3])) {
    product_simd(va_, vb_, T);
  } else {
    float A[16], Bm[16];
    std::memcpy(A, va_, 64);
    std::memcpy(Bm, vb_, 64);
    product_x87(A, Bm, T);
  }
  std::memcpy(hp(out), T, 64);
  f.ret(out);
}

// Euler rotation into the 3×3 (a1 about Y, a2 about X, a3 about Z): Ry(a1)·Rx(a2)·Rz(a3).
GX_FN(0001AF10, 12) {
  va self = f.self();
  double a1 = f.argf(0), a2 = f.argf(1), a3 = f.argf(2);
  va A = f.local(64), Bm = f.local(64), T = f.local(64);
  rz(A, std::cos(a3), std::sin(a3));
  rx(Bm, std::cos(a2), std::sin(a2));
  f.thiscall<sub_0001ADC0>(Bm, T, A);
  copy(A, T, 64);
  ry(Bm, std::cos(a1), std::sin(a1));
  f.thiscall<sub_0001ADC0>(Bm, T, A);
  copy(A, T, 64);
  const u32 idx[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (u32 i : idx) st<u32>(self + 4 * i, ld<u32>(A + 4 * i));
}

// Euler rotation, whole matrix: this = Ry(a1)·Rx(a2)·Rz(a3).
GX_FN(0001D760, 12) {
  va self = f.self();
  double a1 = f.argf(0), a2 = f.argf(1), a3 = f.argf(2);
  va T1 = f.local(64), T2 = f.local(64), T3 = f.local(64);
  rz(self, std::cos(a3), std::sin(a3));
  rx(T1, std::cos(a2), std::sin(a2));
  f.thiscall<sub_0001ADC0>(T1, T2, self);
  copy(self, T2, 64);
  ry(T1, std::cos(a1), std::sin(a1));
  f.thiscall<sub_0001ADC0>(T1, T3, self);
  copy(self, T3, 64);
}

// Scale matrix (const Vec3* s): raw words on the diagonal.
GX_FN(0001D9F0, 4) {
  va m = f.self(), s = f.arg(0);
  for (u32 r = 0; r < 4; r++) {
    for (u32 c = 0; c < 4; c++) {
      if (r == c) st<u32>(m + 16 * r + 4 * c, r < 3 ? ld<u32>(s + 4 * r) : fbits(1.0f));
      else st<u32>(m + 16 * r + 4 * c, 0);
    }
  }
}

// Translate (const Vec3* v): row 3 += v in world terms.
GX_FN(0001DAE0, 4) {
  va m = f.self(), v = f.arg(0);
  X87 x;
  double vx = ldf(v), vy = ldf(v + 4), vz = ldf(v + 8);
  u32 w = ld<u32>(m + 60);
  stf(m + 48, x.f(x.add(ldf(m + 48), vx)));
  stf(m + 52, x.f(x.add(ldf(m + 52), vy)));
  stf(m + 56, x.f(x.add(ldf(m + 56), vz)));
  st<u32>(m + 60, w);
}
