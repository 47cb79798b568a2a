// FileWriter: a small output file opened under a fixed path prefix, written through the console
// runtime library's buffered file functions.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr u32 kVtable = 0x2E3298;
}

GX_DECL(0013DEA6);  // sprintf
GX_DECL(0013F680);  // fopen
GX_DECL(0013F5D8);  // fwrite
GX_DECL(001439CA);  // fflush
GX_DECL(0013F470);  // fclose
GX_DECL(0001A510);  // operator delete

namespace {
void open_with_mode(Fn& f, va mode) {
  va path = f.local(256);
  f.call<sub_0013DEA6>(path, 0x2E328Cu, f.arg(0));
  u32 h = f.call<sub_0013F680>(path, mode);
  st<u32>(f.self() + 4, h);
  f.ret(h);
}
}  // namespace

// Constructor.
GX_FN(001A8580, 0) {
  st<u32>(f.self(), kVtable);
  st<u32>(f.self() + 4, 0);
  f.ret(f.self());
}

// Destructor: an open file is not closed.
GX_FN(001A8590, 0) { st<u32>(f.self(), kVtable); }

// Scalar deleting destructor (flags).
GX_FN(001A86D0, 4) {
  va self = f.self();
  st<u32>(self, kVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Open (name) and Open with the second mode (name).
GX_FN(001A85A0, 4) { open_with_mode(f, 0x2CA8A4); }
GX_FN(001A85E0, 4) { open_with_mode(f, 0x2E3294); }

// IsOpen.
GX_FN(001A8620, 0) { f.ret(ld<u32>(f.self() + 4) ? 1u : 0u); }

// Close.
GX_FN(001A8630, 0) {
  u32 h = ld<u32>(f.self() + 4);
  if (h) f.call<sub_0013F470>(h);
  st<u32>(f.self() + 4, 0);
}

// Write (source, count): one item of count bytes.
GX_FN(001A8650, 8) {
  u32 h = ld<u32>(f.self() + 4);
  f.ret(h ? f.call<sub_0013F5D8>(f.arg(0), f.arg(1), 1u, h) : 0u);
}

// Flush.
GX_FN(001A8680, 0) {
  u32 h = ld<u32>(f.self() + 4);
  if (h) f.call<sub_001439CA>(h);
}

// WriteText (text).
GX_FN(001A8690, 4) {
  u32 n = strlen_g(f.arg(0));
  u32 h = ld<u32>(f.self() + 4);
  f.ret(h ? f.call<sub_0013F5D8>(f.arg(0), n, 1u, h) : 0u);
}
