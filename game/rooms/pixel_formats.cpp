// The texture object's pixel-format helpers: the game's five-bit format codes against the console
// Direct3D formats, bits per pixel, row pitches and power-of-two sizes. The code-to-case tables are
// the image's.
#include "game/rooms/rooms.h"

using namespace gx;

namespace {
// A byte table of case numbers and a table of case addresses, with the result of each case.
struct CaseTable {
  va bytes, cases;
};
template <size_t N>
int pick(Fn& f, CaseTable t, u32 index, const va (&labels)[N]) {
  u32 c = ld<u8>(t.bytes + index);
  return f.switch_label(t.cases, c, labels, static_cast<int>(N));
}
}  // namespace

// Power of two at or above the low 16 bits of value (0 gives 1).
GX_FN(0004EDA0, 0) {
  u32 v = f.arg(0) & 0xFFFF;
  if (!v) return f.ret(1);
  u32 n = 32 - static_cast<u32>(__builtin_clz(v));
  f.ret((v & (v - 1)) ? 1u << n : v);
}

// Direct3D format of a game code (code, linear), or 0xFFFFFFFF.
GX_FN(0004EDF0, 0) {
  u32 code = f.arg(0) & 0xFF;
  bool linear = (f.arg(1) & 0xFF) != 0;
  if (code > 23) return f.ret(0xFFFFFFFF);
  if (linear) {
    static constexpr va kLabels[] = {0x4EE15, 0x4EE1C, 0x4EE23, 0x4EE2A, 0x4EE31, 0x4EE8A, 0x4EE91};
    static constexpr u32 kResults[] = {0x11, 0x10, 0x1D, 0x12, 0x1E, 0x24, 0xFFFFFFFF};
    int c = pick(f, {0x4EEB4, 0x4EE98}, code, kLabels);
    if (c >= 0) f.ret(kResults[c]);
    return;
  }
  static constexpr va kLabels[] = {0x4EE4B, 0x4EE52, 0x4EE59, 0x4EE60, 0x4EE67, 0x4EE6E,
                                   0x4EE75, 0x4EE7C, 0x4EE83, 0x4EE8A, 0x4EE91};
  static constexpr u32 kResults[] = {5, 0x0B, 2, 4, 6, 7, 0x0C, 0x0E, 0x0F, 0x24, 0xFFFFFFFF};
  int c = pick(f, {0x4EEF8, 0x4EECC}, code, kLabels);
  if (c >= 0) f.ret(kResults[c]);
}

// Bits per pixel of a game code: 8, 16, 32 or 0.
GX_FN(0004EF10, 0) {
  u32 code = f.arg(0) & 0xFF;
  if (code > 23) return f.ret(0);
  static constexpr va kLabels[] = {0x4EF2A, 0x4EF31, 0x4EF38, 0x4EF3F};
  static constexpr u32 kResults[] = {16, 8, 32, 0};
  int c = pick(f, {0x4EF58, 0x4EF44}, code, kLabels);
  if (c >= 0) f.ret(kResults[c]);
}

// Game code of a Direct3D format in AL (0 for none); the upper bytes of EAX keep the argument's.
GX_FN(0004EF70, 0) {
  u32 format = f.arg(0);
  f.ret(format);
  if (format > 36) return f.retb(0);
  static constexpr va kLabels[] = {0x4EF89, 0x4EF8D, 0x4EF91, 0x4EF95, 0x4EF99, 0x4EF9D,
                                   0x4EFA1, 0x4EFA5, 0x4EFA9, 0x4EFAD, 0x4EFB1, 0x4EFB5};
  static constexpr u8 kCodes[] = {2, 3, 5, 4, 9, 8, 11, 19, 20, 21, 23, 0};
  int c = pick(f, {0x4EFEC, 0x4EFBC}, format, kLabels);
  if (c >= 0) f.retb(kCodes[c]);
}

// Bytes per row of pixels (width, format).
GX_FN(0004F020, 0) {
  u32 w = f.arg(0), format = f.arg(1);
  if (format > 37) return f.ret(0);
  static constexpr va kLabels[] = {0x4F039, 0x4F03E, 0x4F045, 0x4F04D, 0x4F058,
                                   0x4F064, 0x4F073, 0x4F082, 0x4F08D};
  int c = pick(f, {0x4F0B8, 0x4F094}, format, kLabels);
  switch (c) {
    case 0: return f.ret(w);
    case 1: return f.ret(2 * w);
    case 2: return f.ret(4 * w);
    case 3: return f.ret((w + 63) & ~63u);
    case 4: return f.ret((2 * w + 63) & ~63u);
    case 5: return f.ret((4 * w + 63) & ~63u);
    case 6: return f.ret(((w + 3) >> 1) & 0x7FFFFFFEu);
    case 7: return f.ret((w + 3) & ~3u);
    case 8: return f.ret(0);
    default: return;
  }
}
