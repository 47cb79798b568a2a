// The cutscene service: the one owner of cutscenes, with its pool of four records, the play and
// loading queues, the two listeners, the option that gates captions, and the cutscene player.
#include "game/core/node_pool.h"
#include "game/file_system/file_system.h"
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(0013D945);  // atexit (routine)
GX_DECL(001A6A90);  // GameHeap constructor (name, size, flags, second name, id)
GX_DECL(0001A4F0);  // new on a heap (size, AllocContext*)
GX_DECL(001A4C80);  // watch-node owner
GX_DECL(001A4D00);  // watch-node owner: create a watch node (name, 0, mode, half)
GX_DECL(00101E60);  // watch node: set its owner (+116)
GX_DECL(001A4840);  // watch node: report now (argument, reason)
GX_DECL(001A46F0);  // watch node: current value
GX_DECL(001A5050);  // publish the cutscene player
GX_DECL(001A5060);  // forget the published cutscene player
GX_DECL(001B3E10);  // cutscene player class constructor
GX_DECL(001BC5D0);  // setter of the word +60
GX_DECL(001B91A0);  // InGameSession
GX_DECL(00031B40);  // ViewObject: set up from a camera
GX_DECL(00061CA0);  // CutsceneRecord: initialise

GX_DECL(00061560);
GX_DECL(00061BB0);
GX_DECL(00061C30);

namespace {
constexpr va kServiceExit = 0x2643B0, kHeapExit = 0x2643C0;
constexpr va kHeapName = 0x2CF098, kHeapSecondName = 0x2CF038;
constexpr u32 kHeapSize = 0x200000, kHeapFlags = 4, kHeapId = 12;
constexpr va kWatchName = 0x2CEF04;
constexpr va kUiCallbacks = 0x38A2F8, kUiVariable = 0x2C86D8, kUiValue = 0x2C86E8;
constexpr va kPlayerVtable = 0x2CF0BC;
constexpr u32 kPlayerBytes = 68;
constexpr u32 kOrcs = 0x5343524F;
constexpr va kViewObject = 0x30F948;
constexpr u32 kSessionSetCamera = 5 * 4;

// The AllocContext {game-services heap, tag} in the caller's frame.
va services_heap(Fn& f, u32 tag) {
  va ctx = f.local(8);
  f.call<sub_00061BB0>(ctx, tag);
  return ctx;
}

// A RecordQueue at q: empty, its node pool of four 12-byte nodes on the game-services heap.
void make_queue(Fn& f, va q) {
  st<u32>(q + kQCount, 0);
  f.thiscall<sub_001A7BD0>(q + kQPool, 12u, 4u, 0u, services_heap(f, kTagPools));
  st<u32>(q + kQHead, 0);
  st<u32>(q + kQTail, 0);
}

// Calls virtual slot `slot` of listener B, then of listener A.
void tell_listeners(Fn& f, va s, u32 slot) {
  for (u32 off : {kListenerB, kListenerA})
    if (va l = ld<u32>(s + off)) f.vcall(l, 4 * slot);
}
}  // namespace

// ---- the service object -------------------------------------------------------------------------

GX_FN(000616A0, 0) {
  if (guard_once8(kServiceGuard)) {
    f.thiscall<sub_00061560>(kService);
    f.call<sub_0013D945>(kServiceExit);
  }
  f.ret(kService);
}

GX_FN(00061560, 0) {
  va s = f.self();
  st<u32>(s, kServiceVtable);
  st<u32>(s + kHandler, kHandlerVtable);
  f.thiscall<sub_001A7BD0>(s + kRecordPool, kRecordSize, 4u, 0u, services_heap(f, kTagPools));
  make_queue(f, s + kPlayQueue);
  make_queue(f, s + kLoadQueue);
  st<u32>(s + kCurrent, 0);
  st<u8>(s + kDisplay, 1);
  st<u8>(s + kSkipAllowed, 0);
  st<u8>(s + kWaiting, 0);
  st<u8>(s + 155, 0);
  st<u32>(s + 156, 0);
  st<u32>(s + kListenerB, 0);
  st<u32>(s + kListenerA, 0);
  va fs = ld<u32>(game::file_system::kFileSystem);
  f.vcall(fs, game::file_system::fs_slot::kRegister, kOrcs, s + kHandler);
  va owner = f.call<sub_001A4C80>();
  va node = f.thiscall<sub_001A4D00>(owner, kWatchName, 0u, 0u, 1u);
  if (node) {
    f.thiscall<sub_00101E60>(node, s);
    f.thiscall<sub_001A4840>(node, 1u, 1u);
  }
  f.ret(s);
}

GX_FN(00061110, 0) {
  va s = f.self();
  f.thiscall<sub_001A7A90>(s + kLoadQueue + kQPool);
  f.thiscall<sub_001A7A90>(s + kPlayQueue + kQPool);
  f.thiscall<sub_001A7A90>(s + kRecordPool);
}

GX_FN(00061100, 0) { f.thiscall<sub_001A7A90>(f.self() + kQPool); }

GX_FN(00061BB0, 0) {
  if (guard_once8(kHeapGuard)) {
    f.thiscall<sub_001A6A90>(kHeap, kHeapName, kHeapSize, kHeapFlags, kHeapSecondName, kHeapId);
    f.call<sub_0013D945>(kHeapExit);
  }
  va out = f.arg(0);
  st<u32>(out, kHeap);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}

// ---- records and queues ------------------------------------------------------------------------

GX_FN(00061450, 0) {
  va rec = f.call<sub_001A7B60>(kRecordSize, f.self() + kRecordPool);
  f.ret(rec ? f.thiscall<sub_00061CA0>(rec) : 0u);
}

GX_FN(000614C0, 4) { f.thiscall<sub_001A7B40>(f.self() + kRecordPool, f.arg(0)); }

GX_FN(00061700, 4) {
  va q = f.self();
  va node = f.call<sub_001A7B60>(12u, q + kQPool);
  if (!node) return;
  st<u32>(node + kNodeNext, 0);
  st<u32>(node + kNodePrev, 0);
  st<u32>(node + kNodeValue, f.arg(0));
  va tail = ld<u32>(q + kQTail);
  st<u32>(node + kNodePrev, tail);
  if (tail) {
    st<u32>(node + kNodeNext, ld<u32>(tail + kNodeNext));
    st<u32>(tail + kNodeNext, node);
  }
  if (va next = ld<u32>(node + kNodeNext)) st<u32>(next + kNodePrev, node);
  st<u32>(q + kQTail, node);
  if (!ld<u32>(q + kQHead)) st<u32>(q + kQHead, node);
  st<u32>(q + kQCount, ld<u32>(q + kQCount) + 1);
}

GX_FN(00061760, 0) {
  va q = f.self();
  va node = ld<u32>(q + kQHead);
  if (!node) {
    f.ret(0);
    return;
  }
  va next = ld<u32>(node + kNodeNext), prev = ld<u32>(node + kNodePrev);
  st<u32>(q + kQHead, next);
  if (ld<u32>(q + kQTail) == node) st<u32>(q + kQTail, prev);
  if (next) st<u32>(next + kNodePrev, prev);
  if (prev) st<u32>(prev + kNodeNext, next);
  st<u32>(node + kNodeNext, 0);
  st<u32>(node + kNodePrev, 0);
  u32 value = ld<u32>(node + kNodeValue);
  f.thiscall<sub_001A7B40>(q + kQPool, node);
  st<u32>(q + kQCount, ld<u32>(q + kQCount) - 1);
  f.ret(value);
}

// ---- listeners and the option watch -----------------------------------------------------------

GX_FN(000613D0, 4) {
  va s = f.self();
  va l = f.arg(0);
  if (!ld<u32>(s + kListenerB)) st<u32>(s + kListenerB, l);
  else if (!ld<u32>(s + kListenerA)) st<u32>(s + kListenerA, l);
}

GX_FN(00061410, 4) {
  va s = f.self();
  va l = f.arg(0);
  if (ld<u32>(s + kListenerB) == l) st<u32>(s + kListenerB, 0);
  else if (ld<u32>(s + kListenerA) == l) st<u32>(s + kListenerA, 0);
}

GX_FN(000612B0, 4) { tell_listeners(f, f.self(), 1); }

// Option changed (watch node, reason): the display flag follows the option; turning it off during a
// cutscene also sets the UI variable.
GX_FN(000614D0, 8) {
  va s = f.self();
  u8 on = static_cast<u8>(f.thiscall<sub_001A46F0>(f.arg(0)) & 0xFF);
  st<u8>(s + kDisplay, on);
  if (!on && ld<u32>(s + kCurrent)) f.icall_cdecl(ld<u32>(kUiCallbacks), kUiVariable, kUiValue);
}

GX_FN(00061510, 0) { f.retb(ld<u8>(f.self() + kDisplay)); }

// ---- the cutscene player ----------------------------------------------------------------------

GX_FN(00061170, 0) {
  va p = f.call<sub_0001A4F0>(kPlayerBytes, services_heap(f, kTagPlayer));
  if (p) {
    f.thiscall<sub_00061C30>(p);
    f.call<sub_001A5050>(p + 4);
  } else {
    f.call<sub_001A5050>(0u);
  }
}

GX_FN(00061C30, 0) {
  va p = f.self();
  f.thiscall<sub_001B3E10>(p);
  st<u32>(p, kPlayerVtable);
  f.ret(p);
}

GX_FN(00061C50, 0) {
  va w = ld<u32>(kPlayerWord);
  f.ret(w ? w - 4 : 0);
}

GX_FN(000613C0, 0) { f.call<sub_001A5060>(); }

// Set shot (shot or 0): a shot with a camera becomes the active camera and sets up the view.
GX_FN(00061C60, 4) {
  va shot = f.arg(0);
  f.thiscall<sub_001BC5D0>(f.self(), shot);
  if (!shot) return;
  va cam = ld<u32>(shot + 20);
  if (!cam) return;
  f.vcall(f.call<sub_001B91A0>(), kSessionSetCamera, cam);
  f.thiscall<sub_00031B40>(ld<u32>(kViewObject), cam);
}
