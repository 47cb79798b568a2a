// GameObject orientation: Euler angles and heading of the transform, directions turned into world
// space, and placing the object against the collision world.
#include <cmath>

#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(000812D0);  // TransformComponent: orientation angles of the world matrix (out)
GX_DECL(0001AD60);  // Matrix4: assignment (source)
GX_DECL(0001A640);  // the game-wide object
GX_DECL(000CE260);  // game-wide object: collision probe from a position (p, range, flag): AL
GX_DECL(000CE4D0);  // game-wide object: place a matrix against the world (m, s, t): AL

namespace {
constexpr va kAngleUnit = 0x2CCCEC, kAngleUnit2 = 0x2CD370;
constexpr va kFullTurn = 0x2D87E4, kHeadingUnit = 0x2CBA40;
constexpr u32 kSetMatrix = 14 * 4, kSetPosition = 15 * 4;
constexpr u32 kPlaced = 6 * 4;  // the object's own slot 6 after a placement

double m(va t, u32 r, u32 c) { return ldf(t + kTrMatrix + 16 * r + 4 * c); }
void zero_vec(va out) {
  for (u32 i = 0; i < 3; i++) st<u32>(out + 4 * i, ld<u32>(kFloatZero));
}
}  // namespace

// Orientation angles (out): EAX = out. Without a transform the angles are the zero value.
GX_FN(000E2860, 4) {
  va self = f.self(), out = f.arg(0);
  va t = transform_of(f, self);
  if (!t) {
    zero_vec(out);
    f.ret(out);
    return;
  }
  va a = f.local(12);
  f.thiscall<sub_000812D0>(t, a);
  for (u32 i = 0; i < 3; i++) {
    double v = x87::mul(x87::mul(ldf(a + 4 * i), ldf(kAngleUnit)), ldf(kAngleUnit2));
    stf(out + 4 * i, static_cast<float>(v));
  }
  f.ret(out);
}

// Heading angle: x87 top.
GX_FN(000E28E0, 0) {
  va t = transform_of(f, f.self());
  if (!t) {
    f.retf(ldf(kFloatZero));
    return;
  }
  double h;
  if (std::fabs(m(t, 0, 1)) < std::fabs(m(t, 2, 1))) h = x87::round(std::atan2(-m(t, 0, 2), m(t, 0, 0)));
  else h = x87::round(std::atan2(m(t, 2, 0), m(t, 2, 2)));
  if (h < ldf(kFloatZero)) h = x87::add(h, ldf(kFullTurn));
  f.retf(x87::mul(h, ldf(kHeadingUnit)));
}

// Direction to world space (out, v): v turned by the world rotation; EAX = out.
GX_FN(000E2AC0, 8) {
  va self = f.self(), out = f.arg(0), v = f.arg(1);
  va t = transform_of(f, self);
  if (!t) {
    zero_vec(out);
    f.ret(out);
    return;
  }
  va l = f.local(64);
  f.thiscall<sub_0001AD60>(l, t + kTrMatrix);
  double x = ldf(v), y = ldf(v + 4), z = ldf(v + 8);
  for (u32 j = 0; j < 3; j++) {
    double r = x87::add(x87::add(x87::mul(z, ldf(l + 32 + 4 * j)), x87::mul(y, ldf(l + 16 + 4 * j))),
                        x87::mul(x, ldf(l + 4 * j)));
    stf(out + 4 * j, static_cast<float>(r));
  }
  f.ret(out);
}

// Placement against the collision world (b, s, t): a probe from the position when b is set,
// otherwise the full placement of the world matrix.
GX_FN(000E2EA0, 12) {
  va self = f.self();
  va t = transform_of(f, self);
  if (!t) return;
  if (f.arg(0) & 0xFF) {
    va p = f.local(12);
    copy(p, t + kTrPosition, 12);
    va w = f.call<sub_0001A640>();
    if (f.thiscall<sub_000CE260>(w, p, fbits(1000.0f), 0u) & 0xFF) f.vcall(t, kSetPosition, p);
  } else {
    va l = f.local(64);
    f.thiscall<sub_0001AD60>(l, t + kTrMatrix);
    va w = f.call<sub_0001A640>();
    if (f.thiscall<sub_000CE4D0>(w, l, f.arg(1), f.arg(2)) & 0xFF) f.vcall(t, kSetMatrix, l);
  }
  f.vcall(self, kPlaced);
}
