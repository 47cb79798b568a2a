// Rooms of a scene object: set-up, doorway registration and bounds, the point-in-room tests, and the
// statistics of what a room holds (meshes, distinct meshes, distinct resources).
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(000525B0);
GX_DECL(000524E0);
GX_DECL(000526C0);
GX_DECL(000470E0);  // material record of one part of a mesh (part, scene object)

namespace {
// Room fields.
constexpr u32 kRoomNode = 0, kRoomDoorways = 8, kRoomFlags = 12, kRoomMin = 16, kRoomMax = 32;
constexpr u32 kVolumeCount = 48, kVolumes = 52, kNested = 56, kNextNested = 60, kSection = 64, kRoomName = 68;
constexpr u32 kResourceTotal = 72, kDistinctTotal = 76, kMeshTotal = 80;
// Doorway node fields.
constexpr u32 kPaired = 112, kBeyond = 116, kNextDoorway = 120, kDoorwayRoom = 124;

constexpr u32 kUnboundedBits = 0x7B4097CE;  // 1.0e36 as the bounds minimum x
constexpr va kPlaneThreshold = 0x2C8738;

// The statistics tables of one room walk.
constexpr va kMeshTable = 0x361438, kMeshCount = 0x361434, kResTable = 0x360430, kResCount = 0x361430;
constexpr u32 kTableEntries = 1024;

// Whether `v` is among the first `count` words of `table`; otherwise appended when there is room.
// Returns true when it was there already.
bool seen_or_add(va table, va count_word, va v, const char* what) {
  u32 count = ld<u32>(count_word);
  for (u32 i = 0; i < count && i < kTableEntries; i++)
    if (ld<u32>(table + 4 * i) == v) return true;
  if (count < kTableEntries) {
    st<u32>(table + 4 * count, v);
    st<u32>(count_word, count + 1);
  } else {
    SCENE_REPORT_ONCE("room statistics: more than %u distinct %s in one room; the rest are not remembered",
                      kTableEntries, what);
  }
  return false;
}
}  // namespace

// Set-up (node, enclosing room, section).
GX_FN(000521D0, 12) {
  va room = f.self(), node = f.arg(0), outer = f.arg(1);
  st<u32>(room + kRoomFlags, 0);
  st<u32>(room + kRoomNode, node);
  u32 len = strlen_g(f.vcall(node, kSlotName));
  va name = scene_new(f, len + 1, 213);
  st<u32>(room + kRoomName, name);
  va text = f.vcall(node, kSlotName);
  copy(name, text, strlen_g(text) + 1);
  st<u32>(room + kSection, f.arg(2));
  st<u32>(room + kRoomDoorways, 0);
  st<u32>(room + kNested, 0);
  st<u32>(room + kNextNested, 0);
  st<u32>(node + kRoom, room);
  st<u32>(room + kVolumeCount, 0);
  st<u32>(room + kVolumes, 0);
  if (outer) {
    if (va head = ld<u32>(outer + kNested)) st<u32>(room + kNextNested, head);
    st<u32>(outer + kNested, room);
  }
  set_vec4(room + kRoomMin, kFltMaxBits, kFltMaxBits, kFltMaxBits, kFltMaxBits);
  set_vec4(room + kRoomMax, kNegFltMaxBits, kNegFltMaxBits, kNegFltMaxBits, kNegFltMaxBits);
}

// Doorway registration (doorway node): the newest first.
GX_FN(000522D0, 4) {
  va room = f.self(), d = f.arg(0);
  st<u32>(d + kDoorwayRoom, room);
  st<u32>(d + kPaired, 0);
  st<u32>(d + kBeyond, 0);
  st<u32>(d + kNextDoorway, ld<u32>(room + kRoomDoorways));
  st<u32>(room + kRoomDoorways, d);
}

// Bounds extension (low corner, high corner): strict, ordered comparisons; w untouched.
GX_FN(00052310, 8) {
  va room = f.self(), lo = f.arg(0), hi = f.arg(1);
  for (u32 j = 0; j < 3; j++)
    if (ldf(lo + 4 * j) < ldf(room + kRoomMin + 4 * j)) st<u32>(room + kRoomMin + 4 * j, ld<u32>(lo + 4 * j));
  for (u32 j = 0; j < 3; j++)
    if (ldf(hi + 4 * j) > ldf(room + kRoomMax + 4 * j)) st<u32>(room + kRoomMax + 4 * j, ld<u32>(hi + 4 * j));
}

// Point in room (point): AL = 1 when a convex volume holds it, or by the bounds without volumes.
GX_FN(00052700, 4) {
  X87 x;
  va room = f.self(), pt = f.arg(0);
  u32 nvol = ld<u32>(room + kVolumeCount);
  va vols = ld<u32>(room + kVolumes);
  if (!nvol || !vols) return f.retb(static_cast<u8>(f.thiscall<sub_000525B0>(room, pt)));
  double px = ldf(pt), py = ldf(pt + 4), pz = ldf(pt + 8), t = ldf(kPlaneThreshold);
  for (u32 v = 0; v < nvol; v++) {
    i32 k = ld<i32>(vols + 8 * v);
    va planes = ld<u32>(vols + 8 * v + 4);
    if (k <= 0) continue;
    bool inside = true;
    for (i32 i = k - 1; i >= 0 && inside; i--) {
      va pl = planes + 16 * static_cast<u32>(i);
      double s = x.sub(x.add(x.add(x.mul(ldf(pl), px), x.mul(ldf(pl + 8), pz)), x.mul(ldf(pl + 4), py)), ldf(pl + 12));
      inside = s <= t;  // a NaN on either side fails
    }
    if (inside) return f.retb(1);
  }
  f.retb(0);
}

// Point in the room's bounds (point), inclusive; an unbounded room holds every point. EAX = 0 or 1.
GX_FN(000525B0, 4) {
  va room = f.self(), pt = f.arg(0);
  u32 in = 1;
  for (u32 j = 0; j < 3 && in; j++) {
    float c = ldf(pt + 4 * j);
    if (!(c >= ldf(room + kRoomMin + 4 * j)) || !(c <= ldf(room + kRoomMax + 4 * j))) in = 0;
  }
  if (ld<u32>(room + kRoomMin) == kUnboundedBits) in = 1;
  f.ret(in);
}

// ---- statistics -------------------------------------------------------------------------------------

// Recomputes the room's three statistics words from its node tree.
GX_FN(000528A0, 0) {
  va room = f.self();
  st<u32>(room + kMeshTotal, 0);
  st<u32>(room + kDistinctTotal, 0);
  st<u32>(room + kResourceTotal, 0);
  st<u32>(kMeshCount, 0);
  st<u32>(kResCount, 0);
  va node = ld<u32>(room + kRoomNode);
  if (ld<u8>(node + kType) == 1) f.thiscall<sub_000524E0>(room, ld<u32>(node + 108));
  for (va c = ld<u32>(node + kFirstChild); c; c = ld<u32>(c + kNextSibling)) f.thiscall<sub_000526C0>(room, c);
}

// Node walk (node): the node's mesh, then its children, depth first.
GX_FN(000526C0, 4) {
  va room = f.self(), node = f.arg(0);
  if (ld<u8>(node + kType) == 1) f.thiscall<sub_000524E0>(room, ld<u32>(node + 108));
  for (va c = ld<u32>(node + kFirstChild); c; c = ld<u32>(c + kNextSibling)) f.thiscall<sub_000526C0>(room, c);
}

// One mesh instance (mesh).
GX_FN(000524E0, 4) {
  va room = f.self(), mesh = f.arg(0);
  u32 size = ld<u32>(mesh + 60);
  st<u32>(room + kMeshTotal, ld<u32>(room + kMeshTotal) + size);
  if (seen_or_add(kMeshTable, kMeshCount, mesh, "meshes")) return;
  st<u32>(room + kDistinctTotal, ld<u32>(room + kDistinctTotal) + size);
  va obj = ld<u32>(ld<u32>(room + kSection) + 4);
  u32 parts = ld<u16>(mesh + 12);
  for (u32 i = 0; i < parts; i++) {
    va rec = f.thiscall<sub_000470E0>(mesh, i, obj);
    for (u32 s = 0; s < 6; s++) {
      va res = ld<u32>(rec + 8 + 4 * s);
      if (!res || seen_or_add(kResTable, kResCount, res, "resources")) continue;
      u32 bytes = f.vcall(res, 40);
      st<u32>(room + kResourceTotal, ld<u32>(room + kResourceTotal) + bytes);
    }
  }
}
