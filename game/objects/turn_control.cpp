// The hero's turn control: a rotation about Y that moves from a start yaw to a target yaw at a
// chosen speed, slower for small turns, keeping a pivot point fixed in the world while it turns.
// Also the Y-rotation matrix it rebuilds its transform with.
#include <cmath>

#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001D580);  // out = v times the 3x3 of m: cdecl (out, v, m)
GX_DECL(00212930);
GX_DECL(00212D40);

namespace {
constexpr va kZeroVector = 0x3770FC;
constexpr va kWrapUpper = 0x2EA3DC, kWrapLower = 0x2D3B78, kFullTurn = 0x2EA3E0, kTurnThreshold = 0x2EA3EC;
constexpr u32 kOneBits = 0x3F800000;
constexpr u32 kSpeed = 0x00, kRate = 0x04, kDir = 0x08, kAngle = 0x14, kProgress = 0x18, kMatrix = 0x1C,
              kTarget = 0x5C, kStart = 0x60, kFlags = 0x64, kHold = 0x68, kPivot = 0x6C, kZone = 0x78,
              kAtMax = 0x7C, kAtZero = 0x80;
constexpr u32 kThirdRow = kMatrix + 32, kTranslation = kMatrix + 48, kMatrixW = kMatrix + 60;
constexpr u32 kIncreasing = 1, kDecreasing = 2;

double zero() { return ldf(kFloatZero); }
double one() { return ldf(kFloatOne); }
void clear_hold(va self) { st<u8>(self + kHold, ld<u8>(self + kHold) & 0xFE); }
void set_direction(va self, u32 bit) {
  st<u32>(self + kFlags, (ld<u32>(self + kFlags) & ~(kIncreasing | kDecreasing)) | bit);
}
// Rate = speed / angle for a turn of some size, else 0.
void set_rate(va self) {
  double angle = ldf(self + kAngle);
  stf(self + kRate, angle > zero() ? static_cast<float>(x87::div(ldf(self + kSpeed), angle)) : 0.0f);
}
// An unsigned tick count on the x87 stack.
double unsigned_value(u32 v) {
  double x = fild_i32(static_cast<i32>(v));
  return static_cast<i32>(v) < 0 ? x87::add(x, ldf(kUnsignedAddend)) : x;
}
}  // namespace

// Constructor: no turn running, identity transform, no small-turn slowing.
GX_FN(00212A20, 0) {
  va self = f.self();
  st<u32>(self + kSpeed, 0);
  st<u32>(self + kRate, 0);
  copy(self + kDir, kZeroVector, 12);
  st<u32>(self + kProgress, kOneBits);
  for (u32 i = 0; i < 16; i++) st<u32>(self + kMatrix + 4 * i, 0);
  for (u32 i = 0; i < 4; i++) st<u32>(self + kMatrix + 20 * i, kOneBits);
  clear_hold(self);
  copy(self + kPivot, kZeroVector, 12);
  st<u32>(self + kZone, 0);
  st<u32>(self + kAtMax, kOneBits);
  st<u32>(self + kAtZero, kOneBits);
  f.ret(self);
}

// Y rotation (angle): this Matrix4 becomes the rotation about Y.
GX_FN(00212930, 4) {
  va m = f.self();
  double a = f.argf(0);
  float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  const float rows[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
  for (u32 i = 0; i < 16; i++) stf(m + 4 * i, rows[i]);
}

// Store fragment: ECX = destination, EDX = a word, EAX = source; pops 8 it does not read.
GX_FN(00212600, 8) {
  va dst = f.self(), src = f.r.eax;
  st<u32>(dst + 4, f.r.edx);
  u32 w = ld<u32>(src + 8);
  st<u32>(dst + 8, w);
  f.ret(w);
}

// Speed (radians a tick).
GX_FN(00212AF0, 4) {
  st<u32>(f.self() + kSpeed, f.arg(0));
  set_rate(f.self());
}
// Matrix from (Matrix4*).
GX_FN(00212B20, 4) { copy(f.self() + kMatrix, f.arg(0), 64); }

// Start a turn toward (direction*, unused) when the direction has changed enough.
GX_FN(00212B40, 8) {
  va self = f.self(), d = f.arg(0);
  double dx = ldf(d), dy = ldf(d + 4), dz = ldf(d + 8);
  double dot = x87::add(x87::add(x87::mul(dx, ldf(self + kDir)), x87::mul(dy, ldf(self + kDir + 4))),
                        x87::mul(dz, ldf(self + kDir + 8)));
  if (!(dot < ldf(kTurnThreshold))) {
    clear_hold(self);
    return;
  }
  float y0 = static_cast<float>(std::atan2(static_cast<double>(ldf(self + kThirdRow)), ldf(self + kThirdRow + 8)));
  stf(self + kStart, y0);
  float y1 = static_cast<float>(std::atan2(dx, dz));
  stf(self + kTarget, y1);
  copy(self + kDir, d, 12);
  double a = x87::sub(y1, y0), angle;
  if (a >= ldf(kWrapUpper)) {
    stf(self + kTarget, static_cast<float>(x87::sub(y1, ldf(kFullTurn))));
    angle = x87::sub(y0, ldf(self + kTarget));
    set_direction(self, kDecreasing);
  } else if (a <= ldf(kWrapLower)) {
    stf(self + kTarget, static_cast<float>(x87::add(y1, ldf(kFullTurn))));
    angle = x87::sub(ldf(self + kTarget), y0);
    set_direction(self, kIncreasing);
  } else {
    angle = std::fabs(a);
    set_direction(self, a < zero() ? kDecreasing : kIncreasing);
  }
  stf(self + kAngle, static_cast<float>(angle));
  st<u32>(self + kProgress, 0);
  clear_hold(self);
  set_rate(self);
}

// Pivot (point*).
GX_FN(00212D20, 4) { copy(f.self() + kPivot, f.arg(0), 12); }

// Small-turn factor (speed*): turns smaller than the zone go slower, down to the factor for a turn
// of no size.
GX_FN(00212D40, 4) {
  va self = f.self(), s = f.arg(0);
  double zone = ldf(self + kZone);
  if (!(zone > zero())) return;
  double a = std::fabs(x87::sub(ldf(self + kTarget), ldf(self + kStart)));
  if (!(a < zone)) return;
  double at_zero = ldf(self + kAtZero), at_max = ldf(self + kAtMax);
  double share = x87::sub(one(), x87::div(x87::sub(zone, a), zone));
  double factor = x87::add(at_zero, x87::mul(x87::sub(at_max, at_zero), share));
  stf(s, static_cast<float>(x87::mul(ldf(s), factor)));
}

// Update (ticks, base*, slow byte): advance the turn, rebuild the rotation and place the
// translation so that the pivot keeps its place relative to the base.
GX_FN(00212DB0, 12) {
  va self = f.self(), base = f.arg(1);
  if (!(ldf(self + kRate) > zero()) || (ld<u8>(self + kHold) & 1)) {
    for (u32 i = 0; i < 3; i++)
      stf(self + kTranslation + 4 * i, static_cast<float>(x87::add(ldf(base + 4 * i), ldf(kZeroVector + 4 * i))));
    st<u32>(self + kMatrixW, kOneBits);
    return;
  }
  va speed = f.local(4);
  st<u32>(speed, ld<u32>(self + kRate));
  if (f.arg(2) & 0xFF) f.thiscall<sub_00212D40>(self, speed);
  double p = x87::add(ldf(self + kProgress), x87::mul(ldf(speed), unsigned_value(f.arg(0))));
  if (p > one()) st<u32>(self + kProgress, kOneBits);
  else stf(self + kProgress, static_cast<float>(p));
  double progress = ldf(self + kProgress);
  double yaw = x87::add(x87::mul(ldf(self + kStart), x87::sub(one(), progress)), x87::mul(progress, ldf(self + kTarget)));
  va q = f.local(12);
  f.call<sub_0001D580>(q, self + kPivot, self + kMatrix);
  double c = std::cos(yaw), s = std::sin(yaw);
  double px = ldf(self + kPivot), py = ldf(self + kPivot + 4), pz = ldf(self + kPivot + 8);
  double r[3] = {x87::add(x87::mul(px, c), x87::mul(pz, s)), py, x87::sub(x87::mul(pz, c), x87::mul(px, s))};
  f.thiscall<sub_00212930>(self + kMatrix, static_cast<float>(yaw));
  for (u32 i = 0; i < 3; i++)
    stf(self + kTranslation + 4 * i, static_cast<float>(x87::add(ldf(base + 4 * i), x87::sub(ldf(q + 4 * i), r[i]))));
  st<u32>(self + kMatrixW, kOneBits);
}

GX_FN(00212F00, 0) { f.ret(f.self() + kMatrix); }
GX_FN(00212F10, 0) { f.ret(ld<u32>(f.self() + kProgress) == kOneBits ? 1 : 0); }
// Ticks left in the turn.
GX_FN(00212F30, 0) { f.retf(x87::div(x87::sub(one(), ldf(f.self() + kProgress)), ldf(f.self() + kRate))); }
