// Headings, Euler angles and facing of a TransformComponent; turning toward a heading or a point;
// the horizontal view-cone and reach tests.
//
// The transform's world matrix lies at this + 44: M[i][j] is the float at this + 44 + 16·i + 4·j,
// row 2 the facing direction, row 3 the position. Headings are measured in the x–z plane from +z
// toward +x. Sums, products, quotients and square roots round per the guest control word; the
// arctangent, sine and cosine results are used unrounded until they are stored.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(00116F10);  // angle of (a, b): cdecl, st(0)
GX_DECL(00117100);  // step an angle toward a target: cdecl, st(0)
GX_DECL(0001AF10);  // Matrix4: rotation part from Euler angles (thiscall, pops 12)

namespace {
constexpr va kZero = 0x2C8738;           // bottom of the angle range, zero-like constant
constexpr va kNormNumerator = 0x2C87D4;
constexpr va kNormBias = 0x2CA770;
constexpr va kFullTurn = 0x2D0F90;       // added once to a heading below kZero
constexpr va kTolerance = 0x2CA77C;
constexpr va kHeadingOffset = 0x2D0F8C;
constexpr va kUpX = 0x300EB8, kUpY = 0x300EBC, kUpZ = 0x300EC0;

inline double M(va self, u32 i, u32 j) { return ldf(self + 44 + 16 * i + 4 * j); }
inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
inline double f32(double v) { return static_cast<float>(v); }
// "a < b" on the x87: false when either is NaN.
inline bool lt(double a, double b) { return a < b; }
inline double fpatan(double y, double x) { return std::atan2(y, x); }

// The heading of a rotation: when |M01| < |M21| atan2(−M02, M00), otherwise atan2(M20, M22).
double heading(va self) {
  if (lt(std::fabs(M(self, 0, 1)), std::fabs(M(self, 2, 1)))) return fpatan(-M(self, 0, 2), M(self, 0, 0));
  return fpatan(M(self, 2, 0), M(self, 2, 2));
}
// The heading moved into the range from kZero up: a heading below kZero gets kFullTurn once.
double heading_in_range(va self) {
  double h = heading(self);
  if (lt(h, ldf(kZero))) h = x87::add(h, ldf(kFullTurn));
  return h;
}
// Calls the angle routine with (dx, dz), cdecl, and returns its st(0).
double angle_of(Fn& f, float dx, float dz) {
  f.call<sub_00116F10>(dx, dz);
  return x87::pop();
}
}  // namespace

// ---- headings and Euler angles -----------------------------------------------------------------

// out = (angle about x, heading, angle about z) (thiscall, pops 4); EAX = out.
GX_FN(000812D0, 4) {
  va t = f.self(), out = f.arg(0);
  double az = std::fabs(M(t, 1, 2)) <= std::fabs(M(t, 0, 2))
                  ? fpatan(-M(t, 1, 0), M(t, 1, 1))
                  : fpatan(M(t, 0, 1), M(t, 0, 0));
  double ay = heading(t);
  double ax = lt(std::fabs(M(t, 2, 0)), std::fabs(M(t, 1, 0))) ? fpatan(-M(t, 2, 1), M(t, 2, 2))
                                                                : fpatan(M(t, 1, 2), M(t, 1, 1));
  stf_(out + 0, ax);
  stf_(out + 4, ay);
  stf_(out + 8, az);
  f.ret(out);
}

// Heading of p seen from the object's position (thiscall, pops 4): st(0).
GX_FN(00081370, 4) {
  va t = f.self(), p = f.arg(0);
  f.frame();
  float dx = static_cast<float>(x87::sub(ldf(p + 0), M(t, 3, 0)));
  float dz = static_cast<float>(x87::sub(ldf(p + 8), M(t, 3, 2)));
  x87::push(angle_of(f, dx, dz));
}

// Heading of a seen from b (stdcall, pops 8): st(0).
GX_FN(000813A0, 8) {
  va a = f.arg(0), b = f.arg(1);
  f.frame();
  float dx = static_cast<float>(x87::sub(ldf(a + 0), ldf(b + 0)));
  float dz = static_cast<float>(x87::sub(ldf(a + 8), ldf(b + 8)));
  x87::push(angle_of(f, dx, dz));
}

// Face the horizontal direction of v (thiscall, pops 4): rows 0 to 2 rebuilt around the reference
// up vector; row 3 untouched; EAX = 0.
GX_FN(000813E0, 4) {
  va t = f.self(), v = f.arg(0);
  double vx = ldf(v + 0), vz = ldf(v + 8);
  double s = x87::mul(vz, vz);
  s = x87::add(x87::mul(vx, vx), s);
  s = x87::add(s, ldf(kNormBias));
  double inv = x87::div(ldf(kNormNumerator), x87::sqrt(s));
  double nx = x87::mul(vx, inv);
  double ny = x87::mul(ldf(kZero), inv);
  double nz = f32(x87::mul(vz, inv));
  double ux = ldf(kUpX), uy = ldf(kUpY), uz = ldf(kUpZ);
  double cx = x87::sub(x87::mul(uy, nz), x87::mul(uz, ny));
  double cy = x87::sub(x87::mul(uz, nx), x87::mul(ux, nz));
  double cz = x87::sub(x87::mul(ux, ny), x87::mul(uy, nx));
  double q = x87::mul(cz, cz);
  q = x87::add(x87::mul(cy, cy), q);
  q = x87::add(x87::mul(cx, cx), q);
  q = x87::add(q, ldf(kNormBias));
  double inv2 = x87::div(ldf(kNormNumerator), x87::sqrt(q));
  double sx = x87::mul(cx, inv2), sy = x87::mul(cy, inv2), sz = x87::mul(cz, inv2);
  va m = t + 44;
  stf_(m + 32, nx);
  stf_(m + 36, ny);
  stf_(m + 40, nz);
  st<u32>(m + 44, 0);
  st<u32>(m + 16, ld<u32>(kUpX));
  st<u32>(m + 20, ld<u32>(kUpY));
  st<u32>(m + 24, ld<u32>(kUpZ));
  st<u32>(m + 28, 0);
  stf_(m + 0, sx);
  stf_(m + 4, sy);
  stf_(m + 8, sz);
  st<u32>(m + 12, 0);
  f.ret(0);
}

// ---- turning ------------------------------------------------------------------------------------

// Turn toward a target heading (thiscall: target, m1, m2, dir; pops 16): the heading is stepped by
// the angle routine and the rotation rebuilt from it alone. st(0) = the routine's remaining
// difference, as a float.
GX_FN(00081060, 16) {
  va t = f.self();
  va ebp = f.frame(4);
  va hl = ebp - 4;
  stf_(hl, heading_in_range(t));
  f.call<sub_00117100>(hl, f.arg(0), f.arg(1), f.arg(2), f.arg(3));
  stf_(f.arg_va(3), x87::pop());
  f.thiscall<sub_0001AF10>(t + 44, ld<u32>(hl), 0u, 0u);
  x87::push(ldf(f.arg_va(3)));
}

namespace {
// Shared body of the two point turns; `offset` subtracts the image's heading offset from the
// target (and brings it back into range).
void turn_toward_point(Fn& f, bool offset) {
  va t = f.self(), p = f.arg(0);
  va ebp = f.frame(8);
  va dxl = ebp - 4, dzl = ebp - 8;
  stf_(dxl, x87::sub(ldf(p + 0), M(t, 3, 0)));
  stf_(dzl, x87::sub(ldf(p + 8), M(t, 3, 2)));
  double tol = ldf(kTolerance);
  if (lt(std::fabs(ldf(dxl)), tol) && lt(std::fabs(ldf(dzl)), tol)) {
    x87::push(ldf(kZero));
    return;
  }
  double target = f32(angle_of(f, ldf(dxl), ldf(dzl)));
  if (offset) {
    target = f32(x87::sub(target, ldf(kHeadingOffset)));
    if (lt(target, ldf(kZero))) target = f32(x87::add(target, ldf(kFullTurn)));
  }
  double h = heading_in_range(t);
  double d = f32(x87::sub(h, target));
  if (lt(std::fabs(d), ldf(kTolerance))) {
    x87::push(ldf(kZero));
    return;
  }
  f.thiscall<sub_00081060>(t, static_cast<float>(target), f.arg(1), f.arg(2), f.arg(3));
}
}  // namespace

// Turn toward a point (thiscall: p, m1, m2, dir; pops 16): st(0) as sub_00081060, or [0x2C8738]
// when the point is at the object's place or already straight ahead.
GX_FN(000814F0, 16) { turn_toward_point(f, false); }

// Turn toward the offset heading of a point (as sub_000814F0).
GX_FN(000815F0, 16) { turn_toward_point(f, true); }

// ---- view cone and reach ------------------------------------------------------------------------

namespace {
// AL = 1 when p lies within the half-angle cone around the forward axis (horizontal plane); also
// when a compared value is NaN.
void cone_test(Fn& f) {
  va t = f.self(), p = f.arg(0);
  double dx = x87::sub(ldf(p + 0), M(t, 3, 0));
  double dz = x87::sub(ldf(p + 8), M(t, 3, 2));
  double s = x87::mul(dz, dz);
  s = x87::add(x87::mul(dx, dx), s);
  s = x87::add(s, ldf(kNormBias));
  double inv = x87::div(ldf(kNormNumerator), x87::sqrt(s));
  double nx = f32(x87::mul(dx, inv));
  double ny = f32(x87::mul(ldf(kZero), inv));
  double nz = x87::mul(dz, inv);
  double dot = x87::mul(nz, M(t, 2, 2));
  dot = x87::add(x87::mul(nx, M(t, 2, 0)), dot);
  dot = x87::add(x87::mul(ldf(kZero), ny), dot);
  double c = std::cos(f.argf(1));
  f.retb((c <= dot || std::isnan(c) || std::isnan(dot)) ? 1 : 0);
}
}  // namespace

GX_FN(000810E0, 8) { cone_test(f); }
GX_FN(00081160, 8) { cone_test(f); }

// Reach test (thiscall: heading offset, distance, radius, q, out; pops 20): AL = 1 when q lies
// within the radius of the spot ahead of the object; the spot goes to out when out is not 0.
GX_FN(000811F0, 20) {
  va t = f.self();
  double off = f.argf(0), dist = f.argf(1), radius = f.argf(2);
  va q = f.arg(3), out = f.arg(4);
  va ebp = f.frame(12);
  va al = ebp - 4, xl = ebp - 8, zl = ebp - 12;
  double h = x87::add(heading_in_range(t), off);
  u32 y = ld<u32>(t + 96);
  double c = std::cos(h), sn = std::sin(h);
  double zero = ldf(kZero);
  stf_(al, x87::sub(x87::mul(dist, c), x87::mul(zero, sn)));
  stf_(xl, x87::add(x87::add(x87::mul(dist, sn), x87::mul(zero, c)), M(t, 3, 0)));
  stf_(zl, x87::add(ldf(al), M(t, 3, 2)));
  if (out) {
    st<u32>(out + 0, ld<u32>(xl));
    st<u32>(out + 4, y);
    st<u32>(out + 8, ld<u32>(zl));
  }
  double dx = x87::sub(ldf(xl), ldf(q + 0));
  double dz = x87::sub(ldf(zl), ldf(q + 8));
  double dz2 = x87::mul(dz, dz);
  double d = x87::sqrt(x87::add(x87::mul(dx, dx), dz2));
  f.retb((d <= radius || std::isnan(d) || std::isnan(radius)) ? 1 : 0);
}
