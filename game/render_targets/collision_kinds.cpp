// The collision kind table: kind records (identifier, flag word, name, a row of the value matrix)
// and named flag values, the base of the collision-kind manager, with its lookups.
#include <cstdio>

#include "game/render_targets/render_targets.h"

using namespace gx;

GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(0020F190);
GX_DECL(0020F1D0);

namespace {
constexpr va kTableVtable = 0x2EA024;
constexpr va kNoKind = 0x3BDC6C, kNoFlag = 0x3BDC98;
constexpr u32 tKinds = 4, tFlags = 8, tFlagRecords = 12, tMatrix = 16, tKindRecords = 20;
constexpr u32 kKindSize = 44, kFlagSize = 36, kKindId = 0, kKindFlags = 4, kKindRow = 8, kKindName = 12;
constexpr u32 kFlagName = 0, kFlagValue = 32, kNameField = 32;
constexpr u32 kSlotKinds = 4, kSlotMatrix = 8, kSlotFlagRecords = 12, kSlotWidth = 16;

// A name into a 32-byte field: cut to 31 characters and a terminator, with a report.
void store_name(va field, va name) {
  u32 n = strlen_g(name);
  if (n >= kNameField) {
    std::fprintf(stderr, "[COLLISION] kind or flag name of %u characters cut to %u: %s\n", n, kNameField - 1,
                 ldstr(name, kNameField - 1).c_str());
    n = kNameField - 1;
  }
  copy(field, name, n);
  st<u8>(field + n, 0);
}
}  // namespace

// Constructor.
GX_FN(0020F170, 0) {
  va t = f.self();
  st<u32>(t, kTableVtable);
  fill(t + 4, 0, 20);
  f.ret(t);
}

// Destructor: the three arrays freed (the counts stay).
GX_FN(0020F190, 0) {
  va t = f.self();
  st<u32>(t, kTableVtable);
  f.call<sub_0001A510>(ld<u32>(t + tFlagRecords));
  f.call<sub_0001A510>(ld<u32>(t + tMatrix));
  f.call<sub_0001A510>(ld<u32>(t + tKindRecords));
  st<u32>(t + tFlagRecords, 0);
  st<u32>(t + tMatrix, 0);
  st<u32>(t + tKindRecords, 0);
  f.ret(0);
}

// Scalar deleting destructor (flags).
GX_FN(0020F450, 4) {
  va t = f.self();
  f.thiscall<sub_0020F190>(t);
  if (f.arg(0) & 1) f.call<sub_0001A510>(t);
  f.ret(t);
}

// Flag record constructor.
GX_FN(0020F160, 0) {
  st<u32>(f.self() + kFlagValue, 0);
  st<u8>(f.self() + kFlagName, 0);
  f.ret(f.self());
}

// Kind count: the records and the value matrix from the manager's storage.
GX_FN(0020F2D0, 4) {
  va t = f.self();
  u32 count = f.arg(0);
  st<u32>(t + tKinds, count);
  st<u32>(t + tKindRecords, f.vcall(t, kSlotKinds, count));
  st<u32>(t + tMatrix, f.vcall(t, kSlotMatrix, count));
}

// Flag count: the flag records from the manager's storage.
GX_FN(0020F300, 4) {
  va t = f.self();
  st<u32>(t + tFlags, f.arg(0));
  st<u32>(t + tFlagRecords, f.vcall(t, kSlotFlagRecords, f.arg(0)));
}

// Flag record (index, name, value).
GX_FN(0020F320, 12) {
  va rec = ld<u32>(f.self() + tFlagRecords) + kFlagSize * f.arg(0);
  st<u32>(rec + kFlagValue, f.arg(2));
  store_name(rec + kFlagName, f.arg(1));
}

// Kind record (index, identifier, name).
GX_FN(0020F350, 12) {
  va t = f.self();
  u32 width = f.vcall(t, kSlotWidth);
  u32 i = f.arg(0);
  va rec = ld<u32>(t + tKindRecords) + kKindSize * i;
  st<u32>(rec + kKindId, f.arg(1));
  st<u32>(rec + kKindRow, ld<u32>(t + tMatrix) + 4 * width * i);
  store_name(rec + kKindName, f.arg(2));
}

// A named flag's value into a kind's flag word (kind index, flag index).
GX_FN(0020F3A0, 8) {
  va t = f.self();
  va kind = ld<u32>(t + tKindRecords) + kKindSize * f.arg(0);
  va flag = ld<u32>(t + tFlagRecords) + kFlagSize * f.arg(1);
  st<u32>(kind + kKindFlags, ld<u32>(kind + kKindFlags) | ld<u32>(flag + kFlagValue));
}

// Matrix cell (row, column, value).
GX_FN(0020F3D0, 12) {
  va t = f.self();
  u32 width = f.vcall(t, kSlotWidth);
  st<u32>(ld<u32>(t + tMatrix) + 4 * (width * f.arg(0) + f.arg(1)), f.arg(2));
}

// Kind record by identifier: bits 12-15 make it a direct index.
GX_FN(0020F1D0, 4) {
  va t = f.self();
  u32 id = f.arg(0);
  va records = ld<u32>(t + tKindRecords);
  if (id & 0xF000) return f.ret(records + kKindSize * (id & 0xFFF));
  i32 n = ld<i32>(t + tKinds);
  for (i32 i = 0; i < n; i++) {
    va rec = records + kKindSize * static_cast<u32>(i);
    if (ld<u32>(rec + kKindId) == id) return f.ret(rec);
  }
  f.ret(kNoKind);
}

// Flag word of a kind, returned through the caller's word (result, identifier).
GX_FN(0020F2B0, 8) {
  va out = f.arg(0);
  va rec = f.thiscall<sub_0020F1D0>(f.self(), f.arg(1));
  st<u32>(out, ld<u32>(rec + kKindFlags));
  f.ret(out);
}

// Flag record by name, case counted.
GX_FN(0020F230, 4) {
  va t = f.self();
  va name = f.arg(0);
  i32 n = ld<i32>(t + tFlags);
  for (i32 i = 0; i < n; i++) {
    va rec = ld<u32>(t + tFlagRecords) + kFlagSize * static_cast<u32>(i);
    u32 k = 0;
    while (ld<u8>(rec + k) == ld<u8>(name + k) && ld<u8>(rec + k)) k++;
    if (ld<u8>(rec + k) == ld<u8>(name + k)) return f.ret(rec);
  }
  f.ret(kNoFlag);
}

// Kind record by name, case ignored; 0 when none.
GX_FN(0020F400, 4) {
  va t = f.self();
  i32 n = ld<i32>(t + tKinds);
  for (i32 i = 0; i < n; i++) {
    va rec = ld<u32>(t + tKindRecords) + kKindSize * static_cast<u32>(i);
    if (f.call<sub_0013E041>(rec + kKindName, f.arg(0)) == 0) return f.ret(rec);
  }
  f.ret(0);
}
