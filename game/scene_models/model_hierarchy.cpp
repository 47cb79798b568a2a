// A model bound to its root node and the scene hierarchy, its bounds from mesh and bone nodes, the
// per-pass visibility test and the binding of named stream-override tables to its mesh nodes.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(00045600);  // NodeBlock: clean-up with its nodes
GX_DECL(000429C0);  // scene hierarchy: destroy a node, its siblings and descendants (cdecl)
GX_DECL(00041C60);  // SceneNode: number of nodes from here
GX_DECL(000454E0);  // NodeBlock: constructor
GX_DECL(00045500);  // NodeBlock: slot array (count, byte)
GX_DECL(00041C90);  // SceneNode: store nodes from an index (start, array)
GX_DECL(000460C0);  // scene hierarchy record of a model (cdecl)
GX_DECL(00046CC0);  // mesh record: box corners (lo, hi)
GX_DECL(00042B40);  // SceneNode: accumulated matrix (out)
GX_DECL(00025FD0);  // Matrix4: point transform in place (v)
GX_DECL(0004E710);  // rooms: visibility test (cdecl: matrix, box)
GX_DECL(000821C0);  // always-true test (cdecl)
GX_DECL(0001ADC0);  // Matrix4 product (out, right)
GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(00046670);  // mesh data: clone of vertex streams (flags)
GX_DECL(0003C880);  // stream-override binding: constructor (record, clone, node)
GX_DECL(000455A0);  // NodeBlockIterator: start
GX_DECL(000455E0);  // NodeBlockIterator: advance

namespace {
constexpr va kViewProj = 0x2FA7C8, kVisBuffer = 0x30F830, kVisGuard = 0x30F870, kEmpty = 0x2C81CC;
constexpr u32 kFltMax = 0x7F7FFFFF, kFltMin = 0xFF7FFFFF;

void extremes(va lo, va hi) {
  for (u32 i = 0; i < 3; i++) {
    st<u32>(lo + 4 * i, kFltMax);
    st<u32>(hi + 4 * i, kFltMin);
  }
}
}  // namespace

GX_FN(000280F0, 4) {  // bind a root
  va m = f.self(), root = f.arg(0);
  for (va b = ld<u32>(m + kBlocks); b;) {
    va next = ld<u32>(b + blk::kNext);
    f.thiscall<sub_00045600>(b);
    game_delete(f, b);
    b = next;
  }
  st<u32>(m + kBlocks, 0);
  f.call<sub_000429C0>(ld<u32>(m + kRoot));
  u32 count = f.thiscall<sub_00041C60>(root);
  st<u32>(m + kRoot, root);
  st<u32>(root + node::kModel, m);
  va b = scene_new(f, 16, 0);
  if (b) {
    f.thiscall<sub_000454E0>(b);
    f.thiscall<sub_00045500>(b, count, 0u);
    if (ld<u32>(b + blk::kSlots) || !count) {
      f.thiscall<sub_00041C90>(root, 0u, ld<u32>(b + blk::kSlots));
    } else {
      game_delete(f, b);  // no room for the nodes: the model keeps no list
      b = 0;
    }
  }
  st<u32>(m + kBlocks, b);
  va v = f.local(24);
  fill(v, 0, 24);
  f.vcall(root, 68, v, v + 12);
  st<u32>(m + kPose, 0);
}

GX_FN(00028940, 0) {
  va m = f.self();
  st<u32>(m + kHier, f.call<sub_000460C0>(m));
}

GX_FN(00027D00, 8) {  // bounds of the mesh nodes (minimum, maximum)
  va m = f.self(), mn = f.arg(0), mx = f.arg(1);
  va first = ld<u32>(m + kBlocks);
  if (!first || ld<u16>(first + blk::kCount) == 0) {
    extremes(mn, mx);
    f.retb(0);
    return;
  }
  bool any = false;
  va lo = f.local(16), hi = f.local(16), mat = f.local(64), it = f.local(12);
  f.thiscall<sub_000455A0>(it, first);
  while (va b = ld<u32>(it + 4)) {
    if (ld<u16>(b + blk::kCount) == 0) break;
    va n = ld<u32>(ld<u32>(b + blk::kSlots) + 4 * ld<u16>(it + 8));
    if (ld<u8>(n + node::kType) == 1) {
      fill(lo, 0, 16);
      fill(hi, 0, 16);
      f.thiscall<sub_00046CC0>(ld<u32>(n + node::kMesh), lo, hi);
      if (n != ld<u32>(m + kRoot)) {
        f.thiscall<sub_00042B40>(n, mat);
        f.thiscall<sub_00025FD0>(mat, lo);
        f.thiscall<sub_00025FD0>(mat, hi);
      }
      for (u32 i = 0; i < 3; i++) {
        float a = ldf(lo + 4 * i), c = ldf(hi + 4 * i);
        if (a > c) {
          stf(lo + 4 * i, c);
          stf(hi + 4 * i, a);
        }
      }
      if (!any) {
        copy3(mn, lo);
        copy3(mx, hi);
        any = true;
      } else {
        for (u32 i = 0; i < 3; i++) {
          if (ldf(lo + 4 * i) < ldf(mn + 4 * i)) stf(mn + 4 * i, ldf(lo + 4 * i));
          if (ldf(hi + 4 * i) > ldf(mx + 4 * i)) stf(mx + 4 * i, ldf(hi + 4 * i));
        }
      }
    }
    f.thiscall<sub_000455E0>(it);
  }
  f.retb(any ? 1 : 0);
}

GX_FN(0002AF50, 8) {  // bounds of the bone nodes (minimum, maximum)
  va m = f.self(), mn = f.arg(0), mx = f.arg(1);
  extremes(mn, mx);
  va mat = f.local(64);
  for (u32 i = 0; i < f.vcall(m, 8); i++) {
    va n = ld<u32>(ld<u32>(ld<u32>(m + kBlocks) + blk::kSlots) + 4 * i);
    if (ld<u8>(n + node::kType) != 4) continue;
    f.thiscall<sub_00042B40>(n, mat);
    for (u32 c = 0; c < 3; c++) {
      float p = ldf(mat + 48 + 4 * c);
      if (p < ldf(mn + 4 * c)) stf(mn + 4 * c, p);
      if (p > ldf(mx + 4 * c)) stf(mx + 4 * c, p);
    }
  }
}

GX_FN(0002B040, 0) {  // visibility test
  va m = f.self();
  if (guard_once(kVisGuard)) unit_rows(kVisBuffer, 4);
  st<u32>(m + kFlags, ld<u32>(m + kFlags) & ~0x200000u);
  va root = ld<u32>(m + kRoot);
  if (root && !(ld<u8>(root + node::kFlags) & 1)) {
    bool always = ld<u32>(m + kFlags) & 0x40000;
    va prod = f.local(64);
    f.thiscall<sub_0001ADC0>(root + node::kLocal, prod, kViewProj);
    copy(kVisBuffer, prod, 64);
    va box = (ld<u8>(root + node::kFlags) & 8) ? ld<u32>(root + node::kBoxRec) : 0;
    if (ld<u32>(m + kFlags) & 0x100000) box = ld<u32>(m + kBox);
    u32 code = always ? f.call<sub_000821C0>(kVisBuffer, box) : f.call<sub_0004E710>(kVisBuffer, box);
    st<u32>(m + kVisCode, code);
    if (code != 2) st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x200000);
  }
  st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x80);
}

GX_FN(00027AD0, 4) {  // stream overrides (table)
  va m = f.self(), table = f.arg(0);
  if (!table) return;
  for (u32 e = 0; e < ld<u32>(table); e++) {
    va ename = ld<u32>(ld<u32>(table + 8) + 4 * e);
    va rec = ld<u32>(ld<u32>(table + 4) + 4 * e);
    u32 n = f.vcall(m, 8);
    for (u32 k = 0; k < n; k++) {
      va nd = f.vcall(m, 12, k);
      if (ld<u8>(nd + node::kType) != 1) continue;
      va mesh = ld<u32>(nd + node::kMesh);
      va mname = ld<u32>(mesh + 48);
      va data = ld<u32>(mesh + 44);
      if (!data) continue;
      if (f.call<sub_0013E041>(mname ? mname : kEmpty, ename ? ename : kEmpty) != 0) continue;
      if (ld<u8>(nd + node::kMeshFlags) & 2) continue;
      u32 bits = 0;
      u32 items = ld<u32>(rec);
      if (items > 128) items = 128;
      for (u32 i = 0; i < items; i++) {
        va item = ld<u32>(rec + 4 + 4 * i);
        if (ld<u32>(item + 8)) bits |= 1;
        if (ld<u32>(item + 12)) bits |= 2;
      }
      if (ld<u32>(data + 36) != ld<u32>(rec + 516)) bits &= ~1u;
      if (ld<u32>(data + 52) != ld<u32>(rec + 520)) bits &= ~2u;
      if (!bits) continue;
      va clone = f.thiscall<sub_00046670>(data, bits);
      va binding = scene_new(f, 532, 0);
      if (binding) binding = f.thiscall<sub_0003C880>(binding, rec, clone, nd);
      f.vcall(clone, 0);
      st<u32>(nd + node::kOverride, binding);
    }
  }
}
