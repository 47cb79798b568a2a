// AngleBlend: two orientations reduced to angle triples, the way between them shortened by whole
// periods, and a rotation rebuilt from the triples blended linearly by t.
//
// Record: +0 from (3 floats), +12 to (3 floats), +24 span. Arithmetic rounds per the guest control
// word; the arctangents are stored as floats.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(0001AF10);  // Matrix4: rotation from three angles (thiscall, pops 12)
GX_DECL(001188D0);

namespace {
constexpr u32 kFrom = 0, kTo = 12, kSpan = 24;
constexpr va kOne = 0x2C87D4;
constexpr va kUpper = 0x2DA5B0;   // U: span threshold and upper wrap bound
constexpr va kLow = 0x2D3B78;     // LO: lower wrap bound
constexpr va kPeriod = 0x2DA5B4;  // P
constexpr va kZeroVec = 0x3770FC;

inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
inline double M(va m, int i, int j) { return ldf(m + 16 * i + 4 * j); }

// The three angles of the rotation m, stored at out.
void angles(va m, va out) {
  double a0 = std::fabs(M(m, 1, 0)) > std::fabs(M(m, 2, 0)) ? std::atan2(-M(m, 2, 1), M(m, 2, 2))
                                                             : std::atan2(M(m, 1, 2), M(m, 1, 1));
  double a1 = std::fabs(M(m, 2, 1)) > std::fabs(M(m, 0, 1)) ? std::atan2(-M(m, 0, 2), M(m, 0, 0))
                                                             : std::atan2(M(m, 2, 0), M(m, 2, 2));
  double a2 = std::fabs(M(m, 0, 2)) >= std::fabs(M(m, 1, 2)) ? std::atan2(-M(m, 1, 0), M(m, 1, 1))
                                                              : std::atan2(M(m, 0, 1), M(m, 0, 0));
  stf_(out + 0, a0);
  stf_(out + 4, a1);
  stf_(out + 8, a2);
}

// d = to − from, then the span of d.
void difference_and_span(Fn& f, va self, va d) {
  for (u32 k = 0; k < 12; k += 4) stf_(d + k, x87::sub(ldf(self + kTo + k), ldf(self + kFrom + k)));
  f.thiscall<sub_001188D0>(self, d);
}
}  // namespace

// Constructor: from = to = the shared zero vector, span 0; EAX = this.
GX_FN(00118770, 0) {
  va self = f.self();
  for (u32 k = 0; k < 12; k += 4) {
    st<u32>(self + kFrom + k, ld<u32>(kZeroVec + k));
    st<u32>(self + kTo + k, ld<u32>(kZeroVec + k));
  }
  st<u32>(self + kSpan, 0);
  f.ret(self);
}

// Set from two matrices (thiscall: first, second; pops 8).
GX_FN(00118940, 8) {
  va self = f.self();
  f.frame();
  va d = f.local(12);
  angles(f.arg(0), self + kFrom);
  angles(f.arg(1), self + kTo);
  difference_and_span(f, self, d);
  double u = ldf(kUpper);
  if (!(ldf(self + kSpan) > u)) return;
  for (u32 k = 0; k < 12; k += 4) {
    double dk = ldf(d + k);
    if (dk > u) stf_(self + kTo + k, x87::sub(ldf(self + kTo + k), ldf(kPeriod)));
    else if (dk < ldf(kLow)) stf_(self + kTo + k, x87::add(ldf(self + kTo + k), ldf(kPeriod)));
  }
  difference_and_span(f, self, d);
}

// span = the largest magnitude of v's components, ties to the later one (thiscall: v; pops 4).
GX_FN(001188D0, 4) {
  va v = f.arg(0);
  float ax = std::fabs(ldf(v + 0)), ay = std::fabs(ldf(v + 4)), az = std::fabs(ldf(v + 8));
  float m = ax > ay ? ax : ay;
  stf(f.self() + kSpan, m > az ? m : az);
}

// The rotation of the triples blended at t (thiscall: t, out; pops 8).
GX_FN(001187B0, 8) {
  va self = f.self(), out = f.arg(1);
  double t = f.argf(0);
  double s = x87::sub(ldf(kOne), t);
  float b[3];
  for (int k = 0; k < 3; k++) {
    double v = static_cast<float>(x87::add(x87::mul(s, ldf(self + kFrom + 4 * k)), x87::mul(t, ldf(self + kTo + 4 * k))));
    if (v < ldf(kLow)) v = x87::add(v, ldf(kPeriod));
    else if (v > ldf(kUpper)) v = x87::sub(v, ldf(kPeriod));
    b[k] = static_cast<float>(v);
  }
  f.thiscall<sub_0001AF10>(out, b[1], b[0], b[2]);
  st<u32>(out + 12, 0);
  st<u32>(out + 28, 0);
  st<u32>(out + 44, 0);
}
