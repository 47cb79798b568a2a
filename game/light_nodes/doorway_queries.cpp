// The doorway's world-space queries: one of its points through the node's world matrix, and the
// facing test of an eye position against its plane; and the class's deleting destructor.
#include "game/light_nodes/light_nodes.h"

using namespace gx;
using namespace scene;
using namespace light_nodes;
using game::math::X87;

GX_DECL(00042A00);  // SceneNode world matrix (out)
GX_DECL(000577F0);  // DoorwayNode destructor body
GX_DECL(00057F60);

namespace {
constexpr va kFacingScratch = 0x363180, kFacingGuard = 0x3631C0, kFacingThreshold = 0x2C8738;
}

// World point (out, index).
GX_FN(00057F60, 8) {
  const va n = f.self(), out = f.arg(0);
  const va p = ld<u32>(n + kDoorPoints) + 12 * f.arg(1);
  const double px = ldf(p), py = ldf(p + 4), pz = ldf(p + 8);
  const va m = f.local(64);
  f.thiscall<sub_00042A00>(n, m);
  auto e = [m](u32 i, u32 j) { return static_cast<double>(ldf(m + 16 * i + 4 * j)); };
  X87 x;
  // ((a0 b0 + a1 b1) + a2 b2) + t, in that order.
  auto sum = [&x](double a0, double b0, double a1, double b1, double a2, double b2, double t) {
    return static_cast<float>(x.add(x.add(x.add(x.mul(a0, b0), x.mul(a1, b1)), x.mul(a2, b2)), t));
  };
  stf(out, sum(py, e(1, 0), px, e(0, 0), pz, e(2, 0), e(3, 0)));
  stf(out + 4, sum(pz, e(2, 1), px, e(0, 1), py, e(1, 1), e(3, 1)));
  stf(out + 8, sum(pz, e(2, 2), py, e(1, 2), px, e(0, 2), e(3, 2)));
  f.ret(out);
}

// Facing test (eye): 1 when the eye lies on the normal's side of the plane or on it.
GX_FN(00058170, 4) {
  const va n = f.self(), eye = f.arg(0);
  if (guard_once8(kFacingGuard)) default_rows(kFacingScratch);
  const va m = f.local(64), w = f.local(12);
  f.thiscall<sub_00042A00>(n, m);
  copy(kFacingScratch, m, 64);
  f.thiscall<sub_00057F60>(n, w, 0u);
  X87 x;
  const double dx = x.sub(ldf(w), ldf(eye)), dy = x.sub(ldf(w + 4), ldf(eye + 4)), dz = x.sub(ldf(w + 8), ldf(eye + 8));
  const double nx = ldf(n + kDoorNormal), ny = ldf(n + kDoorNormal + 4), nz = ldf(n + kDoorNormal + 8);
  auto s = [](u32 i, u32 j) { return static_cast<double>(ldf(kFacingScratch + 16 * i + 4 * j)); };
  const double tx = x.add(x.add(x.mul(ny, s(1, 0)), x.mul(nz, s(2, 0))), x.mul(nx, s(0, 0)));
  const double ty = x.add(x.add(x.mul(ny, s(1, 1)), x.mul(nz, s(2, 1))), x.mul(nx, s(0, 1)));
  const double tz = x.add(x.add(x.mul(nz, s(2, 2)), x.mul(ny, s(1, 2))), x.mul(nx, s(0, 2)));
  const double t = x.add(x.add(x.mul(dx, tx), x.mul(dy, ty)), x.mul(dz, tz));
  f.ret(t <= ldf(kFacingThreshold) ? 1u : 0u);
}

// Deleting destructor (flags).
GX_FN(00058320, 4) {
  const va n = f.self();
  f.thiscall<sub_000577F0>(n);
  if (f.arg(0) & 1) game_delete(f, n);
  f.ret(n);
}
