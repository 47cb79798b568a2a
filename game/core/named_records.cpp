// NamedRecord: a name, a list of 16-bit values and a StreamValueTable read from a Stream, tied to
// the NamedRecordList that made it, with two slots for SystemRegistry entries.
#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "game/core/named_records.h"
#include "game/core/value_tables.h"
#include "kernel/kernel_log.h"

using namespace gx;
namespace arr = game::arr;
namespace stream = game::stream;
using namespace game::rec;

GX_DECL(00016E30);  // GameString set (text, HeapRef*, va_list*)
GX_DECL(00016DE0);  // GameString reserve (size, HeapRef*)
GX_DECL(00019820);  // resize a 2-byte GameArray
GX_DECL(000199D0);  // copy-assign a 2-byte GameArray
GX_DECL(00019A20);  // destroy a 2-byte GameArray
GX_DECL(001A6990);  // default text into a buffer
GX_DECL(00039A30);  // returns its ECX
GX_DECL(00064EB0);  // stream: read a length-prefixed text into a buffer
GX_DECL(001B3640);  // SystemRegistry singleton
GX_DECL(001B3230);  // SystemRegistry: remove an entry
GX_DECL(001B31D0);  // registry record for an object
GX_DECL(001B2AF0);  // registry object from a record and a word

namespace {
constexpr va kSharedEmpty = 0x2FA120;

// Reads n 16-bit values into a 2-byte array already holding n elements. A count whose block could
// not be allocated leaves the array empty (reported) and reads nothing.
void read_values(Fn& f, va list, va s, i32 n) {
  if (n <= 0) return;
  va data = ld<u32>(list + arr::kData);
  if (!data) {
    xbox_log(kLogWarn, "stream", "no memory for %d record values", n);
    st<u32>(list + arr::kCount, 0);
    st<u32>(list + arr::kCapacity, 0);
    return;
  }
  stream::read(f, s, data, static_cast<u32>(n) * 2);
}

// A value count from a data file: not negative, and small enough that its byte size fits.
i32 value_count(i32 n) {
  n = stream::checked_count(n, "record value count");
  if (n > 0x3FFFFFFF) {
    xbox_log(kLogWarn, "stream", "record value count %d out of range taken as 0", n);
    n = 0;
  }
  return n;
}
}  // namespace

// GameString format-set front end (string, format, ...): cdecl; EAX = the string.
GX_FN(00019740, 0) {
  va gs = f.arg(0);
  va ebp = f.frame(12);
  va args = ebp - 4, ref = ebp - 12;
  st<u32>(gs, ld<u32>(kSharedEmpty));
  st<u32>(args, f.arg_va(2));
  f.call<sub_000644C0>(ref, 14u);
  f.thiscall<sub_00016E30>(gs, f.arg(1), ref, args);
  f.ret(gs);
}

// Sets the GameString at ECX to no text (tag 14).
GX_FN(00019780, 0) {
  va ebp = f.frame(8);
  va ref = ebp - 8;
  f.call<sub_000644C0>(ref, 14u);
  f.thiscall<sub_00016E30>(f.self(), 0u, ref, 0u);
}

// Constructor (name, word 1, word 2, word 3). The name is the format text of the name's set; a name
// holding a "%" is set as it stands, so that no directive reads arguments that are not there.
GX_FN(00019B60, 16) {
  va self = f.self();
  va name = f.arg(0);
  va ebp = f.frame(8);
  va ref = ebp - 8;
  st<u32>(self, kVtable);
  bool directive = false;
  for (u32 i = 0; i < 0x10000; i++) {
    u8 c = ld<u8>(name + i);
    if (!c) break;
    if (c == '%') directive = true;
  }
  if (directive) {
    st<u32>(self + kName, ld<u32>(kSharedEmpty));
    f.call<sub_000644C0>(ref, 14u);
    f.thiscall<sub_00016E30>(self + kName, name, ref, 0u);
  } else {
    f.call<sub_00019740>(self + kName, name);
  }
  st<u32>(self + kWord1, f.arg(1));
  st<u32>(self + kTable, 0);
  st<u32>(self + kWord2, f.arg(2));
  st<u32>(self + kWord3, f.arg(3));
  arr::construct(f, self + kValues, 15);
  st<u32>(self + kRegistry0, 0);
  st<u32>(self + kRegistry1, 0);
  st<u32>(self + kValues + arr::kStep, 10);
  arr::clear(f, self + kValues, 2);
  f.ret(self);
}

// Destructor: registry entries, value table, value list, name.
GX_FN(00019A70, 0) {
  va self = f.self();
  va ebp = f.frame(8);
  va ref = ebp - 8;
  st<u32>(self, kVtable);
  f.thiscall<sub_00019710>(self);
  va table = ld<u32>(self + kTable);
  if (table) f.vcall(table, 0);
  arr::destroy(f, self + kValues, 2);
  f.call<sub_000644C0>(ref, 14u);
  f.thiscall<sub_00016E30>(self + kName, 0u, ref, 0u);
  st<u32>(self, kBaseVtable);
}

GX_FN(00019B30, 4) {
  va self = f.self();
  f.thiscall<sub_00019A70>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(00019680, 0) { st<u32>(f.self(), kBaseVtable); }

GX_FN(00019690, 4) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Creates a record from a stream (word 1, word 2, word 3, stream, out): cdecl. When the record cannot
// be allocated the word at out receives 0 and the body is not read.
GX_FN(00019E20, 0) {
  u32 w1 = f.arg(0), w2 = f.arg(1), w3 = f.arg(2);
  va s = f.arg(3), out = f.arg(4);
  va ebp = f.frame(256 + 8);
  va buf = ebp - 256, ref = ebp - 264;
  f.thiscall<sub_001A6990>(buf);
  f.thiscall<sub_00064EB0>(s, buf);
  st<u8>(buf + 255, 0);
  f.call<sub_000644C0>(ref, 14u);
  va rec = f.call<sub_0001A4F0>(u32{kSizeof}, ref);
  if (!rec) {
    xbox_log(kLogWarn, "stream", "no memory for a named record");
    st<u32>(out, 0);
    return;
  }
  va name = f.thiscall<sub_00039A30>(buf);
  f.thiscall<sub_00019B60>(rec, name, w1, w2, w3);
  f.thiscall<sub_00019CD0>(rec, s);
  st<u32>(out, rec);
}

// Reads the name (stream): a 4-byte length and that many bytes into a new text block; AL = 1. The
// text is kept terminated within its block.
GX_FN(00019C70, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(12);
  va tmp = ebp - 4, ref = ebp - 12;
  u32 len = static_cast<u32>(stream::read_i32(f, s, tmp));
  f.call<sub_000644C0>(ref, 14u);
  f.thiscall<sub_00016DE0>(self + kName, len, ref);
  va text = ld<u32>(self + kName);
  if (len) {
    if (!text || text == ld<u32>(kSharedEmpty)) {
      xbox_log(kLogWarn, "stream", "no memory for a record name of %u bytes", len);
      f.retb(1);
      return;
    }
    stream::read(f, s, text, len);
    if (ld<u8>(text + len - 1) != 0) {
      xbox_log(kLogWarn, "stream", "record name without its terminator");
      st<u8>(text + len - 1, 0);
    }
  }
  f.retb(1);
}

// Reads the body (stream): the 16-bit value list, then the record's value table.
GX_FN(00019CD0, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  i32 n = value_count(stream::read_i32(f, s, tmp));
  f.thiscall<sub_00019820>(self + kValues, static_cast<u32>(n), 0xFFFFFFFFu);
  read_values(f, self + kValues, s, n);
  f.call<sub_0001A020>(s, self + kWord1, self + kTable);
}

// Reads a stored value list (stream) and adopts it when it extends the record's own: AL = 1, else 0.
GX_FN(00019D30, 4) {
  va self = f.self(), s = f.arg(0);
  va ebp = f.frame(28);
  va tmp = ebp - 4, local = ebp - 28;
  arr::construct(f, local, 19);
  i32 n = value_count(stream::read_i32(f, s, tmp));
  f.thiscall<sub_00019820>(local, static_cast<u32>(n), 0xFFFFFFFFu);
  read_values(f, local, s, n);
  u32 mine = ld<u32>(self + kValues + arr::kCount);
  u32 theirs = ld<u32>(local + arr::kCount);
  bool extends = theirs >= mine;
  if (extends && mine) {
    extends = std::memcmp(hp(ld<u32>(local + arr::kData)), hp(ld<u32>(self + kValues + arr::kData)), mine * 2) == 0;
  }
  if (extends) f.thiscall<sub_000199D0>(self + kValues, local);
  f.thiscall<sub_00019A20>(local);
  f.retb(extends ? 1 : 0);
}

// Load (stream): name, stored value list, then the value table's read; AL = the result.
GX_FN(00019ED0, 4) {
  va self = f.self(), s = f.arg(0);
  if (!(f.thiscall<sub_00019C70>(self, s) & 0xFF) || !(f.thiscall<sub_00019D30>(self, s) & 0xFF)) {
    f.retb(0);
    return;
  }
  va table = ld<u32>(self + kTable);
  if (!table) {  // a record whose body was never read has no table to load
    f.retb(0);
    return;
  }
  f.retb(static_cast<u8>(f.vcall(table, 28, s)));
}

// Registry slots.
GX_FN(000196D0, 0) {
  va self = f.self();
  f.ret((ld<u32>(self + kRegistry0) || ld<u32>(self + kRegistry1)) ? 1 : 0);
}

GX_FN(000197B0, 4) {
  va self = f.self();
  for (u32 i = 0; i < 2; i++) {
    if (ld<u32>(self + kRegistry0 + 4 * i) == 0) {
      st<u32>(self + kRegistry0 + 4 * i, f.arg(0));
      f.ret(i);
      return;
    }
  }
  f.ret(2);
}

GX_FN(000197E0, 4) {
  va self = f.self();
  for (u32 i = 0; i < 2; i++) {
    if (ld<u32>(self + kRegistry0 + 4 * i) == f.arg(0)) {
      st<u32>(self + kRegistry0 + 4 * i, 0);
      f.ret(i);
      return;
    }
  }
  f.ret(2);
}

// Removes both registry entries from the SystemRegistry (the slot words stay).
GX_FN(00019710, 0) {
  va self = f.self();
  for (u32 i = 0; i < 2; i++) {
    va entry = ld<u32>(self + kRegistry0 + 4 * i);
    if (entry) {
      va reg = f.call<sub_001B3640>();
      f.thiscall<sub_001B3230>(reg, entry);
    }
  }
}

// A registry object for this record and x.
GX_FN(000196F0, 4) {
  va record = f.call<sub_001B31D0>(f.self());
  f.ret(f.call<sub_001B2AF0>(record, f.arg(0)));
}

// Slot 6's number plus twice the value count.
GX_FN(00019810, 0) {
  va self = f.self();
  u32 v = f.vcall(self, 24);
  f.ret(v + 2 * ld<u32>(self + kValues + arr::kCount));
}

// Release: slot 14 with 1, when ECX is not 0.
GX_FN(000196C0, 0) {
  if (f.self()) f.vcall(f.self(), 56, 1u);
}
