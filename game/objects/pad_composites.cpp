// Pad listeners built on other listeners: a scaled source, the stronger of two sources, the
// difference of two buttons, and the sticks: two axes made a vector with a dead zone on its length,
// its direction made unit length, and its signed angle against the game's reference direction.
#include <cmath>

#include "game/objects/pad_listeners.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0013EF14);  // runtime: acos of the x87 top
GX_DECL(0020FEA0);

namespace {
constexpr va kScaledVtable = 0x2EA06C, kStrongerVtable = 0x2EA094, kDifferenceVtable = 0x2EA1D4;
constexpr va kStickVtable = 0x2EA0C4, kDirectionVtable = 0x2EA0EC, kAngleVtable = 0x2EA1F8;
constexpr va kVectorThreshold = 0x2EA090;
constexpr va kDeadZoneName = 0x2EA0B8;
constexpr va kReference = 0x300EC4;
// PadScaled.
constexpr u32 kScSource = 4, kScFactor = 8;
// PadStrongerOf.
constexpr u32 kFirst = 4, kSecond = 8;
// PadDifference.
constexpr u32 kNegative = 8, kPositive = 12;
// PadStick / PadDirection.
constexpr u32 kX = 4, kY = 8, kDeadZone = 12, kMagnitude = 16, kVec = 20;
// PadStickAngle.
constexpr u32 kAngle = 4, kAngleSource = 8;

double zero() { return ldf(kFloatZero); }
double one() { return ldf(kFloatOne); }
double value_of(Fn& f, va l) { return vcall_f(f, l, kLsValue); }
// The stronger-of value: the source pushed further, the first on a tie; 0 for an absent source.
double stronger(Fn& f, va self) {
  va first = ld<u32>(self + kFirst), second = ld<u32>(self + kSecond);
  double a = first ? value_of(f, first) : 0.0;
  double b = second ? value_of(f, second) : 0.0;
  return std::fabs(a) >= std::fabs(b) ? a : b;
}
}  // namespace

// ---- PadScaled -----------------------------------------------------------------------------------------

GX_FN(0020FB30, 8) {
  st<u32>(f.self(), kScaledVtable);
  st<u32>(f.self() + kScSource, f.arg(0));
  st<u32>(f.self() + kScFactor, f.arg(1));
  f.ret(f.self());
}
GX_FN(0020FBA0, 0) {
  va self = f.self();
  f.retf(x87::mul(value_of(f, ld<u32>(self + kScSource)), ldf(self + kScFactor)));
}
// Vector (out): the source's vector times the factor.
GX_FN(0020FBB0, 4) {
  va self = f.self(), out = f.arg(0);
  va buf = f.local(12);
  va v = f.vcall(ld<u32>(self + kScSource), kLsVector, buf);
  for (u32 i = 0; i < 3; i++) stf(out + 4 * i, static_cast<float>(x87::mul(ldf(v + 4 * i), ldf(self + kScFactor))));
  f.ret(out);
}
GX_FN(0020FB60, 8) {
  va self = f.self();
  f.retf(x87::mul(vcall_f(f, ld<u32>(self + kScSource), kLsUpdate, f.arg(0), f.arg(1)), ldf(self + kScFactor)));
}
GX_FN(0020FB80, 4) {
  va self = f.self();
  f.retf(x87::mul(vcall_f(f, ld<u32>(self + kScSource), kLsResync, f.arg(0)), ldf(self + kScFactor)));
}
// Lock: the source's.
GX_FN(0020FB50, 0) {
  va src = ld<u32>(f.self() + kScSource);
  f.r.ecx = src;
  f.jump(ld<u32>(ld<u32>(src) + kLsLock));
}

// ---- PadStrongerOf -------------------------------------------------------------------------------------

GX_FN(0020FCA0, 8) {
  st<u32>(f.self(), kStrongerVtable);
  st<u32>(f.self() + kFirst, f.arg(0));
  st<u32>(f.self() + kSecond, f.arg(1));
  f.ret(f.self());
}
GX_FN(0020FCC0, 0) { f.retf(stronger(f, f.self())); }

// Vector (out): the first source's vector once the larger signed value reaches the threshold.
GX_FN(0020FD40, 4) {
  va self = f.self(), out = f.arg(0);
  va result = f.local(12), buf = f.local(12);
  fill(result, 0, 12);
  va first = ld<u32>(self + kFirst), second = ld<u32>(self + kSecond);
  double a = first ? value_of(f, first) : 0.0;
  double b = second ? value_of(f, second) : 0.0;
  double m = a < b ? b : a;
  // An absent first source has no vector to give: the result stays zero.
  if (m >= ldf(kVectorThreshold) && first) copy(result, f.vcall(first, kLsVector, buf), 12);
  copy(out, result, 12);
  f.ret(out);
}
GX_FN(0020FBF0, 8) {
  va self = f.self();
  for (u32 o : {kFirst, kSecond})
    if (va s = ld<u32>(self + o)) vcall_f(f, s, kLsUpdate, f.arg(0), f.arg(1));
  f.retf(value_of(f, self));
}
GX_FN(0020FC30, 4) {
  va self = f.self();
  for (u32 o : {kFirst, kSecond})
    if (va s = ld<u32>(self + o)) vcall_f(f, s, kLsResync, f.arg(0));
  f.retf(value_of(f, self));
}
// Lock: both present sources, the second by a tail call.
GX_FN(0020FC70, 0) {
  va self = f.self();
  if (va first = ld<u32>(self + kFirst)) f.vcall(first, kLsLock);
  if (va second = ld<u32>(self + kSecond)) {
    f.r.ecx = second;
    f.jump(ld<u32>(ld<u32>(second) + kLsLock));
  }
}

// ---- PadDifference -------------------------------------------------------------------------------------

GX_FN(00210350, 8) {
  st<u32>(f.self(), kDifferenceVtable);
  st<u32>(f.self() + 4, 0);
  st<u32>(f.self() + kNegative, f.arg(0));
  st<u32>(f.self() + kPositive, f.arg(1));
  f.ret(f.self());
}
GX_FN(0020FE70, 0) {
  va self = f.self();
  double pos = value_of(f, ld<u32>(self + kPositive));
  double neg = value_of(f, ld<u32>(self + kNegative));
  f.retf(x87::sub(pos, neg));
}
GX_FN(0020FE00, 8) {
  va self = f.self();
  vcall_f(f, ld<u32>(self + kNegative), kLsUpdate, f.arg(0), f.arg(1));
  vcall_f(f, ld<u32>(self + kPositive), kLsUpdate, f.arg(0), f.arg(1));
  f.retf(value_of(f, self));
}
GX_FN(0020FE40, 4) {
  va self = f.self();
  vcall_f(f, ld<u32>(self + kNegative), kLsResync, f.arg(0));
  vcall_f(f, ld<u32>(self + kPositive), kLsResync, f.arg(0));
  f.retf(value_of(f, self));
}

// ---- PadStick and PadDirection ---------------------------------------------------------------------------

namespace {
void stick(va self, va vtbl, u32 x, u32 y, u32 dead_zone) {
  st<u32>(self, vtbl);
  st<u32>(self + kX, x);
  st<u32>(self + kY, y);
  st<u32>(self + kDeadZone, dead_zone);
  for (u32 i = 0; i < 3; i++) st<u32>(self + kVec + 4 * i, 0);
}
// GetProperty's printing step: ESI = the stick, the caller's ESI pushed below the return address.
void print_dead_zone(Fn& f, va self, va text, va saved_esi) {
  print_float(f, text, self + kDeadZone);
  f.ret(kPropDone);
  f.r.esi = ld<u32>(saved_esi);
}
}  // namespace

GX_FN(00210130, 12) {
  stick(f.self(), kStickVtable, f.arg(0), f.arg(1), f.arg(2));
  f.ret(f.self());
}
GX_FN(00210190, 12) {
  stick(f.self(), kDirectionVtable, f.arg(0), f.arg(1), f.arg(2));
  f.ret(f.self());
}
// Value: the magnitude.
GX_FN(0020FFB0, 0) { f.retf(ldf(f.self() + kMagnitude)); }
// Lock: vector and magnitude to 0.
GX_FN(0020FFC0, 0) {
  va self = f.self();
  for (u32 o : {kVec, kVec + 4, kVec + 8, kMagnitude}) st<u32>(self + o, 0);
  f.ret(0);
}
// MakeVector (x, y, out): (x, 0, y).
GX_FN(00210160, 12) {
  va out = f.arg(2);
  st<u32>(out, f.arg(0));
  st<u32>(out + 4, 0);
  st<u32>(out + 8, f.arg(1));
}

// Update (pad, elapsed): the two axes as a vector; inside the dead zone the stick locks to 0,
// outside it the length is rescaled from the dead zone's edge.
GX_FN(0020FEA0, 8) {
  va self = f.self();
  va xs = ld<u32>(self + kX), ys = ld<u32>(self + kY);
  vcall_f(f, xs, kLsUpdate, f.arg(0), f.arg(1));
  vcall_f(f, ys, kLsUpdate, f.arg(0), f.arg(1));
  va v = f.local(12);
  fill(v, 0, 12);
  double y = value_of(f, ys);
  double x = value_of(f, xs);
  f.vcall(self, kLsSlot9, static_cast<float>(x), static_cast<float>(y), v);
  double vx = ldf(v), vy = ldf(v + 4), vz = ldf(v + 8);
  double len = x87::sqrt(x87::add(x87::add(x87::mul(vz, vz), x87::mul(vy, vy)), x87::mul(vx, vx)));
  double dz = ldf(self + kDeadZone);
  if (!(len >= dz)) {
    f.vcall(self, kLsLock);
    f.retf(value_of(f, self));
    return;
  }
  double m = x87::div(x87::sub(len, dz), x87::sub(one(), dz));
  stf(self + kMagnitude, static_cast<float>(m));
  double k = x87::div(m, len);
  stf(self + kVec, static_cast<float>(x87::mul(vx, k)));
  stf(self + kVec + 4, static_cast<float>(x87::mul(vy, k)));
  stf(self + kVec + 8, static_cast<float>(x87::mul(vz, k)));
  f.retf(value_of(f, self));
}

// PadDirection Update (pad, elapsed): the stick's vector made unit length.
GX_FN(002100E0, 8) {
  va self = f.self();
  f.thiscall<sub_0020FEA0>(self, f.arg(0), f.arg(1));
  double r = x87::pop();
  double mag = ldf(self + kMagnitude);
  if (mag != zero()) {
    double s = x87::div(one(), mag);
    for (u32 i = 0; i < 3; i++) stf(self + kVec + 4 * i, static_cast<float>(x87::mul(ldf(self + kVec + 4 * i), s)));
  }
  f.retf(r);
}

// GetPropertyName (index, name, text).
GX_FN(0020FFD0, 12) {
  if (f.arg(0) != 0) {
    f.ret(kPropUnknown);
    return;
  }
  copy(f.arg(1), kDeadZoneName, 9);
  f.ret(f.vcall(f.self(), kLsGetProperty, f.arg(1), f.arg(2)));
}
// GetProperty (name, text).
GX_FN(00210020, 8) {
  va self = f.self();
  va saved = f.local(4);  // push esi
  st<u32>(saved, f.r.esi);
  f.r.esi = self;
  if (!same_name(f, f.arg(0), kDeadZoneName)) {
    f.ret(kPropUnknown);
    f.r.esi = ld<u32>(saved);
    return;
  }
  print_dead_zone(f, self, f.arg(1), saved);
}
// GetProperty entered at its printing step.
GX_FN(0021003E, 0) {
  print_dead_zone(f, f.r.esi, ld<u32>(f.esp0 + 12), f.esp0);
  f.set_pops(12);  // pop esi; ret 8
}
// SetProperty (name, text): a dead zone within the two image bounds.
GX_FN(00210070, 8) {
  va self = f.self();
  if (!same_name(f, f.arg(0), kDeadZoneName)) {
    f.ret(kPropUnknown);
    return;
  }
  double v = text_to_float(f, f.arg(1));
  if (v < zero() || v > one()) {
    f.ret(kPropOutOfRange);
    return;
  }
  stf(self + kDeadZone, static_cast<float>(v));
  f.ret(kPropDone);
}

// ---- PadStickAngle ---------------------------------------------------------------------------------------

GX_FN(00210380, 4) {
  st<u32>(f.self(), kAngleVtable);
  st<u32>(f.self() + kAngle, 0);
  st<u32>(f.self() + kAngleSource, f.arg(0));
  f.ret(f.self());
}
// Update (pad, elapsed): the angle between the source's direction and the reference direction,
// negative when the direction points to negative x.
GX_FN(002101C0, 8) {
  va self = f.self(), src = ld<u32>(self + kAngleSource);
  vcall_f(f, src, kLsUpdate, f.arg(0), f.arg(1));
  va buf = f.local(12);
  va v = f.vcall(src, kLsVector, buf);
  double x = ldf(v), y = ldf(v + 4), z = ldf(v + 8);
  double d = x87::add(x87::add(x87::mul(z, ldf(kReference + 8)), x87::mul(x, ldf(kReference))),
                      x87::mul(y, ldf(kReference + 4)));
  x87::push(d);
  f.call<sub_0013EF14>();
  double a = x87::pop();
  if (x < zero()) a = -a;
  stf(self + kAngle, static_cast<float>(a));
  f.retf(ldf(self + kAngle));
}
