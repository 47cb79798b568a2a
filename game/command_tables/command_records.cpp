// Command records: filing a queued command with its words in a command table, the table's set-up
// with its record array and string pool, and the setter of the word every command receives.
#include <cstdio>

#include "game/command_tables/command_table.h"

using namespace gx;
using namespace game::command_tables;

GX_DECL(0001A4F0);  // operator new on a heap handle
GX_DECL(00215CB0);  // command pool: heap handle for a tag
GX_DECL(00213F90);  // file a record (below)
GX_DECL(00214110);  // string pool constructor

namespace {
constexpr u32 kDefaultCapacity = 32;

va pool_new(Fn& f, u32 size, u32 tag) {
  va handle = f.local(8);
  return f.call<sub_0001A4F0>(size, f.call<sub_00215CB0>(handle, tag));
}

// Files a record through sub_00213F90 and appends the words to it.
void file_with_words(Fn& f, u32 nwords) {
  va rec = f.thiscall<sub_00213F90>(f.self(), f.arg(0), f.arg(1));
  if (rec) {
    for (u32 i = 0; i < nwords; i++) {
      u16 n = ld<u16>(rec + kWordCount);
      st<u16>(rec + kWords + 2u * n, f.arg(2 + i));
      st<u16>(rec + kWordCount, n + 1);
    }
  }
  f.ret(rec);
}
}  // namespace

// File (index, value): thiscall on a CommandTable; returns the new record, 0 when the pool had no
// room (the slot is cleared then). An index outside the record array is refused and reported.
GX_FN(00213F90, 8) {
  va table = f.self();
  i32 index = f.argi(0);
  va records = ld<u32>(table + kRecords);
  if (!records || index < 0 || index >= ld<i32>(table + kCapacity)) {
    std::fprintf(stderr, "command table: index %d lies outside its %d record slots; nothing is filed\n", index,
                 records ? ld<i32>(table + kCapacity) : 0);
    return f.ret(0);
  }
  va rec = pool_new(f, kRecordSize, kTagRecord);
  if (rec) {
    st<u32>(rec, kRecordVtable);
    st<u32>(rec + kValue, f.arg(1));
    st<u16>(rec + kWordCount, 0);
  }
  st<u32>(records + 4 * static_cast<u32>(index), rec);
  if (rec) st<u16>(rec + kIndex, index);
  if (index >= ld<i32>(table + kCount)) st<i32>(table + kCount, index + 1);
  f.ret(rec);
}

// File (index, value, word 1 ... word n), n = 1 to 4.
GX_FN(00213FF0, 12) { file_with_words(f, 1); }
GX_FN(00214020, 16) { file_with_words(f, 2); }
GX_FN(00214060, 20) { file_with_words(f, 3); }
GX_FN(002140B0, 24) { file_with_words(f, 4); }

// Set-up (capacity): thiscall on a CommandTable.
GX_FN(002141F0, 4) {
  va table = f.self();
  i32 n = f.argi(0);
  u32 cap = n > 0 ? static_cast<u32>(n) : kDefaultCapacity;
  st<u32>(table + kCapacity, cap);
  // A capacity whose array size does not fit 32 bits gets no array (no record can be filed then).
  va records = cap <= 0x3FFFFFFFu ? pool_new(f, cap * 4, kTagArray) : 0u;
  if (records) fill(records, 0, cap * 4);
  else std::fprintf(stderr, "command table: no record array for %u slots; no command can be filed\n", cap);
  st<u32>(table + kRecords, records);
  va pool = pool_new(f, kPoolSize, kTagEntries);
  if (pool) pool = f.thiscall<sub_00214110>(pool, static_cast<u32>(n));
  st<u32>(table + kPool, pool);
  st<i32>(table + kCount, 0);
  st<i32>(table + kCurrent, 0);
  st<i32>(table + kStarted, -1);
  st<u8>(table + kReady, 1);
  st<u8>(table + kPaused, 0);
}

// Set the word at +20 (value): thiscall; returns the value. On a command table it is the word every
// command receives; on the game clock its fixed step.
GX_FN_GEN(00213E40, 4) {
  st<u32>(f.self() + kArgument, f.arg(0));
  f.ret(f.arg(0));
}
