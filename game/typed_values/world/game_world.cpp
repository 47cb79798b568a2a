// GameWorld: construction (with its 31 named object events), reset, destruction, the two object
// lists and the walks over them (shut-down, an owner's objects, re-placing, type-47 removal).
#include "game/typed_values/world/game_world.h"

using namespace gx;
using namespace game::world;

GX_DECL(001B36F0);  // RegisteredSystem: constructor (slot)
GX_DECL(001B36A0);  // RegisteredSystem: destructor
GX_DECL(001B3830);  // scene part: binding refresh
GX_DECL(001B8C70);  // RegistryFacade accessor
GX_DECL(001B8940);  // RegistryFacade: call by key (key, name, reserve)
GX_DECL(00211B00);  // handle list: initialise
GX_DECL(00211B10);  // handle list: unlink (object, link index)
GX_DECL(00211BA0);  // handle list: link at the head (object, link index)
GX_DECL(00211C80);  // ComponentTable: broadcast (message bit, argument)
GX_DECL(000963A0);  // 16-entry table: initialise
GX_DECL(00119D00);  // NamedFunctionRegistry accessor
GX_DECL(001AD2D0);  // the empty routine (handle list destructor)
GX_DECL(001A7540);  // GameClock accessor
GX_DECL(001A8C30);  // second word of a record (the clock's time)
GX_DECL(0006BE00);  // GameState: party records to defaults
GX_DECL(00119720);  // world resource: resolve (name)
GX_DECL(00119700);  // world resource: release
GX_DECL(00081950);  // placement table object: reset
GX_DECL(0001A770);  // party manager
GX_DECL(0006AC80);  // GameObject: position
GX_DECL(0006B0D0);  // GameObject: collision objects to a key's part of the collision world
GX_DECL(00087140);  // collision component lookup (table, id)
GX_DECL(00197ED0);  // collision object: move to a position
GX_DECL(001E1A10);  // type-53 component lookup (table, id)
GX_DECL(0001A510);  // delete
GX_DECL(00065110);
GX_DECL(000650C0);
GX_DECL(00065480);
GX_DECL(00067160);

namespace {
constexpr va kGameState = 0x3660C8, kWorldResourceName = 0x2CF6F4;
constexpr va kPlacementTable = 0x3674F0, kOwnerRemovedWord = 0x366E50;
constexpr va kFacadeKeys[2] = {0x2CF72C, 0x2CF720};
constexpr va kFacadeObject = 0x2C8650;
constexpr u32 kFacadeReserve = 10240;
constexpr u32 kType47 = 47, kAllOfType47 = 24;

// The named object events: {name text, id}; the first has its own callback.
struct Event {
  va name;
  u32 id;
};
constexpr Event kEvents[31] = {
    {0x2CFA94, 0},  {0x2CFA80, 9},  {0x2CFA6C, 10}, {0x2CFA58, 11}, {0x2CFA38, 19}, {0x2CFA1C, 20},
    {0x2CFA04, 23}, {0x2CF9E4, 24}, {0x2CF9C4, 25}, {0x2CF9A4, 26}, {0x2CF984, 27}, {0x2CF964, 28},
    {0x2CF948, 1},  {0x2CF928, 7},  {0x2CF90C, 8},  {0x2CF8F0, 2},  {0x2CF8D4, 3},  {0x2CF8BC, 4},
    {0x2CF8A0, 5},  {0x2CF884, 6},  {0x2CF868, 12}, {0x2CF848, 13}, {0x2CF82C, 14}, {0x2CF80C, 16},
    {0x2CF7EC, 17}, {0x2CF7D4, 21}, {0x2CF7C0, 22}, {0x2CF7A8, 29}, {0x2CF784, 30}, {0x2CF760, 31},
    {0x2CF740, 32}};
constexpr va kLastWithdrawnName = 0x2CFAD8;
constexpr va kFirstEventCallback = 0x00096270, kEventCallback = 0x00096120;
constexpr u32 kRegister = 2 * 4, kUnregister = 4 * 4;

va callback_of(u32 row) { return row == 0 ? kFirstEventCallback : kEventCallback; }

// The clock's current time.
u32 clock_now(Fn& f) { return f.thiscall<sub_001A8C30>(f.call<sub_001A7540>()); }

u32 state_of(va o) { return ld<u8>(o + obj::kState); }
}  // namespace

// Constructor: registered in slot 0, lists cleared, events registered, two facade calls, reset.
GX_FN(00066DB0, 0) {
  va self = f.self();
  f.thiscall<sub_001B36F0>(self, 0u);
  st<u32>(self, kBaseVtable);
  f.thiscall<sub_00211B00>(self + kObjects);
  f.thiscall<sub_00211B00>(self + kBound);
  f.thiscall<sub_000963A0>(self + kEntryTable);
  for (u32 i = 0; i < 31; i++) {
    va reg = f.call<sub_00119D00>();
    f.vcall(reg, kRegister, callback_of(i), kEvents[i].name, kEvents[i].id, self);
  }
  for (va key : kFacadeKeys) f.thiscall<sub_001B8940>(f.call<sub_001B8C70>(), key, kFacadeObject, kFacadeReserve);
  st<u32>(self + kElapsedTotal, 0);
  f.thiscall<sub_00065110>(self);
  f.ret(self);
}

// Destructor: events withdrawn, objects shut down, lists destroyed, removed from the registry.
GX_FN(00067160, 0) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  for (u32 i = 0; i < 31; i++) {
    va reg = f.call<sub_00119D00>();
    f.vcall(reg, kUnregister, callback_of(i), i == 30 ? kLastWithdrawnName : kEvents[i].name);
  }
  f.thiscall<sub_00065480>(self);
  f.thiscall<sub_001AD2D0>(self + kBound);
  f.thiscall<sub_001AD2D0>(self + kObjects);
  f.thiscall<sub_001B36A0>(self);
}

// Deleting destructor (flags).
GX_FN(00067930, 4) {
  va self = f.self();
  f.thiscall<sub_00067160>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Reset: times from the game clock, flags and fields to their defaults, party defaults, resource.
GX_FN(00065110, 0) {
  va self = f.self();
  f.vcall(self, 4 * 4);
  st<u32>(self + kNow, clock_now(f));
  st<u32>(self + kPrevious, clock_now(f));
  st<u32>(self + kLastTick, 0);
  st<u32>(self + kFrames, 0);
  st<u8>(self + kFlags, (ld<u8>(self + kFlags) & ~0x1Bu) | 0x04u);
  stf(self + kScale, 1.0f);
  st<u32>(self + kField108, 0);
  st<u32>(self + kField112, 0);
  st<u8>(self + kByte116, 0);
  st<u8>(self + kByte117, 1);
  st<u8>(self + kByte118, 0);
  stf(self + kRange, 200.0f);
  f.thiscall<sub_0006BE00>(ld<u32>(kGameState));
  f.stdcall<sub_00119720>(kWorldResourceName);
}

// Set time window (step, -).
GX_FN(00065450, 8) {
  va self = f.self();
  u32 d = f.arg(0), t = clock_now(f);
  st<u32>(self + kNow, t - d);
  st<u32>(self + kPrevious, t - 2 * d);
  st<u32>(self + kLastTick, t - 2 * d);
}

GX_FN(00065190, 4) { f.thiscall<sub_00211BA0>(f.self() + kObjects, f.arg(0), 0u); }
GX_FN(000651E0, 4) { f.thiscall<sub_00211BA0>(f.self() + kBound, f.arg(0), 1u); }

// Remove object (object): from both lists when it is bound.
GX_FN(000651B0, 4) {
  va o = f.arg(0);
  f.thiscall<sub_00211B10>(f.self() + kObjects, o, 0u);
  if (state_of(o) & 1) f.thiscall<sub_00211B10>(f.self() + kBound, o, 1u);
}

// Refresh bindings: boundObjects from the tail, the previous handle read before each refresh.
GX_FN(000650C0, 0) {
  for (u32 h = ld<u16>(f.self() + kBoundTail); h;) {
    va o = object_of(h);
    if (!o) break;
    h = ld<u16>(o + obj::kBoundPrev);
    f.thiscall<sub_001B3830>(o + 12);
  }
}

// Shut down objects: every object asked to leave, bindings refreshed, the resource released.
GX_FN(00065480, 0) {
  va self = f.self();
  each_object(self, [&](va o) { f.vcall(o, obj::kSlotRemove); });
  f.thiscall<sub_000650C0>(self);
  f.thiscall<sub_00081950>(kPlacementTable);
  f.ret(f.call<sub_00119700>());
}

// Remove an owner's objects (owner key).
GX_FN(000654E0, 4) {
  va self = f.self();
  i32 key = f.argi(0);
  f.thiscall<sub_00081950>(kPlacementTable);
  each_object(self, [&](va o) {
    f.thiscall<sub_00211C80>(ld<u32>(o + obj::kComponents), 20u, 0u);
    if (ld<i32>(o + obj::kOwner) == key && !(state_of(o) & 0x10)) f.vcall(o, obj::kSlotRemove);
  });
  f.thiscall<sub_000650C0>(self);
  st<u32>(kOwnerRemovedWord, 0);
}

// Re-place ownerless objects at their positions, in the current party member's collision part.
GX_FN(00064FD0, 0) {
  va self = f.self();
  u32 member = ld<u32>(f.call<sub_0001A770>() + 196);
  va pos = f.local(12);
  each_object(self, [&](va o) {
    if (ld<i32>(o + obj::kOwner) >= 1 || (state_of(o) & 0x10)) return;
    copy(pos, f.thiscall<sub_0006AC80>(o), 12);
    f.vcall(o, obj::kSlotPlace, pos);
    f.thiscall<sub_0006B0D0>(o, member);
    if (va model = ld<u32>(o + obj::kModel)) f.vcall(model, 7 * 4, pos);
    va coll = f.call<sub_00087140>(ld<u32>(o + obj::kComponents), 0u);
    if (coll && ld<u32>(coll + 44)) f.thiscall<sub_00197ED0>(ld<u32>(coll + 44), pos);
  });
}

// Remove objects of type 47 (n): all of them for n = 24, else those whose type-53 component has n.
GX_FN(00067480, 4) {
  u32 n = f.arg(0);
  each_object(f.self(), [&](va o) {
    if (f.vcall(o, obj::kSlotType) != kType47) return;
    if (n == kAllOfType47) {
      f.vcall(o, obj::kSlotRemove);
      return;
    }
    va c = f.call<sub_001E1A10>(ld<u32>(o + obj::kComponents), 0u);
    if (c && ld<u32>(c + 76) == n) f.vcall(o, obj::kSlotRemove);
  });
}
