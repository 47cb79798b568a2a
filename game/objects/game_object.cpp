// GameObject: construction with a handle, list links, a component table and a transform;
// destruction in the reverse order; the state word of state records.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(002115F0);  // HandleObject: constructor
GX_DECL(002115C0);  // HandleObject: destructor
GX_DECL(00211AF0);  // ListLink: constructor
GX_DECL(00211F40);  // ComponentTable: release all
GX_DECL(001B3850);  // BindingRecord: default constructor
GX_DECL(001B3780);  // BindingRecord: constructor from a creation record
GX_DECL(0013F0CE);  // runtime: eh vector constructor iterator (stdcall)
GX_DECL(0013E998);  // runtime: eh vector destructor iterator (stdcall)
GX_DECL(001AD2D0);  // the empty function (list links' destructor)
GX_DECL(0006B3B0);  // GameObject common set-up: table, transform, initial fields
GX_DECL(0006B0D0);  // GameObject: move into a collision group (key)
GX_DECL(0006B220);  // GameObject: release the model
GX_DECL(00088130);  // GameObject: tear down the animation set-up
GX_DECL(00080A50);  // TransformComponent: rotation from three angles
GX_DECL(000647C0);  // TypedValue: vec3 payload into out
GX_DECL(0001A640);  // the game-wide object
GX_DECL(0001A510);  // operator delete: cdecl
GX_DECL(000E2740);
GX_DECL(000E3E30);
GX_DECL(000E3EE0);

namespace {
constexpr u32 kTransformSetPosition = 15 * 4;
constexpr u32 kKeySource = 5 * 4;         // creation record +0: the collision group key
constexpr u32 kForgetObject = 6 * 4;      // game-wide object: an object is being destroyed

// Steps shared by the three constructors before the set-up; `record` 0 for a default binding.
void begin(Fn& f, va self, va record) {
  f.thiscall<sub_002115F0>(self);
  if (record) f.thiscall<sub_001B3780>(self + kGoBinding, record);
  else f.thiscall<sub_001B3850>(self + kGoBinding);
  st<u32>(self, kGameObjectVtable);
  st<u32>(self + kGoBinding, kGameObjectBindingVtable);
  f.stdcall<sub_0013F0CE>(self + kGoLink0, kLinkSize, 2u, 0x211AF0u, 0x1AD2D0u);
  st<u32>(self + kGoListener, kEmbeddedListenerVtable);
  st<u32>(self + kGoListenerOwner, 0);
}
}  // namespace

// Default constructor.
GX_FN(000E3BE0, 0) {
  va self = f.self();
  begin(f, self, 0);
  f.thiscall<sub_0006B3B0>(self);
  f.ret(self);
}

// Placing constructor (position, angles, group key): angles unscaled.
GX_FN(000E3C70, 12) {
  va self = f.self();
  va pos = f.arg(0), angles = f.arg(1);
  u32 key = f.arg(2);
  begin(f, self, 0);
  f.thiscall<sub_0006B3B0>(self);
  va t = transform_of(f, self);
  if (t) {  // placement needs the transform
    f.vcall(t, kTransformSetPosition, pos);
    f.thiscall<sub_00080A50>(t, angles);
  }
  f.thiscall<sub_0006B0D0>(self, key);
  f.ret(self);
}

// Constructor from a creation record: position and angles are construction arguments 0 and 1.
GX_FN(000E2F60, 4) {
  va self = f.self(), rec = f.arg(0);
  begin(f, self, rec);
  va pos = f.local(12), angles = f.local(12);
  va args = ld<u32>(rec + 20);
  f.thiscall<sub_000647C0>(ld<u32>(args), pos);
  f.thiscall<sub_000647C0>(ld<u32>(args + 4), angles);
  f.thiscall<sub_000E2740>(self, pos, angles, ld<u32>(rec));
  f.ret(self);
}

// Set-up and placement of the factory path (position, angles, key source): angles scaled.
GX_FN(000E2740, 12) {
  va self = f.self();
  va pos = f.arg(0), angles = f.arg(1), source = f.arg(2);
  f.thiscall<sub_0006B3B0>(self);
  f.thiscall<sub_0006B0D0>(self, f.vcall(source, kKeySource));
  va t = transform_of(f, self);
  if (!t) return;  // placement needs the transform
  va a = f.local(12), p = f.local(12);
  for (u32 i = 0; i < 3; i++) {
    stf(a + 4 * i, static_cast<float>(x87::mul(ldf(angles + 4 * i), ldf(kAngleScale))));
  }
  f.thiscall<sub_00080A50>(t, a);
  copy(p, pos, 12);
  f.vcall(t, kTransformSetPosition, p);
}

// Destructor: model, animation set-up, components, bookkeeping, links, handle last.
GX_FN(000E3E30, 0) {
  va self = f.self();
  st<u32>(self, kGameObjectVtable);
  st<u32>(self + kGoBinding, kGameObjectBindingVtable);
  f.thiscall<sub_0006B220>(self);
  f.thiscall<sub_00088130>(self);
  va table = ld<u32>(self + kGoTable);
  if (table) {
    f.thiscall<sub_00211F40>(table);
    f.call<sub_0001A510>(table);
  }
  st<u32>(self + kGoTable, 0);
  f.vcall(f.call<sub_0001A640>(), kForgetObject, self);
  f.stdcall<sub_0013E998>(self + kGoLink0, kLinkSize, 2u, 0x1AD2D0u);
  st<u32>(self + kGoBinding, kBindingBaseVtable);
  f.thiscall<sub_002115C0>(self);
}

// Scalar deleting destructor (flags).
GX_FN(000E3EE0, 4) {
  va self = f.self();
  f.thiscall<sub_000E3E30>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// The same, entered through the BindingRecord part at +12.
GX_FN(000E3020, 4) {
  f.r.ecx = f.self() - kGoBinding;
  f.jump<sub_000E3EE0>();
}

// State record: load and store the state word (record, ignored).
GX_FN(000E3DC0, 8) { st<u32>(f.self() + kGoState, ld<u32>(f.arg(0))); }
GX_FN(000E3DE0, 8) { st<u32>(f.arg(0), ld<u32>(f.self() + kGoState)); }
