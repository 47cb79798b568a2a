// A model file's node section turned into the model's node tree: positions resolved into links,
// parents filled in, nodes put in the order of their index words, the bone pose data for skinning,
// and the marking of nodes with no mesh below them.
#include <vector>

#include "game/scene_models/scene_models.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(00045650);  // NodeBlock: new block at the head of a chain (cdecl)
GX_DECL(00043790);  // scene hierarchy: read a node (cdecl: cursor, context)
GX_DECL(000454E0);  // NodeBlock: constructor
GX_DECL(00045500);  // NodeBlock: slot array (count, byte)
GX_DECL(00045580);  // NodeBlock: release of the slot array
GX_DECL(001AD2D0);  // the empty routine
GX_DECL(0001ADC0);  // Matrix4 product (out, right)
GX_DECL(0001D610);  // Matrix4: affine inverse in place
GX_DECL(000460C0);  // scene hierarchy record of a model (cdecl)
GX_DECL(0004ED30);  // rooms: static object
GX_DECL(00028770);
GX_DECL(00028B00);
GX_DECL(00028960);
GX_DECL(000289E0);
GX_DECL(0002B590);
GX_DECL(0002B6E0);

namespace {
constexpr va kCoverageCount = 0x30F6B8, kKeptModel = 0x310044;
constexpr u16 kNone = 0xFFFF;

bool fail(const char* why) {
  xbox_log(kLogWarn, "SCENE", "model nodes refused: %s", why);
  return false;
}

// The positions a file gives must form trees: every position below the count, no node named twice
// as someone's child or sibling, and no loop (a node on a loop is reached from no unnamed node).
bool links_form_trees(va slots, u32 count) {
  std::vector<u32> into(count, 0);
  std::vector<std::pair<u16, u16>> links(count);
  for (u32 i = 0; i < count; i++) {
    va n = ld<u32>(slots + 4 * i);
    u16 c = ld<u16>(n + node::kChild), s = ld<u16>(n + node::kSibling);
    links[i] = {c, s};
    for (u16 p : {c, s}) {
      if (p == kNone) continue;
      if (p >= count) return fail("a link beyond the node count");
      if (++into[p] > 1) return fail("a node linked twice");
    }
  }
  std::vector<u8> seen(count, 0);
  std::vector<u32> todo;
  for (u32 i = 0; i < count; i++)
    if (!into[i]) todo.push_back(i);
  while (!todo.empty()) {
    u32 i = todo.back();
    todo.pop_back();
    if (seen[i]) continue;
    seen[i] = 1;
    for (u16 p : {links[i].first, links[i].second})
      if (p != kNone) todo.push_back(p);
  }
  for (u32 i = 0; i < count; i++)
    if (!seen[i]) return fail("nodes linked in a loop");
  return true;
}

bool indices_are_permutation(va slots, u32 count) {
  std::vector<u8> seen(count, 0);
  for (u32 i = 0; i < count; i++) {
    u16 idx = ld<u16>(ld<u32>(slots + 4 * i) + node::kIndex);
    if (idx >= count || seen[idx]) return fail("index words are not a permutation");
    seen[idx] = 1;
  }
  return true;
}
}  // namespace

GX_FN(0002B6E0, 16) {  // node section (cursor, count, context, bone set-up byte)
  va m = f.self(), cur = f.arg(0), ctx = f.arg(2);
  u32 count = f.arg(1) & 0xFFFF;
  bool bones = (f.arg(3) & 0xFF) != 0;
  va b = f.call<sub_00045650>(m + kBlocks, count);
  if (!b || (count && !ld<u32>(b + blk::kSlots))) {
    fail("no memory for the node block");
    f.retb(0);
    return;
  }
  va slots = ld<u32>(b + blk::kSlots);
  for (u32 i = 0; i < count; i++) {
    va n = f.call<sub_00043790>(cur, ctx);
    if (!n) {
      fail("a node did not read");
      f.retb(0);
      return;
    }
    st<u32>(slots + 4 * i, n);
    st<u32>(n + node::kModel, m);
    if (ld<u32>(cur) > ld<u32>(cur + 4)) {
      fail("a node reaches past the end of the file");
      f.retb(0);
      return;
    }
  }
  if (!links_form_trees(slots, count) || (bones && !indices_are_permutation(slots, count))) {
    f.retb(0);
    return;
  }
  if (ld<u32>(m + kRoot) == 0 && count) st<u32>(m + kRoot, ld<u32>(slots));
  for (u32 i = 0; i < count; i++) {
    va n = ld<u32>(slots + 4 * i);
    for (u32 off : {node::kChild, node::kSibling}) {
      u16 p = ld<u16>(n + off);
      st<u32>(n + off, p == kNone ? 0u : ld<u32>(slots + 4 * p));
    }
  }
  for (u32 i = 0; i < count; i++) {
    va n = ld<u32>(slots + 4 * i);
    for (va k = ld<u32>(n + node::kChild); k; k = ld<u32>(k + node::kSibling)) st<u32>(k + node::kParent, n);
  }
  if (bones) {
    f.thiscall<sub_00028770>(m, slots);
    f.thiscall<sub_0002B590>(m);
  }
  st<u32>(kCoverageCount, 0);
  if (ld<u32>(m + kRoot)) f.thiscall<sub_00028B00>(m, ld<u32>(m + kRoot), 0u);  // a file without nodes has no root
  f.retb(1);
}

GX_FN(00028770, 4) {  // reorder the first block by the nodes' index words
  va m = f.self(), slots = f.arg(0);
  u32 count = ld<u16>(ld<u32>(m + kBlocks) + blk::kCount);
  va tmp = scene_new(f, 16, 96);
  if (!tmp) return;  // the index words were checked; the order stays as read
  f.thiscall<sub_000454E0>(tmp);
  f.thiscall<sub_00045500>(tmp, count, 1u);
  va ts = ld<u32>(tmp + blk::kSlots);
  if (ts) {
    for (u32 i = 0; i < count; i++) {
      va n = ld<u32>(slots + 4 * i);
      st<u32>(ts + 4 * ld<u16>(n + node::kIndex), n);
    }
    va dst = ld<u32>(ld<u32>(m + kBlocks) + blk::kSlots);
    for (u32 i = 0; i < count; i++) st<u32>(dst + 4 * i, ld<u32>(ts + 4 * i));
  }
  f.thiscall<sub_00045580>(tmp);
  f.thiscall<sub_001AD2D0>(tmp);
  game_delete(f, tmp);
}

GX_FN(00028B00, 8) {  // mesh coverage (node, inherited flags)
  va m = f.self(), n = f.arg(0);
  u32 v = f.arg(1);
  u32 result = ld<u8>(n + node::kType) == 1 ? 1 : 0;
  for (va k = ld<u32>(n + node::kChild); k; k = ld<u32>(k + node::kSibling)) {
    if (ld<u32>(k + node::kFlags) & 0x100) v |= 0x200;
    st<u32>(k + node::kFlags, ld<u32>(k + node::kFlags) | v);
    result += f.thiscall<sub_00028B00>(m, k, v);
  }
  if (result == 0 && n != ld<u32>(m + kRoot)) {
    f.vcall(n, 28, 0u);
    st<u32>(kCoverageCount, ld<u32>(kCoverageCount) + 1);
  }
  f.ret(result);
}

GX_FN(00028960, 4) {  // bone count
  va m = f.self();
  for (va n = f.arg(0); n; n = ld<u32>(n + node::kSibling)) {
    if (ld<u8>(n + node::kType) == 4) {
      if (!ld<u32>(m + kPose)) {
        va rec = scene_new(f, 20, 150);
        if (rec) {
          fill(rec, 0, 20);
          st<u32>(rec + 4, n);
        }
        st<u32>(m + kPose, rec);
      }
      va rec = ld<u32>(m + kPose);
      if (rec) st<u32>(rec, ld<u32>(rec) + 1);
    }
    if (ld<u32>(n + node::kChild)) f.thiscall<sub_00028960>(m, ld<u32>(n + node::kChild));
  }
}

GX_FN(000289E0, 8) {  // inverse bind matrices (node, parent matrix)
  va m = f.self(), parent = f.arg(1);
  va mat = f.local(64);
  for (va n = f.arg(0); n; n = ld<u32>(n + node::kSibling)) {
    if (parent) f.thiscall<sub_0001ADC0>(n + node::kLocal, mat, parent);
    else copy(mat, n + node::kLocal, 64);
    va rec = ld<u32>(m + kPose);
    if (ld<u8>(n + node::kType) == 4 && rec && ld<u32>(rec + 8)) {
      va dst = ld<u32>(rec + 8) + 64 * ld<u16>(n + node::kIndex);
      copy(dst, mat, 64);
      f.thiscall<sub_0001D610>(dst);
    }
    if (ld<u32>(n + node::kChild)) f.thiscall<sub_000289E0>(m, ld<u32>(n + node::kChild), mat);
  }
}

GX_FN(0002B590, 0) {  // pose set-up
  va m = f.self();
  f.thiscall<sub_00028960>(m, ld<u32>(m + kRoot));
  va rec = ld<u32>(m + kPose);
  if (!rec) return;
  u32 n = ld<u16>(ld<u32>(m + kBlocks) + blk::kCount);
  va pal = scene_new(f, (n + 1) * 64, 150);
  if (pal) unit_rows(pal, (n + 1) * 4);
  st<u32>(rec + 16, pal);
  st<u32>(rec + 12, pal ? ((pal + 63) & ~63u) : 0);
  va inv = scene_new(f, n * 64, 150);
  if (inv) unit_rows(inv, n * 4);
  st<u32>(rec + 8, inv);
  f.thiscall<sub_000289E0>(m, ld<u32>(m + kRoot), 0u);
}

GX_FN(0002C3F0, 4) {  // bare node section read into this model
  va m = f.self(), cur = f.arg(0);
  va ctx = f.local(12);
  st<u32>(ctx, m);
  st<u32>(ctx + 4, 0);
  st<u32>(ctx + 8, 0);
  va at = ld<u32>(cur);
  if (at + 4 > ld<u32>(cur + 4) || at + 4 < at) {
    fail("no node count before the end of the data");
    f.ret(ld<u32>(m + kBlocks));
    return;
  }
  u32 count = ld<u16>(at);
  st<u32>(cur, at + 4);
  f.thiscall<sub_0002B6E0>(m, cur, count, ctx, 0u);
  u32 flags = ld<u32>(m + kFlags) | 0x100;
  st<u32>(m + kFlags, flags);
  st<u32>(m + kRooms, f.call<sub_0004ED30>());
  st<u32>(m + kRoutine, 0x4EB90u);
  if ((ld<u32>(m + kFlags) & 0x80000) && !ld<u32>(m + kHier)) st<u32>(m + kHier, f.call<sub_000460C0>(m));
  else if (ld<u32>(kKeptModel) != m) st<u32>(m + kHier, 0);
  st<u32>(m + kCopied, 0);
  f.ret(ld<u32>(m + kBlocks));
}
