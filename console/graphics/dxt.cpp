// DXT block decoding, and encoding through stb_dxt for the colour and interpolated-alpha parts.
#include "console/graphics/dxt.h"

#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include "stb_dxt.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace cgfx {

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// R5G6B5 to 8-bit channels.
void rgb565(uint32_t v, uint32_t c[3]) {
  c[0] = (v >> 11 & 31) << 3 | (v >> 11 & 31) >> 2;
  c[1] = (v >> 5 & 63) << 2 | (v >> 5 & 63) >> 4;
  c[2] = (v & 31) << 3 | (v & 31) >> 2;
}

// The colour part (8 bytes) into rgb of out; `four` forces the four-colour mode (DXT3, DXT5).
void colours(const uint8_t* b, bool four, uint32_t out[16], bool alpha_from_mode) {
  const uint32_t c0 = le16(b), c1 = le16(b + 2);
  uint32_t p[4][4];
  rgb565(c0, p[0]);
  rgb565(c1, p[1]);
  p[0][3] = p[1][3] = p[2][3] = 255;
  p[3][3] = 255;
  if (four || c0 > c1) {
    for (int i = 0; i < 3; i++) {
      p[2][i] = (2 * p[0][i] + p[1][i]) / 3;
      p[3][i] = (p[0][i] + 2 * p[1][i]) / 3;
    }
  } else {
    for (int i = 0; i < 3; i++) {
      p[2][i] = (p[0][i] + p[1][i]) / 2;
      p[3][i] = 0;
    }
    p[3][3] = 0;
  }
  const uint32_t bits = le16(b + 4) | le16(b + 6) << 16;
  for (int t = 0; t < 16; t++) {
    const uint32_t* c = p[bits >> (2 * t) & 3];
    out[t] = (alpha_from_mode ? c[3] : 255u) << 24 | c[0] << 16 | c[1] << 8 | c[2];
  }
}

}  // namespace

void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t argb[16]) {
  if (format == 0x0C) {
    colours(block, false, argb, true);
    return;
  }
  colours(block + 8, true, argb, false);
  if (format == 0x0E) {
    for (int t = 0; t < 16; t++) {
      const uint32_t a = block[t / 2] >> (4 * (t & 1)) & 15;
      argb[t] = (argb[t] & 0x00FFFFFFu) | (a * 17) << 24;
    }
    return;
  }
  const uint32_t a0 = block[0], a1 = block[1];
  uint32_t a[8] = {a0, a1};
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; i++) a[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (uint32_t i = 1; i < 5; i++) a[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    a[6] = 0, a[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; i++) bits |= uint64_t(block[2 + i]) << (8 * i);
  for (int t = 0; t < 16; t++) argb[t] = (argb[t] & 0x00FFFFFFu) | a[bits >> (3 * t) & 7] << 24;
}

void EncodeDxtBlock(uint32_t format, const uint32_t argb[16], uint8_t* block) {
  unsigned char rgba[64];
  bool transparent = false;
  for (int t = 0; t < 16; t++) {
    rgba[4 * t] = static_cast<unsigned char>(argb[t] >> 16);
    rgba[4 * t + 1] = static_cast<unsigned char>(argb[t] >> 8);
    rgba[4 * t + 2] = static_cast<unsigned char>(argb[t]);
    rgba[4 * t + 3] = static_cast<unsigned char>(argb[t] >> 24);
    if ((argb[t] >> 24) < 128) transparent = true;
  }
  if (format == 0x0F) {
    stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
    return;
  }
  if (format == 0x0E) {
    for (int i = 0; i < 8; i++)
      block[i] = static_cast<uint8_t>((argb[2 * i] >> 24) >> 4 | ((argb[2 * i + 1] >> 24) >> 4) << 4);
    stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
    return;
  }
  stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
  if (!transparent) return;
  // Three-colour mode: endpoints in rising order, the midpoint for the in-between indices and
  // index 3 for the transparent texels.
  const uint32_t c0 = le16(block), c1 = le16(block + 2);
  const uint32_t bits = le16(block + 4) | le16(block + 6) << 16;
  const bool swap = c0 > c1;
  uint32_t out = 0;
  for (int t = 0; t < 16; t++) {
    uint32_t i = bits >> (2 * t) & 3;
    if ((argb[t] >> 24) < 128)
      i = 3;
    else if (i >= 2)
      i = 2;
    else if (swap)
      i ^= 1;
    out |= i << (2 * t);
  }
  const uint32_t lo = swap ? c1 : c0, hi = swap ? c0 : c1;
  const uint8_t b[8] = {uint8_t(lo), uint8_t(lo >> 8), uint8_t(hi), uint8_t(hi >> 8),
                        uint8_t(out), uint8_t(out >> 8), uint8_t(out >> 16), uint8_t(out >> 24)};
  for (int i = 0; i < 8; i++) block[i] = b[i];
}

}  // namespace cgfx
