// BMP (uncompressed 24- and 32-bit, bottom-up or top-down), TGA (uncompressed true colour, 24 and
// 32 bits) and DDS (uncompressed RGB with masks, or DXT1/3/5 blocks) read from memory; PNG and JPEG
// go to stb_image.
#include "console/graphics/image_file.h"

#include "console/graphics/dxt.h"

#include <cstring>

namespace cgfx {

namespace {

uint32_t u16le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32le(const uint8_t* p) { return u16le(p) | u16le(p + 2) << 16; }

// A channel taken through its mask and widened to 8 bits (255 for an empty mask when `one`).
uint32_t channel(uint32_t v, uint32_t mask, bool one) {
  if (!mask) return one ? 255u : 0u;
  uint32_t shift = 0;
  while (!(mask >> shift & 1)) shift++;
  uint32_t bits = 0;
  while (shift + bits < 32 && (mask >> (shift + bits) & 1)) bits++;
  const uint32_t c = (v & mask) >> shift, top = (1ull << bits) - 1;
  return static_cast<uint32_t>((uint64_t(c) * 255 + top / 2) / top);
}

bool sized(uint32_t w, uint32_t h) { return w && h && w <= kMaxImageSide && h <= kMaxImageSide; }

bool bmp(const uint8_t* d, size_t n, Image& out, bool pixels) {
  if (n < 54 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t offset = u32le(d + 10), info = u32le(d + 14);
  if (info < 40 || 14 + uint64_t(info) > n) return false;
  const int32_t w = static_cast<int32_t>(u32le(d + 18)), hs = static_cast<int32_t>(u32le(d + 22));
  const uint32_t bpp = u16le(d + 28), comp = u32le(d + 30);
  if (w <= 0 || hs == 0 || hs == INT32_MIN) return false;
  const uint32_t h = static_cast<uint32_t>(hs < 0 ? -hs : hs);
  if (!sized(static_cast<uint32_t>(w), h) || (bpp != 24 && bpp != 32) || (comp != 0 && comp != 3)) return false;
  uint32_t rm = 0x00FF0000, gm = 0x0000FF00, bm = 0x000000FF, am = 0;
  if (comp == 3) {
    if (bpp != 32 || 14 + 40 + 12 > uint64_t(n)) return false;
    rm = u32le(d + 54), gm = u32le(d + 58), bm = u32le(d + 62);
    if (info >= 56) am = u32le(d + 66);
  }
  const uint64_t stride = (uint64_t(w) * bpp / 8 + 3) & ~3ull;
  if (offset < 14 + uint64_t(info) || offset + stride * h > n) return false;
  out.width = static_cast<uint32_t>(w), out.height = h, out.file_format = 0;
  if (!pixels) return true;
  out.argb.assign(uint64_t(out.width) * h, 0);
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* row = d + offset + stride * (hs < 0 ? y : h - 1 - y);
    for (uint32_t x = 0; x < out.width; x++) {
      uint32_t px;
      if (bpp == 24) {
        const uint8_t* p = row + 3 * x;
        px = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      } else {
        const uint32_t v = u32le(row + 4 * x);
        px = channel(v, am, true) << 24 | channel(v, rm, false) << 16 | channel(v, gm, false) << 8 |
             channel(v, bm, false);
      }
      out.argb[uint64_t(y) * out.width + x] = px;
    }
  }
  return true;
}

bool tga(const uint8_t* d, size_t n, Image& out, bool pixels) {
  if (n < 18) return false;
  const uint32_t idlen = d[0], cmap = d[1], type = d[2];
  const uint32_t w = u16le(d + 12), h = u16le(d + 14), bpp = d[16], desc = d[17];
  if (cmap != 0 || type != 2 || (bpp != 24 && bpp != 32) || !sized(w, h)) return false;
  const uint64_t start = 18 + idlen, bytes = uint64_t(w) * h * (bpp / 8);
  if (start + bytes > n) return false;
  out.width = w, out.height = h, out.file_format = 2;
  if (!pixels) return true;
  out.argb.assign(uint64_t(w) * h, 0);
  const bool top_down = desc & 0x20;
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* row = d + start + uint64_t(top_down ? y : h - 1 - y) * w * (bpp / 8);
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t* p = row + x * (bpp / 8);
      const uint32_t a = bpp == 32 ? p[3] : 255u;
      out.argb[uint64_t(y) * w + x] = a << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  return true;
}

bool dds(const uint8_t* d, size_t n, Image& out, bool pixels) {
  if (n < 128 || memcmp(d, "DDS ", 4) != 0 || u32le(d + 4) != 124) return false;
  const uint32_t h = u32le(d + 12), w = u32le(d + 16);
  const uint8_t* pf = d + 76;
  if (u32le(pf) != 32 || !sized(w, h)) return false;
  const uint32_t flags = u32le(pf + 4), bits = u32le(pf + 12);
  if (flags & 0x4) {
    // Block-compressed: DXT1, DXT2/DXT3 (explicit alpha), DXT4/DXT5 (interpolated alpha).
    const uint8_t* cc = pf + 8;
    if (memcmp(cc, "DXT", 3) != 0 || cc[3] < '1' || cc[3] > '5') return false;
    const uint32_t format = cc[3] == '1' ? 0x0C : cc[3] <= '3' ? 0x0E : 0x0F;
    const uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4, bytes = bw * bh * DxtBlockBytes(format);
    if (128 + bytes > n) return false;
    out.width = w, out.height = h, out.file_format = 4;
    if (!pixels) return true;
    out.argb.assign(uint64_t(w) * h, 0);
    uint32_t texels[16];
    for (uint64_t by = 0; by < bh; by++)
      for (uint64_t bx = 0; bx < bw; bx++) {
        DecodeDxtBlock(format, d + 128 + (by * bw + bx) * DxtBlockBytes(format), texels);
        for (uint32_t t = 0; t < 16; t++) {
          const uint64_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
          if (x < w && y < h) out.argb[y * w + x] = texels[t];
        }
      }
    return true;
  }
  if (!(flags & 0x40) || (bits != 16 && bits != 24 && bits != 32)) return false;
  const uint32_t rm = u32le(pf + 16), gm = u32le(pf + 20), bm = u32le(pf + 24);
  const uint32_t am = flags & 0x1 ? u32le(pf + 28) : 0;
  const uint64_t bpp = bits / 8, bytes = uint64_t(w) * h * bpp;
  if (128 + bytes > n) return false;
  out.width = w, out.height = h, out.file_format = 4;
  if (!pixels) return true;
  out.argb.assign(uint64_t(w) * h, 0);
  for (uint64_t i = 0; i < uint64_t(w) * h; i++) {
    const uint8_t* p = d + 128 + i * bpp;
    uint32_t v = 0;
    for (uint64_t b = 0; b < bpp; b++) v |= uint32_t(p[b]) << (8 * b);
    out.argb[i] = channel(v, am, true) << 24 | channel(v, rm, false) << 16 | channel(v, gm, false) << 8 |
                  channel(v, bm, false);
  }
  return true;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t size, Image& out, bool pixels) {
  if (!data) return false;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return bmp(data, size, out, pixels);
  if (size >= 4 && memcmp(data, "DDS ", 4) == 0) return dds(data, size, out, pixels);
  if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return DecodePngJpeg(data, size, 3, out, pixels);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodePngJpeg(data, size, 1, out, pixels);
  return tga(data, size, out, pixels);
}

}  // namespace cgfx
