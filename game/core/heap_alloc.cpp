// The game's allocation entry points: operator new on a heap reference and on the default heap,
// operator delete through the block header, the heap-reference wrappers, the platform memory hook
// overrides and the streaming library's memory callbacks.
#include "game/core/game_heap.h"

using namespace gx;

GX_DECL(001A6CB0);  // heap 11 getter
GX_DECL(001A6A50);  // release a block by its header
GX_DECL(001A7790);  // memory log: release record
GX_DECL(001A8520);  // main arena getter
GX_DECL(001A82A0);  // MemoryArena::Free
GX_DECL(00016F00);
GX_DECL(00016D90);
GX_DECL(00016DB0);
GX_DECL(00016DC0);
GX_DECL(00194F46);  // platform default XMemAlloc
GX_DECL(00194FE6);  // platform default XMemFree
GX_DECL(0013F73E);  // console runtime malloc
GX_DECL(0013F693);  // console runtime free

namespace game {
// The five release steps shared by operator delete and GameHeap::Free.
void release_block(Fn& f, va user) {
  va start = user - 4;
  if (static_cast<i32>(ld<u32>(user - 4)) < 0) start -= ld<u8>(user - 5);
  f.call<sub_001A7790>(start);
  u32 size = ld<u32>(user - 4) & 0x7FFFFFFFu;
  va arena = f.call<sub_001A8520>();
  f.thiscall<sub_001A82A0>(arena, start, size);
}

// AllocInfo {0x10064, tag, 0} on the stack, then the heap's slot 0.
static void alloc_on_ref(Fn& f) {
  va ref = f.self();
  va info = f.local(12);
  st<u32>(info, kAllocTagRecord);
  st<u32>(info + 4, ld<u32>(ref + 4));
  st<u32>(info + 8, 0);
  va heap = ld<u32>(ref);
  f.ret(f.vcall(heap, 0, f.arg(0), info));
}
}  // namespace game

// operator new (size, const HeapRef*): cdecl.
GX_FN(0001A4F0, 0) { f.ret(f.thiscall<sub_00016F00>(f.arg(1), f.arg(0))); }

// operator new on the default heap (size): cdecl; heap 11, tag 0.
GX_FN(0001A530, 0) {
  va ref = f.local(8);
  f.call<sub_001A6CB0>(ref, 0u);
  f.ret(f.thiscall<sub_00016F00>(ref, f.arg(0)));
}

// operator delete (user address): cdecl.
GX_FN(0001A510, 0) {
  if (!f.arg(0)) return;
  f.call<sub_001A6A50>(f.arg(0));
}

// Release routine (user address): cdecl.
GX_FN(001A6A50, 0) { game::release_block(f, f.arg(0)); }

// Allocate on a heap reference: thiscall (ECX = HeapRef*) (size).
GX_FN(00016F00, 4) { game::alloc_on_ref(f); }
// The same with two further words that are not read.
GX_FN(00016ED0, 12) { game::alloc_on_ref(f); }

// Free on a heap reference: thiscall (ECX = HeapRef*) (user address).
GX_FN(00016F30, 4) { f.vcall(ld<u32>(f.self()), 4, f.arg(0), 0u); }

// XMemAlloc override (size, attributes): stdcall.
GX_FN(00011030, 8) {
  f.frame();
  va hook = f.call<sub_00016D90>();
  f.ret(f.thiscall<sub_00016DB0>(hook, f.arg(0), f.arg(1)));
}

// XMemFree override (address, attributes): stdcall.
GX_FN(00011050, 8) {
  f.frame();
  va hook = f.call<sub_00016D90>();
  f.ret(f.thiscall<sub_00016DC0>(hook, f.arg(0), f.arg(1)));
}

// The memory hook object: an empty function-local static.
GX_FN(00016D90, 0) {
  st<u8>(0x30E090, ld<u8>(0x30E090) | 1);
  f.ret(0x30E08C);
}

// Hook forwarding to the platform defaults: an empty frame, then a jump.
GX_FN(00016DB0, 8) {
  f.frame();
  f.jump<sub_00194F46>();
}
GX_FN(00016DC0, 8) {
  f.frame();
  f.jump<sub_00194FE6>();
}

// Streaming-library memory callbacks: allocate (label, size), free (address, unused).
GX_FN(001A8980, 0) { f.ret(f.call<sub_0013F73E>(f.arg(1))); }
GX_FN(001A89A0, 0) {
  f.call<sub_0013F693>(f.arg(0));
  f.retb(1);
}
