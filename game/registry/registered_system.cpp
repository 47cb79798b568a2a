// RegisteredSystem, the base of every manager that owns a registry slot, and BindingRecord, which
// says where an object's script-side notifications go; with their virtual-call forwarders.
#include "game/registry/registry.h"

using namespace gx;
using namespace game::registry;

GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(001B3550);  // registry: enter a system (slot, system)
GX_DECL(001B3310);  // registry: remove a system (system)
GX_DECL(001B2BD0);  // secondary handler slot 2 (registry)
GX_DECL(001B33C0);  // primary handler slot 2 (registry)
GX_DECL(001B3E00);  // target slot 6 object, its slot 2
GX_DECL(001B37D0);  // binding delivery

namespace {
constexpr va kSystemVtable = 0x2E3930, kSystemBaseVtable = 0x2D1220, kBindingVtable = 0x2E3940;
constexpr u32 kTarget = 4, kKind = 8, kValue = 12;
constexpr u32 kDescTarget = 8, kDescKind = 12, kDescValue = 16;

// Two-step forwarder: slot s of this gives an object whose slot t takes the caller's arguments.
void two_step(Fn& f, u32 s, u32 t) {
  va r = f.vcall(f.self(), 4 * s);
  f.r.ecx = r;
  f.jump(ld<u32>(ld<u32>(r) + 4 * t));
}
void tail_slot(Fn& f, u32 slot) {
  f.r.ecx = f.self();
  f.jump(ld<u32>(ld<u32>(f.self()) + 4 * slot));
}
}  // namespace

// ---- RegisteredSystem ------------------------------------------------------------------------------

GX_FN(001B36F0, 4) {  // constructor (slot)
  st<u32>(f.self(), kSystemVtable);
  f.thiscall<sub_001B3550>(f.call<sub_001B3640>(), f.arg(0), f.self());
  f.ret(f.self());
}

GX_FN(001B36A0, 0) {  // destructor
  st<u32>(f.self(), kSystemVtable);
  f.thiscall<sub_001B3310>(f.call<sub_001B3640>(), f.self());
  st<u32>(f.self(), kSystemBaseVtable);
}

GX_FN(001B3740, 4) {  // deleting destructor (flags)
  f.thiscall<sub_001B36A0>(f.self());
  if (f.arg(0) & 1) f.call<sub_0001A510>(f.self());
  f.ret(f.self());
}

// ---- BindingRecord --------------------------------------------------------------------------------

GX_FN(001B3850, 0) {  // unbound
  va self = f.self();
  st<u32>(self, kBindingVtable);
  st<u32>(self + kTarget, 0);
  st<i32>(self + kKind, -1);
  st<i32>(self + kValue, -1);
  f.ret(self);
}

GX_FN(001B3780, 4) {  // from a creation descriptor
  va self = f.self(), d = f.arg(0);
  st<u32>(self, kBindingVtable);
  st<u32>(self + kTarget, ld<u32>(d + kDescTarget));
  st<u32>(self + kKind, ld<u32>(d + kDescKind));
  st<u32>(self + kValue, ld<u32>(d + kDescValue));
  f.ret(self);
}

GX_FN(001B37D0, 0) {  // deliver the value: kind 1 target, 2 target's slot 6 object, 3 secondary, 4 primary
  va self = f.self();
  u32 kind = ld<u32>(self + kKind), v = ld<u32>(self + kValue);
  if (kind - 1 > 3) return;
  va target = ld<u32>(self + kTarget);
  switch (kind) {
    case 1: f.ret(f.vcall(target, 8, v)); break;
    case 2: f.ret(f.thiscall<sub_001B3E00>(target, v)); break;
    case 3: f.ret(f.thiscall<sub_001B2BD0>(f.call<sub_001B3640>(), v)); break;
    case 4: f.ret(f.thiscall<sub_001B33C0>(f.call<sub_001B3640>(), v)); break;
  }
}

GX_FN(001B3830, 0) {  // fire: slot 8, delivery, then slot 5
  f.vcall(f.self(), 8 * 4);
  f.thiscall<sub_001B37D0>(f.self());
  tail_slot(f, 5);
}

GX_FN(001B3770, 0) { tail_slot(f, 7); }
GX_FN(001B37C0, 0) { tail_slot(f, 6); }
GX_FN(001B37B0, 0) {  // ECX may be 0: its slot 1 with 1
  if (f.self()) f.vcall(f.self(), 4, 1u);
}

GX_FN(001B3D70, 0) { two_step(f, 9, 4); }
GX_FN(001B3D80, 0) { two_step(f, 10, 4); }
GX_FN(001B3D90, 0) { two_step(f, 9, 5); }
GX_FN(001B3DA0, 0) { two_step(f, 10, 5); }
GX_FN(001B3DB0, 0) { two_step(f, 11, 5); }
GX_FN(001B3DC0, 0) { two_step(f, 9, 1); }
GX_FN(001B3DD0, 0) { two_step(f, 9, 3); }
GX_FN(001B3DE0, 0) { two_step(f, 10, 1); }
GX_FN(001B3DF0, 0) { two_step(f, 10, 3); }
GX_FN(001B3E00, 0) { two_step(f, 6, 2); }
