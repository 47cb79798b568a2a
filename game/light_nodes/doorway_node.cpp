// DoorwayNode (node type 8): construction, copying and destruction, and the load that reads its
// polygon and derives the plane normal, the centre, the angular order of the points and the frame.
#include <cmath>
#include <cstring>
#include <utility>

#include "game/light_nodes/light_nodes.h"

using namespace gx;
using namespace scene;
using namespace light_nodes;
using game::math::X87;

GX_DECL(00042C90);  // SceneNode constructor (type)
GX_DECL(00043290);  // SceneNode copy constructor (source)
GX_DECL(00041840);  // SceneNode destructor body
GX_DECL(00042A00);  // SceneNode world matrix (out)
GX_DECL(00026FC0);  // normalise (out, in), cdecl
GX_DECL(0001ADC0);  // Matrix4 product (ECX = left; out, right)
GX_DECL(0001AD60);  // Matrix4 assignment (ECX = destination; source)
GX_DECL(00057A40);
GX_DECL(00057AF0);
GX_DECL(00058000);

namespace {
constexpr u32 kRecordHead = 8, kPointSize = 12, kMaxPoints = 32, kMinPoints = 3;
constexpr i32 kPointsTag = 211;
constexpr va kK1 = 0x2C87D4, kK2 = 0x2CA770, kUnsignedBias = 0x2C87A0, kZeroVector = 0x3770FC;

// The frame's rows as (0, 0, 0, 1), then the whole frame cleared: the constructor's tail.
void constructor_tail(va n) {
  default_rows(n + kDoorFrame);
  fill(n + kDoorFrame, 0, 64);
}

struct V3 {
  double x, y, z;
};
V3 load3(va a) { return {ldf(a), ldf(a + 4), ldf(a + 8)}; }
V3 diff(const X87& f, const V3& a, const V3& b) { return {f.sub(a.x, b.x), f.sub(a.y, b.y), f.sub(a.z, b.z)}; }
V3 cross(const X87& f, const V3& a, const V3& b) {
  return {f.sub(f.mul(a.y, b.z), f.mul(a.z, b.y)), f.sub(f.mul(a.z, b.x), f.mul(a.x, b.z)),
          f.sub(f.mul(a.x, b.y), f.mul(a.y, b.x))};
}
// z.z' first, then y.y', then x.x'.
double dot(const X87& f, const V3& a, const V3& b) {
  return f.add(f.add(f.mul(a.z, b.z), f.mul(a.y, b.y)), f.mul(a.x, b.x));
}
// w x (K1 / sqrt(((z^2 + y^2) + x^2) + K2)), stored as floats.
V3 guarded_unit(const X87& f, const V3& w) {
  const double len2 = f.add(f.add(f.add(f.mul(w.z, w.z), f.mul(w.y, w.y)), f.mul(w.x, w.x)), ldf(kK2));
  const double s = f.div(ldf(kK1), f.sqrt(len2));
  return {X87::f(f.mul(w.x, s)), X87::f(f.mul(w.y, s)), X87::f(f.mul(w.z, s))};
}
// The in-plane axes: u along the edge p0 -> p1, v = normal x u.
void plane_axes(const X87& f, va n, V3& u, V3& v) {
  const va pts = ld<u32>(n + kDoorPoints);
  u = guarded_unit(f, diff(f, load3(pts + kPointSize), load3(pts)));
  const V3 c = cross(f, load3(n + kDoorNormal), u);
  v = {X87::f(c.x), X87::f(c.y), X87::f(c.z)};
}
}  // namespace

// Constructor.
GX_FN(00057720, 0) {
  const va n = f.self();
  f.thiscall<sub_00042C90>(n, 8u);
  fill(n + kDoorPoints, 0, 24);
  st<u32>(n, kDoorVtable);
  fill(n + kDoorRecordWord, 0, 32);
  constructor_tail(n);
  f.ret(n);
}

// The constructor's tail, entered with the node in ESI and ESI's saved value on the stack above the
// return address.
GX_FN(00057799, 0) {
  const va n = f.r.esi;
  constructor_tail(n);
  f.r.eax = n;
  f.r.esi = ld<u32>(f.esp0);
  f.set_pops(4);
}

// Copy constructor (source): own points, no room links, the source's normal and counts.
GX_FN(000578C0, 4) {
  const va n = f.self(), s = f.arg(0);
  f.thiscall<sub_00043290>(n, s);
  st<u32>(n, kDoorVtable);
  fill(n + kDoorNormal, 0, 24);
  default_rows(n + kDoorFrame);
  const u32 count = ld<u32>(s + kDoorPointCount);
  const u64 bytes = static_cast<u64>(count) * kPointSize;
  va pts = 0;
  if (bytes <= 0xFFFFFFFFu) pts = scene_new(f, static_cast<u32>(bytes), kPointsTag);
  if (pts) {
    fill(pts, 0, static_cast<u32>(bytes));
    copy(pts, ld<u32>(s + kDoorPoints), static_cast<u32>(bytes));
  } else if (count) {
    SCENE_REPORT_ONCE("doorway copy %08X: no room for %u points, the copy keeps none", n, count);
  }
  st<u32>(n + kDoorPoints, pts);
  fill(n + kDoorPartner, 0, 20);
  st<u32>(n + kDoorRecordWord, ld<u32>(s + kDoorRecordWord));
  st<u32>(n + kDoorPointCount, pts ? count : 0);
  copy(n + kDoorNormal, s + kDoorNormal, 12);
  f.ret(n);
}

// Destructor body: the points freed, the doorway taken out of every room's chain.
GX_FN(000577F0, 0) {
  const va n = f.self();
  st<u32>(n, kDoorVtable);
  game_delete(f, ld<u32>(n + kDoorPoints));
  if (const va holder = ld<u32>(kRoomSetPtr)) {
    for (va set = ld<u32>(holder); set; set = ld<u32>(set)) {
      for (va room = ld<u32>(set + 8); room; room = ld<u32>(room + 4)) {
        va prev = 0;
        for (va d = ld<u32>(room + 8); d; d = ld<u32>(d + kDoorNext)) {
          if (d == n) {
            if (prev) st<u32>(prev + kDoorNext, ld<u32>(n + kDoorNext));
            else st<u32>(room + 8, ld<u32>(n + kDoorNext));
          } else {
            prev = d;
          }
        }
      }
    }
  }
  f.thiscall<sub_00041840>(n);
}

// Load (cursor, context): the record word, the points, then normal, centre, order and frame.
// A record that passes the data's end, has fewer than 3 or more than 32 points, or whose points
// find no room fails (AL 0), so that the reader destroys the node.
GX_FN(00058350, 8) {
  const va n = f.self(), cursor = f.arg(0);
  if (bytes_left(cursor) < kRecordHead) {
    SCENE_REPORT_ONCE("doorway %08X: its record passes the end of the scene data", n);
    return f.retb(0);
  }
  const va head = ld<u32>(cursor);
  const u32 count = ld<u32>(head + 4);
  if (count < kMinPoints || count > kMaxPoints) {
    SCENE_REPORT_ONCE("doorway %08X of %u points: a doorway has 3 to 32, not loaded", n, count);
    return f.retb(0);
  }
  if (bytes_left(cursor) - kRecordHead < count * kPointSize) {
    SCENE_REPORT_ONCE("doorway %08X: its points pass the end of the scene data", n);
    return f.retb(0);
  }
  const va pts = scene_new(f, count * kPointSize, kPointsTag);
  if (!pts) {
    SCENE_REPORT_ONCE("doorway %08X: no room for its %u points, not loaded", n, count);
    return f.retb(0);
  }
  st<u32>(n + kDoorRecordWord, ld<u32>(head));
  st<u32>(n + kDoorPointCount, count);
  take_record(cursor, kRecordHead);
  fill(pts, 0, count * kPointSize);
  st<u32>(n + kDoorPoints, pts);
  copy(pts, take_record(cursor, count * kPointSize), count * kPointSize);

  X87 fp;
  const V3 p0 = load3(pts), nn = cross(fp, diff(fp, load3(pts + 12), p0), diff(fp, load3(pts + 24), p0));
  const va raw = f.local(32), unit = raw + 16;
  stf(raw, static_cast<float>(nn.x));
  stf(raw + 4, static_cast<float>(nn.y));
  stf(raw + 8, static_cast<float>(nn.z));
  f.call<sub_00026FC0>(unit, raw);
  copy(n + kDoorNormal, unit, 12);
  f.thiscall<sub_00057A40>(n);
  f.thiscall<sub_00057AF0>(n);
  const va m = f.local(64);
  copy(n + kDoorFrame, f.thiscall<sub_00058000>(n, m), 64);
  f.retb(1);
}

// Centre: the mean of the points; its address.
GX_FN(00057A40, 0) {
  const va n = f.self(), c = n + kDoorCentre, pts = ld<u32>(n + kDoorPoints);
  const u32 count = ld<u32>(n + kDoorPointCount);
  X87 fp;
  copy(c, kZeroVector, 12);
  for (u32 i = 0; i < count; i++)
    for (u32 k = 0; k < 3; k++) stf(c + 4 * k, static_cast<float>(fp.add(ldf(c + 4 * k), ldf(pts + 12 * i + 4 * k))));
  double cnt = static_cast<double>(static_cast<i32>(count));
  if (static_cast<i32>(count) < 0) cnt = fp.add(cnt, ldf(kUnsignedBias));
  const double s = fp.div(ldf(kK1), cnt);
  for (u32 k = 0; k < 3; k++) stf(c + 4 * k, static_cast<float>(fp.mul(ldf(c + 4 * k), s)));
  f.ret(c);
}

// Angular sort: the points reordered by their angle around the centre in the doorway's plane.
GX_FN(00057AF0, 0) {
  const va n = f.self(), pts = ld<u32>(n + kDoorPoints);
  const u32 count = ld<u32>(n + kDoorPointCount);
  if (count > kMaxPoints || !pts) {
    SCENE_REPORT_ONCE("doorway %08X of %u points: not sorted", n, count);
    return;
  }
  X87 fp;
  V3 u, v;
  plane_axes(fp, n, u, v);
  const V3 centre = load3(n + kDoorCentre);
  float angle[kMaxPoints];
  u32 index[kMaxPoints];
  for (u32 i = 0; i < count; i++) {
    index[i] = i;
    const V3 q = guarded_unit(fp, diff(fp, load3(pts + 12 * i), centre));
    angle[i] = static_cast<float>(std::atan2(X87::f(dot(fp, u, q)), X87::f(dot(fp, v, q))));
  }
  for (u32 i = 0; i + 1 < count; i++)
    for (u32 j = i + 1; j < count; j++)
      if (angle[j] < angle[i]) {
        std::swap(angle[i], angle[j]);
        std::swap(index[i], index[j]);
      }
  u8 saved[kMaxPoints * kPointSize] = {};
  std::memcpy(saved, hp(pts), count * kPointSize);
  for (u32 i = 0; i < count; i++) std::memcpy(hp(pts + 12 * i), saved + 12 * index[i], kPointSize);
}

// Frame (out): the doorway's own frame times the node's world matrix.
GX_FN(00058000, 4) {
  const va n = f.self(), out = f.arg(0);
  X87 fp;
  V3 u, v;
  plane_axes(fp, n, u, v);
  const va l = f.local(64), w = f.local(64), p = f.local(64);
  const V3 rows[3] = {u, v, load3(n + kDoorNormal)};
  for (u32 r = 0; r < 3; r++) {
    stf(l + 16 * r, static_cast<float>(rows[r].x));
    stf(l + 16 * r + 4, static_cast<float>(rows[r].y));
    stf(l + 16 * r + 8, static_cast<float>(rows[r].z));
    st<u32>(l + 16 * r + 12, 0);
  }
  copy(l + 48, n + kDoorCentre, 12);
  st<u32>(l + 60, kOneBits);
  f.thiscall<sub_00042A00>(n, w);
  f.thiscall<sub_0001ADC0>(l, p, w);
  copy(l, p, 64);
  f.thiscall<sub_0001AD60>(out, l);
  f.ret(out);
}
