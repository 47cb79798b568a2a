// A model's nodes found by name, name prefix and index; the unlinking of a node block; the pending
// named-node call; registration of the model's light nodes.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(0013E204);  // console runtime: _strnicmp
GX_DECL(000455A0);  // NodeBlockIterator: start
GX_DECL(000455E0);  // NodeBlockIterator: advance
GX_DECL(0003D680);  // LightRegistry: add a light node
GX_DECL(00028670);

namespace {
constexpr va kLightRegistry = 0x311598;
constexpr u32 kNameSlot = 44;  // SceneNode slot 11: name
constexpr u32 kPendingSize = 128;

void not_found(va outNode, va outIndex) {
  if (outNode) st<u32>(outNode, 0);
  if (outIndex) st<i32>(outIndex, -1);
}
void found(va outNode, va outIndex, va n, u32 i) {
  if (outIndex) st<u32>(outIndex, i);
  if (outNode) st<u32>(outNode, n);
}
}  // namespace

GX_FN(00028670, 12) {  // find by name (name, outNode, outIndex)
  va m = f.self();
  for (va b = ld<u32>(m + kBlocks); b; b = ld<u32>(b + blk::kNext)) {
    for (u32 i = 0; i < ld<u16>(b + blk::kCount); i++) {
      va n = ld<u32>(ld<u32>(b + blk::kSlots) + 4 * i);
      va nm = f.vcall(n, kNameSlot);
      if (f.call<sub_0013E041>(nm, f.arg(0)) == 0) {
        found(f.arg(1), f.arg(2), n, i);
        f.retb(1);
        return;
      }
    }
  }
  not_found(f.arg(1), f.arg(2));
  f.retb(0);
}

GX_FN(00028750, 4) {  // node i of the first block
  f.ret(ld<u32>(ld<u32>(ld<u32>(f.self() + kBlocks) + blk::kSlots) + 4 * f.arg(0)));
}

GX_FN(0002A800, 0) {  // node count of the first block
  va b = ld<u32>(f.self() + kBlocks);
  f.ret(b ? ld<u16>(b + blk::kCount) : 0);
}

GX_FN(00028540, 16) {  // find by prefix in the first block (prefix, outNode, start, outIndex)
  va m = f.self(), prefix = f.arg(0);
  u32 n = strlen_g(prefix);
  va b = ld<u32>(m + kBlocks);
  for (u32 i = f.arg(2); i < ld<u16>(b + blk::kCount); i++) {
    va node = ld<u32>(ld<u32>(b + blk::kSlots) + 4 * i);
    va nm = f.vcall(node, kNameSlot);
    if (f.call<sub_0013E204>(nm, prefix, n) == 0) {
      found(f.arg(1), f.arg(3), node, i);
      f.retb(1);
      return;
    }
  }
  not_found(f.arg(1), f.arg(3));
  f.retb(0);
}

GX_FN(000285F0, 8) {  // count of the block's nodes with a prefix
  va prefix = f.arg(0), b = f.arg(1);
  u32 n = strlen_g(prefix), hits = 0;
  for (u32 i = 0; i < ld<u16>(b + blk::kCount); i++) {
    va nm = f.vcall(ld<u32>(ld<u32>(b + blk::kSlots) + 4 * i), kNameSlot);
    if (f.call<sub_0013E204>(nm, prefix, n) == 0) hits++;
  }
  f.ret(hits);
}

GX_FN(00028220, 4) {  // index of a node within its block
  va m = f.self();
  for (va b = ld<u32>(m + kBlocks); b; b = ld<u32>(b + blk::kNext)) {
    for (u32 i = 0; i < ld<u16>(b + blk::kCount); i++) {
      if (ld<u32>(ld<u32>(b + blk::kSlots) + 4 * i) == f.arg(0)) {
        f.ret(i);
        return;
      }
    }
  }
  f.reti(-1);
}

GX_FN(0002A820, 4) {  // unlink a block from the chain
  va m = f.self(), target = f.arg(0);
  va first = ld<u32>(m + kBlocks);
  if (!first) return;
  if (first == target) {
    st<u32>(m + kBlocks, ld<u32>(target + blk::kNext));
    return;
  }
  for (va b = first; b; b = ld<u32>(b + blk::kNext)) {
    if (ld<u32>(b + blk::kNext) == target) {
      st<u32>(b + blk::kNext, ld<u32>(target + blk::kNext));
      return;
    }
  }
}

GX_FN(0002A870, 8) {  // pending named-node call (name, value)
  va m = f.self();
  u32 len = strlen_g(f.arg(0), kPendingSize);
  if (len >= kPendingSize) len = kPendingSize - 1;  // the name is cut to the buffer
  copy(m + kPendingName, f.arg(0), len);
  st<u8>(m + kPendingName + len, 0);
  st<u8>(m + kPendingArg, static_cast<u8>(f.arg(1)));
}

GX_FN(0002A8A0, 0) {  // apply the pending named-node call
  va m = f.self();
  if (!ld<u8>(m + kPendingName)) return;
  va out = f.local(4);
  st<u32>(out, 0);
  f.thiscall<sub_00028670>(m, m + kPendingName, out, 0u);
  if (ld<u32>(out)) f.vcall(ld<u32>(out), 28, static_cast<u32>(ld<u8>(m + kPendingArg)));
}

GX_FN(00028B80, 0) {  // register the model's light nodes
  va m = f.self();
  va first = ld<u32>(m + kBlocks);
  if (!first) return;
  va it = f.local(12);
  f.thiscall<sub_000455A0>(it, first);
  while (va b = ld<u32>(it + 4)) {
    if (ld<u16>(b + blk::kCount) == 0) break;
    va n = ld<u32>(ld<u32>(b + blk::kSlots) + 4 * ld<u16>(it + 8));
    if (ld<u8>(n + node::kType) == 3) f.thiscall<sub_0003D680>(ld<u32>(kLightRegistry), n);
    f.thiscall<sub_000455E0>(it);
  }
}

GX_FN(0002BFB0, 0) {  // LightNode: threshold flag
  va l = f.self();
  u32 w = ld<u32>(l + 112) | 1;
  if (ldf(l + 132) > ldf(0x2CA5D0)) w |= 0x20;
  else w &= ~0x20u;
  st<u32>(l + 112, w);
}
