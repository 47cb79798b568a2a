// The console runtime library's text-to-integer conversions (atol, strtol) in the C locale.
#include "guest/gx.h"

using namespace gx;

namespace {
bool blank(u8 c) { return c == ' ' || (c >= 9 && c <= 13); }
int digit_value(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}
}  // namespace

// atol (text): cdecl; optional blanks and sign, then decimal digits; wraps like the console's.
GX_FN(0013E890, 0) {
  va s = f.arg(0);
  while (blank(ld<u8>(s))) s++;
  bool neg = ld<u8>(s) == '-';
  if (neg || ld<u8>(s) == '+') s++;
  u32 v = 0;
  for (u8 c = ld<u8>(s); c >= '0' && c <= '9'; c = ld<u8>(++s)) v = v * 10 + (c - '0');
  f.ret(neg ? 0u - v : v);
}

// strtol (text, end, base): cdecl; blanks, a sign, for base 16 (or 0) an optional "0x", then the
// digits of the base (2 to 36; 0 picks 8 after a leading 0, 16 after "0x", else 10). A value out of
// range gives 0x7FFFFFFF or 0x80000000. *end (when end is not 0) receives the address after the
// last digit used, or text when nothing was converted. EAX = the value.
GX_FN(00220777, 0) {
  va text = f.arg(0), end = f.arg(1);
  i32 base = f.argi(2);
  va s = text;
  u32 result = 0;
  va stop = text;
  if (base == 0 || (base >= 2 && base <= 36)) {
    while (blank(ld<u8>(s))) s++;
    bool neg = ld<u8>(s) == '-';
    if (neg || ld<u8>(s) == '+') s++;
    if ((base == 0 || base == 16) && ld<u8>(s) == '0' && (ld<u8>(s + 1) | 0x20) == 'x' &&
        digit_value(ld<u8>(s + 2)) < 16) {
      s += 2;
      base = 16;
    } else if (base == 0) {
      base = ld<u8>(s) == '0' ? 8 : 10;
    }
    const u64 limit = neg ? 0x80000000ull : 0x7FFFFFFFull;
    u64 v = 0;
    bool any = false, over = false;
    for (int d; (d = digit_value(ld<u8>(s))) < base; s++) {
      any = true;
      if (!over) {
        v = v * static_cast<u64>(base) + static_cast<u64>(d);
        if (v > limit) over = true;
      }
    }
    if (any) {
      stop = s;
      if (over) result = neg ? 0x80000000u : 0x7FFFFFFFu;
      else result = neg ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
    }
  }
  if (end) st<u32>(end, stop);
  f.ret(result);
}
