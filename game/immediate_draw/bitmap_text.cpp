// Bitmap-font text: a string laid out glyph by glyph with kerning against the previous character,
// line breaks and a fallback glyph, and the static colour record beside it. The font records are
// game data read in place.
#include "game/math/math_x87.h"
#include "guest/gx.h"

using namespace gx;
using game::math::X87;

GX_DECL(00037BF0);  // glyph drawing (font, glyph, x, y), thiscall on the target
GX_DECL(00037CB0);  // string set-up (font), thiscall on the target
GX_DECL(00037CE0);  // string tear-down (font)
GX_DECL(0014C1F0);  // binary search on 16-bit keys (key, table, count, entry size), cdecl
GX_DECL(0014C230);  // kerning lookup (font, glyph, previous character), cdecl
GX_DECL(00052AC0);

namespace {
constexpr u32 kGlyphCount = 0x0A, kFontFlags = 0x0C, kLineA = 0x12, kLineB = 0x13, kGlyphTable = 0x14;
constexpr u32 kScaleX = 0x38, kScaleY = 0x3C, kWideLayout = 0x40000;
constexpr va kColours = 0x362448, kColoursGuard = 0x36245C;
constexpr i32 kNewline = 10, kStar = 42;

// The glyph of character c: the direct entry c - 32 when its code matches, else the search.
va find_glyph(Fn& f, va table, u32 count, u32 size, i32 c, i32 direct) {
  if (direct >= 0 && static_cast<u32>(direct) < count && ld<u16>(table + size * direct) == static_cast<u32>(c)) {
    return table + size * direct;
  }
  return f.call<sub_0014C1F0>(c, table, count, size);
}
}  // namespace

// The static colour record: EAX = 0x362448.
GX_FN(00052AC0, 0) {
  if (guard_once(kColoursGuard)) {
    const u8 bytes[12] = {0x00, 0x00, 0x7F, 0xFF, 0x00, 0x7F, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0xFF};
    for (u32 i = 0; i < 12; i++) st<u8>(kColours + i, bytes[i]);
    st<u32>(kColours + 16, 0);
  }
  f.ret(kColours);
}

// Layout (target, font, x, y, text), cdecl.
GX_FN(00052B40, 0) {
  X87 x87s;
  va target = f.arg(0), font = f.arg(1), text = f.arg(4);
  float x = f.argf(2), y = f.argf(3);
  const float line_start = x;
  f.thiscall<sub_00037CB0>(target, font);
  const double sx = ldf(font + kScaleX), sy = ldf(font + kScaleY);
  i32 prev = 0;
  f.call<sub_00052AC0>();
  const bool wide = ld<u32>(font + kFontFlags) & kWideLayout;
  const u32 size = wide ? 16 : 12;
  for (va p = text; ld<u8>(p); p++) {
    i32 c = ld<i8>(p);
    va table = font + ld<u32>(font + kGlyphTable);
    u32 count = ld<u16>(font + kGlyphCount);
    va glyph = find_glyph(f, table, count, size, c, c - 32);
    if (!glyph && c == kNewline) {
      x = line_start;
      double h = fild_i32(ld<u8>(font + kLineA) + ld<u8>(font + kLineB));
      y = static_cast<float>(x87s.add(y, x87s.mul(h, sy)));
      prev = 0;
      continue;
    }
    if (!glyph) {
      glyph = find_glyph(f, table, count, size, kStar, 10);
      if (!glyph) break;
    }
    i32 k = static_cast<i32>(f.call<sub_0014C230>(font, glyph, prev));
    x = static_cast<float>(x87s.add(x, x87s.mul(fild_i32(k), sx)));
    f.thiscall<sub_00037BF0>(target, font, glyph, x, y);
    i32 a = wide ? ld<i16>(glyph + 14) : ld<i8>(glyph + 8);
    x = static_cast<float>(x87s.add(x, x87s.mul(fild_i32(a), sx)));
    prev = c;
  }
  f.thiscall<sub_00037CE0>(target, font);
  st<u32>(kColours + 16, 0);
}
