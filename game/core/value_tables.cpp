// ValueTable: a table of slot words and an owned list of TypedValue nodes; StreamValueTable reads
// its contents from a Stream (slot count, value count, then each value's type tag and payload).
#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "game/core/value_tables.h"
#include "kernel/kernel_log.h"

using namespace gx;
namespace arr = game::arr;
namespace stream = game::stream;
using namespace game::vtab;

GX_DECL(00064B90);  // release a TypedValue node (ECX = node or 0)
GX_DECL(000649A0);  // new TypedValue node of a tag: cdecl
GX_DECL(00064720);  // read a node's payload (node, stream): cdecl

// Constructor (owner).
GX_FN(00019460, 4) {
  va self = f.self();
  st<u32>(self, kVtable);
  st<u32>(self + kOwner, f.arg(0));
  arr::construct(f, self + kSlots, 12);
  arr::construct(f, self + kValues, 13);
  f.ret(self);
}

// Destructor: every node back to the pool, then both arrays.
GX_FN(00019510, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  for (u32 i = 0; i != ld<u32>(self + kValues + arr::kCount); i++) {
    f.thiscall<sub_00064B90>(ld<u32>(ld<u32>(self + kValues) + 4 * i));
  }
  arr::destroy(f, self + kValues, 4);
  arr::destroy(f, self + kSlots, 4);
  st<u32>(self, kBaseVtable);
}

GX_FN(00019650, 4) {
  va self = f.self();
  f.thiscall<sub_00019510>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(00019200, 0) { st<u32>(f.self(), kBaseVtable); }

GX_FN(00019210, 4) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Slot and value accessors (index below the array's count).
GX_FN(00019240, 8) { st<u32>(ld<u32>(f.self() + kSlots) + 4 * f.arg(0), f.arg(1)); }
GX_FN(00019260, 4) { st<u32>(ld<u32>(f.self() + kSlots) + 4 * f.arg(0), 0); }
GX_FN(00019280, 4) { f.ret(ld<u32>(ld<u32>(f.self() + kSlots) + 4 * f.arg(0))); }
GX_FN(00019290, 4) { f.ret(ld<u32>(ld<u32>(f.self() + kValues) + 4 * f.arg(0))); }
GX_FN(000192A0, 8) { st<u32>(ld<u32>(f.self() + kValues) + 4 * f.arg(0), f.arg(1)); }

// The slot and value array resizes sub_00019610 / sub_00019630 live with the GameArray code.

// StreamValueTable destructor.
GX_FN(00019F20, 0) {
  va self = f.self();
  st<u32>(self, kStreamVtable);
  f.thiscall<sub_00019510>(self);
}

GX_FN(00019F30, 4) {
  va self = f.self();
  f.thiscall<sub_00019F20>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Reads the value array (stream): a count, then each value's tag and payload. When the node pool
// gives no node the rest of the list cannot be read (its payload sizes are unknown): the reading
// stops there, with the remaining values 0.
GX_FN(00019F60, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  i32 n = stream::checked_count(stream::read_i16(f, s, tmp), "value count");
  f.thiscall<sub_00019630>(self, static_cast<u32>(n));
  for (i32 i = 0; i < n; i++) {
    i32 tag = stream::read_i16(f, s, tmp);
    va node = f.call<sub_000649A0>(static_cast<u32>(tag));
    if (!node) {
      xbox_log(kLogWarn, "stream", "no value node for tag %d: value list read stops at %d of %d", tag, i, n);
      return;
    }
    f.call<sub_00064720>(node, s);
    f.thiscall<sub_000192A0>(self, static_cast<u32>(i), node);
  }
}

// StreamValueTable read (stream): slot count, an empty value array, then the values; AL = 1.
GX_FN(00019FE0, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  i32 m = stream::checked_count(stream::read_i16(f, s, tmp), "slot count");
  f.thiscall<sub_00019610>(self, static_cast<u32>(m));
  f.thiscall<sub_00019630>(self, 0u);
  f.thiscall<sub_00019F60>(self, s);
  f.retb(1);
}

// Creates a StreamValueTable from a stream (stream, owner, out): cdecl. When the table cannot be
// allocated nothing is read and the word at out receives 0.
GX_FN(0001A020, 0) {
  va s = f.arg(0), owner = f.arg(1), out = f.arg(2);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  va ref = arr::heap_ref(f, 7);
  va t = f.call<sub_0001A4F0>(u32{kSizeof}, ref);
  if (!t) {
    xbox_log(kLogWarn, "stream", "no memory for a value table");
    st<u32>(out, 0);
    return;
  }
  f.thiscall<sub_00019460>(t, owner);
  st<u32>(t, kStreamVtable);
  i32 m = stream::checked_count(stream::read_i16(f, s, tmp), "slot count");
  f.thiscall<sub_00019610>(t, static_cast<u32>(m));
  f.thiscall<sub_00019F60>(t, s);
  st<u32>(out, t);
}

// Release: slot 9 (scalar deleting destructor) with 1, when ECX is not 0.
GX_FN(00019F10, 0) {
  if (f.self()) f.vcall(f.self(), 36, 1u);
}
