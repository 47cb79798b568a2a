// Node block lists: adding a block of empty slots, and cloning a whole list with every node, the
// clones' hierarchy links rewritten to point at clones; and the vector length.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(00043840);  // clone a node by its type (source) -> copy or 0
GX_DECL(00045650);

namespace {
constexpr u32 kSlots = 0, kCount = 4, kNext = 8, kSpare = 12, kBlockSize = 16;
constexpr i32 kBlockTag = 6;
// The clone's frame: the clone block and source block of the pair being rewritten, the slot, the
// first clone block.
constexpr i32 kFrameClone = -4, kFrameSource = -8, kFrameSlot = -12, kFrameFirst = -16;
constexpr u32 kFrameLocals = 16;
enum class Link { Parent, FirstChild, NextSibling };

u32 slots(va block) { return ld<u16>(block + kCount); }
va slot(va block, u32 j) { return ld<u32>(ld<u32>(block + kSlots) + 4 * j); }

// Slot index of `node` in `block`, or -1.
i32 find_in(va block, va node) {
  for (u32 k = 0; k < slots(block); k++)
    if (slot(block, k) == node) return static_cast<i32>(k);
  return -1;
}

// The clone of source node `target`: the one at the same slot of the paired clone block when the
// paired source block holds it, else the one at its place in the rest of the list (the clone list
// holds the source blocks in reverse order). 0 when the lists hold no such node.
va clone_of(va target, va clone_block, va source_block, va clone_first, va source_first) {
  if (i32 k = find_in(source_block, target); k >= 0) return slot(clone_block, static_cast<u32>(k));
  u32 blocks = 0;
  for (va s = source_first; s; s = ld<u32>(s + kNext)) blocks++;
  u32 index = 0;
  for (va s = source_first; s; s = ld<u32>(s + kNext), index++) {
    const i32 k = find_in(s, target);
    if (k < 0) continue;
    va c = clone_first;  // the clone of source block `index` is clone block blocks - 1 - index
    for (u32 i = 0; c && i + 1 + index < blocks; i++) c = ld<u32>(c + kNext);
    if (c && static_cast<u32>(k) < slots(c)) return slot(c, static_cast<u32>(k));
    return 0;
  }
  SCENE_REPORT_ONCE("cloned node links to %08X outside its node list: the link is cleared", target);
  return 0;
}

// The clone list holds the clones of the source blocks in reverse order: the source block of the
// clone list's first block is the source list's last, and each next clone block pairs with the
// source block before the current one.
va source_last(va first) {
  va s = first;
  while (s && ld<u32>(s + kNext)) s = ld<u32>(s + kNext);
  return s;
}
va source_before(va first, va block) {
  for (va s = first; s; s = ld<u32>(s + kNext))
    if (ld<u32>(s + kNext) == block) return s;
  return 0;
}

// The link rewrite from the frame's current pair, slot and link on; returns the first clone block.
va rewrite_links(va ebp, Link from, va source_first) {
  const va first = ld<u32>(ebp + kFrameFirst);
  for (;;) {
    const va k = ld<u32>(ebp + kFrameClone), s = ld<u32>(ebp + kFrameSource);
    if (!k) break;
    for (u32 j = ld<u32>(ebp + kFrameSlot); j < slots(k); j++, from = Link::Parent) {
      st<u32>(ebp + kFrameSlot, j);
      const va n = slot(k, j), o = s ? slot(s, j) : 0;
      for (Link l = from; l <= Link::NextSibling; l = static_cast<Link>(static_cast<int>(l) + 1)) {
        const u32 off = l == Link::Parent ? kParent : l == Link::FirstChild ? kFirstChild : kNextSibling;
        const va target = o ? ld<u32>(o + off) : 0;
        if (n) st<u32>(n + off, target ? clone_of(target, k, s, first, source_first) : 0);
      }
    }
    st<u32>(ebp + kFrameClone, ld<u32>(k + kNext));
    st<u32>(ebp + kFrameSource, s ? source_before(source_first, s) : 0);
    st<u32>(ebp + kFrameSlot, 0);
  }
  return first;
}

// The first source block: the clone's argument, above the return address of its frame.
va source_head(va ebp) { return ld<u32>(ebp + 8); }

void resume(Fn& f, Link from) {
  const va ebp = f.r.ebp;
  f.r.eax = rewrite_links(ebp, from, source_head(ebp));
  leave_frame(f, 0);
}
}  // namespace

// Add block (head, count) -> the new block, first in the list.
GX_FN(00045650, 0) {
  const va head = f.arg(0);
  const u32 count = f.arg(1) & 0xFFFF;
  const va b = scene_new(f, kBlockSize, kBlockTag);
  if (!b) {
    SCENE_REPORT_ONCE("no room for a node block of %u slots", count);
    return f.ret(0);
  }
  st<u32>(b + kSlots, 0);
  st<u16>(b + kCount, 0);
  st<u32>(b + kNext, 0);
  st<u32>(b + kSpare, 0);
  st<u16>(b + kCount, static_cast<u16>(count));
  if (count) {
    const va arr = scene_new(f, 4 * count, kBlockTag);
    if (arr) fill(arr, 0, 4 * count);
    else {
      SCENE_REPORT_ONCE("no room for the %u slots of a node block", count);
      st<u16>(b + kCount, 0);
    }
    st<u32>(b + kSlots, arr);
  }
  if (const va first = ld<u32>(head)) st<u32>(b + kNext, first);
  st<u32>(head, b);
  f.ret(b);
}

// Clone list (first block) -> the first block of the clone list.
GX_FN(000456F0, 0) {
  const va source_first = f.arg(0);
  const va ebp = f.frame(kFrameLocals);
  st<u32>(ebp + kFrameFirst, 0);
  for (va s = source_first; s; s = ld<u32>(s + kNext)) {
    const va k = f.call<sub_00045650>(ebp + kFrameFirst, static_cast<u32>(slots(s)));
    if (!k) continue;
    for (u32 j = 0; j < slots(k); j++) {
      const va copy = f.call<sub_00043840>(slot(s, j));
      st<u32>(ld<u32>(k + kSlots) + 4 * j, copy);
    }
  }
  st<u32>(ebp + kFrameClone, ld<u32>(ebp + kFrameFirst));
  st<u32>(ebp + kFrameSource, source_last(source_first));
  st<u32>(ebp + kFrameSlot, 0);
  f.ret(rewrite_links(ebp, Link::Parent, source_first));
}

// Second entries of the link rewrite, resuming at the parent, first-child and next-sibling link of
// the frame's current slot.
GX_FN(000457DF, 0) { resume(f, Link::Parent); }
GX_FN(000457F7, 0) { resume(f, Link::FirstChild); }
GX_FN(00045811, 0) { resume(f, Link::NextSibling); }

// Vector length (v) on the x87 stack.
GX_FN(00045960, 0) {
  const va v = f.arg(0);
  X87 x;
  const double vx = ldf(v), vy = ldf(v + 4), vz = ldf(v + 8);
  const double sum = x.add(x.add(x.mul(vx, vx), x.mul(vy, vy)), x.mul(vz, vz));
  f.retf(x.sqrt(sum));
}
