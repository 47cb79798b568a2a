// NamedRecordList: two StreamValueTables shared by a list of NamedRecords, all read from one data
// file; found by name, handed out by index, visited, and reloaded from a second stream.
#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "game/core/named_record_list.h"
#include "game/core/named_records.h"
#include "game/core/value_tables.h"
#include "kernel/kernel_log.h"

using namespace gx;
namespace arr = game::arr;
namespace stream = game::stream;
using namespace game::nrl;

GX_DECL(000192C0);  // resize a 4-byte GameArray

namespace {
va object_at(va list, u32 i) { return ld<u32>(ld<u32>(list + kObjects + arr::kData) + 4 * i); }
u32 object_count(va list) { return ld<u32>(list + kObjects + arr::kCount); }
}  // namespace

// Constructor (owner).
GX_FN(00018260, 4) {
  va self = f.self();
  st<u32>(self, kVtable);
  arr::construct(f, self + kObjects, 17);
  st<u32>(self + kOwner, f.arg(0));
  st<u32>(self + kFirstTable, 0);
  st<u32>(self + kSecondTable, 0);
  f.ret(self);
}

// Destructor: every object, the first table, the second table, then the array's storage.
GX_FN(000182E0, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  for (u32 i = 0; i < object_count(self); i++) {
    va o = object_at(self, i);
    if (o) f.vcall(o, 0);
  }
  for (u32 off : {kFirstTable, kSecondTable}) {
    va t = ld<u32>(self + off);
    if (t) f.vcall(t, 0);
  }
  arr::destroy(f, self + kObjects, 4);
  st<u32>(self, kBaseVtable);
}

GX_FN(00018410, 4) {
  va self = f.self();
  f.thiscall<sub_000182E0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(000180C0, 0) { st<u32>(f.self(), kBaseVtable); }

GX_FN(000180D0, 4) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Object i.
GX_FN(00018220, 4) { f.ret(object_at(f.self(), f.arg(0))); }

// Find by name (name, out): the first object whose name (slot 8) equals name byte for byte.
GX_FN(00018190, 8) {
  va self = f.self(), name = f.arg(0), out = f.arg(1);
  for (u32 i = 0; i < object_count(self); i++) {
    va o = object_at(self, i);
    if (!o) continue;
    va text = f.vcall(o, 32);
    if (ldstr(text) == ldstr(name)) {
      st<u32>(out, o);
      f.retb(1);
      return;
    }
  }
  f.retb(0);
}

// Visit (visitor): the visitor's slot 0 with each object.
GX_FN(00018160, 4) {
  va self = f.self(), visitor = f.arg(0);
  for (u32 i = 0; i < object_count(self); i++) f.vcall(visitor, 0, object_at(self, i));
}

// Reads the objects (stream): a 16-bit count, then each record.
GX_FN(000183A0, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(8);
  va tmp = ebp - 4, rec = ebp - 8;
  i32 n = stream::checked_count(stream::read_i16(f, s, tmp), "record count");
  f.thiscall<sub_000192C0>(self + kObjects, static_cast<u32>(n), 0xFFFFFFFFu);
  if (n > 0 && !ld<u32>(self + kObjects + arr::kData)) {
    xbox_log(kLogWarn, "stream", "no memory for %d named records", n);
    st<u32>(self + kObjects + arr::kCount, 0);
    st<u32>(self + kObjects + arr::kCapacity, 0);
    return;
  }
  for (i32 i = 0; i < n; i++) {
    st<u32>(rec, 0);
    f.call<sub_00019E20>(ld<u32>(self + kFirstTable), ld<u32>(self + kSecondTable), self, s, rec);
    st<u32>(ld<u32>(self + kObjects + arr::kData) + 4 * static_cast<u32>(i), ld<u32>(rec));
  }
}

// Loads the records again (stream): a 16-bit count, then each record's load (slot 13); AL = 1. A
// count above the number of records is cut to it.
GX_FN(00018110, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  i32 n = stream::read_i16(f, s, tmp);
  if (n > static_cast<i32>(object_count(self))) {
    xbox_log(kLogWarn, "stream", "reload of %d records into a list of %u", n, object_count(self));
    n = static_cast<i32>(object_count(self));
  }
  for (i32 i = 0; i < n; i++) {
    va o = object_at(self, static_cast<u32>(i));
    if (o) f.vcall(o, 52, s);
  }
  f.retb(1);
}

// Reload (stream): the first value table's read, then the records; AL = 1, or 0 when the table's
// read failed (or there is no table).
GX_FN(00018230, 4) {
  va self = f.self(), s = f.arg(0);
  va t = ld<u32>(self + kFirstTable);
  if (!t || !(f.vcall(t, 28, s) & 0xFF)) {
    f.retb(0);
    return;
  }
  f.thiscall<sub_00018110>(self, s);
  f.retb(1);
}

// Release: slot 8 with 1, when ECX is not 0.
GX_FN(00018100, 0) {
  if (f.self()) f.vcall(f.self(), 32, 1u);
}

// Reads a list from a stream (owner, stream, out): cdecl. When the list cannot be allocated nothing
// is read and the word at out receives 0.
GX_FN(00018440, 0) {
  u32 owner = f.arg(0);
  va s = f.arg(1), out = f.arg(2);
  f.frame();
  va ref = arr::heap_ref(f, 16);
  va list = f.call<sub_0001A4F0>(u32{kSizeof}, ref);
  if (!list) {
    xbox_log(kLogWarn, "stream", "no memory for a named record list");
    st<u32>(out, 0);
    return;
  }
  f.thiscall<sub_00018260>(list, owner);
  f.call<sub_0001A020>(s, 0u, list + kFirstTable);
  f.call<sub_0001A020>(s, 0u, list + kSecondTable);
  f.thiscall<sub_000183A0>(list, s);
  st<u32>(out, list);
}
