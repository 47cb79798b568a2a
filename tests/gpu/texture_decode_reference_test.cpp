// Level decoding, whole and band by band, against a reference written texel by texel from the
// formats' definitions: every format, odd sizes, mip levels, cube faces, volumes, palettes and
// spans that end inside the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gpu/texture.h"

using namespace gpu;

namespace decode_reference {

enum Layout { kSw, kLin, kBc };
struct Fmt {
  u32 number, bits;  // bits per texel, or bytes per 4 x 4 block
  Layout layout;
};
// The console formats: number, bits and layout.
const Fmt kFmts[] = {
    {0x00, 8, kSw},  {0x01, 8, kSw},  {0x02, 16, kSw}, {0x03, 16, kSw}, {0x04, 16, kSw}, {0x05, 16, kSw},
    {0x06, 32, kSw}, {0x07, 32, kSw}, {0x0B, 8, kSw},  {0x0C, 8, kBc},  {0x0E, 16, kBc}, {0x0F, 16, kBc},
    {0x10, 16, kLin}, {0x11, 16, kLin}, {0x12, 32, kLin}, {0x13, 8, kLin}, {0x16, 16, kLin}, {0x17, 16, kLin},
    {0x19, 8, kSw},  {0x1A, 16, kSw}, {0x1B, 8, kLin}, {0x1C, 16, kLin}, {0x1D, 16, kLin}, {0x1E, 32, kLin},
    {0x1F, 8, kLin}, {0x20, 16, kLin}, {0x24, 16, kLin}, {0x25, 16, kLin}, {0x27, 16, kSw}, {0x28, 16, kSw},
    {0x29, 16, kSw}, {0x2A, 32, kSw}, {0x2B, 32, kSw}, {0x2C, 16, kSw}, {0x2D, 16, kSw}, {0x2E, 32, kLin},
    {0x2F, 32, kLin}, {0x30, 16, kLin}, {0x31, 16, kLin}, {0x32, 16, kSw}, {0x33, 32, kSw}, {0x35, 16, kLin},
    {0x36, 32, kLin}, {0x37, 16, kLin}, {0x38, 16, kSw}, {0x39, 16, kSw}, {0x3A, 32, kSw}, {0x3B, 32, kSw},
    {0x3C, 32, kSw}, {0x3D, 16, kLin}, {0x3E, 16, kLin}, {0x3F, 32, kLin}, {0x40, 32, kLin}, {0x41, 32, kLin},
    {0x99, 32, kLin},  // not a console format: 32 bits, linear, grey from the first byte
};
bool is_depth(u32 f) { return f >= 0x2A && f <= 0x31; }

u64 at_least1(u64 v) { return v ? v : 1; }
u64 dim(u32 v, u32 level) { return at_least1(level >= 32 ? 0 : v >> level); }
u32 log2ceil(u64 v) {
  u32 n = 0;
  while ((u64(1) << n) < v) n++;
  return n;
}

// Level sizes, offsets and the face stride, summed level by level.
u64 level_size(const TextureDesc& t, const Fmt& f, u32 level) {
  if (t.linear) return u64(t.height) * t.pitch;
  const u64 w = dim(t.width, level), h = dim(t.height, level), d = dim(t.depth, level);
  if (f.layout == kBc) return at_least1((w + 3) / 4) * at_least1((h + 3) / 4) * d * f.bits;
  return w * h * d * f.bits / 8;
}
u64 level_offset(const TextureDesc& t, const Fmt& f, u32 level) {
  u64 sum = 0;
  for (u32 l = 0; l < level; l++) sum += level_size(t, f, l);
  return sum;
}
u64 face_size(const TextureDesc& t, const Fmt& f) { return (level_offset(t, f, t.levels) + 127) / 128 * 128; }

// The interleaved order, bit by bit: in each round x, then y, then z take the next address bit.
u64 morton(u64 x, u64 y, u64 z, u32 lw, u32 lh, u32 ld) {
  u64 off = 0;
  u32 bit = 0;
  for (u32 r = 0; r < std::max({lw, lh, ld}); r++) {
    if (r < lw) off |= ((x >> r) & 1) << bit++;
    if (r < lh) off |= ((y >> r) & 1) << bit++;
    if (r < ld) off |= ((z >> r) & 1) << bit++;
  }
  return off;
}

u32 bgra(u32 b, u32 g, u32 r, u32 a) { return (b & 255) | (g & 255) << 8 | (r & 255) << 16 | (a & 255) << 24; }
u32 x5(u32 v) { return (v << 3) | (v >> 2); }
u32 x6(u32 v) { return (v << 2) | (v >> 4); }
u32 x4(u32 v) { return v * 17; }
u32 bits(u32 v, u32 lo, u32 n) { return (v >> lo) & ((1u << n) - 1); }

u32 fmt_bytes(u32 number) {
  for (const Fmt& f : kFmts)
    if (f.number == number) return f.bits / 8;
  return 4;
}

// One texel in B, G, R, A as the format table gives it.
u32 texel(u32 fmt, const u8* b, const u32* palette) {
  const u32 v = u32(b[0]) | (fmt_bytes(fmt) > 1 ? u32(b[1]) << 8 : 0);  // only the texel's own bytes
  switch (fmt) {
    case 0x01: case 0x1B: return bgra(b[0], b[0], b[0], b[0]);
    case 0x02: case 0x10: return bgra(x5(bits(v, 0, 5)), x5(bits(v, 5, 5)), x5(bits(v, 10, 5)), bits(v, 15, 1) * 255);
    case 0x03: case 0x1C: return bgra(x5(bits(v, 0, 5)), x5(bits(v, 5, 5)), x5(bits(v, 10, 5)), 255);
    case 0x04: case 0x1D: return bgra(x4(bits(v, 0, 4)), x4(bits(v, 4, 4)), x4(bits(v, 8, 4)), x4(bits(v, 12, 4)));
    case 0x05: case 0x11: return bgra(x5(bits(v, 0, 5)), x6(bits(v, 5, 6)), x5(bits(v, 11, 5)), 255);
    case 0x06: case 0x12: return bgra(b[0], b[1], b[2], b[3]);
    case 0x07: case 0x1E: return bgra(b[0], b[1], b[2], 255);
    case 0x0B:
      if (palette) return palette[b[0]];
      return bgra(b[0], b[0], b[0], 255);
    case 0x16: case 0x29: return bgra(b[0], b[0], b[1], b[1]);
    case 0x17: case 0x28: return bgra(b[0], b[1], b[0], b[1]);
    case 0x19: case 0x1F: return bgra(255, 255, 255, b[0]);
    case 0x1A: case 0x20: return bgra(b[0], b[0], b[0], b[1]);
    case 0x27: case 0x37: return bgra(x6(bits(v, 10, 6)), x5(bits(v, 5, 5)), x5(bits(v, 0, 5)), 255);
    case 0x32: case 0x35: return bgra(b[1], b[1], b[1], 255);
    case 0x33: case 0x36: return bgra(0, b[3], b[1], 255);
    case 0x38: case 0x3D: return bgra(x5(bits(v, 1, 5)), x5(bits(v, 6, 5)), x5(bits(v, 11, 5)), bits(v, 0, 1) * 255);
    case 0x39: case 0x3E: return bgra(x4(bits(v, 4, 4)), x4(bits(v, 8, 4)), x4(bits(v, 12, 4)), x4(bits(v, 0, 4)));
    case 0x3A: case 0x3F: return bgra(b[2], b[1], b[0], b[3]);
    case 0x3B: case 0x40: return bgra(b[3], b[2], b[1], b[0]);
    case 0x3C: case 0x41: return bgra(b[1], b[2], b[3], b[0]);
    default: return bgra(b[0], b[0], b[0], 255);
  }
}

float from_bits(u32 v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
u32 depth_texel(u32 fmt, const u8* b) {
  const u32 w16 = u32(b[0]) | u32(b[1]) << 8;
  u32 w32 = 0;
  if (fmt == 0x2A || fmt == 0x2E || fmt == 0x2B || fmt == 0x2F) w32 = w16 | u32(b[2]) << 16 | u32(b[3]) << 24;
  float f;
  switch (fmt) {
    case 0x2A: case 0x2E: f = float(double(w32 >> 8) / 16777215.0); break;
    case 0x2B: case 0x2F: f = from_bits((w32 >> 8) << 7); break;
    case 0x2C: case 0x30: f = float(double(w16) / 65535.0); break;
    default: f = from_bits((w16 << 11) + 0x3C000000u) / 511.9375f; break;
  }
  u32 out;
  std::memcpy(&out, &f, 4);
  return out;
}

u32 clamp(int v) { return u32(std::min(255, std::max(0, v))); }
u32 yuv(int y, int u, int v) {
  const int c = y - 16, d = u - 128, e = v - 128;
  return bgra(clamp((298 * c + 516 * d + 128) >> 8), clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
              clamp((298 * c + 409 * e + 128) >> 8), 255);
}

struct Decoded {
  std::vector<u8> bytes;
  u32 pitch = 0;
};

// One level of one face: texels whose bytes do not all lie inside the span are zero.
Decoded reference(const TextureDesc& t, const Fmt& f, u32 level, u32 face, const u8* src, u64 span,
                  const u32* palette) {
  const u64 w = t.linear ? t.width : dim(t.width, level), h = t.linear ? t.height : dim(t.height, level);
  const u64 d = t.linear ? 1 : dim(t.depth, level);
  const u64 off = (t.cube ? face * face_size(t, f) : 0) + level_offset(t, f, level);
  auto readable = [&](u64 at, u64 n) { return at + n <= span; };
  Decoded out;
  if (f.layout == kBc) {
    out.pitch = u32(at_least1((w + 3) / 4) * f.bits);
    out.bytes.resize(d * at_least1((h + 3) / 4) * out.pitch);
    for (u64 i = 0; i < out.bytes.size(); i++) out.bytes[i] = readable(off + i, 1) ? src[off + i] : 0;
    return out;
  }
  out.pitch = u32(w * 4);
  out.bytes.assign(w * h * d * 4, 0);
  auto put = [&](u64 index, u32 v) { std::memcpy(out.bytes.data() + index * 4, &v, 4); };
  const u64 bpp = f.bits / 8;
  const u32 lw = log2ceil(w), lh = log2ceil(h), ld = log2ceil(d);
  if (t.format == 0x24 || t.format == 0x25) {
    const bool uyvy = t.format == 0x25;
    for (u64 y = 0; y < h; y++)
      for (u64 p = 0; p < (w + 1) / 2; p++) {
        const u64 at = off + y * t.pitch + p * 4;
        if (!readable(at, 4)) continue;
        const u8* q = src + at;
        const int y0 = uyvy ? q[1] : q[0], y1 = uyvy ? q[3] : q[2], u = uyvy ? q[0] : q[1], v = uyvy ? q[2] : q[3];
        put(y * w + 2 * p, yuv(y0, u, v));
        if (2 * p + 1 < w) put(y * w + 2 * p + 1, yuv(y1, u, v));
      }
    return out;
  }
  for (u64 z = 0; z < (is_depth(t.format) ? 1 : d); z++)
    for (u64 y = 0; y < h; y++)
      for (u64 x = 0; x < w; x++) {
        const u64 at = off + (t.linear ? x * bpp + y * t.pitch : morton(x, y, z, lw, lh, ld) * bpp);
        if (!readable(at, bpp)) continue;
        put((z * h + y) * w + x, is_depth(t.format) ? depth_texel(t.format, src + at) : texel(t.format, src + at, palette));
      }
  return out;
}

TextureDesc make(const Fmt& f, u32 w, u32 h, u32 d, u32 levels, bool cube, u32 pad) {
  TextureDesc t;
  t.format = f.number;
  t.width = w;
  t.height = h;
  t.depth = d;
  t.levels = levels;
  t.cube = cube;
  t.linear = f.layout == kLin;
  t.pitch = f.layout == kBc ? 0 : w * (f.bits / 8) + pad;
  return t;
}

u64 total(const TextureDesc& t, const Fmt& f) { return t.cube ? 6 * face_size(t, f) : level_offset(t, f, t.levels); }

struct Shape {
  u32 w, h, d, levels;
  bool cube;
};

// Decodes through DecodeLevel, through LevelDecoder rows in uneven bands at a wider pitch, and
// through its bands, and compares each with the reference.
void check(const TextureDesc& t, const Fmt& f, const std::vector<u8>& src, u64 span, const u32* palette,
           std::mt19937& rng, const std::string& what) {
  for (u32 face = 0; face < (t.cube ? 6u : 1u); face++)
    for (u32 level = 0; level < (t.linear ? 1u : t.levels); level++) {
      SCOPED_TRACE(what + " level " + std::to_string(level) + " face " + std::to_string(face));
      const Decoded want = reference(t, f, level, face, src.data(), span, palette);
      std::vector<u8> out(7, 0xEE);  // old contents must not survive
      u32 pitch = 1;
      ASSERT_TRUE(DecodeLevel(t, level, face, src.data(), span, palette, out, pitch));
      ASSERT_EQ(pitch, want.pitch);
      ASSERT_EQ(out, want.bytes);
      out.assign(out.size(), 0xEE);
      ASSERT_TRUE(DecodeLevel(t, level, face, src.data(), span, palette, out, pitch));
      ASSERT_EQ(out, want.bytes) << "into a vector of the right size already";

      LevelDecoder dec;
      ASSERT_TRUE(dec.Begin(t, level, face, src.data(), span, palette));
      ASSERT_EQ(dec.row_bytes(), want.pitch);
      ASSERT_EQ(size_t(dec.rows()) * dec.row_bytes(), want.bytes.size());
      // Rows in random bands into rows farther apart (one case a multiple of 1 KiB, one not aligned).
      for (size_t gap : {size_t(0), size_t(4), size_t(1024 - want.pitch % 1024), size_t(36)}) {
        const size_t stride = want.pitch + gap;
        std::vector<u8> rows(stride * dec.rows() + 32, 0xCD);
        u8* base = rows.data() + (gap == 36 ? 4 : 0);
        for (u32 r = 0; r < dec.rows();) {
          const u32 n = std::min<u32>(dec.rows() - r, 1 + rng() % 70);
          dec.Rows(r, n, base + r * stride, stride);
          r += n;
        }
        for (u32 r = 0; r < dec.rows(); r++)
          ASSERT_EQ(0, std::memcmp(base + r * stride, want.bytes.data() + size_t(r) * want.pitch, want.pitch))
              << "row " << r << " at a pitch of " << stride;
      }
      std::vector<u8> scratch, joined(want.bytes.size(), 0xAB);
      u32 next = 0;
      dec.Bands(scratch, [&](u32 first, u32 n, const u8* p, size_t stride) {
        EXPECT_EQ(first, next) << "bands in order";
        EXPECT_GE(stride, want.pitch);
        for (u32 i = 0; i < n; i++) std::memcpy(joined.data() + size_t(first + i) * want.pitch, p + i * stride, want.pitch);
        next = first + n;
      });
      EXPECT_EQ(next, dec.rows());
      ASSERT_EQ(joined, want.bytes) << "through the bands";
    }
}

class DecodeReference : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { AllowAvx2Tiles(GetParam()); }
  void TearDown() override { AllowAvx2Tiles(true); }
};

TEST_P(DecodeReference, EveryFormatSizeLevelFaceAndSpan) {
  std::mt19937 rng(1234);
  std::vector<u32> palette(256);
  for (u32& e : palette) e = rng();
  const Shape small[] = {{1, 1, 1, 1, false}, {3, 5, 1, 3, false}, {4, 4, 1, 3, false}, {8, 2, 1, 4, false},
                         {12, 20, 1, 2, false}, {36, 40, 1, 2, false}, {8, 4, 4, 2, false}, {8, 8, 1, 3, true}};
  for (const Fmt& f : kFmts)
    for (const Shape& s : small) {
      if (s.d > 1 && (is_depth(f.number) || f.number == 0x24 || f.number == 0x25)) continue;  // no such volumes
      for (u32 pad : {0u, 12u}) {
        if (pad && f.layout != kLin) continue;
        const TextureDesc t = make(f, s.w, s.h, s.d, s.levels, s.cube, pad);
        const u64 n = total(t, f);
        std::vector<u8> src(n + 64);
        for (u8& b : src) b = u8(rng());
        // The whole texture, a span ending inside level 0 on an odd byte, one ending inside the last
        // face's last level, and nothing at all.
        const u64 inside = level_offset(t, f, t.linear ? 1 : t.levels) - 1;
        for (u64 span : {n, level_size(t, f, 0) / 2 + 3, (t.cube ? 5 * face_size(t, f) : 0) + inside, u64(0)}) {
          span = std::min(span, n);
          char what[96];
          std::snprintf(what, sizeof what, "format %02X %ux%ux%u pitch pad %u span %llu of %llu", f.number, s.w, s.h,
                        s.d, pad, (unsigned long long)span, (unsigned long long)n);
          check(t, f, src, span, f.number == 0x0B ? palette.data() : nullptr, rng, what);
          if (f.number == 0x0B) check(t, f, src, span, nullptr, rng, std::string(what) + " without palette");
        }
      }
    }
}

TEST_P(DecodeReference, LargeLevelsOfTheTiledFormats) {
  // Sizes with whole 32 x 32 blocks, blocks with columns left over, and bands of 64 rows.
  std::mt19937 rng(99);
  const Shape large[] = {{256, 256, 1, 2, false}, {128, 32, 1, 1, false}, {32, 128, 1, 1, false},
                         {100, 68, 1, 1, false},  {64, 64, 1, 2, true},   {1024, 64, 1, 1, false}};
  const u32 formats[] = {0x06, 0x07, 0x3A, 0x05, 0x0B, 0x00, 0x0C, 0x0F};
  std::vector<u32> palette(256);
  for (u32& e : palette) e = rng();
  for (u32 number : formats) {
    const Fmt& f = *std::find_if(std::begin(kFmts), std::end(kFmts), [&](const Fmt& x) { return x.number == number; });
    for (const Shape& s : large) {
      const TextureDesc t = make(f, s.w, s.h, s.d, s.levels, s.cube, 0);
      const u64 n = total(t, f);
      std::vector<u8> src(n);
      for (u8& b : src) b = u8(rng());
      for (u64 span : {n, n - 1, level_size(t, f, 0) * 5 / 8 + 1}) {
        char what[96];
        std::snprintf(what, sizeof what, "format %02X %ux%u span %llu of %llu", f.number, s.w, s.h,
                      (unsigned long long)span, (unsigned long long)n);
        check(t, f, src, span, number == 0x0B ? palette.data() : nullptr, rng, what);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TileMoves, DecodeReference, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Avx2" : "Baseline"; });

TEST(DecodeReferenceLimits, ALevelTooLargeDecodesNothing) {
  TextureDesc t;
  t.format = 0x06;
  t.width = 1u << 15;
  t.height = 1u << 14;  // 2 GiB of texels
  std::vector<u8> out(3, 1);
  u32 pitch = 9;
  EXPECT_FALSE(DecodeLevel(t, 0, 0, nullptr, 0, nullptr, out, pitch));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(pitch, 0u);
  LevelDecoder dec;
  EXPECT_FALSE(dec.Begin(t, 0, 0, nullptr, 0, nullptr));
  EXPECT_EQ(dec.rows(), 0u);
  EXPECT_EQ(dec.row_bytes(), 0u);
  std::vector<u8> scratch;
  int bands = 0;
  dec.Bands(scratch, [&](u32, u32, const u8*, size_t) { bands++; });
  EXPECT_EQ(bands, 0);
}

TEST(DecodeReferenceLimits, ARawLevelInsideTheSpanIsHandedOutInPlace) {
  // Block levels that lie wholly inside the span go to the caller straight from the source.
  TextureDesc t;
  t.format = 0x0C;
  t.width = 16;
  t.height = 8;
  t.levels = 2;
  std::vector<u8> src(64 + 16);
  for (size_t i = 0; i < src.size(); i++) src[i] = u8(i);
  LevelDecoder dec;
  ASSERT_TRUE(dec.Begin(t, 1, 0, src.data(), src.size(), nullptr));
  EXPECT_EQ(dec.Raw(), src.data() + 64);
  std::vector<u8> scratch;
  dec.Bands(scratch, [&](u32 first, u32 n, const u8* p, size_t stride) {
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(p, src.data() + 64);
    EXPECT_EQ(stride, 16u);
  });
  EXPECT_TRUE(scratch.empty()) << "no copy";
  ASSERT_TRUE(dec.Begin(t, 1, 0, src.data(), src.size() - 1, nullptr));
  EXPECT_EQ(dec.Raw(), nullptr) << "one byte short";
}

}  // namespace decode_reference
