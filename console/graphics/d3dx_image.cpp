// The D3DX image routines: loading a surface from texels or from an image file in memory, and a
// texture from an image file, with format conversion and resampling when the sizes differ.
#include <cmath>
#include <vector>

#include "console/graphics/dxt.h"
#include "console/graphics/graphics.h"
#include "console/graphics/image_file.h"

using namespace gx;
using namespace cgfx;

GX_DECL(00279064);  // D3DXCreateTexture
GX_DECL(0026ABB0);  // GetLevelCount
GX_DECL(0026ABD0);  // GetSurfaceLevel
GX_DECL(0026A970);  // Release

namespace {

constexpr u32 kInvalidData = 0x88760B54;
constexpr u32 kNotImpl = 0x80004001;

struct Rect {
  i32 l = 0, t = 0, r = 0, b = 0;
  u32 w() const { return static_cast<u32>(r - l); }
  u32 h() const { return static_cast<u32>(b - t); }
};

// A rectangle from guest memory, or the whole w x h; false when it is empty or leaves the area.
bool rect_of(va at, u32 w, u32 h, Rect& out) {
  out = {0, 0, static_cast<i32>(w), static_cast<i32>(h)};
  if (at) out = {ld<i32>(at), ld<i32>(at + 4), ld<i32>(at + 8), ld<i32>(at + 12)};
  return out.l >= 0 && out.t >= 0 && out.l < out.r && out.t < out.b && out.r <= static_cast<i32>(w) &&
         out.b <= static_cast<i32>(h);
}

u32 wide5(u32 v) { return v << 3 | v >> 2; }
u32 wide6(u32 v) { return v << 2 | v >> 4; }

// Bytes per texel of a format the routines convert, 0 for one they do not.
u32 texel_bytes(u32 f) {
  switch (f) {
    case 0x06: case 0x12: case 0x07: case 0x1E: return 4;
    case 0x05: case 0x11: case 0x02: case 0x10: case 0x03: case 0x1C: case 0x04: case 0x1D: case 0x1A: case 0x20:
      return 2;
    case 0x00: case 0x13: case 0x19: case 0x1F: return 1;
    default: return 0;
  }
}

u32 to_argb(u32 f, va p) {
  switch (f) {
    case 0x06: case 0x12: return ld<u32>(p);
    case 0x07: case 0x1E: return ld<u32>(p) | 0xFF000000u;
    case 0x05: case 0x11: {
      const u32 v = ld<u16>(p);
      return 0xFF000000u | wide5(v >> 11) << 16 | wide6(v >> 5 & 63) << 8 | wide5(v & 31);
    }
    case 0x02: case 0x10: case 0x03: case 0x1C: {
      const u32 v = ld<u16>(p);
      const u32 a = (f == 0x02 || f == 0x10) ? (v >> 15 ? 255u : 0u) : 255u;
      return a << 24 | wide5(v >> 10 & 31) << 16 | wide5(v >> 5 & 31) << 8 | wide5(v & 31);
    }
    case 0x04: case 0x1D: {
      const u32 v = ld<u16>(p);
      return (v >> 12) * 17 << 24 | (v >> 8 & 15) * 17 << 16 | (v >> 4 & 15) * 17 << 8 | (v & 15) * 17;
    }
    case 0x1A: case 0x20: {
      const u32 l = ld<u8>(p);
      return u32(ld<u8>(p + 1)) << 24 | l << 16 | l << 8 | l;
    }
    case 0x00: case 0x13: {
      const u32 l = ld<u8>(p);
      return 0xFF000000u | l << 16 | l << 8 | l;
    }
    default: return u32(ld<u8>(p)) << 24 | 0x00FFFFFFu;  // A8
  }
}

void from_argb(u32 f, va p, u32 c) {
  const u32 a = c >> 24, r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
  const u32 lum = (r * 77 + g * 150 + b * 29) >> 8;
  switch (f) {
    case 0x06: case 0x12: st<u32>(p, c); break;
    case 0x07: case 0x1E: st<u32>(p, c | 0xFF000000u); break;
    case 0x05: case 0x11: st<u16>(p, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3); break;
    case 0x02: case 0x10: st<u16>(p, (a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3); break;
    case 0x03: case 0x1C: st<u16>(p, 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3); break;
    case 0x04: case 0x1D: st<u16>(p, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4); break;
    case 0x1A: case 0x20: st<u16>(p, a << 8 | lum); break;
    case 0x00: case 0x13: st<u8>(p, lum); break;
    default: st<u8>(p, a); break;  // A8
  }
}

// Bilinear sample of `src` (w x h) at texel-centre coordinates.
u32 bilinear(const std::vector<u32>& src, u32 w, u32 h, float fx, float fy) {
  fx = fx < 0 ? 0 : fx > float(w - 1) ? float(w - 1) : fx;
  fy = fy < 0 ? 0 : fy > float(h - 1) ? float(h - 1) : fy;
  const u32 x0 = static_cast<u32>(fx), y0 = static_cast<u32>(fy);
  const u32 x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
  const float ax = fx - float(x0), ay = fy - float(y0);
  u32 out = 0;
  for (u32 sh = 0; sh < 32; sh += 8) {
    auto ch = [&](u32 x, u32 y) { return float(src[size_t(y) * w + x] >> sh & 255); };
    const float top = ch(x0, y0) + (ch(x1, y0) - ch(x0, y0)) * ax;
    const float bot = ch(x0, y1) + (ch(x1, y1) - ch(x0, y1)) * ax;
    out |= static_cast<u32>(std::lround(top + (bot - top) * ay)) << sh;
  }
  return out;
}

// Writes `src` (sw x sh A8R8G8B8 texels) into the rectangle `dst_rect` (0: whole) of the surface,
// resampled by `filter` (1 none: the overlap copied; 2 point; others linear); texels equal to a
// non-zero colour key become transparent black. A block-compressed surface has every block the
// rectangle touches decoded, the rectangle's texels replaced and the block encoded again.
u32 write_surface(va surface, va dst_rect, std::vector<u32> src, u32 sw, u32 sh, u32 filter, u32 key) {
  if (!surface) return kInvalidCall;
  const Shape s = ShapeOf(surface);
  const bool dxt = Compressed(s.format);
  const u32 bpp = texel_bytes(s.format);
  if (!bpp && !dxt) return kNotImpl;
  Rect d;
  if (!rect_of(dst_rect, s.width, s.height, d)) return kInvalidCall;
  if (key)
    for (u32& c : src)
      if (c == key) c = 0;
  const va base = DataAddress(ld<u32>(surface + kData));
  const u32 kind = filter & 0xFFFF;
  // The texel for (x, y) of the rectangle; false where nothing is written (no filter, no source).
  auto texel = [&](u32 x, u32 y, u32& c) {
    if (kind == 1) {
      if (x >= sw || y >= sh) return false;
      c = src[size_t(y) * sw + x];
    } else if (kind == 2 || (sw == d.w() && sh == d.h())) {
      c = src[size_t(y * sh / d.h()) * sw + x * sw / d.w()];
    } else {
      c = bilinear(src, sw, sh, (float(x) + 0.5f) * float(sw) / float(d.w()) - 0.5f,
                   (float(y) + 0.5f) * float(sh) / float(d.h()) - 0.5f);
    }
    return true;
  };
  if (dxt) {
    const u32 bytes = DxtBlockBytes(s.format), pitch = (s.width + 3) / 4 * bytes;
    for (u32 by = static_cast<u32>(d.t) / 4; by <= static_cast<u32>(d.b - 1) / 4; by++) {
      for (u32 bx = static_cast<u32>(d.l) / 4; bx <= static_cast<u32>(d.r - 1) / 4; bx++) {
        const va at = base + by * pitch + bx * bytes;
        u8 block[16];
        u32 texels[16];
        for (u32 i = 0; i < bytes; i++) block[i] = ld<u8>(at + i);
        DecodeDxtBlock(s.format, block, texels);
        for (u32 t = 0; t < 16; t++) {
          const i32 tx = static_cast<i32>(bx * 4 + t % 4), ty = static_cast<i32>(by * 4 + t / 4);
          if (tx < d.l || tx >= d.r || ty < d.t || ty >= d.b) continue;
          u32 c;
          if (texel(static_cast<u32>(tx - d.l), static_cast<u32>(ty - d.t), c)) texels[t] = c;
        }
        EncodeDxtBlock(s.format, texels, block);
        for (u32 i = 0; i < bytes; i++) st<u8>(at + i, block[i]);
      }
    }
    return kOk;
  }
  const Masks m = MakeMasks(s.width, s.height);
  for (u32 y = 0; y < d.h(); y++) {
    for (u32 x = 0; x < d.w(); x++) {
      u32 c;
      if (!texel(x, y, c)) continue;
      const u32 tx = static_cast<u32>(d.l) + x, ty = static_cast<u32>(d.t) + y;
      const va at = s.linear ? base + ty * s.pitch + tx * bpp : base + (Deposit(tx, m.x) | Deposit(ty, m.y)) * bpp;
      from_argb(s.format, at, c);
    }
  }
  return kOk;
}

// The pixels of a file image inside `rect` (0: whole).
bool crop(const Image& img, va rect, std::vector<u32>& out, u32& w, u32& h) {
  Rect r;
  if (!rect_of(rect, img.width, img.height, r)) return false;
  w = r.w(), h = r.h();
  out.resize(size_t(w) * h);
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) out[size_t(y) * w + x] = img.argb[size_t(r.t + y) * img.width + r.l + x];
  return true;
}

// The file image at `data` of `size` bytes, its pixels read only when asked.
bool read_image(va data, u32 size, Image& img, bool pixels) {
  if (!data || !size) return false;
  std::vector<u8> bytes(size);
  for (u32 i = 0; i < size; i++) bytes[i] = ld<u8>(data + i);
  return DecodeImage(bytes.data(), bytes.size(), img, pixels);
}

// Copies the blocks of a block-compressed source straight into a surface of the same format when
// nothing is resampled and the rectangles fall on block edges (or the destination's own edges):
// true when done. Anything else goes through decoding and encoding again.
bool copy_blocks(va surface, va dst_rect, va src, u32 format, u32 pitch, const Rect& r) {
  if (!surface || ShapeOf(surface).format != format) return false;
  const Shape s = ShapeOf(surface);
  Rect d;
  if (!rect_of(dst_rect, s.width, s.height, d)) return false;
  if (d.w() != r.w() || d.h() != r.h()) return false;
  if (d.l % 4 || d.t % 4 || r.l % 4 || r.t % 4) return false;
  if ((d.r % 4 && static_cast<u32>(d.r) != s.width) || (d.b % 4 && static_cast<u32>(d.b) != s.height)) return false;
  const u32 bytes = DxtBlockBytes(format), dpitch = (s.width + 3) / 4 * bytes;
  const va base = DataAddress(ld<u32>(surface + kData));
  for (u32 by = 0; by < (d.h() + 3) / 4; by++)
    for (u32 bx = 0; bx < (d.w() + 3) / 4; bx++) {
      const va from = src + (static_cast<u32>(r.t) / 4 + by) * pitch + (static_cast<u32>(r.l) / 4 + bx) * bytes;
      const va to = base + (static_cast<u32>(d.t) / 4 + by) * dpitch + (static_cast<u32>(d.l) / 4 + bx) * bytes;
      for (u32 i = 0; i < bytes; i++) st<u8>(to + i, ld<u8>(from + i));
    }
  return true;
}

}  // namespace

// D3DXLoadSurfaceFromMemory (surface, palette, rectangle, texels, format, pitch, palette, source
// rectangle, filter, colour key). Block-compressed sources give their pitch per row of blocks.
GX_FN(00278C9B, 40) {
  const va src = f.arg(3);
  const u32 format = f.arg(4), pitch = f.arg(5);
  const bool dxt = Compressed(format);
  const u32 bpp = texel_bytes(format);
  if (!src || (!bpp && !dxt)) return f.ret(bpp || dxt ? kInvalidCall : kNotImpl);
  const va sr = f.arg(7);
  if (!sr) return f.ret(kInvalidCall);
  Rect r{ld<i32>(sr), ld<i32>(sr + 4), ld<i32>(sr + 8), ld<i32>(sr + 12)};
  if (r.l < 0 || r.t < 0 || r.l >= r.r || r.t >= r.b || r.w() > kMaxImageSide || r.h() > kMaxImageSide)
    return f.ret(kInvalidCall);
  if (dxt && !f.arg(9) && copy_blocks(f.arg(0), f.arg(2), src, format, pitch, r)) return f.ret(kOk);
  std::vector<u32> px(size_t(r.w()) * r.h());
  if (dxt) {
    const u32 bytes = DxtBlockBytes(format);
    u8 block[16];
    u32 texels[16];
    for (u32 y = 0; y < r.h(); y++)
      for (u32 x = 0; x < r.w(); x++) {
        const u32 sx = static_cast<u32>(r.l) + x, sy = static_cast<u32>(r.t) + y;
        if (x == 0 || sx % 4 == 0) {
          const va at = src + sy / 4 * pitch + sx / 4 * bytes;
          for (u32 i = 0; i < bytes; i++) block[i] = ld<u8>(at + i);
          DecodeDxtBlock(format, block, texels);
        }
        px[size_t(y) * r.w() + x] = texels[(sy % 4) * 4 + sx % 4];
      }
  } else {
    for (u32 y = 0; y < r.h(); y++)
      for (u32 x = 0; x < r.w(); x++)
        px[size_t(y) * r.w() + x] =
            to_argb(format, src + (static_cast<u32>(r.t) + y) * pitch + (static_cast<u32>(r.l) + x) * bpp);
  }
  f.ret(write_surface(f.arg(0), f.arg(2), std::move(px), r.w(), r.h(), f.arg(8), f.arg(9)));
}

// D3DXLoadSurfaceFromFileInMemory (surface, palette, rectangle, file, size, source rectangle,
// filter, colour key, image information or 0): D3DXERR_INVALIDDATA for a file it cannot read.
GX_FN(002790DE, 36) {
  Image img;
  if (!read_image(f.arg(3), f.arg(4), img, true)) return f.ret(kInvalidData);
  std::vector<u32> px;
  u32 w = 0, h = 0;
  if (!crop(img, f.arg(5), px, w, h)) return f.ret(kInvalidCall);
  if (const va info = f.arg(8)) {
    const u32 words[7] = {img.width, img.height, 1, 1, 0x06, 3, img.file_format};
    for (u32 i = 0; i < 7; i++) st<u32>(info + 4 * i, words[i]);
  }
  f.ret(write_surface(f.arg(0), f.arg(2), std::move(px), w, h, f.arg(6), f.arg(7)));
}

// D3DXCreateTextureFromFileInMemory (device, file, size, texture out): an A8R8G8B8 texture of the
// image's size rounded up to powers of two with the whole chain of levels, each filtered from the
// image.
GX_FN(002797AC, 16) {
  const va out = f.arg(3);
  if (!out) return f.ret(kInvalidCall);
  st<u32>(out, 0);
  Image img;
  if (!read_image(f.arg(1), f.arg(2), img, true)) return f.ret(kInvalidData);
  const u32 hr = f.stdcall<sub_00279064>(f.arg(0), img.width, img.height, 0u, 0u, 0x06u, 1u, out);
  if (hr) return f.ret(hr);
  const va t = ld<u32>(out);
  const u32 levels = f.stdcall<sub_0026ABB0>(t);
  for (u32 l = 0; l < levels; l++) {
    const va s = f.stdcall<sub_0026ABD0>(t, l);
    if (!s) {
      f.stdcall<sub_0026A970>(t);
      st<u32>(out, 0);
      return f.ret(kOutOfMemory);
    }
    write_surface(s, 0, img.argb, img.width, img.height, 3, 0);
    f.stdcall<sub_0026A970>(s);
  }
  f.ret(kOk);
}
