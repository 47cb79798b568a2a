// Vector and box transforms, node bounds (own space, world space, union of the children), node
// set-up from a scene file's node record, and rotation and scale from three angles.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(00042A00);  // world matrix of a node (out)
GX_DECL(00041B70);
GX_DECL(00041910);
GX_DECL(000415B0);
GX_DECL(00041760);  // four cosines
GX_DECL(000417C0);  // four sines
GX_DECL(00037530);  // row lengths of a matrix (out)

namespace {
constexpr va kBoxScale = 0x2CCD44, kRowLength = 0x2C87D4, kRowTolerance = 0x2CA77C;

void copy_xyz(va dst, va src) { copy(dst, src, 12); }
}  // namespace

// v = v x upper 3x3 of the matrix in ECX (v in place).
GX_FN(00041600, 4) {
  X87 x;
  va m = f.self(), v = f.arg(0);
  double vx = ldf(v), vy = ldf(v + 4), vz = ldf(v + 8);
  auto e = [&](u32 r, u32 c) -> double { return ldf(m + 16 * r + 4 * c); };
  for (u32 c = 0; c < 3; c++)
    stf(v + 4 * c, static_cast<float>(x.add(x.mul(e(0, c), vx), x.add(x.mul(e(1, c), vy), x.mul(e(2, c), vz)))));
  f.ret(v);
}

// Vector4 inequality: EAX = 1 at the first pair that is not equal (a NaN never is), else 0.
GX_FN(000415B0, 4) {
  va a = f.self(), b = f.arg(0);
  u32 differ = 0;
  for (u32 i = 0; i < 4 && !differ; i++) differ = !(ldf(a + 4 * i) == ldf(b + 4 * i));
  f.r.edx = b;
  f.ret(differ);
}

// Enclosing box of a centred oriented box. ECX = lo out, EAX = hi out, EDX = row 2; stack: base,
// row 0, row 1, size x, y, z. Plain ret.
GX_FN(00041910, 0) {
  X87 x;
  va lo = f.r.ecx, hi = f.r.eax, r2 = f.r.edx;
  va base = f.arg(0), r0 = f.arg(1), r1 = f.arg(2);
  double k = ldf(kHalfK);
  double hx = x.mul(k, f.argf(3)), hy = x.mul(k, f.argf(4)), hz = x.mul(k, f.argf(5));
  double c[3], e[3];
  for (u32 j = 0; j < 3; j++) {
    double px = x.mul(hx, ldf(r0 + 4 * j)), py = x.mul(hy, ldf(r1 + 4 * j)), pz = x.mul(hz, ldf(r2 + 4 * j));
    c[j] = x.add(ldf(base + 4 * j), x.add(pz, x.add(px, py)));
    e[j] = x.add(std::fabs(pz), x.add(std::fabs(px), std::fabs(py)));
  }
  for (u32 j = 0; j < 3; j++) stf(lo + 4 * j, static_cast<float>(x.sub(c[j], e[j])));
  for (u32 j = 0; j < 3; j++) stf(hi + 4 * j, static_cast<float>(x.add(e[j], c[j])));
}

// Box transform (lo, hi, m), cdecl: the axis-aligned box enclosing [lo, hi] carried by m.
GX_FN(00041B70, 0) {
  X87 x;
  va lo = f.arg(0), hi = f.arg(1), m = f.arg(2);
  double l0[3] = {ldf(lo), ldf(lo + 4), ldf(lo + 8)};
  va base = f.local(12);
  copy(base, m + 48, 12);
  float d[3];
  for (u32 j = 0; j < 3; j++) d[j] = static_cast<float>(x.sub(ldf(hi + 4 * j), ldf(lo + 4 * j)));
  detail::push_rev(base, m, m + 16, d[0], d[1], d[2]);
  f.r.ecx = lo;
  f.r.eax = hi;
  f.r.edx = m + 32;
  push(f.addr);
  sub_00041910();
  f.r.esp += 24;
  auto e = [&](u32 r, u32 c) -> double { return ldf(m + 16 * r + 4 * c); };
  double o[3] = {
      x.add(x.mul(e(2, 0), l0[2]), x.add(x.mul(e(0, 0), l0[0]), x.mul(e(1, 0), l0[1]))),
      x.add(x.mul(e(1, 1), l0[1]), x.add(x.mul(e(0, 1), l0[0]), x.mul(e(2, 1), l0[2]))),
      x.add(x.mul(e(0, 2), l0[0]), x.add(x.mul(e(1, 2), l0[1]), x.mul(e(2, 2), l0[2]))),
  };
  for (u32 j = 0; j < 3; j++) {
    stf(lo + 4 * j, static_cast<float>(x.add(ldf(lo + 4 * j), o[j])));
    stf(hi + 4 * j, static_cast<float>(x.add(ldf(hi + 4 * j), o[j])));
  }
  f.ret(hi);
}

// ---- node bounds ------------------------------------------------------------------------------------

// Box in the node's space (min, max): AL = 1 when the node has one.
GX_FN(000426B0, 8) {
  va n = f.self(), b = ld<u32>(n + kBounds);
  if (!(ld<u32>(n + kFlags) & kFlagBox) || !b) return f.retb(0);
  copy_xyz(f.arg(0), b);
  copy_xyz(f.arg(1), b + 16);
  f.retb(1);
}

// Box in world space (min, max).
GX_FN(000431C0, 8) {
  va n = f.self(), b = ld<u32>(n + kBounds);
  if (!(ld<u32>(n + kFlags) & kFlagBox) || !b) return f.retb(0);
  va mn = f.arg(0), mx = f.arg(1);
  copy_xyz(mn, b);
  copy_xyz(mx, b + 16);
  va world = f.local(64);
  f.thiscall<sub_00042A00>(n, world);
  f.call<sub_00041B70>(mn, mx, world);
  f.retb(1);
}

// Union of the children's boxes in this node's space (min, max), stored in the node's record.
GX_FN(00042FD0, 8) {
  va n = f.self(), mn = f.arg(0), mx = f.arg(1);
  for (u32 j = 0; j < 3; j++) {
    st<u32>(mn + 4 * j, kFltMaxBits);
    st<u32>(mx + 4 * j, kNegFltMaxBits);
  }
  bool found = false;
  va cmin = f.local(12), cmax = f.local(12);
  for (va c = ld<u32>(n + kFirstChild); c; c = ld<u32>(c + kNextSibling)) {
    fill(cmin, 0, 12);
    fill(cmax, 0, 12);
    if (!(f.vcall(c, kSlotLocalBox, cmin, cmax) & 0xFF)) continue;
    f.call<sub_00041B70>(cmin, cmax, c + kLocal);
    for (u32 j = 0; j < 3; j++) {
      if (ldf(cmin + 4 * j) < ldf(mn + 4 * j)) st<u32>(mn + 4 * j, ld<u32>(cmin + 4 * j));
      if (ldf(cmax + 4 * j) > ldf(mx + 4 * j)) st<u32>(mx + 4 * j, ld<u32>(cmax + 4 * j));
    }
    found = true;
  }
  // A node whose record could not be allocated keeps no box; its flags still say what was found.
  if (va b = ld<u32>(n + kBounds)) {
    set_vec4(b, ld<u32>(mn), ld<u32>(mn + 4), ld<u32>(mn + 8), kOneBits);
    set_vec4(b + 16, ld<u32>(mx), ld<u32>(mx + 4), ld<u32>(mx + 8), kOneBits);
  }
  u32 flags = ld<u32>(n + kFlags) | kFlagBoxFilled;
  flags = found ? (flags | kFlagBox) : (flags & ~kFlagBox);
  st<u32>(n + kFlags, flags);
  f.retb(found ? 1 : 0);
}

// ---- node set-up from a node record -------------------------------------------------------------

// Set-up from a 104-byte node record: matrix, tree indices, matrix index, the box scaled about its
// centre, and the flags for a non-empty box and for a scaled matrix.
GX_FN(00042700, 4) {
  X87 x;
  va n = f.self(), rec = f.arg(0);
  copy(n + kLocal, rec, 64);
  st<i32>(n + kFirstChild, ld<i16>(rec + 66));
  st<i32>(n + kNextSibling, ld<i16>(rec + 64));
  st<u16>(n + kMatrixIndex, ld<u16>(rec + 68));
  // A node without a bounds record takes no box: the bounds queries answer that it has none.
  if (va b = ld<u32>(n + kBounds)) {
    va mn = b, mx = b + 16;
    set_vec4(mn, ld<u32>(rec + 76), ld<u32>(rec + 80), ld<u32>(rec + 84), kOneBits);
    set_vec4(mx, ld<u32>(rec + 88), ld<u32>(rec + 92), ld<u32>(rec + 96), kOneBits);
    double h = ldf(kHalfK), g = ldf(kBoxScale);
    float c[4];
    c[0] = static_cast<float>(x.mul(h, x.add(ldf(mn), ldf(mx))));
    c[1] = static_cast<float>(x.mul(h, x.add(ldf(mx + 4), ldf(mn + 4))));
    float zsum = static_cast<float>(x.add(ldf(mx + 8), ldf(mn + 8)));
    c[2] = static_cast<float>(x.mul(h, zsum));
    c[3] = static_cast<float>(x.mul(x.add(1.0, 1.0), h));
    for (va v : {mn, mx}) {
      for (u32 i = 0; i < 4; i++) stf(v + 4 * i, static_cast<float>(x.sub(ldf(v + 4 * i), c[i])));
      for (u32 i = 0; i < 4; i++) stf(v + 4 * i, static_cast<float>(x.mul(ldf(v + 4 * i), g)));
      for (u32 i = 0; i < 4; i++) stf(v + 4 * i, static_cast<float>(x.add(ldf(v + 4 * i), c[i])));
    }
    if (f.thiscall<sub_000415B0>(mn, mx)) st<u32>(n + kFlags, ld<u32>(n + kFlags) | kFlagBox);
  }
  va len = f.local(12);
  fill(len, 0, 12);
  f.thiscall<sub_00037530>(n + kLocal, len);
  double l = ldf(kRowLength), eps = ldf(kRowTolerance);
  for (u32 i = 0; i < 3; i++) {
    float d = static_cast<float>(x.sub(l, ldf(len + 4 * i)));
    if (!(std::fabs(d) < eps)) {
      st<u32>(n + kFlags, ld<u32>(n + kFlags) | kFlagScaled);
      break;
    }
  }
  st<u32>(n + kFlags, ld<u32>(n + kFlags) | kFlagBoxFilled);
}

// ---- rotation and scale from angles ----------------------------------------------------------------

// (angles, scale): the upper 3x3 of the local matrix = diag(k) x Rx x Ry x Rz; the fourth column
// and the translation row stay.
GX_FN(00042560, 8) {
  X87 x;
  va n = f.self(), ang = f.arg(0), k = f.arg(1);
  float ax = ldf(ang), ay = ldf(ang + 4), az = ldf(ang + 8);
  va cs = f.local(16), sn = f.local(16);
  f.call<sub_00041760>(cs, ax, ay, az, 0.0f);
  f.call<sub_000417C0>(sn, ax, ay, az, 0.0f);
  double cx = ldf(cs), cy = ldf(cs + 4), cz = ldf(cs + 8);
  double sx = ldf(sn), sy = ldf(sn + 4), sz = ldf(sn + 8);
  double kx = ldf(k), ky = ldf(k + 4), kz = ldf(k + 8);
  va m = n + kLocal;
  auto put = [&](u32 off, double v) { stf(m + off, static_cast<float>(v)); };
  put(0, x.mul(cy, x.mul(kx, cz)));
  put(4, x.mul(cy, x.mul(kx, sz)));
  put(8, -x.mul(kx, sy));
  put(16, x.mul(ky, x.sub(x.mul(cz, x.mul(sx, sy)), x.mul(cx, sz))));
  put(20, x.mul(ky, x.add(x.mul(sz, x.mul(sx, sy)), x.mul(cx, cz))));
  put(24, x.mul(x.mul(ky, cy), sx));
  put(32, x.mul(kz, x.add(x.mul(cz, x.mul(cx, sy)), x.mul(sx, sz))));
  put(36, x.mul(kz, x.sub(x.mul(sz, x.mul(cx, sy)), x.mul(sx, cz))));
  put(40, x.mul(cx, x.mul(kz, cy)));
}
