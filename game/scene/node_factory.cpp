// Scene nodes by type: the factory, the reader of one node record from scene data, the clone by the
// source's type, and the deleting destructors of the light and point-array classes.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;

GX_DECL(00042C90);  // SceneNode constructor (type)
GX_DECL(000372D0);  // CameraObject constructor
GX_DECL(000443A0);  // MeshNode factory
GX_DECL(0003DEF0);  // light manager: a described light node (heap)
GX_DECL(0003DF60);  // light manager: a node of type 5 (heap)
GX_DECL(00043230);  // type-4 node constructor
GX_DECL(000584A0);  // PointArrayNode constructor
GX_DECL(00057720);  // DoorwayNode constructor
GX_DECL(00043290);  // copy constructors: SceneNode,
GX_DECL(000435A0);  //   CameraObject,
GX_DECL(000444D0);  //   MeshNode,
GX_DECL(000435F0);  //   LightNode,
GX_DECL(000436A0);  //   type-4 node,
GX_DECL(000436C0);  //   PointArrayNode,
GX_DECL(00043730);  //   type-5 node,
GX_DECL(000578C0);  //   DoorwayNode
GX_DECL(00042700);  // SceneNode set-up from a node record (record)
GX_DECL(0005C260);  // DataCursor: read a string (destination, size)
GX_DECL(0005C1D0);  // SmallString assignment from a text
GX_DECL(00056780);  // LightNode destructor
GX_DECL(000584C0);  // PointArrayNode destructor
GX_DECL(00043370);

namespace {
constexpr va kFactoryTable = 0x4357C, kCloneTable = 0x43AB0;
constexpr va kLightManager = 0x311598;
constexpr u32 kTypes = 9, kRecordSize = 104, kRecordFlags = 0x48, kRecordType = 0x64, kNameRoom = 256;
constexpr u32 kSlotLoad = 18 * 4;
constexpr u32 kOwnerHasRooms = 0x80000;

using Ctor = void (*)();
struct Body {
  va label;
  u32 size;  // 0: the body does not allocate
  i32 tag;
  Ctor ctor;
};
// Creation, in code order; the heap's tags for the point-array and doorway bodies are their copies'.
constexpr Body kCreate[kTypes] = {
    {0x433A2, kNodeSize, 10, nullptr},  {0x433E5, 132, 149, sub_000372D0}, {0x4342C, 0, 0, sub_000443A0},
    {0x43440, 0, 0, sub_0003DEF0},      {0x4346E, 128, 150, sub_00043230}, {0x434B2, 128, 157, sub_000584A0},
    {0x434F9, 0, 0, sub_0003DF60},      {0x43527, 228, 151, sub_00057720}, {0x4356C, 0, 0, nullptr}};
constexpr Body kClone[kTypes] = {
    {0x43875, kNodeSize, 10, sub_00043290}, {0x438B7, 132, 149, sub_000435A0}, {0x438FF, 132, 11, sub_000444D0},
    {0x43944, 148, 144, sub_000435F0},      {0x4398C, kNodeSize, 159, sub_000436A0},
    {0x439D1, 128, 157, sub_000436C0},      {0x43A19, 116, 152, sub_00043730},
    {0x43A5A, 228, 151, sub_000578C0},      {0x43AA0, 0, 0, nullptr}};

// The body of `table` that the image's jump table picks for `type`; -1 for none.
int pick(Fn& f, va jump_table, const Body (&bodies)[kTypes], u32 type) {
  if (type >= kTypes) return -1;
  va labels[kTypes];
  for (u32 i = 0; i < kTypes; i++) labels[i] = bodies[i].label;
  return f.switch_label(jump_table, type, labels, kTypes);
}

// Runs a constructor on `block` with ECX = block and the given stack arguments popped by it.
template <class... A>
void construct(Fn& f, Ctor ctor, va block, A... a) {
  detail::push_rev(a...);
  f.r.ecx = block;
  push(f.addr);
  ctor();
}

// The scene heap itself, for the light manager's creator.
u32 scene_heap(Fn& f) {
  const va ref = f.local(8);
  f.call<sub_00041530>(ref, 0u);
  return ld<u32>(ref);
}

void deleting_destructor(Fn& f, Ctor dtor) {
  const va n = f.self();
  f.r.ecx = n;
  push(f.addr);
  dtor();
  if (f.arg(0) & 1) game_delete(f, n);
  f.ret(n);
}
}  // namespace

// Create a node of a type (type) -> the node or 0.
GX_FN(00043370, 0) {
  const u32 type = f.arg(0) & 0xFF;
  f.ret(0);
  const int k = pick(f, kFactoryTable, kCreate, type);
  if (k < 0) return;
  const Body& b = kCreate[k];
  switch (k) {
    case 2: return f.ret(f.call<sub_000443A0>());
    case 3: return f.ret(f.thiscall<sub_0003DEF0>(ld<u32>(kLightManager), scene_heap(f)));
    case 6: return f.ret(f.thiscall<sub_0003DF60>(ld<u32>(kLightManager), scene_heap(f)));
    case 8: return f.ret(0);
    default: break;
  }
  const va block = scene_new(f, b.size, b.tag);
  if (!block) return f.ret(0);
  if (k == 0) f.thiscall<sub_00042C90>(block, 0u);
  else construct(f, b.ctor, block);
  f.ret(block);
}

// Read one node (cursor, context) -> the node, or 0 when the record passes the data's end, its type
// makes no node, or its class load fails (the node is then destroyed).
GX_FN(00043790, 0) {
  const va cursor = f.arg(0), context = f.arg(1);
  const va pos = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  if (pos >= end || end - pos < kRecordSize) {
    SCENE_REPORT_ONCE("scene data ends inside a node record at %08X", pos);
    return f.ret(0);
  }
  const va rec = pos;
  st<u32>(cursor, pos + kRecordSize);
  const u32 type = ld<u8>(rec + kRecordType);
  const va n = f.call<sub_00043370>(type);
  if (!n) {
    SCENE_REPORT_ONCE("scene node record of type %u makes no node: not read", type);
    return f.ret(0);
  }
  f.thiscall<sub_00042700>(n, rec);
  const va buf = f.local(kNameRoom);
  f.thiscall<sub_0005C260>(cursor, buf, kNameRoom);
  f.thiscall<sub_0005C1D0>(n + kName, buf);
  f.thiscall<sub_0005C260>(cursor, buf, kNameRoom);
  if (ld<u8>(rec + kRecordFlags) & 2) {
    st<u32>(n + kFlags, ld<u32>(n + kFlags) | kFlagRoom);
    if (const va owner = ld<u32>(context)) st<u32>(owner + kOwnerFlags, ld<u32>(owner + kOwnerFlags) | kOwnerHasRooms);
  }
  if (!(f.vcall(n, kSlotLoad, cursor, context) & 0xFF)) {
    f.vcall(n, kSlotDelete, 1u);
    return f.ret(0);
  }
  f.ret(n);
}

// Clone (source) -> a copy of the source's class, or 0.
GX_FN(00043840, 0) {
  const va src = f.arg(0);
  f.ret(0);
  const int k = pick(f, kCloneTable, kClone, ld<u8>(src + kType));
  if (k < 0) return;
  const Body& b = kClone[k];
  if (!b.size) return f.ret(0);
  const va block = scene_new(f, b.size, b.tag);
  if (!block) return f.ret(0);
  construct(f, b.ctor, block, src);
  f.ret(block);
}

// LightNode deleting destructor (flags).
GX_FN(00043670, 4) { deleting_destructor(f, sub_00056780); }

// PointArrayNode deleting destructor (flags).
GX_FN(00043700, 4) { deleting_destructor(f, sub_000584C0); }
