// Small vector routines: negation, comparison, add-assign, normalisation and squared length of
// Vec3; the world position of a scene node; vector difference, sum, scale and point distance;
// colour packing; point and four-component transforms by a Matrix4.
//
// All arithmetic goes through the guest x87 (rounded per the control word's precision field);
// every float store rounds to a float. The order of operations below is part of each routine's
// contract.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00042A00);  // scene node world matrix (thiscall, out)
GX_DECL(0013E9F8);  // runtime float-to-integer conversion (_ftol2)

namespace {
constexpr va kNormNumerator = 0x2C87D4;  // K
constexpr va kNormBias = 0x2CA770;       // E
constexpr va kColourScale = 0x2CA59C;

inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
}  // namespace

// ---- Vec3 helpers ------------------------------------------------------------------------------

// out = -v (cdecl). All loads come before the stores, so out may be v.
GX_FN(0001D440, 0) {
  va out = f.arg(0), v = f.arg(1);
  double z = -static_cast<double>(ldf(v + 8));
  double y = -static_cast<double>(ldf(v + 4));
  double x = -static_cast<double>(ldf(v + 0));
  stf_(out + 0, x);
  stf_(out + 4, y);
  stf_(out + 8, z);
  f.ret(out);
}

// this != o (thiscall, pops 4): 1 as soon as one component pair is not ordered-and-equal.
GX_FN(00026F00, 4) {
  va a = f.self(), b = f.arg(0);
  for (u32 off = 0; off < 12; off += 4) {
    double x = ldf(a + off), y = ldf(b + off);
    if (!(x == y)) {
      f.ret(1);
      return;
    }
  }
  f.ret(0);
}

// this += v (thiscall, pops 4); EAX = this, ECX = v.
GX_FN(00026F40, 4) {
  va self = f.self(), v = f.arg(0);
  for (u32 off = 0; off < 12; off += 4) stf_(self + off, x87::add(ldf(v + off), ldf(self + off)));
  f.r.ecx = v;
  f.ret(self);
}

// Normalise this in place (thiscall, pops 0); EAX = this.
GX_FN(00026F70, 0) {
  va v = f.self();
  double z = ldf(v + 8), y = ldf(v + 4), x = ldf(v + 0);
  double s = x87::add(x87::add(x87::add(x87::mul(x, x), x87::mul(y, y)), x87::mul(z, z)), ldf(kNormBias));
  double len = x87::sqrt(s);
  double k = x87::div(ldf(kNormNumerator), len);
  stf_(v + 0, x87::mul(x, k));
  stf_(v + 4, x87::mul(y, k));
  stf_(v + 8, x87::mul(z, k));
  f.ret(v);
}

// out = v normalised (cdecl). The factor is kept as a float in the routine's own second argument
// slot; z uses the unrounded factor, y and x the float one.
GX_FN(00026FC0, 0) {
  va out = f.arg(0), v = f.arg(1);
  double z = ldf(v + 8), y = ldf(v + 4), x = ldf(v + 0);
  double s = x87::add(x87::add(x87::add(x87::mul(x, x), x87::mul(y, y)), x87::mul(z, z)), ldf(kNormBias));
  double len = x87::sqrt(s);
  double k = x87::div(ldf(kNormNumerator), len);
  stf_(f.arg_va(1), k);
  double kf = ldf(f.arg_va(1));
  z = ldf(v + 8);
  y = ldf(v + 4);
  x = ldf(v + 0);
  double oz = x87::mul(z, k);
  double oy = x87::mul(y, kf);
  double ox = x87::mul(x, kf);
  stf_(out + 0, ox);
  stf_(out + 4, oy);
  stf_(out + 8, oz);
  f.ret(out);
}

// Squared length of v (cdecl): st(0) = (x·x + y·y) + z·z; EAX = v.
GX_FN(00027010, 0) {
  va v = f.arg(0);
  double z = ldf(v + 8), y = ldf(v + 4), x = ldf(v + 0);
  f.retf(x87::add(x87::add(x87::mul(x, x), x87::mul(y, y)), x87::mul(z, z)));
  f.ret(v);
}

// World position of a scene node (thiscall, pops 4): out = row 3 of the node's world matrix, or the
// local translation of a root node. A 76-byte frame holds the Matrix4 temporary and the Vec3.
GX_FN(00027040, 4) {
  va node = f.self(), out = f.arg(0);
  va ebp = f.frame(76);
  va temp = ebp - 76;      // Matrix4
  va local = ebp - 12;     // Vec3
  va src = node + 64;
  if (ld<u32>(node + 4) != 0) {
    va m = f.thiscall<sub_00042A00>(node, temp);
    st<u32>(local + 0, ld<u32>(m + 48));
    st<u32>(local + 4, ld<u32>(m + 52));
    st<u32>(local + 8, ld<u32>(m + 56));
    src = local;
  }
  st<u32>(out + 0, ld<u32>(src + 0));
  st<u32>(out + 4, ld<u32>(src + 4));
  st<u32>(out + 8, ld<u32>(src + 8));
  f.ret(out);
}

// ---- vector arithmetic, distance and colour ------------------------------------------------------

namespace {
// The shape of difference, sum and scale: z, then y, then x computed from memory; stores x, y, z.
template <class Op>
void componentwise(Fn& f, Op op) {
  va out = f.arg(0);
  double z = op(8), y = op(4), x = op(0);
  stf_(out + 0, x);
  stf_(out + 4, y);
  stf_(out + 8, z);
  f.ret(out);
}
}  // namespace

// out = a - b (cdecl).
GX_FN(00025EF0, 0) {
  va a = f.arg(1), b = f.arg(2);
  componentwise(f, [&](u32 off) { return x87::sub(ldf(a + off), ldf(b + off)); });
}

// out = a + b (cdecl).
GX_FN(00025F50, 0) {
  va a = f.arg(1), b = f.arg(2);
  componentwise(f, [&](u32 off) { return x87::add(ldf(a + off), ldf(b + off)); });
}

// out = a · s (cdecl).
GX_FN(00025F20, 0) {
  va a = f.arg(1);
  double s = f.argf(2);
  componentwise(f, [&](u32 off) { return x87::mul(ldf(a + off), s); });
}

// Distance from q (ECX) to p (thiscall, pops 4): st(0); EAX keeps the raw bits of p.z.
GX_FN(00025F80, 4) {
  va q = f.self(), p = f.arg(0);
  va ebp = f.frame(4);
  va dxl = ebp - 4;
  stf_(dxl, x87::sub(ldf(p + 0), ldf(q + 0)));
  double dy = x87::sub(ldf(p + 4), ldf(q + 4));
  double dz = x87::sub(ldf(p + 8), ldf(q + 8));
  double s = x87::mul(dz, dz);
  double dy2 = x87::mul(dy, dy);
  s = x87::add(dy2, s);
  double dx = ldf(dxl);
  s = x87::add(s, x87::mul(dx, dx));
  f.retf(x87::sqrt(s));
  f.ret(ld<u32>(p + 8));
}

// Packs red, green and blue into the colour word at ECX (thiscall, pops 12): each channel times the
// image's scale, truncated by the runtime conversion, low byte kept; alpha 0xFF. EAX = the word.
GX_FN(00025EA0, 12) {
  va word = f.self();
  double scale = ldf(kColourScale);
  x87::push(x87::mul(f.argf(0), scale));
  u8 red = static_cast<u8>(f.call<sub_0013E9F8>());
  x87::push(x87::mul(f.argf(1), scale));
  st<u8>(word + 2, red);
  u8 green = static_cast<u8>(f.call<sub_0013E9F8>());
  x87::push(x87::mul(f.argf(2), scale));
  u8 blue = static_cast<u8>(f.call<sub_0013E9F8>());
  st<u8>(word + 1, green);
  st<u8>(word + 0, blue);
  st<u8>(word + 3, 0xFF);
  f.ret(word);
}

// ---- transforms by a Matrix4 -------------------------------------------------------------------

// v = v · M in place (thiscall, ECX = M, pops 4); no division by w, the fourth column is not read.
GX_FN(00025FD0, 4) {
  va m = f.self(), v = f.arg(0);
  double x = ldf(v + 0), y = ldf(v + 4);
  for (u32 j = 0; j < 3; j++) {
    double p = x87::mul(ldf(v + 8), ldf(m + 32 + 4 * j));
    p = x87::add(x87::mul(y, ldf(m + 16 + 4 * j)), p);
    p = x87::add(x87::mul(x, ldf(m + 0 + 4 * j)), p);
    p = x87::add(p, ldf(m + 48 + 4 * j));
    stf_(v + 4 * j, p);
  }
  f.ret(v);
}

// out = in · M for four components (thiscall, ECX = M, pops 8); EAX is left holding in.
GX_FN(00026030, 8) {
  va m = f.self(), in = f.arg(0), out = f.arg(1);
  double x = ldf(in + 0), y = ldf(in + 4), z = ldf(in + 8), w = ldf(in + 12);
  auto M = [&](u32 i, u32 j) -> double { return ldf(m + 16 * i + 4 * j); };
  double ox = x87::add(x87::add(x87::add(x87::mul(w, M(3, 0)), x87::mul(z, M(2, 0))), x87::mul(x, M(0, 0))),
                       x87::mul(y, M(1, 0)));
  stf_(out + 0, ox);
  for (u32 j = 1; j < 4; j++) {
    w = ldf(in + 12);
    double o = x87::add(x87::add(x87::add(x87::mul(w, M(3, j)), x87::mul(z, M(2, j))), x87::mul(y, M(1, j))),
                        x87::mul(x, M(0, j)));
    stf_(out + 4 * j, o);
  }
  f.ret(in);
}
