// Material stage records: stage and stage-set reset, the slot notifications, and the loading of a
// stage's slots by name through the texture manager.
#include "game/immediate_draw/material.h"

using namespace gx;
using namespace material;

GX_DECL(0003D450);  // texture manager get-or-create (name, flags), thiscall on [0x3113E8]
GX_DECL(00053600);
GX_DECL(00053840);
GX_DECL(00054050);

namespace {
constexpr va kTextureManager = 0x3113E8, kDefaultSlotName = 0x2CD398;
constexpr u32 kDefaultNameBytes = 12, kMaxSlotName = 19;
}  // namespace

// Stage reset.
GX_FN(00053600, 0) {
  va s = f.self();
  for (u32 i = 0; i < 2; i++) {
    va m = s + kModifiers + kModifierSize * i;
    st<u32>(m + kKind, 0);
    st<u32>(m + kWave + kShape, 0);
    st<u32>(m + kScrollStep, 0);
    st<u32>(m + kScrollStep + 4, 0);
  }
  for (u32 off : {400u, 76u, 68u, kSlotCount, kModifierCount, kPending, kStageFlags}) st<u32>(s + off, 0);
  fill(s, 0, 64);
  for (u32 off : {0u, 20u, 40u, 60u}) st<u32>(s + off, scene::kOneBits);
  for (u32 off : {84u, 408u, 96u, 92u, 88u, kVisibility + kShape, 80u, 420u, 424u}) st<u32>(s + off, 0);
  st<u32>(s + 416, 1);
}

// Stage-set reset.
GX_FN(00053690, 0) {
  va set = f.self();
  st<u32>(set + kStageCount, 0);
  st<u32>(set + 1732, 0);
  for (u32 i = 0; i < 4; i++) f.thiscall<sub_00053600>(set + kStageSize * i);
}

// Slot notifications: virtual slot 0 of every pending slot's object, then its bit cleared. A pending
// slot whose name did not resolve holds no object: its bit is cleared without a call.
GX_FN(00053840, 0) {
  va s = f.self();
  for (u32 i = 0; i < ld<u32>(s + kSlotCount); i++) {
    u32 bit = 1u << (i & 31);
    if (!(ld<u32>(s + kPending) & bit)) continue;
    va obj = ld<u32>(s + kSlots + kSlotSize * i);
    if (obj) f.vcall(obj, 0);
    st<u32>(s + kPending, ld<u32>(s + kPending) & ~bit);
  }
}

// Name and load one slot (name, index).
GX_FN(000540D0, 8) {
  va s = f.self(), name = f.arg(0);
  u32 i = f.arg(1);
  va slot = s + kSlots + kSlotSize * i;
  u32 n = strlen_g(name);
  if (n <= kMaxSlotName) copy(slot + 4, name, n + 1);
  else copy(slot + 4, kDefaultSlotName, kDefaultNameBytes);
  if (!ld<u32>(slot)) {
    u32 flags = (ld<u32>(s + kStageFlags) & 2) ? 0x10000009u : 9u;
    st<u32>(slot, f.thiscall<sub_0003D450>(ld<u32>(kTextureManager), name, flags));
  }
  st<u32>(s + kPending, ld<u32>(s + kPending) | (1u << (i & 31)));
}

// Load every slot of a stage from its stored name.
GX_FN(00054050, 0) {
  va s = f.self();
  for (u32 i = 0; i < ld<u32>(s + kSlotCount); i++) {
    va slot = s + kSlots + kSlotSize * i;
    u32 flags = (ld<u32>(s + kStageFlags) & 2) ? 0x30000000u : 0x20000000u;
    st<u32>(slot, f.thiscall<sub_0003D450>(ld<u32>(kTextureManager), slot + 4, flags));
    st<u32>(s + kPending, ld<u32>(s + kPending) | (1u << (i & 31)));
  }
}

// Load every stage of a set (16-bit counter).
GX_FN(00054190, 0) {
  va set = f.self();
  for (u16 i = 0; i < ld<u32>(set + kStageCount); i++) f.thiscall<sub_00054050>(set + kStageSize * i);
}

// Slot notifications of every stage of a set.
GX_FN(000541C0, 0) {
  va set = f.self();
  for (u32 i = 0; i < ld<u32>(set + kStageCount); i++) f.thiscall<sub_00053840>(set + kStageSize * i);
}
