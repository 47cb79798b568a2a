// The game's cull test: an axis-aligned box through a local-to-clip matrix against the view volume
// (outside, inside or across), its two fixed-matrix entries, and the projection the doorway tests
// of a frame use.
#include <cmath>

#include "game/math/math_x87.h"
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;
using game::math::X87;

GX_DECL(00026030);  // row vector x matrix (ECX = matrix; in, out)
GX_DECL(00048730);  // out = left x right (cdecl)
GX_DECL(0001AD10);  // Matrix4 constructor: rows (0, 0, 0, 1)
GX_DECL(0001ADC0);  // this x rhs into out
GX_DECL(0002F860);  // ViewObject: its view matrix into the caller's matrix

namespace {
constexpr va kRoomClipMatrix = 0x2FA978;  // the clip-narrowed matrix of the room being drawn
constexpr va kViewProjection = 0x2FA7C8;
constexpr va kObjectClip = 0x35FE38, kObjectClipGuard = 0x35FE78;
constexpr va kFovFactor = 0x2CBD1C, kNear = 0x2CA5D0, kDepthFactor = 0x2CD31C;
constexpr u32 kCameraFov = 108, kCameraFar = 116, kViewMatrixScreen = 0x2E14, kScreenAspect = 52;

// Box: minimum x, y, z at +0..+8, maximum at +16..+24.
constexpr u32 kMinX = 0, kMinY = 4, kMinZ = 8, kMaxX = 16, kMaxY = 20, kMaxZ = 24;
}  // namespace

namespace {
// Clip code of a homogeneous point: left 1, right 2, top 4, bottom 8 against abs(w), front 16
// against the near bound, back 32 against abs(w); a point on a bound is inside.
u32 clip_code(float x, float y, float z, float w, float front) {
  const float a = std::fabs(w);
  u32 code = 0;
  if (x < -a) code |= 1;
  if (x > a) code |= 2;
  if (y < -a) code |= 8;
  if (y > a) code |= 4;
  if (z < front) code |= 16;
  if (z > a) code |= 32;
  return code;
}
}  // namespace

GX_FN(0004E650, 0) {
  va p = f.arg(0);
  f.ret(clip_code(ldf(p), ldf(p + 4), ldf(p + 8), ldf(p + 12), ldf(kFrontBound)));
}

// Box test (matrix, box): one corner through the full product, the other seven by adding or
// subtracting an edge vector; 2 when all eight codes share a bound, 1 when all are 0, else 0.
GX_FN_GEN(0004E710, 0) {
  va m = f.arg(0), box = f.arg(1);
  if (!box) return f.ret(1);
  float dx = ldf(box + kMaxX) - ldf(box + kMinX);
  float dy = ldf(box + kMaxY) - ldf(box + kMinY);
  float dz = ldf(box + kMaxZ) - ldf(box + kMinZ);
  va cv = f.local(16);
  stf(cv, ldf(box + kMinX));
  stf(cv + 4, ldf(box + kMinY));
  stf(cv + 8, ldf(box + kMinZ));
  stf(cv + 12, 1.0f);
  f.thiscall<sub_00026030>(m, cv, cv);
  const float front = ldf(kFrontBound);
  float c[4] = {ldf(cv), ldf(cv + 4), ldf(cv + 8), ldf(cv + 12)};
  auto code_of = [&] { return clip_code(c[0], c[1], c[2], c[3], front); };
  u32 code = code_of();
  u32 all = code & 63, any = code;
  float ex[4], ey[4], ez[4];
  for (u32 i = 0; i < 4; i++) {
    ex[i] = dx * ldf(m + 4 * i);
    ey[i] = dy * ldf(m + 16 + 4 * i);
    ez[i] = dz * ldf(m + 32 + 4 * i);
  }
  auto step = [&](const float* e, bool minus) {
    for (u32 i = 0; i < 4; i++) c[i] = minus ? c[i] - e[i] : c[i] + e[i];
    return code_of();
  };
  auto combine = [&](u32 k) {
    all &= k;
    any |= k;
  };
  combine(step(ex, false));  // corner 2 (1, 0, 0)
  combine(step(ey, false));  // corner 3 (1, 1, 0)
  combine(step(ex, true));   // corner 4 (0, 1, 0)
  combine(step(ez, false));  // corner 5 (0, 1, 1)
  combine(step(ex, false));  // corner 6 (1, 1, 1)
  combine(step(ey, true));   // corner 7 (1, 0, 1); the edge is the same product again
  u32 last = step(ex, true);  // corner 8 (0, 0, 1)
  if (last & all) return f.ret(2);
  f.ret((last | any) == 0 ? 1 : 0);
}

// Box test of an object matrix through the clip matrix of the room being drawn.
GX_FN(0004E9A0, 0) {
  va object = f.arg(0), box = f.arg(1);
  if (guard_once(kObjectClipGuard)) default_rows(kObjectClip);
  va t = f.local(64);
  t = f.call<sub_00048730>(t, object, kRoomClipMatrix);
  copy(kObjectClip, t, 64);
  f.ret(f.call_at<sub_0004E710>(0x4EA8F, kObjectClip, box));
}

// Box test through the current view-projection matrix.
GX_FN(0004EAA0, 0) { f.ret(f.call_at<sub_0004E710>(0x4EAB1, kViewProjection, f.arg(0))); }

// The doorway-test projection of the frame: the view matrix times a perspective built from the
// current camera's field of view and far distance.
GX_FN_GEN(000518D0, 0) {
  X87 x;
  va view = ld<u32>(kViewObject);
  va camera = ld<u32>(view + kViewCamera);
  va v = f.local(64), p = f.local(64), out = f.local(64);
  f.thiscall<sub_0001AD10>(v);
  f.thiscall<sub_0002F860>(view, v);
  f.thiscall<sub_0001AD10>(p);
  fill(p, 0, 64);
  double t = std::tan(x.mul(ldf(camera + kCameraFov), ldf(kFovFactor)));
  stf(p + 0, static_cast<float>(x.div(ldf(kOne), t)));
  double far = ldf(camera + kCameraFar);
  double q = x.div(-far, x.sub(ldf(kNear), far));
  stf(p + 40, static_cast<float>(q));
  stf(p + 56, static_cast<float>(x.mul(ldf(kDepthFactor), q)));
  va screen = ld<u32>(view + kViewMatrixScreen);
  stf(p + 20, static_cast<float>(x.mul(ldf(p + 0), ldf(screen + kScreenAspect))));
  stf(p + 44, 1.0f);
  f.thiscall<sub_0001ADC0>(v, out, p);
  copy(kDoorwayProjection, out, 64);
}
