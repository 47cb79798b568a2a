// GameHeap: a named allocation policy (tags with alignment and arena end) over the main arena,
// and the game core's default heap (heap 11).
#include "game/core/game_heap.h"

using namespace gx;

GX_DECL(001A6A90);
GX_DECL(001A6A10);
GX_DECL(0001A510);  // operator delete
GX_DECL(0013D945);  // atexit
GX_DECL(001A77E0);  // memory log: heap record
GX_DECL(001A79D0);  // memory log: register a tag table
GX_DECL(001A7730);  // memory log: grant record
GX_DECL(001A8520);  // main arena getter
GX_DECL(001A81A0);  // MemoryArena::Allocate

namespace game {
void heap_getter(Fn& f, const HeapSpec& h) {
  f.seh_push(0x2547EE, 0, 0);
  if (h.guard_is_byte ? guard_once8(h.guard) : guard_once(h.guard)) {
    f.thiscall<sub_001A6A90>(h.object, h.name, h.size, h.flags, h.tag_table, h.tag_count);
    f.call<sub_0013D945>(h.exit_thunk);
  }
  f.seh_pop();
  va out = f.arg(0);
  st<u32>(out, h.object);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}
}  // namespace game

using namespace game::heap;

// Constructor (name, size, flags, tag table, tag count): thiscall.
GX_FN(001A6A90, 20) {
  va self = f.self();
  f.frame();
  f.seh_push(0x2547C8, 0, 0);
  st<u32>(self + kTagCount, f.arg(4));
  st<u32>(self + kFlags, f.arg(2));
  st<u32>(self, kVtable);
  st<u32>(self + kTagBase, 0);
  st<u32>(self + kTagTable, f.arg(3));
  va name = f.arg(0);
  u32 i = 0;
  for (;; i++) {
    u8 c = ld<u8>(name + i);
    st<u8>(self + kName + i, c);
    if (!c) break;
  }
  if ((ld<u32>(self + kFlags) & 0xFC) == 0) st<u32>(self + kFlags, ld<u32>(self + kFlags) | 4);
  f.call<sub_001A77E0>(self, self + kName, f.arg(1));
  st<u32>(self + kTagBase, f.call<sub_001A79D0>(f.arg(3), f.arg(4)));
  f.seh_pop();
  f.ret(self);
}

// Destructor: back to the base vtable; the blocks stay in the arena.
GX_FN(001A6A10, 0) { st<u32>(f.self(), kBaseVtable); }

// Scalar deleting destructor (flags).
GX_FN(001A6B30, 4) {
  va self = f.self();
  f.thiscall<sub_001A6A10>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Base scalar deleting destructor (flags).
GX_FN(001A6A20, 4) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Allocate (size, const AllocInfo*): slot 0.
GX_FN(001A6BB0, 8) {
  va self = f.self();
  u32 size = f.arg(0);
  u32 tag = 1000000;
  for (va rec = f.arg(1); rec; rec = ld<u32>(rec + 8)) {
    if (ld<u32>(rec) == game::kAllocTagRecord) tag = ld<u32>(rec + 4);
  }
  va entry = ld<u32>(self + kTagTable) + tag * 8;
  u32 w = ld<u32>(entry + 4);
  u32 flags = ld<u32>(self + kFlags);
  u32 align = (w & 0xF4) ? (w & 0xF4) : (flags & 0xFC);
  bool bottom = flags & 1;
  if (w & 1) bottom = true;
  else if (w & 2) bottom = false;
  u32 request = ((size + align - 1) & ~3u) + 4;
  va granted = f.local(4);
  va arena = f.call<sub_001A8520>();
  va block = f.thiscall<sub_001A81A0>(arena, request, granted, bottom ? 1u : 0u, 0u);
  if (!block) {
    f.ret(0);
    return;
  }
  u32 gsize = ld<u32>(granted);
  f.call<sub_001A7730>(block, gsize, self, ld<u32>(self + kTagBase) + tag);
  va user = ((block + align + 3) / align) * align;
  if (user - 4 != block) {
    st<u32>(user - 4, gsize | 0x80000000u);
    st<u8>(user - 5, static_cast<u8>(user - 4 - block));
  } else {
    st<u32>(user - 4, gsize);
  }
  f.ret(user);
}

// Free (user address, AllocInfo*): slot 1; this and the record are not read.
GX_FN(001A6B60, 8) { game::release_block(f, f.arg(0)); }

// Heap 11 getter (HeapRef* out, tag): cdecl.
GX_FN(001A6CB0, 0) {
  game::heap_getter(f, {0x38BA24, 0x38BA58, true, 0x2E2EF0, 0x19000, 0, 0x2E2E98, 11, 0x264940});
}
