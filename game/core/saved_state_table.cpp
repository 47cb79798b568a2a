// SavedStateTable: a ValueTable whose slots hold attached game objects, with one state block per
// slot into which the object saves itself and from which it restores itself; read from and written
// to one data file (slot count, value list, state blocks, value payloads).
#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "game/core/saved_state_table.h"
#include "game/core/value_tables.h"
#include "kernel/kernel_log.h"

using namespace gx;
namespace arr = game::arr;
namespace stream = game::stream;
using namespace game::sst;

GX_DECL(000AB760);  // zero-fill n StateBlock entries (first, n): cdecl
GX_DECL(0015F930);  // slot count of a table (+12)
GX_DECL(000F2A60);  // value count of a table (+36)
GX_DECL(00064CB0);  // read 16 bits (stream): cdecl, AX
GX_DECL(00064CD0);  // write 16 bits (value, stream): cdecl
GX_DECL(000647B0);  // a value's tag
GX_DECL(000649A0);  // new TypedValue (tag): cdecl
GX_DECL(00064720);  // read a value's payload (value, stream): cdecl
GX_DECL(00064E90);  // write a value's payload (value, stream): cdecl

namespace {
u32 slot_count(Fn& f, va t) { return f.thiscall<sub_0015F930>(t); }
u32 value_count(Fn& f, va t) { return f.thiscall<sub_000F2A60>(t); }
va entry(va t, u32 i) { return ld<u32>(t + kEntries + arr::kData) + 8 * i; }
// Slot i has an entry (the entry array can be shorter than the slot array when memory ran out).
bool has_entry(va t, u32 i) { return i < ld<u32>(t + kEntries + arr::kCount); }
i32 read16(Fn& f, va s) { return static_cast<i16>(f.call<sub_00064CB0>(s) & 0xFFFF); }

// A zero-filled block of the general heap (tag 10), or 0; `ref` is an 8-byte local of the caller.
va new_block(Fn& f, va ref, u32 size) {
  f.call<sub_000644C0>(ref, 10u);
  va b = f.call<sub_0001A4F0>(size, ref);
  if (b) fill(b, 0, size);
  else xbox_log(kLogWarn, "stream", "no memory for a state block of %u bytes", size);
  return b;
}
}  // namespace

// ---- the StateBlock array -------------------------------------------------------------------------

// Destroys n entries from first: frees each block word (cdecl).
GX_FN(00017AC0, 0) {
  va first = f.arg(0);
  u32 n = f.arg(1);
  for (u32 i = 0; i < n; i++) f.call<sub_0001A510>(ld<u32>(first + 8 * i + 4));
}

// Resize (newCount, step) with 8-byte entries: new entries {0, 0}, dropped entries destroyed.
GX_FN(00017C70, 8) {
  va a = f.self();
  i32 n = f.argi(0);
  if (f.arg(1) != 0xFFFFFFFFu) st<u32>(a + arr::kStep, f.arg(1));
  i32 old_count = ld<i32>(a + arr::kCount), old_cap = ld<i32>(a + arr::kCapacity);
  va data = ld<u32>(a + arr::kData);
  if (n <= 0) {
    if (data) {
      f.call<sub_00017AC0>(data, static_cast<u32>(old_count));
      arr::bump(arr::kFrees, 1);
      f.call<sub_0001A510>(data);
    }
    st<u32>(a + arr::kData, 0);
    st<u32>(a + arr::kCapacity, 0);
    st<u32>(a + arr::kCount, 0);
  } else if (!data || old_cap < n) {
    i32 cap = n;
    if (data) {
      i32 step = ld<i32>(a + arr::kStep);
      if (!step) {
        step = old_count / 8;
        if (step < 4) step = 4;
        if (step > 1024) step = 1024;
      }
      cap = n >= old_cap + step ? n : old_cap + step;
    }
    arr::bump(arr::kAllocations, 1);
    va block = f.call<sub_0001A4F0>(static_cast<u32>(cap) * 8, a + arr::kHeap);
    if (!block) {
      xbox_log(kLogWarn, "stream", "no memory for %d state entries", n);
      return;
    }
    if (data) copy(block, data, static_cast<u32>(old_count) * 8);
    i32 from = data ? old_count : 0;
    f.call<sub_000AB760>(block + 8 * static_cast<u32>(from), static_cast<u32>(n - from));
    if (data) {
      arr::bump(arr::kFrees, 1);
      f.call<sub_0001A510>(data);
    }
    st<u32>(a + arr::kData, block);
    st<u32>(a + arr::kCapacity, cap);
    st<i32>(a + arr::kCount, n);
  } else {
    if (old_count < n) f.call<sub_000AB760>(data + 8 * static_cast<u32>(old_count), static_cast<u32>(n - old_count));
    if (old_count > n) f.call<sub_00017AC0>(data + 8 * static_cast<u32>(n), static_cast<u32>(old_count - n));
    st<i32>(a + arr::kCount, n);
  }
  arr::bump(arr::kUsed, (ld<i32>(a + arr::kCount) - old_count) * 8);
  arr::bump(arr::kReserved, (ld<i32>(a + arr::kCapacity) - old_cap) * 8);
  arr::peak_update();
  f.ret(static_cast<u32>(ld<i32>(arr::kReserved) - ld<i32>(arr::kUsed)));
}

// Destructor of the entry array: every entry's block, then the storage.
GX_FN(00017E30, 0) {
  va a = f.self();
  va data = ld<u32>(a + arr::kData);
  if (data) {
    for (u32 i = 0; i < ld<u32>(a + arr::kCount); i++) f.call<sub_0001A510>(ld<u32>(data + 8 * i + 4));
    f.call<sub_0001A510>(data);
    arr::bump(arr::kFrees, 1);
  }
  arr::bump(arr::kDestroyed, 1);
  arr::bump(arr::kReserved, -static_cast<i32>(ld<u32>(a + arr::kCapacity) * 8));
  arr::bump(arr::kUsed, -static_cast<i32>(ld<u32>(a + arr::kCount) * 8));
}

// ---- the table ------------------------------------------------------------------------------------

GX_FN(00017EA0, 0) {
  va self = f.self();
  f.thiscall<sub_00019460>(self, 0u);
  st<u32>(self, kVtable);
  arr::construct(f, self + kEntries, 10);
  f.ret(self);
}

GX_FN(00017F20, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  f.thiscall<sub_00017E30>(self + kEntries);
  f.thiscall<sub_00019510>(self);
}

GX_FN(00018090, 4) {
  va self = f.self();
  f.thiscall<sub_00017F20>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// A state block for a slot (slot, size): {size, zero-filled block} when size > 0.
GX_FN(00017930, 8) {
  va self = f.self();
  u32 slot = f.arg(0);
  i32 size = f.argi(1);
  if (size <= 0) return;
  if (!has_entry(self, slot)) {
    xbox_log(kLogWarn, "state", "state block for slot %u beyond the table", slot);
    return;
  }
  va ebp = f.frame(8);
  va b = new_block(f, ebp - 8, static_cast<u32>(size));
  va e = entry(self, slot);
  st<i32>(e, b ? size : 0);
  st<u32>(e + 4, b);
}

// Attach (slot, object): the object restores itself from the slot's block, or gets a new one.
GX_FN(00017B80, 8) {
  va self = f.self();
  u32 slot = f.arg(0);
  va obj = f.arg(1);
  if (!has_entry(self, slot)) {
    xbox_log(kLogWarn, "state", "attach to slot %u beyond the table", slot);
    return;
  }
  f.thiscall<sub_00019240>(self, slot, obj);
  va e = entry(self, slot);
  if (ld<u32>(e + 4)) {
    f.vcall(obj, 12, ld<u32>(e + 4), ld<u32>(e));
  } else {
    u32 size = f.vcall(obj, 8);
    f.thiscall<sub_00017930>(self, slot, size);
  }
}

// Detach (slot): the object saves itself into the slot's block; the block stays.
GX_FN(00017BD0, 4) {
  va self = f.self();
  u32 slot = f.arg(0);
  if (!has_entry(self, slot)) {
    xbox_log(kLogWarn, "state", "detach from slot %u beyond the table", slot);
    return;
  }
  va e = entry(self, slot);
  if (ld<u32>(e + 4) && ld<i32>(e) > 0) {
    va o = f.vcall(self, 16, slot);
    if (o) f.vcall(o, 16, ld<u32>(e + 4), ld<u32>(e));
  }
  f.thiscall<sub_00019260>(self, slot);
}

// Reads the value list (stream): count, then each tag (and a tag-5 value's payload).
GX_FN(00017980, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  i32 m = stream::checked_count(read16(f, s), "value count");
  f.thiscall<sub_00019630>(self, static_cast<u32>(m));
  for (u32 i = 0; i < value_count(f, self); i++) {
    i32 tag = stream::read_i16(f, s, tmp);
    va v = f.call<sub_000649A0>(static_cast<u32>(tag));
    if (!v) {
      xbox_log(kLogWarn, "stream", "no value node for tag %d: value list read stops at %u", tag, i);
      return;
    }
    if (tag == 5) f.call<sub_00064720>(v, s);
    f.thiscall<sub_000192A0>(self, i, v);
  }
}

// Reads the state blocks (stream): for each slot a size and, when above 0, that many bytes.
GX_FN(00017A10, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(12);
  va tmp = ebp - 4, ref = ebp - 12;
  for (u32 i = 0; i < slot_count(f, self) && has_entry(self, i); i++) {
    i32 size = stream::read_i32(f, s, tmp);
    if (size < 1) continue;
    va b = new_block(f, ref, static_cast<u32>(size));
    if (!b) return;  // its bytes cannot be taken in: the rest of the file is not read
    va e = entry(self, i);
    st<i32>(e, size);
    st<u32>(e + 4, b);
    stream::read(f, s, b, static_cast<u32>(size));
  }
}

// Reads every value's payload (stream).
GX_FN(00017830, 4) {
  va self = f.self(), s = f.arg(0);
  for (u32 i = 0; i < value_count(f, self); i++) {
    va v = f.vcall(self, 20, i);
    if (v) f.call<sub_00064720>(v, s);
  }
}

// Writes the value list (stream): count, each tag, and a tag-5 value's payload.
GX_FN(00017870, 4) {
  va self = f.self(), s = f.arg(0);
  f.call<sub_00064CD0>(value_count(f, self), s);
  for (u32 i = 0; i < value_count(f, self); i++) {
    va v = f.vcall(self, 20, i);
    u32 tag = f.thiscall<sub_000647B0>(v);
    f.call<sub_00064CD0>(tag, s);
    if (tag == 5) f.call<sub_00064E90>(v, s);
  }
}

// Writes the state blocks (stream): each attached object saves itself first.
GX_FN(00017AF0, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  for (u32 i = 0; i < slot_count(f, self); i++) {
    va e = has_entry(self, i) ? entry(self, i) : 0;
    i32 size = (e && ld<u32>(e + 4)) ? ld<i32>(e) : 0;
    st<i32>(tmp, size);
    stream::write(f, s, tmp, 4);
    if (size > 0) {
      va o = f.vcall(self, 16, i);
      if (o) f.vcall(o, 16, ld<u32>(e + 4), static_cast<u32>(size));
      stream::write(f, s, ld<u32>(e + 4), static_cast<u32>(size));
    }
  }
}

// Writes every value's payload (stream).
GX_FN(000178F0, 4) {
  va self = f.self(), s = f.arg(0);
  for (u32 i = 0; i < value_count(f, self); i++) f.call<sub_00064E90>(f.vcall(self, 20, i), s);
}

// Writes the table (stream).
GX_FN(00017C30, 4) {
  va self = f.self(), s = f.arg(0);
  f.call<sub_00064CD0>(slot_count(f, self), s);
  f.thiscall<sub_00017870>(self, s);
  f.thiscall<sub_00017AF0>(self, s);
  f.thiscall<sub_000178F0>(self, s);
}

namespace {
// The readers' shared steps: the table, its slot and entry arrays, its value list; `full` adds the
// state blocks and the payloads.
void read_table(Fn& f, bool full) {
  va s = f.arg(0), out = f.arg(1);
  f.frame();
  va ref = arr::heap_ref(f, 9);
  va t = f.call<sub_0001A4F0>(u32{kSizeof}, ref);
  if (!t) {
    xbox_log(kLogWarn, "stream", "no memory for a saved state table");
    st<u32>(out, 0);
    return;
  }
  f.thiscall<sub_00017EA0>(t);
  i32 n = stream::checked_count(read16(f, s), "slot count");
  f.thiscall<sub_00019610>(t, static_cast<u32>(n));
  f.thiscall<sub_00017C70>(t + kEntries, static_cast<u32>(n), 0xFFFFFFFFu);
  f.thiscall<sub_00017980>(t, s);
  if (full) {
    f.thiscall<sub_00017A10>(t, s);
    f.thiscall<sub_00017830>(t, s);
  }
  st<u32>(out, t);
}
}  // namespace

// Reads a complete table (stream, out): cdecl.
GX_FN(00017FE0, 0) { read_table(f, true); }
// Reads the slot count and the value list only (stream, out): cdecl.
GX_FN(00017F40, 0) { read_table(f, false); }
