// Drawing a model: the whole-model draw with its gates and lighting, the single-node draw of the
// scene hierarchy, and the per-draw set-up and tear-down of the node mask and visibility test.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(0004E5F0);  // rooms singleton
GX_DECL(00041FD0);  // SceneNode: node walk (parent matrix, mode)
GX_DECL(00042A00);  // SceneNode: world matrix (out)
GX_DECL(0001ADC0);  // Matrix4 product (out, right)
GX_DECL(0002C900);  // lighting gate
GX_DECL(000282D0);
GX_DECL(00028350);
GX_DECL(00028370);

namespace {
constexpr va kDrawing = 0x30F6F8, kDrawFlags = 0x30F6C8, kSuspended = 0x30F6C6, kNoDraw = 0x30F6D2,
             kNoMulti = 0x310140, kAddFour = 0x2FA57C, kNodeTest = 0x2FA7B8, kSavedTest = 0x311AA4,
             kMask = 0x313AC0, kDepth = 0x35DC40, kFields = 0x35DC44, kKeepMask = 0x2FA4F8,
             kBaseM = 0x2FA5D0, kParentW = 0x30F878, kParentB = 0x30F8B8, kGuards = 0x30F8F8;

u8 view_flags() { return ld<u8>(ld<u32>(kViewPtr) + 220); }
}  // namespace

GX_FN(0002C950, 4) {  // whole-model draw (flags)
  va m = f.self();
  u32 arg = f.arg(0);
  st<u32>(kDrawing, m);
  if (ld<u32>(m + kHier)) {
    f.ret(0);
    return;
  }
  u32 flags = ld<u32>(m + kFlags);
  if ((flags & 0x20000000) && ld<u8>(kNoMulti)) {
    f.ret(0);
    return;
  }
  st<u32>(m + kFlags, flags & ~0x80u);
  if (ld<u8>(kSuspended) || ld<u32>(kNoDraw) == 1) {
    f.ret(0);
    return;
  }
  if (!(flags & 0x200000) || !ld<u32>(m + kBlocks) || (!ld<u32>(m + kMeshCount) && !(flags & 0x20000000)) ||
      (flags & 0x4000000)) {
    f.ret(0);
    return;
  }
  st<u32>(kDrawFlags, arg);
  f.vcall(f.call<sub_0004E5F0>(), 20, m);
  if (ld<u32>(m + kInRooms)) st<u32>(kDrawFlags, ld<u32>(kDrawFlags) | 4);
  if (!(view_flags() & 3)) f.thiscall<sub_0002C900>(m);
  u32 mode = f.thiscall<sub_00028370>(m, 0u);
  f.thiscall<sub_000282D0>(m);
  if (arg & 8) st<u32>(kMask, 0);
  if (ld<u32>(m + kFlags) & 0x20000000) {
    for (va b = ld<u32>(m + kBlocks); b; b = ld<u32>(b + blk::kNext))
      f.thiscall<sub_00041FD0>(ld<u32>(ld<u32>(b + blk::kSlots)), kBaseM, mode);
  } else {
    f.thiscall<sub_00041FD0>(ld<u32>(m + kRoot), kBaseM, mode);
  }
  f.thiscall<sub_00028350>(m);
  st<u32>(m + kFlags, ld<u32>(m + kFlags) & ~2u);
  f.ret(1);
}

GX_FN(000282D0, 0) {  // per-draw set-up
  va m = f.self();
  if (!ld<u8>(kAddFour)) st<u32>(kDrawFlags, ld<u32>(kDrawFlags) | 4);
  u32 flags = ld<u32>(m + kFlags);
  if (flags & 0x40000) {
    st<u32>(kSavedTest, ld<u32>(kNodeTest));
    st<u32>(kNodeTest, 0x821C0u);
  }
  if (view_flags() & 1) return;
  if ((flags & 0x3000) && !(flags & 0x10000)) st<u32>(kMask, (1u << ((2 * ld<u32>(kFields)) & 31)) - 1);
  else st<u32>(kMask, 0);
  st<u32>(kDepth, 0);
}

GX_FN(00028350, 0) {  // per-draw tear-down
  if (ld<u32>(f.self() + kFlags) & 0x40000) st<u32>(kNodeTest, ld<u32>(kSavedTest));
}

GX_FN(00028370, 4) {  // pass mode
  if (view_flags() & 1) {
    st<u32>(kMask, 0);
    f.ret(1);
  } else {
    f.ret(0);
  }
}

GX_FN(0002B1C0, 8) {  // single-node draw (flags, node)
  va m = f.self(), n = f.arg(1);
  u32 arg = f.arg(0);
  if (ld<u8>(kSuspended)) {
    f.ret(0);
    return;
  }
  st<u32>(kDrawFlags, arg);
  if (guard_once(kGuards, 1)) unit_rows(kParentB, 4);
  if (guard_once(kGuards, 2)) unit_rows(kParentW, 4);
  va parent = ld<u32>(n + node::kParent);
  if (parent) {
    va w = f.local(64), prod = f.local(64);
    f.thiscall<sub_00042A00>(parent, w);
    copy(kParentW, w, 64);
    f.thiscall<sub_0001ADC0>(kParentW, prod, kBaseM);
    copy(kParentB, prod, 64);
  } else {
    copy(kParentB, kBaseM, 64);
  }
  f.vcall(f.call<sub_0004E5F0>(), 20, m);
  if (ld<u32>(m + kInRooms)) st<u32>(kDrawFlags, ld<u32>(kDrawFlags) | 4);
  f.thiscall<sub_000282D0>(m);
  if ((arg & 8) || (ld<u32>(kKeepMask) == 0 && ld<u32>(m + kPose))) st<u32>(kMask, 0);
  f.thiscall<sub_00041FD0>(n, kParentB, 0u);
  if (ld<u32>(m + kFlags) & 0x40000) st<u32>(kNodeTest, ld<u32>(kSavedTest));
  f.ret(1);
}
