// Level-of-detail distance bands and the node detail selector: the squared horizontal distance
// from the camera to a node's box centre looked up in four bands.
#include "game/math/math_x87.h"
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;
using game::math::X87;

GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(0013D945);  // atexit (handler)
GX_DECL(000426B0);  // SceneNode: box corners (a, b)
GX_DECL(00042A00);  // SceneNode: world matrix (out)
GX_DECL(00041B70);  // transform a box's corners (a, b, matrix)
GX_DECL(0002A350);  // world core view set-up
GX_DECL(0004ECF0);
GX_DECL(0004EAC0);
GX_DECL(0004EB40);

namespace {
constexpr va kTable = 0x35FE90, kTableGuard = 0x35FEA0, kTearDown = 0x264320;
constexpr va kInitialBands = 0x2FA9C4, kForcedBand = 0x2FA9E4, kNoDistance = 0x35FE7C, kNearest = 0x2FA9B8;
constexpr va kHalf = 0x2C87F8, kDistanceScale = 0x2CD1A0;
constexpr va kCamera = 0x35FE80, kCameraGuard = 0x35FE8C;
constexpr u32 kBands = 4, kNodeLevels = 85, kCameraPosition = 64;
constexpr i32 kBandTag = 214;
}  // namespace

// The band table, built on first use.
GX_FN(0004ED30, 0) {
  f.frame(16);
  if (guard_once(kTableGuard)) {
    f.seh_push(0x24CF5E, 0, 0);
    f.thiscall<sub_0004ECF0>(kTable);
    f.call<sub_0013D945>(kTearDown);
    f.seh_pop();
  }
  f.ret(kTable);
}

// Constructor: the bands from the image's initial distances.
GX_FN(0004ECF0, 0) {
  va t = f.self();
  for (u32 i = 0; i < kBands; i++) {
    st<u32>(t + 4 * i, 0);
    f.thiscall<sub_0004EAC0>(t, i, ld<u32>(kInitialBands + 8 * i), ld<u32>(kInitialBands + 4 + 8 * i));
  }
  f.ret(t);
}

// Set a band (index, inner, outer): the squared distances. Indices past the four bands are refused.
GX_FN(0004EAC0, 12) {
  X87 x;
  va t = f.self();
  u32 i = f.arg(0);
  if (i >= kBands) return;
  float in = static_cast<float>(x.mul(f.argf(1), f.argf(1)));
  float out = static_cast<float>(x.mul(f.argf(2), f.argf(2)));
  va band = ld<u32>(t + 4 * i);
  if (!band) {
    va desc = f.local(8);
    band = f.call<sub_0001A4F0>(8u, f.call<sub_00041530>(desc, kBandTag));
    st<u32>(t + 4 * i, band);
    if (!band) return;
  }
  stf(band, in);
  stf(band + 4, out);
}

// Band lookup (squared distance): the forced band, the first band holding it, or 4. A band without
// a record holds nothing.
GX_FN(0004EB40, 4) {
  va t = f.self();
  float d = f.argf(0);
  u32 forced = ld<u32>(kForcedBand);
  if (forced <= 9) return f.ret(forced);
  for (u32 i = 0; i < kBands; i++) {
    va r = ld<u32>(t + 4 * i);
    if (r && d >= ldf(r) && d <= ldf(r + 4)) return f.ret(i);
  }
  f.ret(4);
}

// Detail level of a node (table, node).
GX_FN(0004EB90, 0) {
  X87 x;
  va table = f.arg(0), node = f.arg(1);
  if (guard_once(kCameraGuard)) fill(kCamera, 0, 12);
  va a = f.local(12), b = f.local(12), m = f.local(64);
  fill(a, 0, 12);
  fill(b, 0, 12);
  const u32 n = ld<u8>(node + kNodeLevels);
  if (ld<u8>(kNoDistance)) return f.ret(ld<u8>(kNearest) ? 0 : n - 1);
  if (!n) return f.ret(0);
  f.thiscall<sub_000426B0>(node, a, b);
  f.thiscall<sub_00042A00>(node, m);
  f.call<sub_00041B70>(a, b, m);
  const double k = ldf(kHalf);
  const float cx = static_cast<float>(x.mul(k, x.add(ldf(a), ldf(b))));
  const float cz = static_cast<float>(x.mul(k, x.add(ldf(a + 8), ldf(b + 8))));
  va camera = ld<u32>(ld<u32>(kViewObject) + kViewCamera);
  copy(kCamera, camera + kCameraPosition, 12);
  st<u32>(kCamera + 4, 0);
  const double dx = x.sub(cx, ldf(kCamera)), dz = x.sub(cz, ldf(kCamera + 8));
  const float d = static_cast<float>(x.mul(ldf(kDistanceScale), x.add(x.mul(dx, dx), x.mul(dz, dz))));
  u32 level = f.thiscall<sub_0004EB40>(table, d);
  f.ret(level >= n ? n - 1 : level);
}

// Play set-up entry: the world core's view set-up, then 1.
GX_FN(0004ED90, 0) {
  f.call<sub_0002A350>();
  f.ret(1);
}
