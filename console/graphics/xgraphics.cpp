// The console graphics helpers: a texture header over caller memory, and the swizzle of a rectangle
// of linear texels into a swizzled texture.
#include "console/graphics/graphics.h"

using namespace gx;
using namespace cgfx;

namespace cgfx {

// Header words of a texture of `width` x `height`, `levels` levels (0: the full chain) in `format`
// with rows of `pitch` bytes when the format is linear.
void TextureHeader(va t, u32 width, u32 height, u32 levels, u32 format, u32 data, u32 pitch) {
  if (!width) width = 1;
  if (!height) height = 1;
  st<u32>(t + kCommon, kTexture << kTypeShift | 1);
  st<u32>(t + kData, data);
  st<u32>(t + kLock, 0);
  if (Linear(format)) {
    if (!pitch) pitch = ((width * Bits(format) / 8) + 63) & ~63u;
    st<u32>(t + kFormat, (format & 0xFF) << 8 | 0x00010000 | kFormatBase);
    st<u32>(t + kSize, (width - 1) | (height - 1) << 12 | ((pitch / 64 ? pitch / 64 : 1) - 1) << 24);
    return;
  }
  const u32 lw = Log2Up(width), lh = Log2Up(height);
  const u32 most = (lw > lh ? lw : lh) + 1;
  if (!levels || levels > most) levels = most;
  if (levels > 15) levels = 15;
  st<u32>(t + kFormat, (format & 0xFF) << 8 | levels << 16 | lw << 20 | lh << 24 | kFormatBase);
  st<u32>(t + kSize, 0);
}

}  // namespace cgfx

// XGSetTextureHeader (width, height, levels, usage, format, pool, texture, data, pitch).
GX_FN(0029D2A8, 36) {
  TextureHeader(f.arg(6), f.arg(0), f.arg(1), f.arg(2), f.arg(4), f.arg(7), f.arg(8));
  f.ret(0);
}

// XGSwizzleRect (source, source pitch or 0 for packed rows, source rectangle or 0 for the whole
// texture, destination, texture width, texture height, destination point or 0, bytes per texel).
GX_FN(0029E2B0, 32) {
  const va src = f.arg(0), rect = f.arg(2), dst = f.arg(3), point = f.arg(6);
  const u32 width = f.arg(4), height = f.arg(5), bpp = f.arg(7);
  u32 pitch = f.arg(1);
  if (!pitch) pitch = width * bpp;
  i32 left = 0, top = 0, right = static_cast<i32>(width), bottom = static_cast<i32>(height);
  if (rect) {
    left = ld<i32>(rect);
    top = ld<i32>(rect + 4);
    right = ld<i32>(rect + 8);
    bottom = ld<i32>(rect + 12);
  }
  const u32 px = point ? ld<u32>(point) : 0, py = point ? ld<u32>(point + 4) : 0;
  const Masks m = MakeMasks(width, height);
  for (i32 y = top; y < bottom; y++) {
    const u32 ty = py + static_cast<u32>(y - top);
    if (ty >= height) break;
    const u32 oy = Deposit(ty, m.y);
    for (i32 x = left; x < right; x++) {
      const u32 tx = px + static_cast<u32>(x - left);
      if (tx >= width) break;
      const va from = src + static_cast<u32>(y) * pitch + static_cast<u32>(x) * bpp;
      const va to = dst + (Deposit(tx, m.x) | oy) * bpp;
      for (u32 b = 0; b < bpp; b++) st<u8>(to + b, ld<u8>(from + b));
    }
  }
  f.ret(0);
}
