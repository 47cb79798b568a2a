// The command table's string pool: the names that script commands carry are interned here and
// travel as small ids (an entry's index), which double as record slots. Also the release of a
// whole table and the two argument pushers through which the command creators intern.
#include <cstdio>

#include "game/command_tables/command_table.h"

using namespace gx;
using namespace game::command_tables;

GX_DECL(0001A4F0);  // operator new on a heap handle
GX_DECL(0001A510);  // operator delete
GX_DECL(00215CB0);  // command pool: heap handle for a tag
GX_DECL(001A6990);  // character buffer: the empty text into it
GX_DECL(001A69B0);  // character buffer: copy a text into it
GX_DECL(00039A30);  // character buffer: its characters' address
GX_DECL(00213E90);  // intern (below)
GX_DECL(002142F0);  // release (below)

namespace {
constexpr va kEmptyText = 0x2C81CC;
constexpr u32 kLongest = kEntrySize - 1;  // characters an entry holds

va pool_new(Fn& f, u32 size, u32 tag) {
  va handle = f.local(8);
  return f.call<sub_0001A4F0>(size, f.call<sub_00215CB0>(handle, tag));
}

// The pool's use-flag ids: -1 when nothing is interned.
constexpr u32 kNone = 0xFFFFFFFFu;

void discard_pool(Fn& f, va table) {
  va pool = ld<u32>(table + kPool);
  if (!pool) return;
  f.call<sub_0001A510>(ld<u32>(pool + kUses));
  f.call<sub_0001A510>(ld<u32>(pool + kEntries));
  f.call<sub_0001A510>(pool);
  st<u32>(table + kPool, 0);
}
}  // namespace

// Pool constructor (capacity, low 16 bits): thiscall on the 12-byte pool record; returns it.
GX_FN(00214110, 4) {
  va pool = f.self();
  u32 cap = f.arg(0) & 0xFFFF;
  va entries = pool_new(f, cap * kEntrySize, kTagEntries);
  if (entries)
    for (u32 i = 0; i < cap; i++) f.thiscall<sub_001A6990>(entries + i * kEntrySize);
  st<u32>(pool + kEntries, entries);
  va uses = pool_new(f, cap, kTagUses);
  st<u32>(pool + kUses, uses);
  st<u16>(pool + kPoolCapacity, cap);
  st<u16>(pool + kPoolCount, 0);
  if (uses) fill(uses, 0, cap);
  f.ret(pool);
}

// Intern (text, use flag): thiscall on a CommandTable; returns the text's id, or -1 when there is
// no pool, no text or an empty one. A text an entry cannot hold (256 characters or more) and a new
// text meeting a full pool are refused with -1 as well, and reported.
GX_FN(00213E90, 8) {
  va table = f.self(), text = f.arg(0);
  bool counted = (f.arg(1) & 0xFF) != 0;
  va pool = ld<u32>(table + kPool);
  if (!pool || !text || ld<u8>(text) == ld<u8>(kEmptyText)) return f.ret(kNone);
  va entries = ld<u32>(pool + kEntries), uses = ld<u32>(pool + kUses);
  if (!entries || !uses) {
    std::fprintf(stderr, "command names: the string pool has no storage; \"%s\" is not interned\n",
                 ldstr(text, kEntrySize).c_str());
    return f.ret(kNone);
  }
  u32 len = strlen_g(text, kEntrySize);
  if (len > kLongest) {
    std::fprintf(stderr, "command names: a name of %u characters or more is refused (\"%.40s...\")\n",
                 kEntrySize, ldstr(text, 40).c_str());
    return f.ret(kNone);
  }
  u32 count = ld<u16>(pool + kPoolCount), cap = ld<u16>(pool + kPoolCapacity);
  u32 i = 0;
  for (; i < count; i++) {
    va entry = f.thiscall<sub_00039A30>(entries + i * kEntrySize);
    if (std::memcmp(hp(entry), hp(text), len + 1) == 0) break;
  }
  if (i == count) {
    if (count >= cap) {
      std::fprintf(stderr, "command names: the string pool is full (%u names); \"%s\" is not interned\n", cap,
                   ldstr(text, kEntrySize).c_str());
      return f.ret(kNone);
    }
    f.thiscall<sub_001A69B0>(f.thiscall<sub_00039A30>(entries + i * kEntrySize), text);
    st<u16>(pool + kPoolCount, count + 1);
  }
  if (counted) st<u8>(uses + i, static_cast<u8>(ld<u8>(uses + i) + 1));
  f.ret(i);
}

// Discard the pool: thiscall on a CommandTable. Later interning in this table gives -1.
GX_FN(002142C0, 0) { discard_pool(f, f.self()); }

// Release the table: every filed record with its command, the record array and the pool.
GX_FN(002142F0, 0) {
  va table = f.self();
  if (!ld<u8>(table + kReady)) return;
  if (va records = ld<u32>(table + kRecords)) {
    i32 n = ld<i32>(table + kCount);
    for (i32 i = 0; i < n; i++) {
      va slot = records + 4 * static_cast<u32>(i);
      if (va rec = ld<u32>(slot)) {
        f.call<sub_0001A510>(ld<u32>(rec + kValue));
        f.call<sub_0001A510>(rec);
        st<u32>(slot, 0);
      }
    }
    f.call<sub_0001A510>(records);
    st<u32>(table + kRecords, 0);
  }
  st<u32>(table + kCount, 0);
  discard_pool(f, table);
  st<u8>(table + kReady, 0);
}

// Second entry of the release.
GX_FN(00214390, 0) { f.jump<sub_002142F0>(); }

// Argument pushers: thiscall on a command interface (text); intern in its table without and with
// a counted use.
GX_FN(001E57C0, 4) { f.ret(f.thiscall<sub_00213E90>(f.self() + 44, f.arg(0), 0u)); }
GX_FN(001E57E0, 4) { f.ret(f.thiscall<sub_00213E90>(f.self() + 44, f.arg(0), 1u)); }
