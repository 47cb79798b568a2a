// GameObject switches and helpers: thin entries into the object's own virtual operations, flag
// bit 6 with the type-23 component, the state snapshot and its restore, adding components,
// orientation and position setters, animation requests, held entries and the rooms entries.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(001E80B0);  // type-23 component lookup: cdecl (table, id)
GX_DECL(001E8150);  // type-23 component: flag bits for the object (object, on, wide)
GX_DECL(0006AC00);  // GameObject: refresh the collision mask (broadcast)
GX_DECL(00087140);  // type-13 (collision) component lookup: cdecl (table, id)
GX_DECL(0006AFA0);  // GameObject: the model's state byte (slot 12), 0 without a model
GX_DECL(0006AF80);  // GameObject: the model's slot 11 (value), when there is a model
GX_DECL(00211CF0);  // ComponentTable: add
GX_DECL(00080A50);  // TransformComponent: rotation from three angles
GX_DECL(001279E0);  // AnimController: listener of a channel (channel, listener)
GX_DECL(00087FA0);  // GameObject: act on animation channel 0
GX_DECL(00087C00);  // GameObject: release a held entry (animation object, entry)
GX_DECL(0004E5F0);  // the rooms object

namespace {
constexpr u32 slot(u32 n) { return 4 * n; }

// Tail call of the object's slot n: the slot returns to our caller with its own pops and result.
void tail_slot(Fn& f, va self, u32 n) {
  f.r.ecx = self;
  f.jump(ld<u32>(ld<u32>(self) + slot(n)));
}

va collision_component(Fn& f, va self) {
  va table = ld<u32>(self + kGoTable);
  return table ? f.call<sub_00087140>(table, 0u) : 0;
}
}  // namespace

// ---- switches -------------------------------------------------------------------------------------

GX_FN(000E2840, 0) { tail_slot(f, f.self(), 61); }
GX_FN(000E2850, 0) { tail_slot(f, f.self(), 60); }

GX_FN(000E2940, 0) {
  va self = f.self();
  f.vcall(self, slot(49), 1u);
  tail_slot(f, self, 56);
}

GX_FN(000E2960, 0) {
  va self = f.self();
  f.vcall(self, slot(49), 0u);
  tail_slot(f, self, 57);
}

GX_FN(000E2E80, 0) { f.ret(f.vcall(f.self(), slot(47), 1u)); }
GX_FN(000E2E90, 0) { f.ret(f.vcall(f.self(), slot(47), 0u)); }

// Flag bit 6 (on): the type-23 component follows, then the collision mask.
GX_FN(000E2980, 4) {
  va self = f.self();
  u32 on = f.arg(0);
  st<u8>(self + kGoFlags, static_cast<u8>((ld<u8>(self + kGoFlags) & ~0x40u) | ((on & 1) << 6)));
  va table = ld<u32>(self + kGoTable);
  va c = table ? f.call<sub_001E80B0>(table, 0u) : 0;
  if (c) f.thiscall<sub_001E8150>(c, self, on, 0u);
  f.thiscall<sub_0006AC00>(self, 0u);
}

// Snapshot: bit 5, bit 1, the model's state byte and the collision component's active bit.
GX_FN(000E29D0, 0) {
  va self = f.self();
  va c = collision_component(f, self);
  u32 active = c ? ld<u8>(c + kCoFlags) & 1 : 0;
  st<u8>(self + kGoSnapshot + 1, (ld<u8>(self + kGoFlags) >> 1) & 1);
  u32 model_state = f.thiscall<sub_0006AFA0>(self);
  st<u8>(self + kGoSnapshot + 3, active);
  st<u8>(self + kGoSnapshot + 2, model_state & 0xFF);
  st<u8>(self + kGoSnapshot, (ld<u8>(self + kGoFlags) >> 5) & 1);
}

// Restore from the snapshot; a change of bit 5 since ends in slot 56 (now clear) or 57 (now set).
GX_FN(000E2A30, 0) {
  va self = f.self();
  f.vcall(self, slot(47), static_cast<u32>(ld<u8>(self + kGoSnapshot + 1)));
  f.thiscall<sub_0006AF80>(self, static_cast<u32>(ld<u8>(self + kGoSnapshot + 2)));
  va c = collision_component(f, self);
  if (c) f.vcall(c, kCompSetActive, static_cast<u32>(ld<u8>(self + kGoSnapshot + 3)), 1u);
  bool was = ld<u8>(self + kGoSnapshot) != 0;
  bool now = (ld<u8>(self + kGoFlags) >> 5) & 1;
  if (was && !now) tail_slot(f, self, 56);
  else if (!was && now) tail_slot(f, self, 57);
}

// ---- helpers --------------------------------------------------------------------------------------

// Add a component (component): into the table, then its slot 9 with the object.
GX_FN(000E2B50, 4) {
  va self = f.self(), c = f.arg(0);
  va table = ld<u32>(self + kGoTable);
  if (!c || !table) return;
  f.thiscall<sub_00211CF0>(table, c);
  f.vcall(c, kCompAttach, self);
}

// Orientation (angles): scaled into the transform's rotation, then slot 6.
GX_FN(000E2D00, 4) {
  va self = f.self(), angles = f.arg(0);
  va t = transform_of(f, self);
  if (!t) return;
  va a = f.local(12);
  for (u32 i = 0; i < 3; i++) {
    stf(a + 4 * i, static_cast<float>(x87::mul(ldf(angles + 4 * i), ldf(kAngleScale))));
  }
  f.thiscall<sub_00080A50>(t, a);
  f.vcall(self, slot(6));
}

// Position (position): slot 19 with a copy, then slot 6.
GX_FN(000E2D60, 4) {
  va self = f.self();
  va p = f.local(12);
  copy(p, f.arg(0), 12);
  f.vcall(self, slot(19), p);
  f.vcall(self, slot(6));
}

// Animation request (record): slot 34 with eight words taken from the record.
GX_FN(000E2DA0, 4) {
  va self = f.self(), r = f.arg(0);
  if (ld<u8>(r + 25)) {
    va ctrl = ld<u32>(self + kGoAnim);
    if (ctrl) f.thiscall<sub_001279E0>(ctrl, 0u, self + kGoListener);
  }
  float start = ldf(r + 12);
  bool use_start = start >= ldf(kFloatZero);  // false below the bound and for NaN
  u32 v = use_start ? ld<u32>(r + 12) : ld<u32>(r + 16);
  f.vcall(self, slot(34), ld<u32>(r), static_cast<u32>(ld<u8>(r + 5)), ld<u32>(r + 8),
          static_cast<u32>(ld<u8>(r + 6)), ld<u32>(r + 20), 0u, v, static_cast<u32>(ld<u8>(r + 24)));
  if (use_start) f.thiscall<sub_00087FA0>(self);
}

// Release the held entries: each non-zero word of the 35 from +48, through the model instance.
GX_FN(000E2E30, 0) {
  va self = f.self();
  va w = model_instance(self);
  if (!w) return;
  for (u32 i = 0; i < kGoHeldCount; i++) {
    va word = self + kGoHeld + 4 * i;
    if (!ld<u32>(word)) continue;
    f.thiscall<sub_00087C00>(self, w, ld<u32>(word));
    st<u32>(word, 0);
  }
}

// Rooms slot 0 (name, model instance): EAX of the slot, 0 without a model instance.
GX_FN(000E2B80, 4) {
  va self = f.self();
  va node = model_instance(self);
  if (!node) {
    f.ret(0);
    return;
  }
  f.ret(f.vcall(f.call<sub_0004E5F0>(), slot(0), f.arg(0), node));
}

// Rooms slot 2 (model instance, value, name or 0 when empty): EAX of the slot.
GX_FN(000E2BB0, 8) {
  va self = f.self(), name = f.arg(1);
  va node = model_instance(self);
  if (!node) {
    f.ret(0);
    return;
  }
  u32 n = name ? strlen_g(name) : 0;
  f.ret(f.vcall(f.call<sub_0004E5F0>(), slot(2), node, f.arg(0), n ? name : 0u));
}
