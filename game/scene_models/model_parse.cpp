// Parsing a model file image into a SceneModel: the 32-byte header, the material section, the mesh
// records and the hand-over to the node reader; every step stays inside the image.
#include "game/scene_models/scene_models.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(0005C240);  // read cursor: set-up (data, size)
GX_DECL(00016D90);  // game core: static record (result unused)
GX_DECL(000403C0);  // ModelMaterial: completion
GX_DECL(00040250);  // ModelMaterial: read (cursor)
GX_DECL(0003A1D0);  // material manager
GX_DECL(0003AE60);  // material manager: register a material (material, model)
GX_DECL(0013F0CE);  // console runtime: array construction (array, size, count, ctor, dtor)
GX_DECL(000476D0);  // mesh record factory
GX_DECL(00048330);  // mesh record: read (cursor, 0, context, model)
GX_DECL(000460C0);  // scene hierarchy record of a model (cdecl)
GX_DECL(000455A0);  // NodeBlockIterator: start
GX_DECL(000455E0);  // NodeBlockIterator: advance
GX_DECL(00047600);  // mesh: bind to the model's materials
GX_DECL(00045C30);  // scene hierarchy record: after a file load
GX_DECL(0002B6E0);  // node section
GX_DECL(0002C4C0);
GX_DECL(0002B870);
GX_DECL(00028CC0);
GX_DECL(00028BD0);
GX_DECL(00028C80);
GX_DECL(0002B540);

namespace {
constexpr va kMeshCountOfLoad = 0x30F6BC, kKeptModel = 0x310044;
constexpr u32 kMaterialSize = 140;
constexpr va kMaterialCtor = 0x4B260, kMaterialDtor = 0x4B280;

// The cursor has not run past the end of its image.
bool inside(va cur) { return ld<u32>(cur) <= ld<u32>(cur + 4); }
bool refuse(Fn& f, const char* why) {
  xbox_log(kLogWarn, "SCENE", "model file refused: %s", why);
  f.retb(0);
  return false;
}
}  // namespace

GX_FN(0002CAC0, 16) {  // parse a memory image (data, size, context, load flags)
  va m = f.self();
  st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x8000000);
  u32 flags = f.arg(3) & ~0x20u;
  st<u32>(m + kLoadFlags, flags);
  va cur = f.local(8);
  f.thiscall<sub_0005C240>(cur, f.arg(0), f.arg(1));
  if (ld<u32>(cur + 4) < ld<u32>(cur)) {  // an image wrapping the address space
    refuse(f, "image size out of range");
    return;
  }
  f.call<sub_00016D90>();
  u8 ok = static_cast<u8>(f.thiscall<sub_0002C4C0>(m, cur, f.arg(2), flags));
  f.call<sub_00016D90>();
  if (ok) {
    for (u32 i = 0; i < ld<u16>(m + kMatCount); i++)
      f.thiscall<sub_000403C0>(ld<u32>(ld<u32>(m + kMatTable) + 4 * i));
  }
  f.retb(ok);
}

GX_FN(0002C4C0, 12) {  // parse (cursor, context, load flags)
  va m = f.self(), cur = f.arg(0);
  st<u32>(m + kLoadFlags, f.arg(2));
  va hdr = ld<u32>(cur);
  if (ld<u32>(cur + 4) - hdr < 32) {
    refuse(f, "shorter than its header");
    return;
  }
  st<u32>(cur, hdr + 32);
  copy3(m + kHeaderVec, hdr + 16);
  u8 hb = ld<u8>(hdr + 28);
  u32 flags = ld<u32>(m + kFlags);
  if (hb & 1) flags |= 0x10000000;
  if (hb & 2) flags |= 0x80000000u;
  st<u32>(m + kFlags, flags);
  if (!(f.thiscall<sub_0002B870>(m, cur, ld<u16>(hdr + 8)) & 0xFF)) {
    refuse(f, "material section");
    return;
  }
  va ctx = f.local(12);
  st<u32>(ctx, m);
  st<u32>(ctx + 4, f.arg(1));
  st<u32>(ctx + 8, f.arg(2));
  if (!(f.thiscall<sub_00028BD0>(m, cur, ld<u16>(hdr + 10), ctx) & 0xFF)) {
    f.thiscall<sub_00028C80>(m);
    refuse(f, "mesh section");
    return;
  }
  if (!(f.thiscall<sub_0002B6E0>(m, cur, ld<u16>(hdr + 6), ctx, 1u) & 0xFF) || !inside(cur)) {
    f.thiscall<sub_00028C80>(m);
    refuse(f, "node section");
    return;
  }
  f.thiscall<sub_00028C80>(m);
  f.thiscall<sub_0002B540>(m);
  f.retb(1);
}

GX_FN(0002B870, 8) {  // material section (cursor, count)
  va m = f.self(), cur = f.arg(0);
  u32 count = f.arg(1) & 0xFFFF;
  f.thiscall<sub_00028CC0>(m, count);
  if ((count && !ld<u32>(m + kMatTable)) || !ld<u32>(m + kMatArray)) {
    refuse(f, "no memory for the materials");
    return;
  }
  for (u32 i = 0; i < count; i++) {
    va mat = ld<u32>(ld<u32>(m + kMatTable) + 4 * i);
    if (!(f.thiscall<sub_00040250>(mat, cur) & 0xFF) || !inside(cur)) {
      f.retb(0);
      return;
    }
    f.thiscall<sub_0003AE60>(f.call<sub_0003A1D0>(), mat, m);
  }
  f.retb(1);
}

GX_FN(00028CC0, 4) {  // material storage (count)
  va m = f.self();
  u32 count = f.arg(0) & 0xFFFF;
  va table = scene_new(f, count * 4, 3);
  st<u32>(m + kMatTable, table);
  va block = scene_new(f, count * kMaterialSize + 4, 5);
  if ((count && !table) || !block) {  // the section refuses the file; the destructor frees what was made
    if (block) game_delete(f, block);
    st<u32>(m + kMatArray, 0);
    st<u16>(m + kMatCount, 0);
    return;
  }
  st<u32>(block, count);
  f.stdcall<sub_0013F0CE>(block + 4, kMaterialSize, count, kMaterialCtor, kMaterialDtor);
  for (u32 i = 0; i < count; i++) st<u32>(table + 4 * i, block + 4 + kMaterialSize * i);
  st<u32>(m + kMatArray, block + 4);
  st<u16>(m + kMatCount, count);
}

GX_FN(00028BD0, 12) {  // mesh section (cursor, count, load context)
  va m = f.self(), cur = f.arg(0), ctx = f.arg(2);
  u32 count = f.arg(1);
  st<u32>(kMeshCountOfLoad, count);
  st<u32>(m + kMeshCount, count);
  if (count == 0) {
    st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x40000);
    f.retb(1);
    return;
  }
  va table = scene_new(f, count * 4, 94);
  st<u32>(m + kMeshTable, table);
  if (!table) {
    refuse(f, "no memory for the mesh table");
    return;
  }
  fill(table, 0, count * 4);  // a release after a partial read sees the records made so far
  for (u32 i = 0; i < count; i++) {
    va rec = f.call<sub_000476D0>();
    if (!rec) {
      refuse(f, "no memory for a mesh record");
      return;
    }
    st<u32>(table + 4 * i, rec);
    if (!(f.thiscall<sub_00048330>(rec, cur, 0u, ld<u32>(ctx + 4), ld<u32>(ctx)) & 0xFF) || !inside(cur)) {
      f.retb(0);
      return;
    }
  }
  f.retb(1);
}

GX_FN(00028C80, 0) {  // release of the load's mesh records
  va m = f.self();
  va table = ld<u32>(m + kMeshTable);
  if (!table) return;
  for (i32 i = static_cast<i32>(ld<u32>(kMeshCountOfLoad)) - 1; i >= 0; i--) {
    va rec = ld<u32>(table + 4 * i);
    if (rec) f.vcall(rec, 0);
  }
  game_delete(f, table);
  st<u32>(m + kMeshTable, 0);
}

GX_FN(0002B540, 0) {  // finish
  va m = f.self();
  u32 flags = ld<u32>(m + kFlags) | 0x100;
  st<u32>(m + kFlags, flags);
  if (flags & 0x80000) st<u32>(m + kHier, f.call<sub_000460C0>(m));
  else if (ld<u32>(kKeptModel) != m) st<u32>(m + kHier, 0);
}

GX_FN(000284D0, 0) {  // post-load pass: meshes bound to the materials
  va m = f.self();
  va first = ld<u32>(m + kBlocks);
  if (first) {
    va it = f.local(12);
    f.thiscall<sub_000455A0>(it, first);
    while (va b = ld<u32>(it + 4)) {
      if (ld<u16>(b + blk::kCount) == 0) break;
      va n = ld<u32>(ld<u32>(b + blk::kSlots) + 4 * ld<u16>(it + 8));
      if (ld<u8>(n + node::kType) == 1) {
        va mesh = ld<u32>(n + node::kMesh);
        if (ld<u32>(mesh + 56) == 0) f.thiscall<sub_00047600>(mesh, m);
      }
      f.thiscall<sub_000455E0>(it);
    }
  }
  if (ld<u32>(m + kHier)) f.thiscall<sub_00045C30>(ld<u32>(m + kHier));
}
