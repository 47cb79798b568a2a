// Shared angle helpers of the movement code: the heading of a planar direction, the wrapped
// difference of two angles, the rate-limited approach of a value, the angle between two vectors,
// the ballistic launch solution, the rate-limited turn of a heading and the squared distance.
//
// All are cdecl (the caller pops) with float results on the x87 stack. Sums, products, quotients and
// square roots round per the guest control word; arctangent, sine, cosine and remainder do not.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(0013FE4A);  // runtime fmod: ST1 rem ST0, pops one
GX_DECL(0013EF14);  // runtime acos of ST0

namespace {
constexpr va kZero = 0x2C8738;    // Z: bottom of the angle range
constexpr va kEps = 0x2CA77C;     // snapping tolerance
constexpr va kTurn = 0x2DA58C;    // T: one full turn
constexpr va kHigh = 0x2DA588;    // HI: upper bound of a wrapped difference
constexpr va kLow = 0x2D3B78;     // LO: lower bound of a wrapped difference
constexpr va kModulus = 0x2DA598; // K (a double): divisor of the remainder step
constexpr va kOne = 0x2C87D4;
constexpr va kTiny = 0x2CA770;    // added to a squared length before its root
constexpr va kNegOne = 0x2CBD70;  // lower clamp of a cosine
constexpr va kSnap = 0x2CA5BC;    // a wrapped difference this close to it snaps

inline double f32(double v) { return static_cast<float>(v); }
inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
}  // namespace

// Heading of (a, b): atan2(a, b) brought into [Z, T), snapped to Z near zero and just below zero
// near T (cdecl; ST0).
GX_FN(00116F10, 0) {
  double angle = std::atan2(static_cast<double>(f.argf(0)), static_cast<double>(f.argf(1)));
  double eps = ldf(kEps), z = ldf(kZero), t = ldf(kTurn);
  if (f32(std::fabs(angle)) < eps) {
    f.retf(z);
  } else if (angle < z) {
    f.retf(x87::add(angle, t));
  } else if (angle >= t) {
    f.retf(x87::sub(angle, t));
  } else if (f32(std::fabs(x87::sub(t, angle))) < eps) {
    f.retf(x87::sub(angle, t));
  } else {
    f.retf(angle);
  }
}

// a − b wrapped into (LO, HI] by the runtime remainder and one turn (cdecl; ST0).
GX_FN(00116FA0, 0) {
  x87::push(x87::sub(f.argf(0), f.argf(1)));
  x87::push(ldd(kModulus));
  f.call<sub_0013FE4A>();
  double r = x87::pop();
  if (r > ldf(kHigh)) r = x87::sub(r, ldf(kTurn));
  else if (r <= ldf(kLow)) r = x87::add(r, ldf(kTurn));
  f.retf(r);
}

// Moves *value toward target by at most rate × time (cdecl: target, rate, time, value); AL = 1 when
// it arrived.
GX_FN(00116DE0, 0) {
  double target = f.argf(0);
  va value = f.arg(3);
  float d = static_cast<float>(x87::sub(target, ldf(value)));
  float step = static_cast<float>(x87::mul(f.argf(1), f.argf(2)));
  if (std::fabs(d) <= step) {
    stf_(value, target);
    f.retb(1);
    return;
  }
  if (std::signbit(d)) stf_(value, x87::sub(ldf(value), step));
  else stf_(value, x87::add(step, ldf(value)));
  f.retb(0);
}

// ---- vector angle, launch, limited turn, squared distance ---------------------------------------

// Angle between the directions a and b, both passed by value (cdecl, 24 bytes; ST0 in [0, π]).
GX_FN(00116FE0, 0) {
  double one = ldf(kOne), tiny = ldf(kTiny);
  auto unit = [&](unsigned i, double n[3]) {
    double x = f.argf(i), y = f.argf(i + 1), z = f.argf(i + 2);
    double s = x87::add(x87::add(x87::add(x87::mul(y, y), x87::mul(z, z)), x87::mul(x, x)), tiny);
    double l = x87::div(one, x87::sqrt(s));
    n[0] = f32(x87::mul(x, l));
    n[1] = f32(x87::mul(y, l));
    n[2] = f32(x87::mul(z, l));
  };
  double na[3], nb[3];
  unit(0, na);
  unit(3, nb);
  double c = f32(x87::add(x87::add(x87::mul(nb[1], na[1]), x87::mul(nb[2], na[2])), x87::mul(nb[0], na[0])));
  double arg;
  if (c > one) arg = one;
  else if (c > ldf(kNegOne)) arg = c;
  else arg = -1.0;
  x87::push(arg);
  f.call<sub_0013EF14>();
}

// Launch over distance d and height h in the given time under acceleration g (cdecl: d, time,
// angle*, speed*, g, h): writes the elevation and the speed.
GX_FN(001170C0, 0) {
  double d = f.argf(0), time = f.argf(1), g = f.argf(4), h = f.argf(5);
  double n = x87::div(x87::add(x87::mul(x87::mul(time, time), g), x87::add(h, h)), x87::add(d, d));
  double theta = std::atan2(n, 1.0);
  stf_(f.arg(2), theta);
  stf_(f.arg(3), x87::div(d, x87::mul(time, std::cos(theta))));
}

// One rate-limited step of *angle toward target (cdecl: angle*, target, rate, time, turnFlag*):
// *angle stays in [Z, T); *turnFlag (when given) = 0 for a full step up, 1 for a full step down.
// ST0 = the turn that remains.
GX_FN(00117100, 0) {
  va angle = f.arg(0), flag = f.arg(4);
  double target = f.argf(1);
  double z = ldf(kZero), t = ldf(kTurn), eps = ldf(kEps);
  double step = f32(x87::mul(f.argf(2), f.argf(3)));
  double delta = x87::sub(target, ldf(angle));
  if (delta > ldf(kHigh)) delta = x87::sub(delta, t);
  else if (delta < ldf(kLow)) delta = x87::add(delta, t);
  if (f32(std::fabs(x87::sub(ldf(kSnap), delta))) < eps) {
    stf_(angle, target);
  } else {
    double change;
    if (delta > step) {
      change = step;
      if (flag) st<u8>(flag, 0);
    } else if (delta < -step) {
      change = -step;
      if (flag) st<u8>(flag, 1);
    } else {
      change = delta;
    }
    double a = x87::add(ldf(angle), change);
    if (a < z) stf_(angle, x87::add(a, t));
    else if (a >= t) stf_(angle, x87::sub(a, t));
    else stf_(angle, a);
  }
  double goal = f32(std::fabs(x87::sub(t, target))) < eps ? 0.0 : target;
  double r = x87::sub(goal, ldf(angle));
  if (f32(std::fabs(r)) < eps) f.retf(z);
  else if (r < z) f.retf(x87::add(r, t));
  else if (r >= t) f.retf(x87::sub(r, t));
  else f.retf(r);
}

// Squared distance of two points (cdecl: a*, b*; ST0), handed to path curves by address.
GX_FN(00117260, 0) {
  va a = f.arg(0), b = f.arg(1);
  double dz = x87::sub(ldf(a + 8), ldf(b + 8));
  double dy = x87::sub(ldf(a + 4), ldf(b + 4));
  double dx = x87::sub(ldf(a + 0), ldf(b + 0));
  f.retf(x87::add(x87::add(x87::mul(dx, dx), x87::mul(dy, dy)), x87::mul(dz, dz)));
}
