// Console texture formats: descriptions, level and face sizes, swizzled addressing and decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gpu/texture.h"
#include "guest/testing.h"

using namespace gpu;

namespace {

class Texture : public gx::testing::GuestTest {
 protected:
  // A resource header: Common, Data, Lock, Format, Size.
  gx::va header(u32 common, u32 data, u32 format, u32 size) { return words({common, data, 0, format, size}); }
  static u32 format_word(u32 fmt, u32 lw, u32 lh, u32 levels, bool cube = false, u32 dims = 2, u32 ld = 0) {
    return (cube ? 4u : 0u) | dims << 4 | fmt << 8 | levels << 16 | lw << 20 | lh << 24 | ld << 28;
  }
};

TextureDesc desc(u32 fmt, u32 w, u32 h, u32 d = 1, u32 levels = 1, bool cube = false) {
  TextureDesc t;
  const FormatInfo& f = Format(fmt);
  t.format = fmt;
  t.width = w;
  t.height = h;
  t.depth = d;
  t.levels = levels;
  t.cube = cube;
  t.linear = !(f.swizzled || f.compressed);
  t.pitch = w * (f.bits / 8);
  return t;
}

// The console's interleaved order, one texel at a time: in each round x, then y, then z hand out
// the next address bit while they still have bits.
u64 morton(u32 x, u32 y, u32 z, u32 lw, u32 lh, u32 ld) {
  u64 off = 0;
  u32 bit = 0;
  for (u32 r = 0; r < std::max({lw, lh, ld}); r++) {
    if (r < lw) off |= u64((x >> r) & 1) << bit++;
    if (r < lh) off |= u64((y >> r) & 1) << bit++;
    if (r < ld) off |= u64((z >> r) & 1) << bit++;
  }
  return off;
}
u32 log2ceil(u32 v) {
  u32 n = 0;
  while ((1u << n) < v) n++;
  return n;
}
u32 texel_at(const std::vector<u8>& out, size_t i) {
  u32 v;
  std::memcpy(&v, out.data() + 4 * i, 4);
  return v;
}

u32 bswap(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

TEST(Swizzle, DecodeMatchesTheInterleavedOrder) {
  // Square, oblong, volume and (for descriptions made by hand) sizes that are not powers of two.
  const u32 sizes[][3] = {{1, 1, 1}, {2, 1, 1}, {1, 8, 1}, {4, 4, 1}, {8, 2, 1}, {2, 16, 1}, {32, 8, 1},
                          {8, 256, 1}, {64, 64, 1}, {256, 256, 1}, {4, 4, 4}, {8, 2, 4}, {2, 2, 16},
                          {16, 4, 2}, {12, 8, 1}, {20, 4, 1}, {6, 3, 1}, {5, 5, 3}};
  // A8R8G8B8 as it is, X8R8G8B8 with alpha forced, B8G8R8A8 with its bytes reversed.
  struct Fmt {
    u32 fmt;
    u32 (*expect)(u32);
  } fmts[] = {{0x06, [](u32 v) { return v; }},
              {0x07, [](u32 v) { return v | 0xFF000000u; }},
              {0x3B, [](u32 v) { return bswap(v); }}};
  for (const auto& s : sizes) {
    const u32 w = s[0], h = s[1], d = s[2];
    const u32 lw = log2ceil(w), lh = log2ceil(h), ld = log2ceil(d);
    std::vector<u8> src((morton(w - 1, h - 1, d - 1, lw, lh, ld) + 1) * 4);
    for (u32 z = 0; z < d; z++)
      for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
          u32 tag = x | y << 10 | z << 20 | 0x40000000u;
          std::memcpy(src.data() + morton(x, y, z, lw, lh, ld) * 4, &tag, 4);
        }
    for (const Fmt& f : fmts) {
      std::vector<u8> out;
      u32 pitch = 0;
      ASSERT_TRUE(DecodeLevel(desc(f.fmt, w, h, d), 0, 0, src.data(), src.size(), nullptr, out, pitch));
      ASSERT_EQ(pitch, w * 4);
      ASSERT_EQ(out.size(), size_t(w) * h * d * 4);
      for (u32 z = 0; z < d; z++)
        for (u32 y = 0; y < h; y++)
          for (u32 x = 0; x < w; x++)
            ASSERT_EQ(texel_at(out, (size_t(z) * h + y) * w + x), f.expect(x | y << 10 | z << 20 | 0x40000000u))
                << std::hex << "format " << f.fmt << std::dec << " " << w << "x" << h << "x" << d << " at " << x << ","
                << y << "," << z;
    }
  }
}

// Decodes an 8-bit swizzled texture whose byte i holds i, so each output texel names its offset.
std::vector<u32> offsets_of(u32 w, u32 h) {
  std::vector<u8> src(size_t(w) * h);
  for (size_t i = 0; i < src.size(); i++) src[i] = u8(i);
  std::vector<u8> out;
  u32 pitch;
  EXPECT_TRUE(DecodeLevel(desc(0x00, w, h), 0, 0, src.data(), src.size(), nullptr, out, pitch));
  std::vector<u32> r;
  for (size_t i = 0; i < out.size() / 4; i++) r.push_back(out[4 * i]);  // blue = the grey level
  return r;
}

TEST(Swizzle, FourByTwoAndEightByTwo) {
  EXPECT_EQ(offsets_of(4, 2), (std::vector<u32>{0, 1, 4, 5, 2, 3, 6, 7}));
  EXPECT_EQ(offsets_of(8, 2), (std::vector<u32>{0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15}));
  EXPECT_EQ(offsets_of(2, 4), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(offsets_of(1, 1), (std::vector<u32>{0}));
}

TEST(Swizzle, MasksAndDeposit) {
  SwizzleMasks m = MakeSwizzleMasks(8, 2, 1);
  EXPECT_EQ(m.x, 0b1101u);
  EXPECT_EQ(m.y, 0b0010u);
  EXPECT_EQ(m.z, 0u);
  SwizzleMasks v = MakeSwizzleMasks(4, 4, 2);
  EXPECT_EQ(v.x, 0b001001u);
  EXPECT_EQ(v.y, 0b010010u);
  EXPECT_EQ(v.z, 0b000100u);
  EXPECT_EQ(Deposit(0b111, 0b10101000), 0b10101000u);
  EXPECT_EQ(Deposit(0b101, 0b10101000), 0b10001000u);
  EXPECT_EQ(Deposit(0, ~u64(0)), 0u);
}

// ---- texel formats -----------------------------------------------------------------------------------

struct TexelCase {
  u32 fmt;
  u8 in[4];
  u8 bgra[4];
};
const TexelCase kTexels[] = {
    {0x00, {0x12}, {0x12, 0x12, 0x12, 0xFF}},
    {0x13, {0x12}, {0x12, 0x12, 0x12, 0xFF}},
    {0x0B, {0x12}, {0x12, 0x12, 0x12, 0xFF}},  // P8 without a palette
    {0x01, {0x12}, {0x12, 0x12, 0x12, 0x12}},
    {0x1B, {0x12}, {0x12, 0x12, 0x12, 0x12}},
    {0x02, {0x12, 0x34}, {0x94, 0x00, 0x6B, 0x00}},
    {0x10, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {0x03, {0x12, 0x34}, {0x94, 0x00, 0x6B, 0xFF}},
    {0x1C, {0x12, 0xB4}, {0x94, 0x00, 0x6B, 0xFF}},
    {0x04, {0x12, 0x34}, {0x22, 0x11, 0x44, 0x33}},
    {0x1D, {0x12, 0x34}, {0x22, 0x11, 0x44, 0x33}},
    {0x05, {0x12, 0x34}, {0x94, 0x82, 0x31, 0xFF}},
    {0x11, {0x12, 0x34}, {0x94, 0x82, 0x31, 0xFF}},
    {0x06, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    {0x12, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    {0x07, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0xFF}},
    {0x1E, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0xFF}},
    {0x16, {0x12, 0x34}, {0x12, 0x12, 0x34, 0x34}},
    {0x29, {0x12, 0x34}, {0x12, 0x12, 0x34, 0x34}},
    {0x17, {0x12, 0x34}, {0x12, 0x34, 0x12, 0x34}},
    {0x28, {0x12, 0x34}, {0x12, 0x34, 0x12, 0x34}},
    {0x19, {0x12}, {0xFF, 0xFF, 0xFF, 0x12}},
    {0x1F, {0x12}, {0xFF, 0xFF, 0xFF, 0x12}},
    {0x1A, {0x12, 0x34}, {0x12, 0x12, 0x12, 0x34}},
    {0x20, {0x12, 0x34}, {0x12, 0x12, 0x12, 0x34}},
    {0x27, {0x12, 0x34}, {0x34, 0x00, 0x94, 0xFF}},
    {0x37, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {0x32, {0x12, 0x34}, {0x34, 0x34, 0x34, 0xFF}},
    {0x35, {0x12, 0x34}, {0x34, 0x34, 0x34, 0xFF}},
    {0x33, {0x12, 0x34, 0x56, 0x78}, {0x00, 0x78, 0x34, 0xFF}},
    {0x36, {0x12, 0x34, 0x56, 0x78}, {0x00, 0x78, 0x34, 0xFF}},
    {0x38, {0x12, 0x34}, {0x4A, 0x84, 0x31, 0x00}},
    {0x3D, {0x01, 0x00}, {0x00, 0x00, 0x00, 0xFF}},
    {0x39, {0x12, 0x34}, {0x11, 0x44, 0x33, 0x22}},
    {0x3E, {0x12, 0x34}, {0x11, 0x44, 0x33, 0x22}},
    {0x3A, {0x12, 0x34, 0x56, 0x78}, {0x56, 0x34, 0x12, 0x78}},
    {0x3F, {0x12, 0x34, 0x56, 0x78}, {0x56, 0x34, 0x12, 0x78}},
    {0x3B, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
    {0x40, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
    {0x3C, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x56, 0x78, 0x12}},
    {0x41, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x56, 0x78, 0x12}},
    {0x50, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x12, 0x12, 0xFF}},  // unknown: grey from the first byte
};

TEST(TexelFormats, OneTexelOfEachFormat) {
  for (const TexelCase& c : kTexels) {
    const FormatInfo& f = Format(c.fmt);
    const size_t n = f.bits / 8;
    std::unique_ptr<u8[]> src(new u8[n]);  // exactly the texel: any read past it is caught
    std::memcpy(src.get(), c.in, n);
    std::vector<u8> out;
    u32 pitch = 0;
    ASSERT_TRUE(DecodeLevel(desc(c.fmt, 1, 1), 0, 0, src.get(), n, nullptr, out, pitch)) << std::hex << c.fmt;
    ASSERT_EQ(out.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], c.bgra[i]) << std::hex << "format " << c.fmt << " byte " << i;
  }
}

TEST(TexelFormats, PalettedTexelsCopyTheEntryVerbatim) {
  u32 palette[256];
  for (u32 i = 0; i < 256; i++) palette[i] = 0x01000000u * i + 0x00112233u;
  const u8 src[4] = {0x00, 0x12, 0xFF, 0x80};
  std::vector<u8> out;
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(desc(0x0B, 2, 2), 0, 0, src, 4, palette, out, pitch));
  const u32 expect[4] = {palette[0x00], palette[0x12], palette[0xFF], palette[0x80]};
  for (int i = 0; i < 4; i++) EXPECT_EQ(texel_at(out, size_t(i)), expect[i]) << i;  // 2x2: offsets 0,1,2,3
  // A 4 x 4 level: swizzled offset of (x, y) is x0 | y0 << 1 | x1 << 2 | y1 << 3.
  u8 big[16];
  for (u32 i = 0; i < 16; i++) big[i] = u8(i * 16 + 1);
  ASSERT_TRUE(DecodeLevel(desc(0x0B, 4, 4), 0, 0, big, 16, palette, out, pitch));
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) {
      u32 off = (x & 1) | (y & 1) << 1 | (x & 2) << 1 | (y & 2) << 2;
      EXPECT_EQ(texel_at(out, y * 4 + x), palette[big[off]]) << x << "," << y;
    }
}

struct DepthCase {
  u32 fmt;
  u32 word;
  float value;
};

TEST(TexelFormats, DepthFormatsDecodeToFloats) {
  const DepthCase cases[] = {
      {0x2A, 0xFFFFFF00, 1.0f},
      {0x2E, 0xFFFFFF7F, 1.0f},
      {0x2A, 0x80000000, float(8388608.0 / 16777215.0)},
      {0x2A, 0x000000FF, 0.0f},
      {0x2B, 0x7F000000, 1.0f},       // 0x7F0000 << 7 is the bit pattern of 1.0
      {0x2F, 0x7F8000AB, 1.5f},
      {0x2B, 0x000000FF, 0.0f},
      {0x2C, 0xFFFF, 1.0f},
      {0x30, 0x8000, float(32768.0 / 65535.0)},
      {0x2D, 0xFFFF, 1.0f},           // the largest value of the format
      {0x31, 0x0000, 0.0078125f / 511.9375f},
  };
  for (const DepthCase& c : cases) {
    const FormatInfo& f = Format(c.fmt);
    ASSERT_TRUE(f.depth);
    ASSERT_EQ(f.kind, kKindDepth);
    std::vector<u8> src(f.bits / 8);
    std::memcpy(src.data(), &c.word, src.size());
    std::vector<u8> out;
    u32 pitch;
    ASSERT_TRUE(DecodeLevel(desc(c.fmt, 1, 1), 0, 0, src.data(), src.size(), nullptr, out, pitch));
    float v;
    std::memcpy(&v, out.data(), 4);
    EXPECT_FLOAT_EQ(v, c.value) << std::hex << c.fmt << " " << c.word;
  }
}

TEST(TexelFormats, F24S8AllOnesIsNotANumber) {
  // The depth formats are read as written: the float one's largest word has an all-ones exponent.
  const u32 word = 0xFFFFFFFF;
  std::vector<u8> out;
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(desc(0x2B, 1, 1), 0, 0, reinterpret_cast<const u8*>(&word), 4, nullptr, out, pitch));
  float v;
  std::memcpy(&v, out.data(), 4);
  EXPECT_TRUE(std::isnan(v));
}

TEST(TexelFormats, SwizzledDepthUsesTheInterleavedOrder) {
  std::vector<u8> src(4 * 2 * 2);
  for (u32 i = 0; i < 8; i++) {
    u16 v = u16(i * 1000);
    std::memcpy(src.data() + 2 * i, &v, 2);
  }
  std::vector<u8> out;
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(desc(0x2C, 4, 2), 0, 0, src.data(), src.size(), nullptr, out, pitch));
  const u32 order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (u32 i = 0; i < 8; i++) {
    float v;
    std::memcpy(&v, out.data() + 4 * i, 4);
    EXPECT_FLOAT_EQ(v, float(order[i] * 1000 / 65535.0)) << i;
  }
}

// BT.601 studio range, in floating point.
void bt601(int y, int u, int v, double rgb[3]) {
  double c = 255.0 / 219.0 * (y - 16);
  double d = 255.0 / 224.0 * (u - 128), e = 255.0 / 224.0 * (v - 128);
  rgb[0] = c + 1.402 * e;
  rgb[1] = c - 0.344136 * d - 0.714136 * e;
  rgb[2] = c + 1.772 * d;
  for (int i = 0; i < 3; i++) rgb[i] = std::min(255.0, std::max(0.0, rgb[i]));
}

TEST(TexelFormats, Yuy2AndUyvyAgainstFloatingPoint) {
  std::mt19937 rng(7);
  for (u32 fmt : {0x24u, 0x25u}) {
    const u32 w = 7, h = 3, pitch = 64;
    std::vector<u8> src(pitch * h);
    for (u8& b : src) b = u8(rng());
    TextureDesc t = desc(fmt, w, h);
    t.pitch = pitch;
    ASSERT_TRUE(t.linear);
    std::vector<u8> out(w * h * 4, 0xEE);
    u32 rp;
    ASSERT_TRUE(DecodeLevel(t, 0, 0, src.data(), src.size(), nullptr, out, rp));
    ASSERT_EQ(rp, w * 4);
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++) {
        const u8* q = src.data() + y * pitch + (x / 2) * 4;
        int yy, u, v;
        if (fmt == 0x24) {
          yy = q[(x & 1) ? 2 : 0];
          u = q[1];
          v = q[3];
        } else {
          yy = q[(x & 1) ? 3 : 1];
          u = q[0];
          v = q[2];
        }
        double rgb[3];
        bt601(yy, u, v, rgb);
        const u8* o = out.data() + (y * w + x) * 4;
        EXPECT_NEAR(o[2], rgb[0], 1.0) << "R at " << x << "," << y;
        EXPECT_NEAR(o[1], rgb[1], 1.0) << "G at " << x << "," << y;
        EXPECT_NEAR(o[0], rgb[2], 1.0) << "B at " << x << "," << y;
        EXPECT_EQ(o[3], 255);
      }
  }
}

// ---- descriptions and sizes ------------------------------------------------------------------------

TEST_F(Texture, DescribeSwizzledLinearVolumeAndCube) {
  TextureDesc t;
  ASSERT_TRUE(Describe(header(0x00040001, 0x00123000, format_word(0x06, 8, 6, 4), 0), t));
  EXPECT_EQ(t.address, 0x80123000u);  // a physical address moves into the contiguous window
  EXPECT_EQ(t.format, 0x06u);
  EXPECT_EQ(t.width, 256u);
  EXPECT_EQ(t.height, 64u);
  EXPECT_EQ(t.depth, 1u);
  EXPECT_EQ(t.levels, 4u);
  EXPECT_EQ(t.pitch, 1024u);
  EXPECT_FALSE(t.cube);
  EXPECT_FALSE(t.linear);

  ASSERT_TRUE(Describe(header(0x00050001, 0x80400000, format_word(0x0C, 4, 4, 0, true), 0), t));
  EXPECT_EQ(t.address, 0x80400000u);
  EXPECT_TRUE(t.cube);
  EXPECT_EQ(t.levels, 1u);  // a zero level count means one
  EXPECT_FALSE(t.linear);   // block-compressed
  EXPECT_EQ(t.pitch, (8u << 4) >> 3);

  ASSERT_TRUE(Describe(header(0x00040001, 0x1000, format_word(0x00, 2, 3, 1, false, 3, 4), 0), t));
  EXPECT_EQ(t.depth, 16u);
  ASSERT_TRUE(Describe(header(0x00040001, 0x1000, format_word(0x00, 2, 3, 1, false, 2, 4), 0), t));
  EXPECT_EQ(t.depth, 1u);  // depth only for a volume

  // Linear: one level and depth 1 whatever the Format word says; size from the Size word.
  ASSERT_TRUE(Describe(header(0x00050001, 0x04000000, format_word(0x12, 9, 9, 7, false, 3, 3),
                              (640 - 1) | (480 - 1) << 12 | (40 - 1) << 24),
                       t));
  EXPECT_EQ(t.address, 0x04000000u);
  EXPECT_TRUE(t.linear);
  EXPECT_EQ(t.width, 640u);
  EXPECT_EQ(t.height, 480u);
  EXPECT_EQ(t.pitch, 2560u);
  EXPECT_EQ(t.depth, 1u);
  EXPECT_EQ(t.levels, 1u);

  // An unknown format counts as linear with 32 bits.
  ASSERT_TRUE(Describe(header(0x00040001, 0x1000, format_word(0x7F, 3, 3, 1), 0), t));
  EXPECT_TRUE(t.linear);
  EXPECT_EQ(t.pitch, 32u);
}

TEST_F(Texture, DescribeRefusals) {
  TextureDesc t;
  t.width = 77;
  EXPECT_FALSE(Describe(0, t));
  EXPECT_FALSE(Describe(header(0x00000001, 0x1000, format_word(6, 2, 2, 1), 0), t));  // vertex buffer
  EXPECT_FALSE(Describe(header(0x00010001, 0x1000, format_word(6, 2, 2, 1), 0), t));  // index buffer
  EXPECT_FALSE(Describe(header(0x00020001, 0x1000, format_word(6, 2, 2, 1), 0), t));  // push buffer
  EXPECT_FALSE(Describe(0x7FFFFFF0, t));  // the header itself is not in guest memory
  EXPECT_FALSE(Describe(0x83FFFFF8, t));  // runs off the end of the contiguous window
  EXPECT_FALSE(DescribeSurface(Surface{}, t));
  EXPECT_EQ(t.width, 77u);  // untouched
  EXPECT_TRUE(DescribeSurface(Surface{header(0x00050001, 0x1000, format_word(6, 2, 2, 1), 0), 0, 0, 0}, t));
  EXPECT_EQ(t.width, 4u);
}

TEST_F(Texture, SurfaceSizeFallsBackTo640x480) {
  u32 w = 0, h = 0;
  SurfaceSize(Surface{header(0x00050001, 0x1000, 0x1200, (320 - 1) | (240 - 1) << 12), 0, 0, 0}, w, h);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  SurfaceSize(Surface{}, w, h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  SurfaceSize(Surface{header(0x00000001, 0x1000, 0x1200, 0), 0, 0, 0}, w, h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
}

TEST(TextureSize, LevelsNeverDropBelowOneTexelOrBlock) {
  TextureDesc dxt = desc(0x0C, 4, 4, 1, 3);
  EXPECT_EQ(LevelSize(dxt, 0), 8u);
  EXPECT_EQ(LevelSize(dxt, 1), 8u);
  EXPECT_EQ(LevelSize(dxt, 2), 8u);
  EXPECT_EQ(LevelOffset(dxt, 2), 16u);
  EXPECT_EQ(TotalSize(dxt), 24u);
  TextureDesc dxt5 = desc(0x0F, 16, 8, 1, 5);
  const u32 sizes[] = {128, 32, 16, 16, 16};
  u32 off = 0;
  for (u32 l = 0; l < 5; l++) {
    EXPECT_EQ(LevelSize(dxt5, l), sizes[l]) << l;
    EXPECT_EQ(LevelOffset(dxt5, l), off) << l;
    off += sizes[l];
  }
  TextureDesc argb = desc(0x06, 8, 2, 1, 5);
  EXPECT_EQ(LevelSize(argb, 0), 64u);
  EXPECT_EQ(LevelSize(argb, 1), 16u);
  EXPECT_EQ(LevelSize(argb, 2), 8u);
  EXPECT_EQ(LevelSize(argb, 3), 4u);
  EXPECT_EQ(LevelSize(argb, 40), 4u);
  TextureDesc vol = desc(0x00, 4, 4, 8, 4);
  EXPECT_EQ(LevelSize(vol, 1), 2u * 2 * 4);
  EXPECT_EQ(TotalSize(vol), 128u + 16 + 2 + 1);
  TextureDesc lin = desc(0x12, 100, 30);
  lin.pitch = 448;
  EXPECT_EQ(LevelSize(lin, 0), 30u * 448);
  EXPECT_EQ(LevelSize(lin, 3), 30u * 448);  // linear: whatever the level
  TextureDesc none = argb;
  none.levels = 0;
  EXPECT_EQ(TotalSize(none), 0u);
}

TEST(TextureSize, CubeFacesStartOn128ByteBoundaries) {
  TextureDesc cube = desc(0x05, 1, 286, 1, 3, true);  // levels of 572, 286 and 142 bytes
  EXPECT_EQ(LevelOffset(cube, 3), 1000u);
  EXPECT_EQ(FaceSize(cube), 1024u);
  EXPECT_EQ(TotalSize(cube), 6144u);
  TextureDesc flat = cube;
  flat.cube = false;
  EXPECT_EQ(TotalSize(flat), 1000u);  // no rounding without faces
}

TEST_F(Texture, HugeTexturesSaturateInsteadOfWrapping) {
  TextureDesc t;
  ASSERT_TRUE(Describe(header(0x00040001, 0x1000, format_word(0x06, 15, 15, 15, true), 0), t));
  EXPECT_EQ(LevelSize(t, 0), 0xFFFFFFFFu);
  EXPECT_EQ(LevelOffset(t, 2), 0xFFFFFFFFu);
  EXPECT_EQ(FaceSize(t), 0xFFFFFFFFu);
  EXPECT_EQ(TotalSize(t), 0xFFFFFFFFu);
  EXPECT_EQ(LevelSize(t, 1), 0x40000000u);  // 16384 x 16384 x 4 still fits
  std::vector<u8> out(16, 1);
  u32 pitch = 5;
  EXPECT_FALSE(DecodeLevel(t, 0, 0, gx::hp(0x1000), 0x1000, nullptr, out, pitch));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(pitch, 0u);
  // The last level of face 5 starts beyond anything readable: it decodes as zero.
  std::vector<u8> src(64, 0x33);
  ASSERT_TRUE(DecodeLevel(t, 14, 5, src.data(), src.size(), nullptr, out, pitch));
  EXPECT_EQ(out, std::vector<u8>(16, 0));  // 2 x 2 texels

  // A description made by hand whose products pass 64 bits still saturates.
  TextureDesc big;
  big.format = 0x06;
  big.width = big.height = big.depth = 0xFFFFFFFFu;
  big.levels = 15;
  big.cube = true;
  EXPECT_EQ(LevelSize(big, 0), 0xFFFFFFFFu);
  EXPECT_EQ(LevelOffset(big, 200), 0xFFFFFFFFu);
  EXPECT_EQ(TotalSize(big), 0xFFFFFFFFu);
  EXPECT_FALSE(DecodeLevel(big, 0, 0, src.data(), src.size(), nullptr, out, pitch));
  big.format = 0x0C;
  EXPECT_EQ(LevelSize(big, 0), 0xFFFFFFFFu);
  EXPECT_FALSE(DecodeLevel(big, 0, 0, src.data(), src.size(), nullptr, out, pitch));
}

// ---- decoding levels and faces --------------------------------------------------------------------

TEST(TextureDecode, LevelAndFaceOffsets) {
  // A 4x4 A8R8G8B8 cube with 3 levels: face 2, level 1 starts at 2 x face size + 64.
  TextureDesc t = desc(0x06, 4, 4, 1, 3, true);
  const u32 face = FaceSize(t);
  ASSERT_EQ(face, 128u);  // 64 + 16 + 4 rounded up
  std::vector<u8> src(TotalSize(t));
  for (size_t i = 0; i < src.size(); i += 4) {
    u32 v = u32(i);
    std::memcpy(src.data() + i, &v, 4);
  }
  std::vector<u8> out;
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(t, 1, 2, src.data(), src.size(), nullptr, out, pitch));
  ASSERT_EQ(out.size(), 16u);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(texel_at(out, i), 2 * face + 64 + 4 * u32(std::vector<u32>{0, 1, 2, 3}[i]));
  ASSERT_TRUE(DecodeLevel(t, 2, 5, src.data(), src.size(), nullptr, out, pitch));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(texel_at(out, 0), 5 * face + 80);  // a 1 x 1 level decodes from its offset
}

TEST(TextureDecode, CompressedLevelsAreCopiedRaw) {
  TextureDesc t = desc(0x0C, 8, 8, 1, 4);
  std::vector<u8> src(TotalSize(t));
  ASSERT_EQ(src.size(), 32u + 8 + 8 + 8);
  for (size_t i = 0; i < src.size(); i++) src[i] = u8(i * 3);
  std::vector<u8> out;
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(t, 0, 0, src.data(), src.size(), nullptr, out, pitch));
  EXPECT_EQ(pitch, 16u);
  EXPECT_EQ(out, std::vector<u8>(src.begin(), src.begin() + 32));
  ASSERT_TRUE(DecodeLevel(t, 3, 0, src.data(), src.size(), nullptr, out, pitch));
  EXPECT_EQ(pitch, 8u);
  EXPECT_EQ(out, std::vector<u8>(src.begin() + 48, src.end()));
  EXPECT_EQ(Format(0x0C).kind, kKindBc1);
  EXPECT_EQ(Format(0x0E).kind, kKindBc2);
  EXPECT_EQ(Format(0x0F).kind, kKindBc3);
}

TEST(TextureDecode, TexelsOutsideTheSpanStayZero) {
  // A swizzled 4x4 level of which only the first 8 texels are readable.
  std::vector<u8> src(64, 0x77);
  std::vector<u8> out(64, 0xEE);
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(desc(0x06, 4, 4), 0, 0, src.data(), 32, nullptr, out, pitch));
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) {
      const bool inside = morton(x, y, 0, 2, 2, 0) < 8;
      EXPECT_EQ(texel_at(out, y * 4 + x), inside ? 0x77777777u : 0u) << x << "," << y;
    }
  // A compressed level with half its bytes readable.
  std::vector<u8> blocks(32, 0x55);
  ASSERT_TRUE(DecodeLevel(desc(0x0C, 8, 8), 0, 0, blocks.data(), 16, nullptr, out, pitch));
  ASSERT_EQ(out.size(), 32u);
  for (size_t i = 0; i < 32; i++) EXPECT_EQ(out[i], i < 16 ? 0x55 : 0) << i;
}

TEST(TextureDecode, LinearPitchSmallerThanARowReadsNothingPastTheLevel) {
  // 16 texels of 4 bytes a row but a pitch of 32: the last row would run 32 bytes past the level.
  TextureDesc t = desc(0x12, 16, 4);
  t.pitch = 32;
  const size_t n = TotalSize(t);
  ASSERT_EQ(n, 128u);
  std::unique_ptr<u8[]> src(new u8[n]);
  for (size_t i = 0; i < n; i++) src[i] = u8(i);
  std::vector<u8> out;
  u32 pitch;
  ASSERT_TRUE(DecodeLevel(t, 0, 0, src.get(), n, nullptr, out, pitch));
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 16; x++) {
      const u32 at = y * 32 + x * 4;
      const u32 expect = at + 4 <= n ? (at | (at + 1) << 8 | (at + 2) << 16 | u32(at + 3) << 24) : 0;
      EXPECT_EQ(texel_at(out, y * 16 + x), expect) << x << "," << y;
    }
}

TEST(TextureFormats, TableAndLinearTwins) {
  EXPECT_STREQ(Format(0x06).name, "A8R8G8B8");
  EXPECT_STREQ(Format(0x41).name, "LIN_R8G8B8A8");
  EXPECT_STREQ(Format(0x0D).name, "unknown");
  EXPECT_EQ(Format(0x0D).bits, 32);
  EXPECT_EQ(Format(0x0D).kind, kKindUnknown);
  EXPECT_EQ(Format(0x106).kind, kKindUnknown);  // only exact numbers match
  int known = 0;
  for (u32 f = 0; f < 256; f++)
    if (std::strcmp(Format(f).name, "unknown") != 0) known++;
  EXPECT_EQ(known, 54);

  struct Case {
    u32 in, color, depth;
  } cases[] = {
      {0x02, 0x10, 0x2E}, {0x03, 0x1C, 0x2E}, {0x05, 0x11, 0x2E}, {0x06, 0x12, 0x2E}, {0x07, 0x1E, 0x2E},
      {0x00, 0x1E, 0x2E}, {0x04, 0x1E, 0x2E}, {0x3B, 0x1E, 0x2E}, {0x2A, 0x1E, 0x2E}, {0x2B, 0x1E, 0x2F},
      {0x2C, 0x1E, 0x30}, {0x2D, 0x1E, 0x31}, {0x2E, 0x2E, 0x2E}, {0x31, 0x31, 0x31}, {0x12, 0x12, 0x2E},
      {0x0C, 0x0C, 0x2E}, {0x24, 0x24, 0x2E}, {0x99, 0x99, 0x2E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinearColorFormat(c.in), c.color) << std::hex << c.in;
    EXPECT_EQ(LinearDepthFormat(c.in), c.depth) << std::hex << c.in;
  }
}

}  // namespace
