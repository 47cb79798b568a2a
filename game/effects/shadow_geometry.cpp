// Value routines of the projected-shadow code: vector negation, matrix and cross products, a
// model's box, boxes through a matrix, intervals along a direction, the footprint classification,
// and the receiver slots of a projection batch.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(0001AD60);  // Matrix4 copy (source)
GX_DECL(0001D470);  // Vector4 times Matrix4 (out, in, M): cdecl
GX_DECL(000282A0);  // game object: its bounding box

namespace {
constexpr va kLow = 0x2C8738, kHigh = 0x2C87D4;
constexpr u32 kSlotsUsed = 9444, kRecord = 72, kMaxReceivers = 128;

// Corner k of a box: minimum where the bit is set, maximum where it is clear; w = 1.
void corner(va box, u32 k, va out) {
  for (u32 c = 0; c < 3; c++) st<u32>(out + 4 * c, ld<u32>(box + ((k >> c) & 1 ? 0 : 16) + 4 * c));
  stf(out + 12, 1.0f);
}
// Keeps `lo` only while it is strictly below the value (NaN on either side takes the value); the
// same for `hi` strictly above.
void widen(va lo, va hi, float v) {
  if (!(ldf(lo) < v)) stf(lo, v);
  if (!(ldf(hi) > v)) stf(hi, v);
}
}  // namespace

// Vector negation (out, in): cdecl.
GX_FN(00048690, 0) {
  va out = f.arg(0), in = f.arg(1);
  float w = ldf(in + 12), z = ldf(in + 8), y = ldf(in + 4), x = ldf(in);
  stf(out, -x);
  stf(out + 4, -y);
  stf(out + 8, -z);
  stf(out + 12, -w);
  f.ret(out);
}

// Matrix product (out, a, b): cdecl; staged in a 64-byte local so out may be a or b.
GX_FN(00048730, 0) {
  va out = f.arg(0), a = f.arg(1), b = f.arg(2);
  va t = f.frame(64) - 64;
  for (u32 i = 0; i < 4; i++)
    for (u32 j = 0; j < 4; j++) {
      double s = x87::mul(ldf(a + 16 * i), ldf(b + 4 * j));
      for (u32 k = 1; k < 4; k++) s = x87::add(s, x87::mul(ldf(a + 16 * i + 4 * k), ldf(b + 16 * k + 4 * j)));
      stf(t + 16 * i + 4 * j, static_cast<float>(s));
    }
  f.thiscall<sub_0001AD60>(out, t);
  f.ret(out);
}

// Cross product (out, a, b): cdecl.
GX_FN(000486C0, 0) {
  va out = f.arg(0), a = f.arg(1), b = f.arg(2);
  double ax = ldf(a), ay = ldf(a + 4), az = ldf(a + 8), bx = ldf(b), by = ldf(b + 4), bz = ldf(b + 8);
  stf(out + 12, 1.0f);
  stf(out, static_cast<float>(x87::sub(x87::mul(ay, bz), x87::mul(az, by))));
  stf(out + 4, static_cast<float>(x87::sub(x87::mul(az, bx), x87::mul(ax, bz))));
  stf(out + 8, static_cast<float>(x87::sub(x87::mul(ax, by), x87::mul(ay, bx))));
  f.ret(out);
}

// A model's box (object, out): cdecl, EAX 1. An object without a box leaves out unchanged.
GX_FN(00048C70, 0) {
  va obj = f.arg(0), out = f.arg(1);
  va box = f.thiscall<sub_000282A0>(obj);
  if (box) copy(out, box, 32);
  f.ret(1);
}

// Transformed box (out, in, M): cdecl; the box of the eight corners after M, w included.
GX_FN(00048A40, 0) {
  va out = f.arg(0), in = f.arg(1), m = f.arg(2);
  va c = f.local(16), p = f.local(16);
  for (u32 k = 0; k < 8; k++) {
    corner(in, k, c);
    f.call<sub_0001D470>(p, c, m);
    if (k == 0) {
      copy(out, p, 16);
      copy(out + 16, p, 16);
      continue;
    }
    for (u32 i = 0; i < 4; i++) {
      float v = ldf(p + 4 * i);
      if (!(ldf(out + 4 * i) < v)) stf(out + 4 * i, v);
    }
    for (u32 i = 0; i < 4; i++) {
      float v = ldf(p + 4 * i);
      if (!(ldf(out + 16 + 4 * i) > v)) stf(out + 16 + 4 * i, v);
    }
  }
}

// Interval along a direction (out, M, direction, box): cdecl.
GX_FN(00048BA0, 0) {
  va out = f.arg(0), m = f.arg(1), dir = f.arg(2), box = f.arg(3);
  va c = f.local(16), p = f.local(16);
  for (u32 k = 0; k < 8; k++) {
    corner(box, k, c);
    f.call<sub_0001D470>(p, c, m);
    double d = x87::add(x87::add(x87::mul(ldf(p + 8), ldf(dir + 8)), x87::mul(ldf(p + 4), ldf(dir + 4))),
                        x87::mul(ldf(p), ldf(dir)));
    float v = static_cast<float>(d);
    if (k == 0) {
      stf(out, v);
      stf(out + 4, v);
    } else {
      widen(out, out + 4, v);
    }
  }
}

// Rectangle against the square [L, U]: 0 outside, 1 inside, 3 across the border. cdecl.
GX_FN(000494F0, 0) {
  float a = f.argf(0), b = f.argf(1), c = f.argf(2), d = f.argf(3);
  float lo = ldf(kLow), hi = ldf(kHigh);
  if (a >= hi || c < lo || b >= hi || d < lo) return f.ret(0);
  // A comparison that meets a NaN counts as crossing the border.
  auto below = [](float x, float l) { return !(x >= l); };
  auto above = [](float x, float h) { return !(x <= h); };
  if (below(a, lo) || above(c, hi) || below(b, lo) || above(d, hi)) return f.ret(3);
  f.ret(1);
}

// Append a receiver (matrix, node, word): AL/EAX 1, or 0 when the batch is full.
GX_FN(00048960, 12) {
  va batch = f.self();
  i32 n = ld<i32>(batch + kSlotsUsed);
  if (n > static_cast<i32>(kMaxReceivers) - 1 || n < 0) return f.ret(0);  // full (or a broken count)
  va slot = batch + kRecord * static_cast<u32>(n);
  copy(slot + 4, f.arg(0), 64);
  st<u32>(slot, f.arg(1));
  st<u32>(slot + 68, f.arg(2));
  st<i32>(batch + kSlotsUsed, n + 1);
  f.ret(1);
}
