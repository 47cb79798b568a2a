// Handles: every game object is reached through a 16-bit handle into one global table of owners,
// and sits in the game's object lists through links that name their neighbours by handle.
#include "game/objects/objects.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A510);  // operator delete: cdecl (block)

// ---- HandleObject ---------------------------------------------------------------------------------

// Constructor: takes the first free handle behind the one given out last, round-robin.
GX_FN(002115F0, 0) {
  va self = f.self();
  st<u32>(self, kHandleObjectVtable);
  st<u32>(self + kHoLinks, 0);
  u32 h = ld<u32>(kLastHandle);
  // One full circle over handles 1..4095 at most: a full table gives the object no handle.
  for (u32 probe = 0; probe < kHandleCount - 1; probe++) {
    h = h + 1;
    if (h >= kHandleCount) h = 1;
    if (ld<u32>(handle_entry(h)) != 0) continue;
    st<u16>(self + kHoHandle, h);
    st<u16>(kFreeHandles, static_cast<u16>(ld<u16>(kFreeHandles) - 1));
    st<u32>(handle_entry(h), self);
    st<u16>(kLastHandle, h);
    f.ret(self);
    return;
  }
  xbox_log(kLogError, "objects", "handle table full: all %u handles in use, object 0x%08X gets none",
           kHandleCount - 1, self);
  st<u16>(self + kHoHandle, 0);
  f.ret(self);
}

// Destructor: clears the owner's table entry; the handle word stays in the object.
GX_FN(002115C0, 0) {
  va self = f.self();
  st<u32>(self, kHandleObjectVtable);
  u32 h = ld<u16>(self + kHoHandle);
  if (h != 0) {  // an object built while the table was full holds no handle
    st<u16>(kFreeHandles, static_cast<u16>(ld<u16>(kFreeHandles) + 1));
    st<u32>(handle_entry(h), 0);
  }
  st<u32>(self, kHandleObjectBaseVtable);
  f.ret(h);
}

// Scalar deleting destructor (flags).
GX_FN(00211640, 4) {
  va self = f.self();
  f.thiscall<sub_002115C0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- handle-linked lists --------------------------------------------------------------------------

namespace {
// Link k of the object that owns handle h.
va link_of_handle(u32 h, u32 k) { return ld<u32>(ld<u32>(handle_entry(h)) + kHoLinks) + kLinkSize * k; }
}  // namespace

// ListLink constructor.
GX_FN(00211AF0, 0) {
  va self = f.self();
  st<u16>(self + kLinkNext, 0);
  st<u16>(self + kLinkPrev, 0);
  st<u8>(self + kLinkLinked, 0);
  f.ret(self);
}

// ListHead constructor.
GX_FN(00211B00, 0) {
  va self = f.self();
  st<u16>(self + kHeadFirst, 0);
  st<u16>(self + kHeadLast, 0);
  st<u16>(self + kHeadCount, 0);
  f.ret(self);
}

// Insert at the front (object, link index): AL = 1.
GX_FN(00211BA0, 8) {
  va head = f.self(), obj = f.arg(0);
  u32 k = f.arg(1);
  u32 h = ld<u16>(obj + kHoHandle);
  va link = ld<u32>(obj + kHoLinks) + kLinkSize * k;
  u32 first = ld<u16>(head + kHeadFirst);
  st<u16>(link + kLinkNext, first);
  st<u16>(link + kLinkPrev, 0);
  st<u8>(link + kLinkLinked, 1);
  if (first == 0) st<u16>(head + kHeadLast, h);
  else st<u16>(link_of_handle(first, k) + kLinkPrev, h);
  st<u16>(head + kHeadCount, static_cast<u16>(ld<u16>(head + kHeadCount) + 1));
  st<u16>(head + kHeadFirst, h);
  f.retb(1);
}

// Remove (object, link index): AL = 1 removed, 0 when the link was not in a list.
GX_FN(00211B10, 8) {
  va head = f.self(), obj = f.arg(0);
  u32 k = f.arg(1);
  va link = ld<u32>(obj + kHoLinks) + kLinkSize * k;
  if (ld<u8>(link + kLinkLinked) == 0) {
    f.retb(0);
    return;
  }
  u32 next = ld<u16>(link + kLinkNext), prev = ld<u16>(link + kLinkPrev);
  if (prev != 0) st<u16>(link_of_handle(prev, k) + kLinkNext, next);
  else st<u16>(head + kHeadFirst, next);
  if (next != 0) st<u16>(link_of_handle(next, k) + kLinkPrev, prev);
  else st<u16>(head + kHeadLast, prev);
  st<u16>(link + kLinkNext, 0);
  st<u16>(link + kLinkPrev, 0);
  st<u8>(link + kLinkLinked, 0);
  st<u16>(head + kHeadCount, static_cast<u16>(ld<u16>(head + kHeadCount) - 1));
  f.retb(1);
}
