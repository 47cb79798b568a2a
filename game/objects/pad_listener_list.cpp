// Pad listener lists: a fixed number of listener slots bound to one controller port. Once a frame
// the list updates every listener from its port's pad with the game time since its last dispatch,
// or resynchronises them all after a missed manager update, a change of port or a missing pad.
#include "game/objects/pads.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(0001A530);  // operator new on the default small heap: cdecl (size)
GX_DECL(002107B0);  // the controller manager
GX_DECL(00210860);  // manager: GetPad (port)
GX_DECL(00210930);  // the NullPad
GX_DECL(00210400);

namespace {
constexpr va kListVtable = 0x2EA228;
constexpr u32 kHandlers = 4, kCount = 8, kPort = 12, kLastCount = 16, kLastTime = 20, kResync = 24;
constexpr u8 kUnattached = 0xFF, kDetached = 0xFE;
}  // namespace

// Constructor (count). A failed array allocation leaves an empty list (count 0) instead of a count
// without an array.
GX_FN(002103A0, 4) {
  va self = f.self();
  u32 count = f.arg(0);
  st<u32>(self, kListVtable);
  st<u32>(self + kHandlers, 0);
  st<u32>(self + kCount, count);
  st<u8>(self + kPort, kUnattached);
  st<u32>(self + kLastCount, 0xFFFFFFFFu);
  st<u32>(self + kLastTime, 0xFFFFFFFFu);
  if (count) {
    va arr = f.call<sub_0001A530>(count * 4);
    st<u32>(self + kHandlers, arr);
    if (arr) fill(arr, 0, count * 4);
    else st<u32>(self + kCount, 0);
  }
  f.ret(self);
}

// Destructor: frees the slot array (not the listeners).
GX_FN(00210400, 0) {
  va self = f.self();
  st<u32>(self, kListVtable);
  if (va arr = ld<u32>(self + kHandlers)) f.call<sub_0001A510>(arr);
}

// Scalar deleting destructor (flags).
GX_FN(00210570, 4) {
  va self = f.self();
  f.thiscall<sub_00210400>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Set port (byte port): attaches the list; the next dispatch resynchronises.
GX_FN(00210420, 4) {
  st<u8>(f.self() + kPort, static_cast<u8>(f.arg(0)));
  st<u8>(f.self() + kResync, 1);
}
// Detach: the list reads the null pad from now on.
GX_FN(00210440, 0) {
  st<u8>(f.self() + kPort, kDetached);
  st<u8>(f.self() + kResync, 1);
}
// Set handler (index, listener): ignored at or beyond the count.
GX_FN(00210450, 8) {
  va self = f.self();
  if (f.arg(0) < ld<u32>(self + kCount)) st<u32>(ld<u32>(self + kHandlers) + 4 * f.arg(0), f.arg(1));
}

// Dispatch: EAX = 0.
GX_FN(00210470, 0) {
  va self = f.self();
  f.ret(0);
  if (ld<u32>(self + kCount) == 0) return;
  va mgr = f.call<sub_002107B0>();
  u32 count = ld<u32>(mgr + kPmCount), now = ld<u32>(mgr + kPmTime);
  if (ld<u32>(self + kLastCount) + 1 != count) st<u8>(self + kResync, 1);
  u8 port = ld<u8>(self + kPort);
  va pad = port == kDetached ? f.call<sub_00210930>() : f.thiscall<sub_00210860>(mgr, static_cast<u32>(port));
  if (!pad) {
    st<u8>(self + kResync, 1);
  } else if (ld<u8>(self + kResync)) {
    for (u32 i = 0; i < ld<u32>(self + kCount); i++)
      if (va h = ld<u32>(ld<u32>(self + kHandlers) + 4 * i)) vcall_f(f, h, kLsResync, pad);
    st<u8>(self + kResync, 0);
  } else {
    u32 elapsed = now - ld<u32>(self + kLastTime);
    for (u32 i = 0; i < ld<u32>(self + kCount); i++)
      if (va h = ld<u32>(ld<u32>(self + kHandlers) + 4 * i)) vcall_f(f, h, kLsUpdate, pad, elapsed);
  }
  st<u32>(self + kLastCount, count);
  st<u32>(self + kLastTime, now);
  f.ret(0);
}
