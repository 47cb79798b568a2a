// Console runtime-library string and character routines called by the translated game.
#include <cctype>
#include <cstdlib>
#include <string>

#include "console/crt.h"

using namespace gx;

namespace {
int lower(u8 c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
}  // namespace

// _stricmp (a, b): cdecl; compares after folding ASCII upper case to lower case.
GX_FN(0013E041, 0) {
  va a = f.arg(0), b = f.arg(1);
  for (u32 i = 0;; i++) {
    int ca = lower(ld<u8>(a + i)), cb = lower(ld<u8>(b + i));
    if (ca != cb || !ca) {
      f.reti(ca - cb);
      return;
    }
  }
}

// _strnicmp (a, b, n): cdecl; at most n characters.
GX_FN(0013E204, 0) {
  va a = f.arg(0), b = f.arg(1);
  u32 n = f.arg(2);
  for (u32 i = 0; i < n; i++) {
    int ca = lower(ld<u8>(a + i)), cb = lower(ld<u8>(b + i));
    if (ca != cb || !ca) {
      f.reti(ca - cb);
      return;
    }
  }
  f.reti(0);
}

// strncpy (dst, src, n): cdecl; pads with zeros up to n, no terminator when src is n or longer.
GX_FN(0013E0E0, 0) {
  va d = f.arg(0), s = f.arg(1);
  u32 n = f.arg(2);
  u32 i = 0;
  for (; i < n; i++) {
    u8 c = ld<u8>(s + i);
    st<u8>(d + i, c);
    if (!c) break;
  }
  for (; i < n; i++) st<u8>(d + i, 0);
  f.ret(d);
}

// isspace (c): cdecl; the C locale's blanks (space, \t \n \v \f \r).
GX_FN(0013FAB0, 0) {
  u32 c = f.arg(0);
  f.ret((c == ' ' || (c >= 9 && c <= 13)) ? 8u : 0u);
}

// atoi (text): cdecl; optional blanks and sign, then decimal digits; wraps like the console's.
GX_FN(0013E8E8, 0) {
  va s = f.arg(0);
  while (ld<u8>(s) == ' ' || (ld<u8>(s) >= 9 && ld<u8>(s) <= 13)) s++;
  bool neg = false;
  if (ld<u8>(s) == '-' || ld<u8>(s) == '+') {
    neg = ld<u8>(s) == '-';
    s++;
  }
  u32 v = 0;
  while (ld<u8>(s) >= '0' && ld<u8>(s) <= '9') {
    v = v * 10 + (ld<u8>(s) - '0');
    s++;
  }
  f.ret(neg ? 0u - v : v);
}

// atof (text): cdecl; result on the x87 stack.
GX_FN(0013EAB6, 0) {
  std::string t = ldstr(f.arg(0), 512);
  f.retf(std::strtod(t.c_str(), nullptr));
}
