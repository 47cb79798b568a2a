// Texture files as the rooms code reads them: the chunk offset table, the typed records of a chunk,
// console texture formats and the end of a record's mip-level data. Nothing here allocates or
// writes.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005BEA0);
GX_DECL(0005BEB0);
GX_DECL(0005BD30);
GX_DECL(0005BED0);
GX_DECL(0005BF10);
GX_DECL(0005BDE0);
GX_DECL(0005BE80);
GX_DECL(0005BF20);

namespace {
constexpr u32 kChunkTable = 20, kLevelData = 16, kWidth = 4, kHeight = 6;
constexpr u32 kRecordFlag = 0x80, kTypeMask = 0x7F;
constexpr va kBitsPerPixel = 0x2FADE0;

// Record classes of the type codes 42 to 127: a byte per code picks one of six bodies through the
// jump table. The image's labels of these bodies are not known yet, so every entry takes the
// indirect-jump path; the bodies' results in table order are kept here for when they are.
constexpr va kClassBytes = 0x5BD5E, kClassJumpTable = 0x5BD70;
constexpr u32 kFirstClassedCode = 42;
constexpr i32 kClassResults[6] = {1, 2, 3, 4, 5, 0};
constexpr va kClassLabels[6] = {0, 0, 0, 0, 0, 0};

// Texture formats of the type codes 96 to 126: a byte per code picks one of ten bodies (A8,
// A4R4G4B4, R5G6B5, P8, A8R8G8B8, A1R5G5B5, DXT1, DXT3, DXT5, none). Labels not known yet either.
constexpr va kFormatBytes = 0x5BE00, kFormatJumpTable = 0x5BE38;
constexpr u32 kFirstFormatCode = 96, kLastFormatCode = 126;
constexpr i32 kFormatResults[10] = {25, 4, 5, 11, 6, 2, 12, 14, 15, -1};
constexpr va kFormatLabels[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Known labels only (an unknown label must never match a table entry of 0).
template <size_t N>
int pick(Fn& f, va table, u32 index, const va (&labels)[N]) {
  va known[N];
  int n = 0;
  for (va l : labels)
    if (l) known[n++] = l;
  return f.switch_label(table, index, known, n);
}
template <size_t N>
int body_of(const va (&labels)[N], int known_position) {
  int n = 0;
  for (size_t i = 0; i < N; i++)
    if (labels[i] && n++ == known_position) return static_cast<int>(i);
  return -1;
}

u32 bits_per_pixel(va record) {
  const u32 b = ld<u8>(kBitsPerPixel + (ld<u32>(record) & kTypeMask));
  return b == 15 ? 16 : b;
}
}  // namespace

// TextureFileReader: lay over a loaded file (file start).
GX_FN(0005BEA0, 4) {
  st<u32>(f.self(), f.arg(0));
  f.ret(f.self());
}

// The start of chunk i.
GX_FN(0005BEB0, 4) {
  const va file = ld<u32>(f.self());
  f.ret(file + ld<u32>(file + kChunkTable + 8 * f.arg(0)));
}

// Record class 0 to 5.
GX_FN(0005BD30, 0) {
  const u32 header = ld<u32>(f.self());
  if (header & kRecordFlag) return f.ret(1);
  const u32 code = header & kTypeMask;
  if (code < kFirstClassedCode) return f.ret(0);
  const int k = pick(f, kClassJumpTable, ld<u8>(kClassBytes + code), kClassLabels);
  if (k < 0) return;
  f.reti(kClassResults[body_of(kClassLabels, k)]);
}

// The first record of the wanted class from this one on; 0 when a length of 0 (or a negative one,
// which would step backwards) ends the chunk first.
GX_FN(0005BED0, 4) {
  const u32 wanted = f.arg(0);
  for (va r = f.self(); r;) {
    if (f.thiscall<sub_0005BD30>(r) == wanted) return f.ret(r);
    const i32 length = ld<i32>(r) >> 8;
    if (length <= 0) {
      if (length < 0) SCENE_REPORT_ONCE("texture record at %08X has a negative length: the walk ends", r);
      return f.ret(0);
    }
    r += static_cast<u32>(length);
  }
  f.ret(0);
}

// The first image record (class 1).
GX_FN(0005BF10, 0) { f.ret(f.thiscall<sub_0005BED0>(f.self(), 1u)); }

// Console texture format of the record, or -1.
GX_FN(0005BDE0, 0) {
  const u32 code = ld<u32>(f.self()) & 0xFF;
  if (code < kFirstFormatCode || code > kLastFormatCode) return f.reti(-1);
  const int k = pick(f, kFormatJumpTable, ld<u8>(kFormatBytes + code), kFormatLabels);
  if (k < 0) return;
  f.reti(kFormatResults[body_of(kFormatLabels, k)]);
}

// Bits per pixel (15 counts as 16).
GX_FN(0005BE80, 0) { f.ret(bits_per_pixel(f.self())); }

// The address just after mip level n - 1: each level's bytes rounded up to 16.
GX_FN(0005BF20, 4) {
  const va r = f.self();
  const i32 levels = static_cast<i32>(f.arg(0));
  const u32 b = bits_per_pixel(r), w = ld<u16>(r + kWidth), h = ld<u16>(r + kHeight);
  u32 total = 0;
  for (i32 i = 0; i < levels; i++) {
    const u32 shift = static_cast<u32>(i) & 31;  // the shift count as the processor takes it
    const i32 bits = static_cast<i32>((w >> shift) * (h >> shift) * b);
    total = (total + static_cast<u32>(bits / 8) + 15) & ~15u;
  }
  f.ret(r + kLevelData + total);
}
