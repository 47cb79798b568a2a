// The screen box of a doorway: its polygon through the local-to-clip matrix, clipped by the side
// and near planes, reduced to the x/y box of its projected vertices; and the overlap of two screen
// boxes.
#include "game/math/math_x87.h"
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;
using game::math::X87;

GX_DECL(00026030);  // row vector x matrix (ECX = matrix; in, out)

namespace {
constexpr va kSideTable = 0x516E4, kCrossTable = 0x51668;
constexpr va kSideBodies[5] = {0x51692, 0x516AA, 0x516B4, 0x516C1, 0x516CC};
constexpr va kCrossBodies[5] = {0x51581, 0x51596, 0x515A9, 0x515C1, 0x515D7};
constexpr u32 kPlanes = 5;

// Side flags of the current clip: the first 32 also in the console's static array. A doorway
// polygon of 32 vertices grows by at most one vertex per plane, hence room for 37.
constexpr va kSideFlags = 0x3602E8;
constexpr u32 kConsoleFlags = 32, kMaxInput = 32, kClipRoom = kMaxInput + kPlanes;

constexpr u32 kVertex = 16;
constexpr u32 kMaxFloat = 0x7F7FFFFF, kMinFloat = 0xFF7FFFFF;
}  // namespace

// Side test (vertex, plane): 1 inside (on the plane included), 0 outside, NaN or no such plane.
GX_FN(00051680, 0) {
  va v = f.arg(0);
  u32 plane = f.arg(1);
  if (plane > 4) return f.ret(0);
  int body = f.switch_label(kSideTable, plane, kSideBodies, 5);
  if (body < 0) return;
  float x = ldf(v), y = ldf(v + 4), z = ldf(v + 8), w = ldf(v + 12);
  bool in = false;
  switch (body) {
    case 0: in = x >= -w; break;
    case 1: in = x <= w; break;
    case 2: in = y >= -w; break;
    case 3: in = y <= w; break;
    case 4: in = z >= ldf(kFrontBound); break;
  }
  f.ret(in ? 1 : 0);
}

// Crossing point (out, a, b, plane) of the edge from a to b with the plane.
GX_FN(00051560, 0) {
  X87 x;
  va out = f.arg(0), a = f.arg(1), b = f.arg(2);
  u32 plane = f.arg(3);
  double t = ldf(kFrontBound);
  if (plane <= 4) {
    int body = f.switch_label(kCrossTable, plane, kCrossBodies, 5);
    if (body < 0) return;
    double ax = ldf(a), ay = ldf(a + 4), az = ldf(a + 8), aw = ldf(a + 12);
    double bx = ldf(b), by = ldf(b + 4), bz = ldf(b + 8), bw = ldf(b + 12);
    switch (body) {
      case 0: t = x.div(x.sub(-aw, ax), x.sub(x.add(x.sub(bx, ax), bw), aw)); break;
      case 1: t = x.div(x.sub(aw, ax), x.add(x.sub(x.sub(bx, ax), bw), aw)); break;
      case 2: t = x.div(x.sub(-aw, ay), x.sub(x.add(x.sub(by, ay), bw), aw)); break;
      case 3: t = x.div(x.sub(aw, ay), x.add(x.sub(x.sub(by, ay), bw), aw)); break;
      case 4: t = x.div(-az, x.sub(bz, az)); break;
    }
  }
  float r[4];
  for (u32 i = 0; i < 4; i++) {
    double ac = ldf(a + 4 * i), bc = ldf(b + 4 * i);
    r[i] = static_cast<float>(x.add(ac, x.mul(t, x.sub(bc, ac))));
  }
  for (u32 i = 0; i < 4; i++) stf(out + 4 * i, r[i]);
  f.ret(out);
}

// One clip (plane, in, n, out) -> output count: Sutherland-Hodgman, the crossing always taken
// from in[i] towards in[i + 1].
GX_FN(00051700, 0) {
  u32 plane = f.arg(0), n = f.arg(2);
  va in = f.arg(1), out = f.arg(3);
  // A convex polygon that went in with at most 32 vertices is at most 36 here; more never came
  // from the doorway screen box and is refused rather than overrun the flags.
  if (n > kClipRoom) return f.ret(0);
  u8 flag[kClipRoom];
  for (u32 i = 0; i < n; i++) {
    flag[i] = f.call<sub_00051680>(in + kVertex * i, plane) != 0 ? 1 : 0;
    if (i < kConsoleFlags) st<u32>(kSideFlags + 4 * i, flag[i]);
  }
  u32 k = 0;
  for (u32 i = 0; i < n; i++) {
    u32 j = i + 1 == n ? 0 : i + 1;
    if (flag[i] != flag[j]) {
      f.call<sub_00051560>(out + kVertex * k, in + kVertex * i, in + kVertex * j, plane);
      k++;
    }
    if (flag[j] == 1) {
      copy(out + kVertex * k, in + kVertex * j, kVertex);
      k++;
    }
  }
  f.ret(k);
}

// Doorway screen box (doorway, matrix, out): AL = 1 when something of the polygon is in view.
GX_FN_GEN(00051A60, 0) {
  X87 x;
  va door = f.arg(0), m = f.arg(1), out = f.arg(2);
  for (u32 i = 0; i < 4; i++) {
    st<u32>(out + 4 * i, kMaxFloat);
    st<u32>(out + 16 + 4 * i, kMinFloat);
  }
  u32 count = ld<u32>(door + kDoorVertexCount);
  // Doorway polygons load with up to 32 vertices; more would not fit the clipping arrays.
  if (count > kMaxInput) return f.ret(0);
  // The working arrays live in this frame: five clips can add five vertices to 32.
  va a = f.local(kVertex * kClipRoom), b = f.local(kVertex * kClipRoom);
  va src = ld<u32>(door + kDoorPolygon);
  for (u32 i = 0; i < count; i++) {
    va v = a + kVertex * i;
    copy(v, src + 12 * i, 12);
    stf(v + 12, 1.0f);
    f.thiscall<sub_00026030>(m, v, v);
  }
  u32 k = f.call<sub_00051700>(0u, a, count, b);
  k = f.call<sub_00051700>(1u, b, k, a);
  k = f.call<sub_00051700>(3u, a, k, b);
  k = f.call<sub_00051700>(2u, b, k, a);
  k = f.call<sub_00051700>(4u, a, k, b);
  if (k == 0) return f.ret(0);
  double n = ldf(kOne);
  for (u32 i = 0; i < k; i++) {
    va v = b + kVertex * i;
    double r = x.div(n, ldf(v + 12));
    float px = static_cast<float>(x.mul(ldf(v), r));
    double py = x.mul(ldf(v + 4), r);
    if (px > ldf(out + 16)) stf(out + 16, px);
    if (py > ldf(out + 20)) stf(out + 20, static_cast<float>(py));
    if (px < ldf(out + 0)) stf(out + 0, px);
    if (py < ldf(out + 4)) stf(out + 4, static_cast<float>(py));
  }
  f.retb(1);
}

// Overlap (a, b, out) of two screen boxes in x and y; z and w of out are left alone.
GX_FN_GEN(00051810, 0) {
  va a = f.arg(0), b = f.arg(1), out = f.arg(2);
  float aminx = ldf(a), aminy = ldf(a + 4), amaxx = ldf(a + 16), amaxy = ldf(a + 20);
  float bminx = ldf(b), bminy = ldf(b + 4), bmaxx = ldf(b + 16), bmaxy = ldf(b + 20);
  if (bminx > amaxx || bmaxx < aminx || bminy > amaxy || bmaxy < aminy) return f.retb(0);
  stf(out + 0, aminx > bminx ? aminx : bminx);
  stf(out + 16, amaxx > bmaxx ? bmaxx : amaxx);
  stf(out + 4, aminy > bminy ? aminy : bminy);
  stf(out + 20, amaxy > bmaxy ? bmaxy : amaxy);
  f.retb(1);
}
