// The console runtime library's 16-bit character strings (wcscpy, wcsncpy, wcslen, wcscmp).
#include "guest/gx.h"

using namespace gx;

// wcsncpy (dst, src, n): cdecl; copies at most n characters and pads the rest of the n with zeros;
// no terminator when src has n characters or more. EAX = dst.
GX_FN(0013E698, 0) {
  va d = f.arg(0), s = f.arg(1);
  u32 n = f.arg(2), i = 0;
  for (; i < n; i++) {
    u16 c = ld<u16>(s + 2 * i);
    st<u16>(d + 2 * i, c);
    if (!c) break;
  }
  for (; i < n; i++) st<u16>(d + 2 * i, 0);
  f.ret(d);
}

// wcscpy (dst, src): cdecl; copies up to and with the terminator. EAX = dst.
GX_FN(0013E6D5, 0) {
  va d = f.arg(0), s = f.arg(1);
  for (u32 i = 0;; i++) {
    u16 c = ld<u16>(s + 2 * i);
    st<u16>(d + 2 * i, c);
    if (!c) break;
  }
  f.ret(d);
}

// wcslen (text): cdecl; EAX = characters before the terminator.
GX_FN(0013E6F1, 0) {
  va s = f.arg(0);
  u32 n = 0;
  while (ld<u16>(s + 2 * n)) n++;
  f.ret(n);
}

// wcscmp (a, b): cdecl; EAX = -1, 0 or 1 comparing the characters as unsigned 16-bit values.
GX_FN(0013E7BA, 0) {
  va a = f.arg(0), b = f.arg(1);
  for (u32 i = 0;; i += 2) {
    u16 ca = ld<u16>(a + i), cb = ld<u16>(b + i);
    if (ca != cb) {
      f.reti(ca < cb ? -1 : 1);
      return;
    }
    if (!ca) break;
  }
  f.reti(0);
}
