// Value routines of the projected-shadow code: vector negation, matrix and cross products, a
// model's box, boxes through a matrix, intervals along a direction, the footprint classification,
// and the receiver slots of a projection batch.
#include <cmath>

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

// A model's box (object, out): cdecl, EAX 1. An object without a box leaves out unchanged and
// gives 0, so that no batch is opened over a stale box.
GX_FN(00048C70, 0) {
  va obj = f.arg(0), out = f.arg(1);
  va box = f.thiscall<sub_000282A0>(obj);
  if (!box) return f.ret(0);
  copy(out, box, 32);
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

// ---- projection batch geometry -----------------------------------------------------------------------

GX_DECL(000486C0);
GX_DECL(000379A0);  // Matrix4: rescale the three axis rows (sx, sy, sz)
GX_DECL(0001ADC0);  // Matrix4 product (out, right)

namespace {
constexpr va kH = 0x2C87F8, kOne = 0x2C87D4, kEps = 0x2CA770, kZw = 0x2C8738;
constexpr va kHeightFraction = 0x2FA89C, kVerticalScale = 0x2FA8A0;
constexpr float kHalf = 0.5f, kRampScale = -1.0f / 300.0f, kRampBias = 0.99966669f;

struct V4 {
  double x, y, z, w;
};
V4 load4(va a) { return {ldf(a), ldf(a + 4), ldf(a + 8), ldf(a + 12)}; }
void store4(va a, const V4& v) {
  stf(a, static_cast<float>(v.x));
  stf(a + 4, static_cast<float>(v.y));
  stf(a + 8, static_cast<float>(v.z));
  stf(a + 12, static_cast<float>(v.w));
}
double dot3(const V4& a, const V4& b) {
  return x87::add(x87::add(x87::mul(a.x, b.x), x87::mul(a.y, b.y)), x87::mul(a.z, b.z));
}
// (x, y, z, ZW) times ONE / (length + EPS).
V4 normalised(double x, double y, double z) {
  double l = x87::sqrt(x87::add(x87::add(x87::mul(x, x), x87::mul(y, y)), x87::mul(z, z)));
  double k = x87::div(ldf(kOne), x87::add(l, ldf(kEps)));
  return {static_cast<float>(x87::mul(x, k)), static_cast<float>(x87::mul(y, k)),
          static_cast<float>(x87::mul(z, k)), static_cast<float>(x87::mul(ldf(kZw), k))};
}
V4 cross(Fn& f, va scratch, const V4& a, const V4& b) {
  va pa = scratch, pb = scratch + 16, out = scratch + 32;
  store4(pa, a);
  store4(pb, b);
  f.call<sub_000486C0>(out, pa, pb);
  return load4(out);
}
// A view matrix from three axes and the eye, then times a scale-and-offset matrix into out.
void view_matrix(Fn& f, va out, const V4& a, const V4& b, const V4& c, const V4& eye, float sx, float sy,
                 float ox, float oy, va scratch) {
  va v = scratch, t = scratch + 64, r = scratch + 128;
  store4(v, {a.x, b.x, c.x, a.w});
  store4(v + 16, {a.y, b.y, c.y, b.w});
  store4(v + 32, {a.z, b.z, c.z, c.w});
  store4(v + 48, {-dot3(eye, a), -dot3(eye, b), -dot3(eye, c), 1.0});
  for (u32 i = 0; i < 16; i++) stf(t + 4 * i, (i % 5) ? 0.0f : 1.0f);
  f.thiscall<sub_000379A0>(t, sx, sy, 1.0f);
  store4(t + 48, {ox, oy, 0.0, 1.0});
  f.thiscall<sub_0001ADC0>(v, r, t);
  copy(out, r, 64);
}
}  // namespace

// Caster view and fade-ramp matrices (view out, ramp out, box, placement, direction, two unused).
GX_FN(00048DC0, 0) {
  va view_out = f.arg(0), ramp_out = f.arg(1), box = f.arg(2), place = f.arg(3), dir = f.arg(4);
  va scratch = f.frame(256) - 256;
  va pa = scratch + 192, pb = scratch + 208;
  f.call<sub_0001D470>(pa, box, place);
  f.call<sub_0001D470>(pb, box + 16, place);
  V4 a = load4(pa), b = load4(pb);
  V4 d = {x87::sub(b.x, a.x), x87::sub(b.y, a.y), x87::sub(b.z, a.z), 0};
  double len = x87::sqrt(dot3(d, d));
  V4 dv = {ldf(dir), ldf(dir + 4), ldf(dir + 8), 0};
  V4 s0 = cross(f, scratch, dv, {0, 0, 1, 1});
  V4 s = normalised(s0.x, s0.y, s0.z);
  V4 u0 = cross(f, scratch, dv, s);
  V4 up = normalised(u0.x, u0.y, u0.z);
  V4 fw = normalised(dv.x, dv.y, dv.z);
  double h = ldf(kH);
  V4 eye = {x87::add(a.x, x87::mul(h, d.x)), x87::add(a.y, x87::mul(h, d.y)), x87::add(a.z, x87::mul(h, d.z)), 0};
  float scale = static_cast<float>(x87::div(ldf(kOne), len));
  view_matrix(f, view_out, s, up, fw, eye, scale, scale, kHalf, kHalf, scratch);
  V4 f2 = normalised(dv.x, dv.y, dv.z);
  V4 u2 = cross(f, scratch, f2, s);
  V4 up2 = normalised(u2.x, u2.y, u2.z);
  view_matrix(f, ramp_out, s, f2, up2, eye, 1.0f, kRampScale, kHalf, kRampBias, scratch);
}

// Focus plane (out, box, placement, direction): cdecl, EAX out.
GX_FN(00048CC0, 0) {
  va out = f.arg(0), box = f.arg(1), place = f.arg(2), dir = f.arg(3);
  va q = f.local(16), w = f.local(16);
  double h = ldf(kH);
  V4 mn = load4(box), mx = load4(box + 16);
  store4(q, {x87::mul(h, x87::add(mn.x, mx.x)),
             x87::add(mx.y, x87::mul(ldf(kHeightFraction), x87::sub(mn.y, mx.y))),
             x87::mul(h, x87::add(mn.z, mx.z)), x87::mul(h, x87::add(mn.w, mx.w))});
  f.call<sub_0001D470>(w, q, place);
  V4 wp = load4(w);
  V4 g = {ldf(dir), static_cast<float>(x87::mul(ldf(dir + 4), ldf(kVerticalScale))), ldf(dir + 8), 0};
  double k = x87::div(ldf(kOne), x87::sqrt(x87::add(dot3(g, g), ldf(kEps))));
  V4 n = {static_cast<float>(x87::mul(g.x, k)), static_cast<float>(x87::mul(g.y, k)),
          static_cast<float>(x87::mul(g.z, k)), 0};
  n.w = static_cast<float>(-dot3(n, wp));
  store4(out, n);
  f.ret(out);
}

// ---- casters ---------------------------------------------------------------------------------------

GX_DECL(00048C70);
GX_DECL(00048DC0);
GX_DECL(00048CC0);
GX_DECL(00048BA0);
GX_DECL(00049620);

namespace {
constexpr va kRenderer = 0x313A80, kYBound = 0x2CD0DC, kCasterBox = 0x2FA8F0, kScratchDir = 0x2FA938;
constexpr va kBatchLimit = 0x2FA948;
constexpr u32 kBatchTable = 0x4A140, kBatchCount = 0x4A1C4, kBatchSize = 9472, kBatchesAt = 320;
constexpr u32 kMaxBatches = 32;
}  // namespace

// Walk the caster list (first node): cdecl.
GX_FN(0004AE20, 0) {
  va node = f.arg(0);
  if (!ld<u32>(view() + 204)) return;
  va local = f.local(64);
  for (; node; node = ld<u32>(node + 12)) {
    va obj = ld<u32>(node + 32);
    if (!obj) continue;
    copy(kScratchDir, obj + 432, 12);
    if (std::fabs(ldf(kScratchDir + 4)) < ldf(kYBound)) {
      st<u32>(kScratchDir, 0x3F19999Au);
      st<u32>(kScratchDir + 4, 0xBF19999Au);
      st<u32>(kScratchDir + 8, 0x3F19999Au);
    }
    stf(kScratchDir + 12, 0.0f);
    f.thiscall<sub_00049620>(kRenderer, local, obj, kScratchDir);
  }
}

// Open a batch (unused matrix, caster, direction). A caster without a box opens none.
GX_FN(00049620, 12) {
  va e = f.self(), obj = f.arg(1), dir = f.arg(2);
  u32 flags = ld<u32>(obj + 184);
  if (!(flags & 0x200000) || (flags & 0x10000)) return;
  if (ld<i32>(e + kBatchCount) > static_cast<i32>(kMaxBatches) - 1) return;
  if (!f.call<sub_00048C70>(obj, kCasterBox)) return;
  va place = ld<u32>(obj + 216) + 16;
  i32 t = ld<i32>(kBatchLimit);
  if (t <= 31) return;
  u32 n = ld<u32>(e + kBatchCount);
  va batch = e + kBatchesAt + kBatchSize * n;
  f.call<sub_00048DC0>(batch + 9216, batch + 9344, kCasterBox, place, dir, static_cast<u32>(t), static_cast<u32>(t));
  st<i32>(batch + 9444, 0);
  copy(batch + 9408, dir, 16);
  st<u32>(batch + 9440, obj);
  st<i32>(batch + 9448, t);
  st<i32>(batch + 9452, t);
  va local = f.local(16);
  copy(batch + 9424, f.call<sub_00048CC0>(local, kCasterBox, place, dir), 16);
  copy(batch + 9280, batch + 9216, 64);
  f.call<sub_00048BA0>(batch + 9456, place, dir, kCasterBox);
  st<u32>(e + kBatchTable + 4 * n, batch);
  st<u32>(e + kBatchCount, n + 1);
}

// ---- receivers in the scene walk --------------------------------------------------------------------

GX_DECL(0013F8E5);  // debug print (message): cdecl
GX_DECL(000426B0);  // SceneNode: box corners (out minimum, out maximum)
GX_DECL(00048960);
GX_DECL(00048A40);
GX_DECL(000494F0);

namespace {
constexpr va kWatchedNode = 0x35DD28, kWatchedText = 0x2C87B0, kKeepStartingInside = 0x2FA8A4;
constexpr va kPictureBox = 0x2FA910;
constexpr u32 kDepth = 0x4A1C0, kCodes = 0x40;
}  // namespace

// Receiver test (node matrix, record matrix, node, word): appends the node to every batch whose
// shadow reaches it and leaves the batches' codes for its children.
GX_FN(00049800, 16) {
  va e = f.self(), node_m = f.arg(0), rec_m = f.arg(1), node = f.arg(2);
  u32 word = f.arg(3);
  if (node == ld<u32>(kWatchedNode)) f.call<sub_0013F8E5>(kWatchedText);
  i32 k = ld<i32>(e + kDepth);
  va entry = e + kCodes + 4 * static_cast<u32>(k);
  u32 m = ld<u32>(entry - 4);
  if (!m) return;
  stf(kCasterBox + 12, 1.0f);
  stf(kCasterBox + 28, 1.0f);
  if (!(f.thiscall<sub_000426B0>(node, kCasterBox, kCasterBox + 16) & 0xFF)) {
    st<u32>(entry, 0);
    return;
  }
  va owner = ld<u32>(node + 100);
  u32 lr = (ld<u32>(owner + 184) >> 12) & 3, result = 0;
  va local = f.local(64), pair = f.local(8), product = f.local(64), moved = f.local(64);
  for (u32 i = 0; m; m >>= 2, i++) {
    va batch = ld<u32>(e + kBatchTable + 4 * i);
    va caster = ld<u32>(batch + 9440);
    u32 lc = (ld<u32>(caster + 184) >> 10) & 3;
    if (!(lc < lr && caster != owner && (m & 1))) continue;
    if (!(m & 2)) {
      f.thiscall<sub_00048960>(batch, rec_m, node, word);
      result |= 1u << (2 * i);
      continue;
    }
    copy(local, node_m, 64);
    f.call<sub_00048BA0>(pair, local, batch + 9408, kCasterBox);
    float r0 = ldf(pair), r1 = ldf(pair + 4), c0 = ldf(batch + 9456), c1 = ldf(batch + 9460);
    if (!(r1 >= c0)) continue;
    float reach = static_cast<float>(x87::add(ldf(caster + 292), c1));
    if (!(reach >= r0)) continue;
    if (ld<i32>(kKeepStartingInside) == 0 && r0 < c0 && r1 < c1) continue;
    f.thiscall<sub_0001ADC0>(node_m, product, batch + 9280);
    copy(moved, product, 64);
    f.call<sub_00048A40>(kPictureBox, kCasterBox, moved);
    u32 code = f.call<sub_000494F0>(ldf(kPictureBox), ldf(kPictureBox + 4), ldf(kPictureBox + 16),
                                    ldf(kPictureBox + 20));
    if (code & 1) {
      f.thiscall<sub_00048960>(batch, rec_m, node, word);
      result |= code << (2 * i);
    }
  }
  st<u32>(entry, result);
}
