// Instances of a master model: their own node copies, pose, light sets and box, sharing (or with
// load flag bit 5 copying) the master's materials; and giving one model another's nodes.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(0002BFF0);  // SceneModel factory
GX_DECL(000456F0);  // copy of a node chain (cdecl)
GX_DECL(0005C1D0);  // SmallString: assign
GX_DECL(0002B590);  // pose set-up
GX_DECL(000460C0);  // scene hierarchy record of a model (cdecl)
GX_DECL(00040E40);  // ModelMaterial: copy
GX_DECL(00027F60);

namespace {
constexpr va kKeptModel = 0x310044, kEmpty = 0x2C81CC;

void own_nodes(va target, va first) {
  st<u32>(target + kBlocks, first);
  for_each_node(first, [&](va n, u32) {
    if (n) st<u32>(n + node::kModel, target);
  });
}

// A new material table for `target` holding the source's material addresses; false without memory.
bool share_materials(Fn& f, va src, va target, u32 count) {
  va table = scene_new(f, count * 4, 3);
  st<u32>(target + kMatTable, table);
  if (!table) return false;
  copy(table, ld<u32>(src + kMatTable), count * 4);
  return true;
}
}  // namespace

GX_FN(0002C090, 4) {  // a new instance of this master (load flags)
  va M = f.self();
  va I = f.call<sub_0002BFF0>();
  if (!I) {
    f.ret(0);
    return;
  }
  st<u32>(I + kLoadFlags, (ld<u32>(M + kLoadFlags) & ~0x24u) | (f.arg(0) & 0x24u));
  if (ld<u32>(M + kBlocks)) own_nodes(I, f.call<sub_000456F0>(ld<u32>(M + kBlocks)));
  st<u16>(I + kMatCount, ld<u16>(M + kMatCount));
  for (u32 off : {kSetA, kSetB}) {
    va from = ld<u32>(M + off), to = ld<u32>(I + off);
    if (from && to) {
      st<u8>(to + 4, ld<u8>(from + 4));
      st<u8>(to + 5, ld<u8>(from + 5));
      st<u16>(to + 6, ld<u16>(from + 6));
    }
  }
  va mp = ld<u32>(M + kRotPair), ip = ld<u32>(I + kRotPair);
  if (mp && ip) {
    copy(ip + 16, mp + 16, 16);
    copy(ip, mp, 16);
  }
  copy3(I + kBaseColour, M + kBaseColour);
  st<u32>(I + kColour, ld<u32>(M + kColour));
  va first = ld<u32>(I + kBlocks);
  if (first) st<u32>(I + kRoot, ld<u32>(ld<u32>(first + blk::kSlots)));
  st<u32>(I + kMatArray, 0);
  u32 mats = ld<u16>(M + kMatCount);
  if (mats) {
    if (!share_materials(f, M, I, mats)) st<u16>(I + kMatCount, 0);
    else if (ld<u32>(I + kLoadFlags) & 0x20) f.thiscall<sub_00027F60>(M, I);
  }
  va name = ld<u32>(M + kName);
  f.thiscall<sub_0005C1D0>(I + kName, name ? name : kEmpty);
  st<u32>(I + kRoutine, ld<u32>(M + kRoutine));
  st<u32>(I + kRooms, ld<u32>(M + kRooms));
  st<u32>(I + kFlags, ld<u32>(M + kFlags) & ~1u);
  f.thiscall<sub_0002B590>(I);
  st<u32>(I + kCopied, ld<u32>(M + kCopied));
  st<u32>(I + kInRooms, ld<u32>(M + kInRooms));
  st<u32>(I + kMeshTable, ld<u32>(M + kMeshTable));
  st<u32>(I + kMeshCount, ld<u32>(M + kMeshCount));
  if (ld<u32>(I + kBox)) fill(ld<u32>(I + kBox), 0, 32);
  copy3(I + kQueryPoint, M + kQueryPoint);
  st<u32>(I + kQueryWeight, ld<u32>(M + kQueryWeight));
  if (ld<u32>(M + kFlags) & 0x80000) st<u32>(I + kHier, f.call<sub_000460C0>(I));
  else if (ld<u32>(kKeptModel) != I) st<u32>(I + kHier, 0);
  st<u32>(I + kFlags, (ld<u32>(I + kFlags) & ~0x100000u) | 0x200);
  st<u32>(I + kCacheNext, 0);
  st<u32>(I + kLightList, ld<u32>(M + kLightList));
  copy3(I + kHeaderVec, M + kHeaderVec);
  f.ret(I);
}

GX_FN(00027F60, 4) {  // material copies into the target's table
  va S = f.self(), T = f.arg(0);
  for (u32 i = 0; i < ld<u16>(S + kMatCount); i++) {
    va copy_ = f.thiscall<sub_00040E40>(ld<u32>(ld<u32>(S + kMatTable) + 4 * i));
    st<u32>(ld<u32>(T + kMatTable) + 4 * i, copy_);
  }
}

GX_FN(00028010, 4) {  // give the target this model's nodes and materials
  va S = f.self(), T = f.arg(0);
  if (ld<u32>(S + kBlocks)) own_nodes(T, f.call<sub_000456F0>(ld<u32>(S + kBlocks)));
  va first = ld<u32>(T + kBlocks);
  if (first) st<u32>(T + kRoot, ld<u32>(ld<u32>(first + blk::kSlots)));
  u32 mats = ld<u16>(S + kMatCount);
  if (mats && share_materials(f, S, T, mats) && (ld<u32>(T + kLoadFlags) & 0x20))
    f.thiscall<sub_00027F60>(S, T);
}
