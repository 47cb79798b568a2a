// The console texture formats as the graphics libraries size them, swizzled addressing, and the
// making and shape of resources.
#include "console/graphics/graphics.h"
#include "runtime/guest_heap.h"

using namespace gx;

namespace cgfx {

namespace {
bool in(u32 f, std::initializer_list<u32> set) {
  for (u32 v : set)
    if (v == f) return true;
  return false;
}
}  // namespace

bool Known(u32 f) {
  return f <= 0x07 || in(f, {0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x16, 0x17, 0x24, 0x25, 0x27, 0x28, 0x29,
                             0x32, 0x33, 0x35, 0x36, 0x37}) ||
         (f >= 0x19 && f <= 0x20) || (f >= 0x2A && f <= 0x31) || (f >= 0x38 && f <= 0x41);
}

bool Compressed(u32 f) { return f == 0x0C || f == 0x0E || f == 0x0F; }

bool Depth(u32 f) { return f >= 0x2A && f <= 0x31; }

bool Linear(u32 f) {
  if (!Known(f)) return true;
  return (f >= 0x10 && f <= 0x13) || f == 0x16 || f == 0x17 || (f >= 0x1B && f <= 0x20) || f == 0x24 || f == 0x25 ||
         (f >= 0x2E && f <= 0x31) || (f >= 0x35 && f <= 0x37) || (f >= 0x3D && f <= 0x41);
}

u32 Bits(u32 f) {
  if (f == 0x0C) return 8;
  if (f == 0x0E || f == 0x0F) return 16;
  if (in(f, {0x00, 0x01, 0x0B, 0x13, 0x19, 0x1B, 0x1F})) return 8;
  if (!Known(f) || in(f, {0x06, 0x07, 0x12, 0x1E, 0x2A, 0x2B, 0x2E, 0x2F, 0x33, 0x36, 0x3A, 0x3B, 0x3C, 0x3F, 0x40, 0x41}))
    return 32;
  return 16;
}

u32 Log2Up(u32 v) {
  u32 n = 0;
  while (n < 31 && (1u << n) < v) n++;
  return n;
}

Masks MakeMasks(u32 width, u32 height) {
  Masks m;
  const u32 lw = Log2Up(width), lh = Log2Up(height);
  u32 bit = 0;
  for (u32 r = 0; r < (lw > lh ? lw : lh) && bit < 32; r++) {
    if (r < lw) m.x |= 1u << bit++;
    if (r < lh && bit < 32) m.y |= 1u << bit++;
  }
  return m;
}

u32 Deposit(u32 value, u32 mask) {
  u32 out = 0;
  for (u32 b = 0; mask; mask &= mask - 1, b++)
    if (value >> b & 1) out |= mask & (~mask + 1);
  return out;
}

va NewResource(u32 type, u32 header_bytes, u32 bytes, u32 align) {
  va header = xbox_HeapAlloc(header_bytes, 16);
  if (!header) return 0;
  for (u32 i = 0; i < header_bytes; i += 4) st<u32>(header + i, 0);
  u32 data = 0;
  if (bytes) {
    data = xbox_ContiguousAlloc(bytes, align);
    if (!data) {
      xbox_HeapFree(header);
      return 0;
    }
  }
  st<u32>(header + kCommon, type << kTypeShift | kCreated | 1);
  st<u32>(header + kData, Physical(data));
  return header;
}

Shape ShapeOf(va r) {
  Shape s;
  const u32 format = ld<u32>(r + kFormat), size = ld<u32>(r + kSize);
  s.format = format >> 8 & 0xFF;
  if (size) {
    s.linear = true;
    s.width = (size & 0xFFF) + 1;
    s.height = (size >> 12 & 0xFFF) + 1;
    s.pitch = ((size >> 24) + 1) * 64;
    return s;
  }
  s.levels = format >> 16 & 0xF;
  if (!s.levels) s.levels = 1;
  s.width = 1u << (format >> 20 & 0xF);
  s.height = 1u << (format >> 24 & 0xF);
  s.linear = Linear(s.format);
  s.pitch = Compressed(s.format) ? ((s.width + 3) / 4) * Bits(s.format) : s.width * Bits(s.format) / 8;
  return s;
}

u32 LevelBytes(const Shape& s, u32 level) {
  if (s.linear) return s.height * s.pitch;
  const u32 w = s.width >> level ? s.width >> level : 1, h = s.height >> level ? s.height >> level : 1;
  if (Compressed(s.format)) return ((w + 3) / 4) * ((h + 3) / 4) * Bits(s.format);
  return w * h * Bits(s.format) / 8;
}

u32 LevelOffset(const Shape& s, u32 level) {
  u32 off = 0;
  for (u32 l = 0; l < level; l++) off += LevelBytes(s, l);
  return off;
}

}  // namespace cgfx
