// Streams of the data files: the record layouts and the three operations of the Stream interface
// as callers reach them through the vtable.
#pragma once
#include "guest/gx.h"

namespace game::stream {
constexpr gx::va kInputVtable = 0x2C8350, kMemoryVtable = 0x2C835C, kOutputVtable = 0x2C8370,
                 kBufferedVtable = 0x2C8378;
// MemoryFileStream.
constexpr gx::u32 kBlock = 4, kCursor = 8, kRemaining = 12;
// BufferedFile.
constexpr gx::u32 kBuffer = 4, kFileName = 8, kFileNameMax = 256;

// Slot 0: scalar deleting destructor (flags).
inline void destroy(gx::Fn& f, gx::va s, gx::u32 flags = 1) { f.vcall(s, 0, flags); }
// Slot 1: Write (source, byte count).
inline void write(gx::Fn& f, gx::va s, gx::va src, gx::u32 n) { f.vcall(s, 4, src, n); }
// Slot 2: Read (destination, byte count).
inline void read(gx::Fn& f, gx::va s, gx::va dst, gx::u32 n) { f.vcall(s, 8, dst, n); }
}  // namespace game::stream

GX_DECL(00018830);  // MemoryFileStream constructor (name, large)
GX_DECL(000187F0);  // MemoryFileStream Read
GX_DECL(000187A0);  // MemoryFileStream destructor
GX_DECL(000188F0);  // MemoryFileStream scalar deleting destructor
GX_DECL(000189C0);  // BufferedFile constructor (name)
GX_DECL(00018960);  // BufferedFile destructor
GX_DECL(00018A50);  // BufferedFile scalar deleting destructor

namespace game::stream {
// Reads a signed 16-bit or 32-bit number through slot 2 into the caller's stack word `tmp`.
inline gx::i32 read_i16(gx::Fn& f, gx::va s, gx::va tmp) {
  gx::st<gx::u32>(tmp, 0);
  read(f, s, tmp, 2);
  return gx::ld<gx::i16>(tmp);
}
inline gx::i32 read_i32(gx::Fn& f, gx::va s, gx::va tmp) {
  gx::st<gx::u32>(tmp, 0);
  read(f, s, tmp, 4);
  return gx::ld<gx::i32>(tmp);
}
// A count read from a data file: a negative one is reported and taken as 0.
gx::i32 checked_count(gx::i32 n, const char* what);
}  // namespace game::stream
