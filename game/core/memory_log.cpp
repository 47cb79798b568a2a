// MemoryLog: the buffered binary trace of heaps, grants, releases, tags, markers and frame time
// stamps, written only when a start switch names the file.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kLog = 0x38BAA0, kLogGuard = 0x38C2B0;
constexpr u32 kVtable = 0x2E3304;
constexpr u32 kBuffer = 4, kBufferEnd = 2052, kWritePos = 2052, kWriter = 2056;
constexpr va kTagCounter = 0x30BEA8;
}  // namespace

GX_DECL(001A76D0);
GX_DECL(001A8E50);
GX_DECL(001A8CF0);
GX_DECL(001A8D50);
GX_DECL(001A8D60);
GX_DECL(001A8E10);
GX_DECL(001A8EB0);
GX_DECL(001A7860);
GX_DECL(001A8580);  // FileWriter constructor
GX_DECL(001A8590);  // FileWriter destructor
GX_DECL(001A85A0);  // FileWriter::Open
GX_DECL(001A8620);  // FileWriter::IsOpen
GX_DECL(001A8630);  // FileWriter::Close
GX_DECL(001A8650);  // FileWriter::Write
GX_DECL(001A8680);  // FileWriter::Flush
GX_DECL(001A71D0);  // start-switch lookup
GX_DECL(0013DEA6);  // sprintf
GX_DECL(0013D945);  // atexit
GX_DECL(001A7540);  // game clock getter
GX_DECL(001A7520);  // game clock timer read
GX_DECL(0001A510);  // operator delete

namespace {
// Gets the log; false when its file is not open.
bool log_open(Fn& f, va& log) {
  log = f.call<sub_001A76D0>();
  return f.thiscall<sub_001A8D50>(log) != 0;
}
void write_byte(Fn& f, va log, u8 type) {
  va b = f.local(4);
  st<u8>(b, type);
  f.thiscall<sub_001A8D60>(log, b, 1u);
}
u32 clock_time(Fn& f) { return f.thiscall<sub_001A7520>(f.call<sub_001A7540>()); }
}  // namespace

// Getter: cdecl.
GX_FN(001A76D0, 0) {
  f.frame();
  f.seh_push(0x25486E, 0, 0);
  if (guard_once8(kLogGuard)) {
    f.thiscall<sub_001A8E50>(kLog);
    f.call<sub_0013D945>(0x264960u);
  }
  f.seh_pop();
  f.ret(kLog);
}

// Constructor.
GX_FN(001A8E50, 0) {
  va self = f.self();
  f.frame();
  f.seh_push(0x2548CE, 0, 0);
  st<u32>(self, kVtable);
  st<u32>(self + kWritePos, self + kBuffer);
  f.thiscall<sub_001A8580>(self + kWriter);
  f.thiscall<sub_001A8CF0>(self);
  f.seh_pop();
  f.ret(self);
}

// Opens the log file when the start switch names one.
GX_FN(001A8CF0, 0) {
  va self = f.self();
  va value = f.local(256);
  va name = f.local(256);
  if (!(f.call<sub_001A71D0>(0x2E32F8u, value, 256u) & 0xFF)) return;
  f.call<sub_0013DEA6>(name, 0x2E32E0u, value);
  f.thiscall<sub_001A85A0>(self + kWriter, name);
}

// Is the file open: EAX = 1 or 0.
GX_FN(001A8D50, 0) { f.ret(f.thiscall<sub_001A8620>(f.self() + kWriter) ? 1u : 0u); }

// Write (source, count).
GX_FN(001A8D60, 8) {
  va self = f.self();
  va s = f.arg(0);
  u32 n = f.arg(1);
  u32 space = (self + kBufferEnd) - ld<u32>(self + kWritePos);
  if (n > space) {
    copy(ld<u32>(self + kWritePos), s, space);
    s += space;
    n -= space;
    f.thiscall<sub_001A8650>(self + kWriter, self + kBuffer, 2048u);
    st<u32>(self + kWritePos, self + kBuffer);
  }
  va pos = ld<u32>(self + kWritePos);
  for (u32 i = 0; i < n; i++) st<u8>(pos + i, ld<u8>(s + i));
  st<u32>(self + kWritePos, pos + n);
}

// Flush: the buffered bytes, then the file.
GX_FN(001A8E10, 0) {
  va self = f.self();
  va pos = ld<u32>(self + kWritePos);
  if (pos != self + kBuffer) {
    f.thiscall<sub_001A8650>(self + kWriter, self + kBuffer, pos - (self + kBuffer));
    st<u32>(self + kWritePos, self + kBuffer);
  }
  f.thiscall<sub_001A8680>(self + kWriter);
}

// Flush if open: cdecl.
GX_FN(001A79B0, 0) {
  va log;
  if (log_open(f, log)) f.thiscall<sub_001A8E10>(log);
}

// Destructor: writes out the buffer, closes the file.
GX_FN(001A8EB0, 0) {
  va self = f.self();
  f.frame();
  f.seh_push(0x2548CE, 0, 0);
  st<u32>(self, kVtable);
  va pos = ld<u32>(self + kWritePos);
  if (pos != self + kBuffer) {
    f.thiscall<sub_001A8650>(self + kWriter, self + kBuffer, pos - (self + kBuffer));
    st<u32>(self + kWritePos, self + kBuffer);
  }
  f.thiscall<sub_001A8630>(self + kWriter);
  f.thiscall<sub_001A8590>(self + kWriter);
  f.seh_pop();
}

// Scalar deleting destructor (flags).
GX_FN(001A8F30, 4) {
  va self = f.self();
  f.thiscall<sub_001A8EB0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Heap record (heap, name, size): type 1.
GX_FN(001A77E0, 0) {
  va log;
  if (!log_open(f, log)) return;
  u32 n = strlen_g(f.arg(1));
  write_byte(f, log, 1);
  va rec = f.local(12);
  st<u32>(rec, f.arg(0));
  st<u32>(rec + 4, f.arg(2));
  st<u8>(rec + 8, static_cast<u8>(n));
  f.thiscall<sub_001A8D60>(log, rec, 9u);
  f.thiscall<sub_001A8D60>(log, f.arg(1), n & 0xFF);
}

// Grant record (block, granted size, heap, global tag id): type 2.
GX_FN(001A7730, 0) {
  va log;
  if (!log_open(f, log)) return;
  write_byte(f, log, 2);
  va rec = f.local(16);
  for (u32 i = 0; i < 4; i++) st<u32>(rec + 4 * i, f.arg(i));
  f.thiscall<sub_001A8D60>(log, rec, 16u);
}

// Release record (block): type 3.
GX_FN(001A7790, 0) {
  va log;
  if (!log_open(f, log)) return;
  write_byte(f, log, 3);
  f.thiscall<sub_001A8D60>(log, f.arg_va(0), 4u);
}

// Tag record (global tag id, name): type 9.
GX_FN(001A7860, 0) {
  va log;
  if (!log_open(f, log)) return;
  u32 n = strlen_g(f.arg(1));
  write_byte(f, log, 9);
  va rec = f.local(8);
  st<u32>(rec, f.arg(0));
  st<u8>(rec + 4, static_cast<u8>(n));
  f.thiscall<sub_001A8D60>(log, rec, 5u);
  f.thiscall<sub_001A8D60>(log, f.arg(1), n & 0xFF);
}

// Marker (text): type 8 with the clock time.
GX_FN(001A78D0, 0) {
  va log;
  if (!log_open(f, log)) return;
  u32 n = strlen_g(f.arg(0));
  write_byte(f, log, 8);
  va rec = f.local(8);
  st<u32>(rec, clock_time(f));
  st<u8>(rec + 4, static_cast<u8>(n));
  f.thiscall<sub_001A8D60>(log, rec, 5u);
  f.thiscall<sub_001A8D60>(log, f.arg(0), n & 0xFF);
}

// Time stamp: type 7.
GX_FN(001A7950, 0) {
  va log;
  if (!log_open(f, log)) return;
  write_byte(f, log, 7);
  va rec = f.local(4);
  st<u32>(rec, clock_time(f));
  f.thiscall<sub_001A8D60>(log, rec, 4u);
}

// Register a tag table (table, count): EAX = the first global tag id.
GX_FN(001A79D0, 0) {
  u32 base = ld<u32>(kTagCounter);
  va log;
  i32 count = f.argi(1);
  if (log_open(f, log)) {
    for (i32 i = 0; i < count; i++) {
      u32 id = ld<u32>(kTagCounter);
      st<u32>(kTagCounter, id + 1);
      f.call<sub_001A7860>(id, ld<u32>(f.arg(0) + 8 * static_cast<u32>(i)));
    }
  } else {
    st<u32>(kTagCounter, base + static_cast<u32>(count));
  }
  f.ret(base);
}
