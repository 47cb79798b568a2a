// Fixed-buffer text routines: the default text, copy, formatting through the static scratch buffer
// or directly, a copy bounded by the destination's end, the length of a 16-bit text and a 12-byte
// copy.
#include "console/crt.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(0013E7EC);  // vsprintf (buffer, format, va_list)

namespace {
constexpr va kDefaultText = 0x2C81CC;
constexpr va kScratch = 0x38B908;
constexpr u32 kScratchSize = 256;

void copy_text(va dst, va src) {
  for (u32 i = 0;; i++) {
    u8 c = ld<u8>(src + i);
    st<u8>(dst + i, c);
    if (!c) break;
  }
}
}  // namespace

// The default text into the buffer at ECX; EAX = the buffer.
GX_FN(001A6990, 0) {
  copy_text(f.self(), kDefaultText);
  f.ret(f.self());
}

// Copy (source) into the buffer at ECX; EAX = the buffer.
GX_FN(001A69B0, 4) {
  copy_text(f.self(), f.arg(0));
  f.ret(f.self());
}

// Format (destination, format, ...) through the 256-byte static scratch buffer: cdecl. A result
// longer than 255 characters is cut to 255, in the scratch buffer and in the copy.
GX_FN(001A69D0, 0) {
  va dst = f.arg(0);
  crt::format(kScratch, kScratchSize, f.arg(1), f.arg_va(2));
  st<u8>(kScratch + kScratchSize - 1, 0);
  copy_text(dst, kScratch);
  f.ret(dst);
}

// Format (destination, format, ...) directly into the destination: cdecl.
GX_FN(001A76B0, 0) {
  va dst = f.arg(0);
  f.call<sub_0013E7EC>(dst, f.arg(1), f.arg_va(2));
  f.ret(dst);
}

// Bounded copy (source, destination, end): cdecl; EAX = the terminator's address. Nothing is
// written when the end is not beyond the destination.
GX_FN(001A75E0, 0) {
  va src = f.arg(0), dst = f.arg(1), end = f.arg(2);
  if (end <= dst) {
    f.ret(dst);
    return;
  }
  va p = dst;
  for (u32 i = 0; p + 1 < end; i++, p++) {
    u8 c = ld<u8>(src + i);
    if (!c) break;
    st<u8>(p, c);
  }
  st<u8>(p, 0);
  f.ret(p);
}

// Length of a 16-bit text in characters: cdecl.
GX_FN(001A75C0, 0) {
  va s = f.arg(0);
  u32 n = 0;
  while (ld<u16>(s + 2 * n)) n++;
  f.ret(n);
}

// 12-byte copy (destination, source): cdecl; EAX = the destination.
GX_FN(001A7A50, 0) {
  va dst = f.arg(0), src = f.arg(1);
  for (u32 i = 0; i < 12; i += 4) st<u32>(dst + i, ld<u32>(src + i));
  f.ret(dst);
}
