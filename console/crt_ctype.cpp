// The console runtime library's character classes and case mappings in the C locale.
#include "guest/gx.h"

using namespace gx;

namespace {
// The C locale's class bits of a character, as the console runtime library's class table holds them.
constexpr u32 kUpper = 0x1, kLower = 0x2, kDigit = 0x4, kSpace = 0x8, kPunct = 0x10, kControl = 0x20,
              kBlank = 0x40, kHex = 0x80, kAlpha = 0x100;
u32 classes(u32 c) {
  if (c > 0x7F) return 0;
  u32 b = 0;
  if (c < 0x20 || c == 0x7F) b |= kControl;
  if ((c >= 9 && c <= 13) || c == ' ') b |= kSpace;
  if (c == ' ') b |= kBlank;
  if (c >= '0' && c <= '9') b |= kDigit | kHex;
  if (c >= 'A' && c <= 'Z') b |= kUpper | kAlpha;
  if (c >= 'a' && c <= 'z') b |= kLower | kAlpha;
  if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) b |= kHex;
  if (c > 0x20 && c < 0x7F && !(b & (kDigit | kAlpha))) b |= kPunct;
  return b;
}
}  // namespace

// toupper (c): cdecl; a to z become A to Z, every other value is returned unchanged.
GX_FN(0013EB12, 0) {
  u32 c = f.arg(0);
  f.ret(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// tolower (c): cdecl; A to Z become a to z, every other value is returned unchanged.
GX_FN(0013F09D, 0) {
  u32 c = f.arg(0);
  f.ret(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// isdigit (c): cdecl; non-zero (the digit class bit) for '0' to '9'.
GX_FN(0013FA87, 0) { f.ret(classes(f.arg(0)) & kDigit); }

// isprint (c): cdecl; non-zero for the printable characters 0x20 to 0x7E, space included.
GX_FN(0013FB07, 0) { f.ret(classes(f.arg(0)) & (kBlank | kPunct | kAlpha | kUpper | kLower | kDigit)); }

// _strlwr (text): cdecl; lower-cases A to Z in place. EAX = text.
GX_FN(002202A0, 0) {
  va s = f.arg(0);
  for (va p = s;; p++) {
    u8 c = ld<u8>(p);
    if (!c) break;
    if (c >= 'A' && c <= 'Z') st<u8>(p, c + 32);
  }
  f.ret(s);
}
