// Light queries: the sphere-against-box test, the two gathering queries that pick the strongest
// lights for something being drawn, and the search for a matching light.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00027010);  // squared length (vector) on the x87 stack
GX_DECL(00042A00);  // scene node: world matrix (matrix)
GX_DECL(0003D920);

namespace {
constexpr u32 kSlots = 4, kListed = 516, kFront = 556;
constexpr va kNoWeight = 0x2C8738, kFull = 0x2C87D4, kTypeZeroLess = 0x2C87F8, kReach = 0x2CC10C;
constexpr va kTypeZeroLess2 = 0x2CC110, kTolerance = 0x2CC108;

double fv(va a) { return ldf(a); }

// The sphere test with the register convention: centre ECX, minimum EDX, maximum ESI.
bool touches(Fn& f, va centre, va lo, va hi, float radius) {
  u32 esi = f.r.esi;
  f.r.ecx = centre;
  f.r.edx = lo;
  f.r.esi = hi;
  u32 r = f.call<sub_0003D920>(radius);
  f.r.esi = esi;
  return r != 0;
}

// Point-light weight from the squared distance.
double falloff(va node, double dist2) {
  double r = fv(node + 140);
  double q = x87::mul(x87::mul(fv(kReach), r), r);
  if (q > dist2) return x87::mul(fv(node + 132), x87::sub(fv(kFull), x87::div(dist2, q)));
  return fv(kNoWeight);
}

// Ordered insertion into (keys, weights) holding `held` of at most `n`; returns the new count.
template <class Store>
u32 insert(va weights, u32 held, u32 n, float w, Store store_key) {
  if (held == n) {
    if (!(w > ldf(weights + 4 * (n - 1)))) return held;
    held--;
  }
  u32 at = 0;
  while (at < held && ldf(weights + 4 * at) >= w) at++;
  for (u32 k = held; k > at; k--) {
    stf(weights + 4 * k, ldf(weights + 4 * (k - 1)));
    store_key(k, k - 1);
  }
  stf(weights + 4 * at, w);
  store_key(at, ~0u);
  return held + 1;
}

bool kind_admitted(va node, u32 filter) {
  u32 kind = ld<u32>(node + 116);
  if (kind == 1 && !(filter & 1)) return false;
  if (kind == 2 && !(filter & 0x40)) return false;
  return true;
}
}  // namespace

// Sphere-box test (radius): ECX centre, EDX minimum, ESI maximum; the caller pops the radius.
GX_FN(0003D920, 0) {
  va c = f.ecx0, lo = f.r.edx, hi = f.r.esi;
  double s = 0;
  for (u32 a = 0; a < 12; a += 4) {
    double v = fv(c + a);
    if (v < fv(lo + a)) s = x87::add(s, x87::mul(x87::sub(v, fv(lo + a)), x87::sub(v, fv(lo + a))));
    else if (v > fv(hi + a)) s = x87::add(s, x87::mul(x87::sub(v, fv(hi + a)), x87::sub(v, fv(hi + a))));
  }
  double r = f.argf(0);
  f.ret(s <= x87::mul(r, r) ? 1u : 0u);
}

// First gathering query (min, max, point, n, slots out, weights out, filter, unused).
GX_FN(0003DA50, 32) {
  va l = f.self(), lo = f.arg(0), hi = f.arg(1), point = f.arg(2), slots = f.arg(4), weights = f.arg(5);
  u32 n = f.arg(3), filter = f.arg(6);
  if (!(ld<u32>(l) & 1)) return f.ret(0);
  u32 from = (filter & 0x10) ? ld<u32>(l + kFront) : 0;
  u32 to = (filter & 0x20) ? ld<u32>(l + kFront) : ld<u32>(l + kListed);
  va d = f.local(12);
  u32 held = 0;
  for (u32 i = from; i < to; i++) {
    va node = ld<u32>(l + kSlots + 4 * i);
    if ((ld<u8>(node + 88) & 0x80) || !kind_admitted(node, filter) || !(ld<u32>(node + 112) & 0x20)) continue;
    double w;
    u32 type = ld<u32>(node + 108);
    if (type == 1) {
      for (u32 a = 0; a < 12; a += 4) stf(d + a, static_cast<float>(x87::sub(fv(node + 64 + a), fv(point + a))));
      if (!touches(f, d, lo, hi, ldf(node + 140))) continue;
      double dx = fv(d), dy = fv(d + 4), dz = fv(d + 8);
      w = falloff(node, x87::add(x87::add(x87::mul(dx, dx), x87::mul(dy, dy)), x87::mul(dz, dz)));
    } else if (type == 0) {
      w = x87::sub(fv(node + 132), fv(kTypeZeroLess));
    } else {
      w = fv(kNoWeight);
    }
    held = insert(weights, held, n, static_cast<float>(w), [&](u32 to_i, u32 from_i) {
      st<u8>(slots + to_i, from_i == ~0u ? static_cast<u8>(i) : ld<u8>(slots + from_i));
    });
  }
  f.ret(held);
}

// Second gathering query (min, max, extra reach, point, n, nodes out, weights out, filter byte).
GX_FN(0003DC90, 32) {
  va l = f.self(), lo = f.arg(0), hi = f.arg(1), point = f.arg(3), nodes = f.arg(5), weights = f.arg(6);
  double extra = f.argf(2);
  u32 n = f.arg(4), filter = f.arg(7) & 0xFF;
  if (!(ld<u32>(l) & 1)) return f.ret(0);
  va d = f.local(12);
  u32 held = 0;
  for (i32 i = static_cast<i32>(ld<u32>(l + kListed)) - 1; i >= 0; i--) {
    va node = ld<u32>(l + kSlots + 4 * i);
    if ((ld<u8>(node + 88) & 0x80) || !kind_admitted(node, filter) || (ld<u32>(node + 112) & 0x22) != 0x22) continue;
    double w;
    u32 type = ld<u32>(node + 108);
    if (type == 1) {
      for (u32 a = 0; a < 12; a += 4) stf(d + a, static_cast<float>(x87::sub(fv(node + 64 + a), fv(point + a))));
      if (fv(d + 4) > fv(kNoWeight)) continue;
      f.call<sub_00027010>(d);
      double dist2 = x87::pop(), r = fv(node + 140);
      if (filter & 8) {
        double reach = x87::add(x87::mul(x87::mul(fv(kReach), r), r), extra);
        if (x87::mul(reach, reach) < dist2) continue;
      } else if (!touches(f, d, lo, hi, static_cast<float>(r))) {
        continue;
      }
      w = falloff(node, dist2);
    } else if (type == 0) {
      w = (filter & 4) ? fv(node + 132) : x87::sub(fv(node + 132), fv(kTypeZeroLess2));
    } else {
      w = fv(kNoWeight);
    }
    held = insert(weights, held, n, static_cast<float>(w), [&](u32 to_i, u32 from_i) {
      st<u32>(nodes + 4 * to_i, from_i == ~0u ? node : ld<u32>(nodes + 4 * from_i));
    });
  }
  f.ret(held);
}

// Find a matching light (position, radius, kind).
GX_FN(0003D700, 12) {
  va l = f.self(), p = f.arg(0);
  double rho = f.argf(1), t = fv(kTolerance);
  u32 kind = f.arg(2);
  va m = f.local(64);
  auto within = [&](double v, double want) { return x87::sub(want, t) < v && v <= x87::add(want, t); };
  for (u32 i = 0; i < ld<u32>(l + kListed); i++) {
    va node = ld<u32>(l + kSlots + 4 * i);
    va pos = node + 64;
    if (ld<u32>(node + 4)) {
      f.thiscall<sub_00042A00>(node, m);
      pos = m + 48;
    }
    bool ok = true;
    for (u32 a = 0; a < 12 && ok; a += 4) ok = within(fv(pos + a), fv(p + a));
    if (ok && within(fv(node + 140), rho) && ld<u32>(node + 116) == kind) return f.ret(node);
  }
  f.ret(0);
}
