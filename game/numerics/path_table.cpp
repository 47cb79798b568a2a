// PathTable: a curve sampled eight times per control point with the length of the chain of straight
// pieces, the point at a travelled distance, the control-point pass-throughs to the curve, and the
// two nearest-parameter queries (masked projection and sample slabs).
//
// Table: +0 length, +4 PathSampleArray, +28 the PathCurve (reached through its virtual table only).
// Arithmetic rounds per the guest control word; stored values are floats; dot products and squared
// lengths sum as (x·x′ + y·y′) + z·z′.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(00026F70);  // Vec3 normalise in place (thiscall)
GX_DECL(00045960);  // Vec3 length: cdecl (v), ST0
GX_DECL(0013E9F8);  // runtime float-to-integer truncation of ST0 into EDX:EAX
GX_DECL(00117260);  // squared distance of two points, handed to the curve
GX_DECL(001183A0);  // PathSampleArray resize (size, grow-by)
GX_DECL(00118690);  // PathSampleArray store (i, source)
GX_DECL(001172D0);
GX_DECL(00117E90);

namespace {
constexpr u32 kLength = 0, kSamples = 4, kCurve = 28;
constexpr u32 kSampleSize = 32, kDir = 12, kDist = 24, kParam = 28;
// PathCurve virtual slots (byte offsets).
constexpr u32 kSetDistance = 8, kReset = 12, kAppend = 16, kPoints = 32, kCount = 40, kEval = 52;
constexpr va kZero = 0x2C8738;
constexpr va kOne = 0x2C87D4;
constexpr va kPerPoint = 0x2D9148;  // samples per control point
constexpr va kMinusTwo = 0x2CA778;  // factor of the cross term of the squared distance
constexpr va kNegOne = 0x2CBD70;
constexpr u32 kFar = 0x7E967699;    // 1e38, the first best distance
constexpr u32 kMinusOne = 0xBF800000, kOneBits = 0x3F800000;

inline double f32(double v) { return static_cast<float>(v); }
inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
inline void copy3(va dst, va src) { copy(dst, src, 12); }

va curve(va table) { return ld<u32>(table + kCurve); }
va sample(va table, u32 i) { return ld<u32>(table + kSamples) + kSampleSize * i; }
u32 size(va table) { return ld<u32>(table + kSamples + 4); }

double dot(va a, va b) {
  return x87::add(x87::add(x87::mul(ldf(a), ldf(b)), x87::mul(ldf(a + 4), ldf(b + 4))), x87::mul(ldf(a + 8), ldf(b + 8)));
}
// out = a − b, stored as floats.
void diff(va out, va a, va b) {
  for (u32 k = 0; k < 12; k += 4) stf_(out + k, x87::sub(ldf(a + k), ldf(b + k)));
}
// The curve point at t, copied to `to` from the address the curve returns.
void eval(Fn& f, va table, va scratch, float t, va to) {
  va p = f.vcall(curve(table), kEval, scratch, t);
  copy3(to, p);
}
}  // namespace

// ---- control points and evaluation ------------------------------------------------------------

GX_FN(00117980, 0) { f.retf(ldf(f.self() + kLength)); }

// Starts a new point set with room for n points (thiscall: n; pops 4).
GX_FN(00117530, 4) { f.vcall(curve(f.self()), kReset, f.arg(0)); }

// Appends a control point (thiscall: point; pops 4).
GX_FN(00117560, 4) { f.vcall(curve(f.self()), kAppend, f.arg(0)); }

// Control point i to out (thiscall: out, i; pops 8); EAX = out.
GX_FN(001174D0, 8) {
  va out = f.arg(0);
  va pts = f.vcall(curve(f.self()), kPoints);
  copy3(out, pts + 12 * f.arg(1));
  f.ret(out);
}

// Curve point at t to out (thiscall: out, t; pops 8); EAX = out.
GX_FN(00117990, 8) {
  va out = f.arg(0);
  f.vcall(curve(f.self()), kEval, out, f.arg(1));
  f.ret(out);
}

// ---- build -------------------------------------------------------------------------------------

// Samples the curve at evenly spaced parameters, eight per control point, and sums the length.
// A curve without control points leaves an empty table of length 0.
GX_FN(00117590, 0) {
  va t = f.self();
  f.frame();
  va scratch = f.local(12), p = f.local(12), q = f.local(12), dir = f.local(12), piece = f.local(12);
  va rec = f.local(kSampleSize);
  f.vcall(curve(t), kSetDistance, 0x117260u);
  u32 count = f.vcall(curve(t), kCount);
  float step = static_cast<float>(x87::div(ldf(kOne), x87::mul(ldf(kPerPoint), fild_u32(count))));
  st<u32>(t + kLength, 0);
  eval(f, t, scratch, 0.0f, p);
  i32 n = static_cast<i32>(8 * f.vcall(curve(t), kCount));
  if (n <= 0) {
    f.thiscall<sub_001183A0>(t + kSamples, 0u, 0xFFFFFFFFu);
    return;
  }
  f.thiscall<sub_001183A0>(t + kSamples, static_cast<u32>(n), 0xFFFFFFFFu);
  fill(dir, 0, 12);
  float param = 0.0f;
  auto store = [&](i32 i, va pos, float dist, u32 param_bits) {
    copy3(rec, pos);
    copy3(rec + kDir, dir);
    stf(rec + kDist, dist);
    st<u32>(rec + kParam, param_bits);
    f.thiscall<sub_00118690>(t + kSamples, static_cast<u32>(i), rec);
  };
  auto add_piece = [&]() {
    diff(piece, q, p);
    f.call<sub_00045960>(piece);
    stf_(t + kLength, x87::add(ldf(t + kLength), x87::pop()));
  };
  for (i32 i = 0; i < n - 1; i++) {
    eval(f, t, scratch, static_cast<float>(x87::add(param, step)), q);
    diff(dir, q, p);
    f.thiscall<sub_00026F70>(dir);
    store(i, p, ldf(t + kLength), fbits(param));
    add_piece();
    copy3(p, q);
    param = static_cast<float>(x87::add(param, step));
  }
  eval(f, t, scratch, 1.0f, q);
  add_piece();
  store(n - 1, q, ldf(t + kLength), kOneBits);
}

// ---- point at a distance -------------------------------------------------------------------------

// The point at distance s along the path to out (thiscall: out, s; pops 8); EAX = out. Distances
// beyond the length answer the last sample's position.
GX_FN(001179C0, 8) {
  va t = f.self(), out = f.arg(0);
  double s = f.argf(1);
  f.ret(out);
  if (s == ldf(kZero)) {
    copy3(out, sample(t, 0));
    return;
  }
  u32 lo = 0, hi = size(t) - 1;
  u32 mid = (lo + hi) >> 1;
  if (s == ldf(sample(t, hi) + kDist)) {
    copy3(out, sample(t, hi));
    return;
  }
  while (hi != 0) {
    if (s < ldf(sample(t, mid) + kDist)) {
      hi = mid;
    } else if (s < ldf(sample(t, mid + 1) + kDist)) {
      va a = sample(t, mid), b = sample(t, mid + 1);
      double frac = x87::div(x87::sub(s, ldf(a + kDist)), x87::sub(ldf(b + kDist), ldf(a + kDist)));
      double u = x87::add(x87::mul(x87::sub(ldf(b + kParam), ldf(a + kParam)), frac), ldf(a + kParam));
      f.vcall(curve(t), kEval, out, static_cast<float>(u));
      f.ret(out);
      return;
    } else if (mid + 1 >= hi) {
      // The lower bound has settled on the last piece: s lies beyond the length.
      copy3(out, sample(t, hi));
      return;
    } else {
      lo = mid;
    }
    mid = (lo + hi) >> 1;
  }
  copy3(out, sample(t, 0));
}

// ---- nearest-parameter queries ----------------------------------------------------------------------

// Clears the components of v whose mask component truncates to Z (cdecl: mask, v).
GX_FN(00117E90, 0) {
  va mask = f.arg(0), v = f.arg(1);
  for (u32 k = 0; k < 12; k += 4) {
    x87::push(ldf(mask + k));
    i32 n = static_cast<i32>(f.call<sub_0013E9F8>());
    if (fild_i32(n) == ldf(kZero)) st<u32>(v + k, 0);
  }
}

// Squared distance from P to the piece AB at the projection of P, when it falls inside the piece
// (cdecl: P, A, B, out); AL = 1 with *out written, else 0.
GX_FN(001172D0, 0) {
  va p = f.arg(0), a = f.arg(1), b = f.arg(2), out = f.arg(3);
  f.frame();
  va d = f.local(12), w = f.local(12);
  diff(d, b, a);
  diff(w, p, a);
  double c1 = dot(w, d);
  if (!(c1 >= ldf(kZero))) {
    f.retb(0);
    return;
  }
  double c2 = dot(d, d);
  if (!(c1 < c2)) {
    f.retb(0);
    return;
  }
  double u = x87::div(c1, c2);
  double base = x87::sub(x87::add(dot(a, a), dot(p, p)), x87::mul(2.0, dot(a, p)));
  double quad = x87::add(x87::mul(x87::mul(u, u), c2), x87::mul(x87::mul(c1, ldf(kMinusTwo)), u));
  stf_(out, x87::add(quad, base));
  f.retb(1);
}

// Parameter of the nearest piece into which the point projects, axes masked (thiscall: point,
// mask; pops 8); ST0, or −1.0 when no piece qualifies. Ties keep the earlier piece.
GX_FN(00117BD0, 8) {
  va t = f.self(), mask = f.arg(1);
  f.frame();
  va q = f.local(12), prev = f.local(12), cur = f.local(12), d = f.local(4);
  va seg = f.local(12), rel = f.local(12);
  copy3(q, f.arg(0));
  double best = bitsf(kFar), result = bitsf(kMinusOne);
  copy3(prev, sample(t, 0));
  f.call<sub_00117E90>(mask, q);
  f.call<sub_00117E90>(mask, prev);
  for (u32 i = 1; i < size(t); i++) {
    copy3(cur, sample(t, i));
    f.call<sub_00117E90>(mask, cur);
    u8 hit = static_cast<u8>(f.call<sub_001172D0>(q, prev, cur, d));
    if (hit && ldf(d) < best) {
      diff(seg, cur, prev);
      diff(rel, q, prev);
      double u = x87::div(dot(rel, seg), dot(seg, seg));
      best = ldf(d);
      double p0 = ldf(sample(t, i - 1) + kParam), p1 = ldf(sample(t, i) + kParam);
      result = f32(x87::add(p0, x87::mul(u, x87::sub(p1, p0))));
    }
    copy3(prev, cur);
  }
  f.retf(result);
}

// Parameter of the piece between whose end planes the point lies, the piece with the nearest
// first sample winning (thiscall: point; pops 4); ST0. With no such piece, 0 or 1.0 by the nearer end.
GX_FN(00117F00, 4) {
  va t = f.self();
  f.frame();
  va p = f.local(12), rel = f.local(12);
  copy3(p, f.arg(0));
  double best = bitsf(kFar), result = bitsf(kMinusOne);
  double zero = ldf(kZero);
  auto dist2 = [&](va at) {
    diff(rel, p, at);
    return dot(rel, rel);
  };
  va prev = sample(t, 0);
  for (u32 i = 1; i < size(t); i++) {
    va cur = sample(t, i);
    diff(rel, p, cur);
    double after = dot(rel, cur + kDir);
    diff(rel, p, prev);
    double before = dot(rel, prev + kDir);
    bool inside = before >= zero && after <= zero;
    double d = dist2(prev);
    if (inside && d < best) {
      best = d;
      double fr = x87::div(before, x87::add(before, x87::mul(after, ldf(kNegOne))));
      double r = f32(x87::mul(x87::sub(ldf(kOne), fr), ldf(prev + kParam)));
      result = f32(x87::add(r, x87::mul(fr, ldf(cur + kParam))));
    }
    prev = cur;
  }
  if (result < zero) {
    double d_start = dist2(sample(t, 0));
    double d_end = dist2(sample(t, size(t) - 1));
    result = d_start < d_end ? 0.0 : 1.0;
  }
  f.retf(result);
}
