// NamedEventDispatcher: the one object through which modules pass named events. Broadcast
// listeners hear every event; named listeners hear the events of their name (the most recently
// added first, and only the first match). Nodes and name copies come from the 2 MB keyed-table heap.
//
// Dispatcher: +0 vtable, +4 broadcast list head, +8 named list head. Node: +0 vtable, +4 callback,
// +8 user word, +12 next, +16 previous; a named node adds +20 its name copy and +24 its id.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A4F0);  // the game's new: cdecl (size, HeapRef*)
GX_DECL(0001A510);  // the game's delete: cdecl (block)
GX_DECL(001A6CB0);  // HeapRef of the 100 KB game heap (id 11): cdecl (record, tag)
GX_DECL(0011E830);  // HeapRef of the 2 MB keyed-table heap: cdecl (record, tag)
GX_DECL(0013E041);  // runtime _stricmp: cdecl
GX_DECL(00119C30);
GX_DECL(00119C70);
GX_DECL(00119CB0);
GX_DECL(00119E80);
GX_DECL(00119DB0);
GX_DECL(00119DF0);
GX_DECL(00119F40);

namespace {
constexpr va kInstance = 0x377228;
constexpr u32 kBaseVtable = 0x2DA610, kBroadcastVtable = 0x2DA628, kNamedVtable = 0x2DA62C,
              kDispatcherVtable = 0x2DA630;
constexpr u32 kBroadcastHead = 4, kNamedHead = 8;
constexpr u32 kCallback = 4, kUser = 8, kNext = 12, kPrev = 16, kName = 20, kId = 24;
constexpr u32 kBroadcastSize = 20, kNamedSize = 28, kDispatcherSize = 12;
constexpr u32 kDispatcherTag = 0, kNodeTag = 0;

u32 head_of(u32 broadcast) { return broadcast ? kBroadcastHead : kNamedHead; }

// Allocates from the keyed-table heap.
va node_alloc(Fn& f, u32 size) {
  va ref = f.local(8);
  f.call<sub_0011E830>(ref, kNodeTag);
  return f.call<sub_0001A4F0>(size, ref);
}

// Takes the node out of the list at self + head and destroys it through its slot 0 with flag 1.
void unlink_and_destroy(Fn& f, va self, u32 head, va node) {
  va next = ld<u32>(node + kNext), prev = ld<u32>(node + kPrev);
  if (next) st<u32>(next + kPrev, prev);
  if (prev) st<u32>(prev + kNext, next);
  if (ld<u32>(self + head) == node) st<u32>(self + head, next);
  f.vcall(node, 0, 1u);
}

// The deleting form of a destructor: flag bit 0 frees this. EAX = this.
template <fn_t Dtor>
void deleting(Fn& f) {
  va self = f.self();
  f.thiscall<Dtor>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
}  // namespace

// ---- instance -----------------------------------------------------------------------------------

GX_FN(00119D00, 0) { f.ret(ld<u32>(kInstance)); }

// Creates the dispatcher on first use (cdecl); EAX = it, or 0 when the heap had no room.
GX_FN(0011A140, 0) {
  va d = ld<u32>(kInstance);
  if (d == 0) {
    va ref = f.local(8);
    f.call<sub_001A6CB0>(ref, kDispatcherTag);
    d = f.call<sub_0001A4F0>(kDispatcherSize, ref);
    if (d) {
      st<u32>(d, kDispatcherVtable);
      st<u32>(d + kBroadcastHead, 0);
      st<u32>(d + kNamedHead, 0);
    }
    st<u32>(kInstance, d);
  }
  f.ret(d);
}

// ---- listeners ----------------------------------------------------------------------------------

// Adds a broadcast listener (thiscall: callback, user; pops 8); AL = 1 when added.
GX_FN(0011A1D0, 8) { f.thiscall<sub_00119F40>(f.self(), f.arg(0), 0u, 0xFFFFFFFFu, f.arg(1), 1u); }

// Adds a named listener (thiscall: callback, name, id, user; pops 16); AL = 1 when added.
GX_FN(0011A1F0, 16) { f.thiscall<sub_00119F40>(f.self(), f.arg(0), f.arg(1), f.arg(2), f.arg(3), 0u); }

// Adds a listener (thiscall: callback, name, id, user, broadcast; pops 20); AL = 1 on success, 0
// for a null callback, a duplicate, or a node or name copy the heap could not supply.
GX_FN(00119F40, 20) {
  va self = f.self();
  u32 cb = f.arg(0), broadcast = f.arg(4) & 0xFF;
  va name = f.arg(1);
  f.frame();
  if (cb == 0 || f.thiscall<sub_00119DF0>(self, cb, name, broadcast) != 0) {
    f.ret(0);
    return;
  }
  u32 size = broadcast ? kBroadcastSize : kNamedSize;
  va node = node_alloc(f, size);
  if (node == 0) {
    f.ret(0);
    return;
  }
  fill(node, 0, size);
  st<u32>(node, broadcast ? kBroadcastVtable : kNamedVtable);
  st<u32>(node + kCallback, cb);
  if (!broadcast) {
    st<u32>(node + kId, f.arg(2));
    u32 len = strlen_g(name);
    va copy_at = node_alloc(f, len + 1);
    if (copy_at == 0) {
      f.call<sub_0001A510>(node);
      f.ret(0);
      return;
    }
    st<u32>(node + kName, copy_at);
    copy(copy_at, name, len + 1);
  }
  st<u32>(node + kUser, f.arg(3));
  f.thiscall<sub_00119DB0>(self, node, broadcast);
  f.ret(1);
}

// Finds a listener (thiscall: callback, name, broadcast; pops 12): by callback in the broadcast
// list, by callback and case-insensitive name in the named list; EAX = the node or 0.
GX_FN(00119DF0, 12) {
  va self = f.self();
  u32 cb = f.arg(0), broadcast = f.arg(2) & 0xFF;
  va name = f.arg(1);
  for (va n = ld<u32>(self + head_of(broadcast)); n; n = ld<u32>(n + kNext)) {
    if (ld<u32>(n + kCallback) != cb) continue;
    if (broadcast || f.call<sub_0013E041>(ld<u32>(n + kName), name) == 0) {
      f.ret(n);
      return;
    }
  }
  f.ret(0);
}

// Puts node at the head of its list (thiscall: node, broadcast; pops 8).
GX_FN(00119DB0, 8) {
  va self = f.self(), node = f.arg(0);
  u32 head = head_of(f.arg(1) & 0xFF);
  va old = ld<u32>(self + head);
  st<u32>(node + kNext, old);
  if (old) st<u32>(old + kPrev, node);
  st<u32>(self + head, node);
}

// Removes a broadcast listener (thiscall: callback; pops 4); AL = 1 when one was removed.
GX_FN(0011A060, 4) {
  va self = f.self();
  va node = f.thiscall<sub_00119DF0>(self, f.arg(0), 0u, 1u);
  if (node == 0) {
    f.ret(0);
    return;
  }
  unlink_and_destroy(f, self, kBroadcastHead, node);
  f.ret(1);
}

// Removes a named listener (thiscall: callback, name; pops 8); AL = 1 when one was removed.
GX_FN(0011A0C0, 8) {
  va self = f.self();
  va node = f.thiscall<sub_00119DF0>(self, f.arg(0), f.arg(1), 0u);
  if (node == 0) {
    f.ret(0);
    return;
  }
  unlink_and_destroy(f, self, kNamedHead, node);
  f.ret(1);
}

// Dispatches an event (thiscall: name, reserved, data1, data2; pops 16): every broadcast listener,
// then the first named listener of exactly that name; AL = 1 when a named listener took it.
GX_FN(00119D10, 16) {
  va self = f.self(), name = f.arg(0);
  u32 d1 = f.arg(2), d2 = f.arg(3);
  for (va n = ld<u32>(self + kBroadcastHead); n; n = ld<u32>(n + kNext))
    f.icall_cdecl(ld<u32>(n + kCallback), name, 0xFFFFFFFFu, d1, d2, ld<u32>(n + kUser));
  std::string wanted = ldstr(name);
  for (va n = ld<u32>(self + kNamedHead); n; n = ld<u32>(n + kNext)) {
    va own = ld<u32>(n + kName);
    if (ldstr(own) != wanted) continue;
    f.icall_cdecl(ld<u32>(n + kCallback), own, ld<u32>(n + kId), d1, d2, ld<u32>(n + kUser));
    f.ret(1);
    return;
  }
  f.ret(0);
}

// ---- destructors --------------------------------------------------------------------------------

GX_FN(00119C30, 0) { st<u32>(f.self(), kBaseVtable); }
GX_FN(00119C40, 4) { deleting<sub_00119C30>(f); }

GX_FN(00119C70, 0) { st<u32>(f.self(), kBroadcastVtable); }
GX_FN(00119C80, 4) { deleting<sub_00119C70>(f); }

// Named node: its name copy is freed first.
GX_FN(00119CB0, 0) {
  va self = f.self();
  st<u32>(self, kNamedVtable);
  f.call<sub_0001A510>(ld<u32>(self + kName));
  f.thiscall<sub_00119C70>(self);
}
GX_FN(00119E50, 4) { deleting<sub_00119CB0>(f); }

// Dispatcher: every node of both lists is unlinked and destroyed.
GX_FN(00119E80, 0) {
  va self = f.self();
  st<u32>(self, kDispatcherVtable);
  for (u32 head : {kBroadcastHead, kNamedHead}) {
    while (va n = ld<u32>(self + head)) unlink_and_destroy(f, self, head, n);
  }
  f.thiscall<sub_00119C30>(self);
}
GX_FN(0011A1A0, 4) { deleting<sub_00119E80>(f); }
