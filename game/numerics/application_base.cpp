// GameApplication, the base of the game's application object with its run loop, and the
// FrameHandlerList singleton whose per-pass method the loop calls.
#include "game/core/array_inline.h"
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr u32 kAppVtable = 0x2DA460;
constexpr u32 kQuit = 4;
constexpr u32 kUpdateSlot = 8;  // the application's per-pass update
constexpr u32 kPassSlot = 4;    // the list's per-pass method

constexpr va kList = 0x37708C, kListGuard = 0x3770A8;
constexpr u32 kListVtable = 0x2DA458;
constexpr u32 kArray = 4;  // growable array of 4-byte elements, allocation record at +16 of it
constexpr u32 kHandlerCount = 15, kHandlerTag = 10;
constexpr u32 kFirstHandlerVtable = 0x2DA41C;
constexpr va kListExit = 0x264680;
}  // namespace

GX_DECL(001192A0);  // pad and input object getter
GX_DECL(001154B0);  // game core's two-byte record
GX_DECL(001156A0);  // game core's routine on that record
GX_DECL(0001A510);  // the game's delete
GX_DECL(0001A4F0);  // the game's new (size, HeapRef)
GX_DECL(00115C60);  // game-core heap HeapRef (out, tag)
GX_DECL(000192C0);  // resize of a 4-byte-element array (count, step)
GX_DECL(0013D945);  // atexit
GX_DECL(00116100);
GX_DECL(00116180);
GX_DECL(00115D50);
GX_DECL(00116040);

// ---- GameApplication ---------------------------------------------------------------------------

GX_FN(00116160, 0) {
  va self = f.self();
  st<u32>(self, kAppVtable);
  st<u8>(self + kQuit, 0);
  f.call<sub_001192A0>();
  f.ret(self);
}

GX_FN(00116180, 0) {
  st<u32>(f.self(), kAppVtable);
  va record = f.call<sub_001154B0>();
  if (ld<u8>(record) != 0) {
    f.r.ecx = record;
    f.jump<sub_001156A0>();
  }
}

GX_FN(001161D0, 4) {
  va self = f.self();
  f.thiscall<sub_00116180>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// The run loop: the application's update, then the frame handler list, until the quit flag.
GX_FN(001161A0, 0) {
  va self = f.self();
  while (ld<u8>(self + kQuit) == 0) {
    f.vcall(self, kUpdateSlot);
    va list = f.call<sub_00116100>();
    f.vcall(list, kPassSlot);
  }
  f.retb(0);
}

// ---- FrameHandlerList --------------------------------------------------------------------------

GX_FN(00116100, 0) {
  if (guard_once(kListGuard)) {
    f.thiscall<sub_00115D50>(kList);
    f.call<sub_0013D945>(kListExit);
  }
  f.ret(kList);
}

GX_FN(00115D50, 0) {
  va self = f.self();
  va array = self + kArray;
  st<u32>(self, kListVtable);
  va record = f.local(8);
  f.call<sub_00115C60>(record, kHandlerTag);
  st<u32>(array + game::arr::kData, 0);
  st<u32>(array + game::arr::kCount, 0);
  st<u32>(array + game::arr::kCapacity, 0);
  st<u32>(array + game::arr::kStep, 0);
  st<u32>(array + game::arr::kHeap, ld<u32>(record));
  st<u32>(array + game::arr::kTag, ld<u32>(record + 4));
  game::arr::bump(game::arr::kConstructed, 1);
  f.thiscall<sub_000192C0>(array, kHandlerCount, 0xFFFFFFFFu);
  for (u32 k = 0; k < kHandlerCount; k++) {
    f.call<sub_00115C60>(record, kHandlerTag);
    va handler = f.call<sub_0001A4F0>(4u, record);
    if (handler) st<u32>(handler, kFirstHandlerVtable + 4 * k);
    st<u32>(ld<u32>(array + game::arr::kData) + 4 * k, handler);
  }
  f.ret(self);
}

GX_FN(00116040, 0) {
  va self = f.self();
  st<u32>(self, kListVtable);
  game::arr::destroy(f, self + kArray, 4);
}

GX_FN(001160D0, 4) {
  va self = f.self();
  f.thiscall<sub_00116040>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
