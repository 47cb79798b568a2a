// Vector transforms by a Matrix4, the orthogonal inverse, and the heading of a rotation.
#include "game/math/math_x87.h"

using namespace gx;
using namespace game::math;

// out = v · m, four components (out, v, m): cdecl.
GX_FN(0001D470, 0) {
  va out = f.arg(0), v = f.arg(1), m = f.arg(2);
  X87 x;
  double vx = ldf(v), vy = ldf(v + 4), vz = ldf(v + 8), vw = ldf(v + 12);
  double e[16];
  for (u32 i = 0; i < 16; i++) e[i] = ldf(m + 4 * i);
  double res[4];
  for (u32 c = 0; c < 4; c++) {
    res[c] = x.add(x.add(x.add(x.mul(vz, e[8 + c]), x.mul(vw, e[12 + c])), x.mul(vy, e[4 + c])), x.mul(vx, e[c]));
  }
  for (u32 c = 0; c < 4; c++) stf(out + 4 * c, static_cast<float>(res[c]));
  f.ret(out);
  f.r.ecx = v;
}

// out = v times the 3×3 of m (out, v, m): cdecl.
GX_FN(0001D580, 0) {
  va out = f.arg(0), v = f.arg(1), m = f.arg(2);
  X87 x;
  double vx = ldf(v), vy = ldf(v + 4), vz = ldf(v + 8);
  double e[12];
  for (u32 i = 0; i < 12; i++) e[i] = ldf(m + 4 * i);
  double res[3];
  for (u32 c = 0; c < 3; c++) res[c] = x.add(x.add(x.mul(vy, e[4 + c]), x.mul(vz, e[8 + c])), x.mul(vx, e[c]));
  for (u32 c = 0; c < 3; c++) stf(out + 4 * c, static_cast<float>(res[c]));
  f.ret(out);
  f.r.ecx = v;
}

// In-place inverse of a matrix whose first three rows are orthogonal.
GX_FN(0001D610, 0) {
  va m = f.self();
  X87 x;
  auto E = [&](u32 r, u32 c) -> double { return ldf(m + 16 * r + 4 * c); };
  double K = ldf(0x2C87D4);
  double k0 = x.div(K, x.add(x.add(x.mul(E(0, 0), E(0, 0)), x.mul(E(0, 1), E(0, 1))), x.mul(E(0, 2), E(0, 2))));
  double k1 = x.div(K, x.add(x.add(x.mul(E(1, 0), E(1, 0)), x.mul(E(1, 1), E(1, 1))), x.mul(E(1, 2), E(1, 2))));
  double k2f = X87::f(x.div(K, x.add(x.add(x.mul(E(2, 0), E(2, 0)), x.mul(E(2, 1), E(2, 1))), x.mul(E(2, 2), E(2, 2)))));
  double t0 = E(3, 0), t1 = E(3, 1), t2 = E(3, 2);
  // transpose the 3×3
  const u32 pairs[3][2] = {{1, 4}, {2, 8}, {6, 9}};
  for (auto& p : pairs) {
    u32 a = ld<u32>(m + 4 * p[0]), b = ld<u32>(m + 4 * p[1]);
    st<u32>(m + 4 * p[0], b);
    st<u32>(m + 4 * p[1], a);
  }
  // new (r, c) = old (c, r) · k_c; column 2's products are kept unrounded for the translation
  double n2[3];
  for (u32 r = 0; r < 3; r++) {
    stf(m + 16 * r, static_cast<float>(x.mul(E(r, 0), k0)));
    stf(m + 16 * r + 4, static_cast<float>(x.mul(E(r, 1), k1)));
    n2[r] = x.mul(k2f, E(r, 2));
    stf(m + 16 * r + 8, static_cast<float>(n2[r]));
  }
  double tr[3];
  for (u32 c = 0; c < 2; c++) tr[c] = -x.add(x.add(x.mul(E(1, c), t1), x.mul(E(2, c), t2)), x.mul(E(0, c), t0));
  tr[2] = -x.add(x.add(x.mul(n2[1], t1), x.mul(n2[2], t2)), x.mul(n2[0], t0));
  for (u32 c = 0; c < 3; c++) stf(m + 48 + 4 * c, static_cast<float>(tr[c]));
}

namespace {
// The heading rule on a matrix: row 0 or row 2, whichever has the smaller y in magnitude.
double heading(va m) {
  double m01 = ldf(m + 4), m21 = ldf(m + 36);
  if (std::fabs(m01) < std::fabs(m21)) return std::atan2(-static_cast<double>(ldf(m + 8)), static_cast<double>(ldf(m)));
  return std::atan2(static_cast<double>(ldf(m + 32)), static_cast<double>(ldf(m + 40)));
}
}  // namespace

// Heading of a matrix: st(0).
GX_FN(000238A0, 0) { f.retf(heading(f.self())); }

// Heading of a TransformComponent's world matrix, wrapped below the bound.
GX_FN(000238D0, 0) {
  X87 x;
  double h = heading(f.self() + 44);
  if (h < ldf(0x2C8738)) h = x.add(h, ldf(0x2CA294));
  f.retf(h);
}
