// x87 arithmetic of the math routines: every operation rounded as the guest control word's precision
// field says (looked up once per routine), stores rounded to floats.
#pragma once
#include <cmath>
#include <cstring>

#include "guest/gx.h"

namespace game::math {

typedef float v4f __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));
#if defined(__clang__)
#define KX_SHUFFLE(v, a, b, c, d) __builtin_shufflevector(v, v, a, b, c, d)
#define KX_SHUFFLE2(v, w, a, b, c, d) __builtin_shufflevector(v, w, a, b, c, d)
#else
#define KX_SHUFFLE(v, a, b, c, d) __builtin_shuffle(v, ::game::math::v4i{a, b, c, d})
#define KX_SHUFFLE2(v, w, a, b, c, d) __builtin_shuffle(v, w, ::game::math::v4i{a, b, c, d})
#endif

struct X87 {
  bool single = ((::regs().fp_control_word >> 8) & 3) == 0;
  double r(double v) const { return single ? recomp_fp_round24(v) : v; }
  double add(double a, double b) const { return r(a + b); }
  double sub(double a, double b) const { return r(a - b); }
  double mul(double a, double b) const { return r(a * b); }
  double div(double a, double b) const { return r(a / b); }
  double sqrt(double a) const { return r(std::sqrt(a)); }
  // A value stored to a float and read back.
  static double f(double v) { return static_cast<double>(static_cast<float>(v)); }
};

// True when every value is 0 or has a magnitude in [2^-60, 2^60]: then every product and sum of
// them that the x87 computes at single precision stays within the float range (or is an exact
// denormal), so float arithmetic gives the same bits as the x87.
// One vector of four: all lanes 0 or of magnitude 2^-60..2^60 (NaNs and infinities fail).
inline v4i lanes_exact_in_single(v4f x) {
  const v4f lo = {0x1p-60f, 0x1p-60f, 0x1p-60f, 0x1p-60f}, hi = {0x1p60f, 0x1p60f, 0x1p60f, 0x1p60f};
  const v4f zero = {0, 0, 0, 0};
  const v4i abs_mask = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  v4f a = reinterpret_cast<v4f>(reinterpret_cast<v4i>(x) & abs_mask);
  return (a <= hi) & ((a >= lo) | (a == zero));
}
// n is a multiple of 4.
inline bool floats_exact_in_single(const float* v, int n) {
  v4i ok = {-1, -1, -1, -1};
  for (int i = 0; i < n; i += 4) {
    v4f x;
    std::memcpy(&x, v + i, 16);
    ok &= lanes_exact_in_single(x);
  }
  return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}

}  // namespace game::math
