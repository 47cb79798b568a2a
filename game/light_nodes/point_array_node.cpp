// PointArrayNode (node type 7): a word, an array of dwords and an array of points read from scene
// data; construction, destruction and the load.
#include "game/light_nodes/light_nodes.h"

using namespace gx;
using namespace scene;
using namespace light_nodes;

GX_DECL(00042C90);  // SceneNode constructor (type)
GX_DECL(00041840);  // SceneNode destructor body
GX_DECL(00046170);  // stream cursor: copy (destination, bytes) and advance -> AL
GX_DECL(0001ACE0);  // Vec3 set to zero (ECX)

namespace {
constexpr u32 kWord = 108, kDwordCount = 112, kPointCount = 116, kDwords = 120, kPoints = 124;
constexpr u32 kHeaderSize = 12;
// Tag of the arrays: the class's copy tag, as the node copier gives its copies.
constexpr i32 kArrayTag = 157;
}  // namespace

// Constructor.
GX_FN(000584A0, 0) {
  const va n = f.self();
  f.thiscall<sub_00042C90>(n, 7u);
  st<u32>(n + kDwords, 0);
  st<u32>(n + kPoints, 0);
  st<u32>(n, kPointArrayVtable);
  f.ret(n);
}

// Destructor: both arrays freed, then the SceneNode part.
GX_FN(000584C0, 0) {
  const va n = f.self();
  st<u32>(n, kPointArrayVtable);
  if (const va d = ld<u32>(n + kDwords)) game_delete(f, d);
  if (const va p = ld<u32>(n + kPoints)) game_delete(f, p);
  f.thiscall<sub_00041840>(n);
}

// Load (cursor, context): the word, the two counts, the dwords, the points. A record that passes the
// data's end, or whose arrays find no room, fails (AL 0).
GX_FN(00058530, 8) {
  const va n = f.self(), cursor = f.arg(0);
  const u32 left = bytes_left(cursor);
  if (left < kHeaderSize) {
    SCENE_REPORT_ONCE("point array node %08X: its record passes the end of the scene data", n);
    return f.retb(0);
  }
  const va head = ld<u32>(cursor);
  const u32 a = ld<u32>(head + 4), b = ld<u32>(head + 8);
  const u64 dword_bytes = static_cast<u64>(a) * 4, point_bytes = static_cast<u64>(b) * 12;
  if (dword_bytes + point_bytes > left - kHeaderSize) {
    SCENE_REPORT_ONCE("point array node %08X: %u dwords and %u points pass the end of the scene data", n, a, b);
    return f.retb(0);
  }
  st<u32>(n + kWord, ld<u32>(head));
  st<u32>(n + kDwordCount, a);
  st<u32>(n + kPointCount, b);
  take_record(cursor, kHeaderSize);
  if (a) {
    const va d = scene_new(f, static_cast<u32>(dword_bytes), kArrayTag);
    st<u32>(n + kDwords, d);
    if (!d) {
      SCENE_REPORT_ONCE("point array node %08X: no room for %u dwords", n, a);
      return f.retb(0);
    }
    if (!(f.thiscall<sub_00046170>(cursor, d, static_cast<u32>(dword_bytes)) & 0xFF)) return f.retb(0);
  }
  if (b) {
    const va p = scene_new(f, static_cast<u32>(point_bytes), kArrayTag);
    if (p)
      for (u32 i = 0; i < b; i++) f.thiscall<sub_0001ACE0>(p + 12 * i);
    st<u32>(n + kPoints, p);
    if (!p) {
      SCENE_REPORT_ONCE("point array node %08X: no room for %u points", n, b);
      return f.retb(0);
    }
    if (!(f.thiscall<sub_00046170>(cursor, p, static_cast<u32>(point_bytes)) & 0xFF)) return f.retb(0);
  }
  f.retb(1);
}
