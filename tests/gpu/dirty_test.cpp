// Dirty epochs, surface copies in guest memory, colour packing and pixel-shader constants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gpu/dirty.h"
#include "gpu/texture.h"
#include "guest/testing.h"

using namespace gpu;
using gx::va;

namespace {

class Dirty : public gx::testing::GuestTest {
 protected:
  va header(u32 data, u32 format, u32 size, u32 common = 0x00050001) { return words({common, data, 0, format, size}); }
  // A linear surface: width x height, pitch in multiples of 64.
  Surface linear(u32 fmt, u32 data, u32 w, u32 h, u32 pitch) {
    va hd = header(data, fmt << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24);
    return Surface{hd, data, fmt << 8, 0};
  }
  Surface swizzled(u32 fmt, u32 data, u32 lw, u32 lh) {
    va hd = header(data, fmt << 8 | 1 << 16 | lw << 20 | lh << 24, 0);
    return Surface{hd, data, 0, 0};
  }
  static u64 morton2(u32 x, u32 y, u32 lw, u32 lh) {
    u64 off = 0;
    u32 bit = 0;
    for (u32 r = 0; r < std::max(lw, lh); r++) {
      if (r < lw) off |= u64((x >> r) & 1) << bit++;
      if (r < lh) off |= u64((y >> r) & 1) << bit++;
    }
    return off;
  }
  static u32 tag(u32 x, u32 y) { return 0xAB000000u | y << 8 | x; }
  // Fills a linear 32-bit surface's texels with their tags.
  void fill_linear(u32 data, u32 w, u32 h, u32 pitch) {
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++) gx::st<u32>(data + y * pitch + 4 * x, tag(x, y));
  }
};

TEST_F(Dirty, EpochsAdvanceByOnePerMark) {
  va res = header(0x80370000, 0, 0);
  EXPECT_EQ(DirtyEpoch(0x80370000), 0u);  // no other test marks this address
  MarkDirty(res);
  const u64 e1 = DirtyEpoch(0x80370000);
  EXPECT_GE(e1, 2u);  // the counter starts at 1 and is incremented before it is stored
  MarkDirty(res);
  EXPECT_EQ(DirtyEpoch(0x80370000), e1 + 1);
  MarkDirty(0);  // no resource: the counter is not touched
  MarkDirty(0x7FFFFFF0);  // a header outside guest memory is not read
  MarkDirty(res);
  EXPECT_EQ(DirtyEpoch(0x80370000), e1 + 2);
}

TEST_F(Dirty, PhysicalAndContiguousAddressesShareOneEntry) {
  va phys = header(0x00300000, 0, 0);
  va cont = header(0x80300000, 0, 0);
  MarkDirty(phys);
  const u64 e = DirtyEpoch(0x80300000);
  EXPECT_GT(e, 0u);
  EXPECT_EQ(DirtyEpoch(0x00300000), 0u);
  MarkDirty(cont);
  EXPECT_EQ(DirtyEpoch(0x80300000), e + 1);
}

TEST_F(Dirty, CompatibleFormatsCopyAndIncompatibleOnesFail) {
  struct Case {
    u32 src, dst;
    bool ok;
  } cases[] = {
      {0x12, 0x1E, true},   // A8R8G8B8 and X8R8G8B8, both 32 bits
      {0x11, 0x12, false},  // R5G6B5 and A8R8G8B8
      {0x11, 0x10, true},   // two 16-bit formats
      {0x13, 0x12, false},
  };
  for (const Case& c : cases) {
    Surface s = linear(c.src, 0x80100000, 4, 4, 64);
    Surface d = linear(c.dst, 0x80110000, 4, 4, 64);
    EXPECT_EQ(CopySurfaceMemory(s, d, 0, 0, 0), c.ok) << std::hex << c.src << " -> " << c.dst;
  }
  Surface dxt1 = swizzled(0x0C, 0x80120000, 3, 3), dxt5 = swizzled(0x0F, 0x80130000, 3, 3);
  EXPECT_FALSE(CopySurfaceMemory(dxt1, dxt5, 0, 0, 0));
  EXPECT_FALSE(CopySurfaceMemory(dxt1, linear(0x12, 0x80110000, 4, 4, 64), 0, 0, 0));
  EXPECT_FALSE(CopySurfaceMemory(Surface{}, dxt1, 0, 0, 0));
  EXPECT_TRUE(CopySurfaceMemory(dxt1, dxt1, 0, 0, 0));
}

TEST_F(Dirty, WholeSourceGoesToTheDestinationOriginAndMarksIt) {
  fill_linear(0x80100000, 4, 3, 64);
  Surface s = linear(0x12, 0x80100000, 4, 3, 64);
  Surface d = swizzled(0x07, 0x80140000, 3, 2);  // 8 x 4
  const u64 before = DirtyEpoch(0x80140000);
  ASSERT_TRUE(CopySurfaceMemory(s, d, 0, 0, 0));
  EXPECT_GT(DirtyEpoch(0x80140000), before);
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 8; x++) {
      u32 got = gx::ld<u32>(0x80140000 + 4 * u32(morton2(x, y, 3, 2)));
      EXPECT_EQ(got, (x < 4 && y < 3) ? tag(x, y) : 0u) << x << "," << y;
    }
}

TEST_F(Dirty, RectanglesArePlacedClippedAndSkipped) {
  fill_linear(0x80100000, 8, 4, 64);
  Surface s = linear(0x12, 0x80100000, 8, 4, 64);
  Surface d = linear(0x12, 0x80150000, 8, 8, 64);
  // Rect 0 partly outside the source lands at (1, 5); rect 1 at (6, 0) runs off the destination's
  // right edge.
  va rects = words({u32(-2), u32(-1), 3, 3, 0, 0, 4, 2});
  va points = words({1, 5, 6, 0});
  ASSERT_TRUE(CopySurfaceMemory(s, d, 2, rects, points));
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 8; x++) {
      u32 expect = 0;
      // Rect 0: source x 0..2, y 0..2 go to x + 3, y + 6 (offset = point - unclipped corner).
      if (x >= 3 && x < 6 && y >= 6 && y < 8) expect = tag(x - 3, y - 6);
      // Rect 1: source x 0..3, y 0..1 go to x + 6; only x 0 and 1 fit.
      if (x >= 6 && y < 2) expect = tag(x - 6, y);
      EXPECT_EQ(gx::ld<u32>(0x80150000 + y * 64 + 4 * x), expect) << x << "," << y;
    }
  // Source row 2 of rect 0 would land on row 8, past the destination: the memory after it is untouched.
  for (u32 x = 0; x < 16; x++) EXPECT_EQ(gx::ld<u32>(0x80150000 + 8 * 64 + 4 * x), 0u) << x;
  // Without points each rectangle keeps its place.
  va r2 = words({5, 2, 7, 4});
  ASSERT_TRUE(CopySurfaceMemory(s, d, 1, r2, 0));
  EXPECT_EQ(gx::ld<u32>(0x80150000 + 3 * 64 + 4 * 6), tag(6, 3));
  EXPECT_EQ(gx::ld<u32>(0x80150000 + 2 * 64 + 4 * 4), 0u);
}

TEST_F(Dirty, BlockCompressedCopiesWholeBlocks) {
  // 8 x 8 DXT1 (2 x 2 blocks of 8 bytes) into 16 x 8 DXT1 (4 x 2 blocks).
  for (u32 i = 0; i < 32; i++) gx::st<u8>(0x80100000 + i, i + 1);
  Surface s = swizzled(0x0C, 0x80100000, 3, 3);
  Surface d = swizzled(0x0C, 0x80160000, 4, 3);
  va rect = words({1, 1, 5, 3});  // texels 1..4 x 1..2: blocks 0..1 x 0
  va point = words({9, 4});       // block (2, 1)
  ASSERT_TRUE(CopySurfaceMemory(s, d, 1, rect, point));
  for (u32 b = 0; b < 8; b++) {
    const u32 bx = b % 4, by = b / 4;
    for (u32 i = 0; i < 8; i++) {
      u8 expect = 0;
      if (by == 1 && (bx == 2 || bx == 3)) expect = u8((bx - 2) * 8 + i + 1);
      EXPECT_EQ(gx::ld<u8>(0x80160000 + b * 8 + i), expect) << "block " << b << " byte " << i;
    }
  }
}

TEST_F(Dirty, RangesOutsideGuestMemoryCopyNothing) {
  fill_linear(0x80100000, 4, 4, 64);
  Surface s = linear(0x12, 0x80100000, 4, 4, 64);
  Surface d = linear(0x12, 0x80170000, 4, 4, 64);
  const u64 before = DirtyEpoch(0x80170000);
  EXPECT_FALSE(CopySurfaceMemory(s, d, 1, 0x7FFFFFF8, 0));       // rectangles
  va rect = words({0, 0, 4, 4});
  EXPECT_FALSE(CopySurfaceMemory(s, d, 1, rect, 0x83FFFFFC));    // points
  EXPECT_FALSE(CopySurfaceMemory(s, d, 0x20000000, rect, 0));    // a count whose array wraps
  // A destination whose last rows run past the contiguous window.
  Surface off_end = linear(0x12, 0x83FFFF00, 4, 8, 64);
  EXPECT_FALSE(CopySurfaceMemory(s, off_end, 0, 0, 0));
  EXPECT_FALSE(CopySurfaceMemory(off_end, d, 0, 0, 0));
  for (u32 i = 0; i < 64; i++) ASSERT_EQ(gx::ld<u32>(0x80170000 + 4 * i), 0u) << i;
  EXPECT_EQ(DirtyEpoch(0x80170000), before);
}

TEST(PackColor, ClampsRoundsAndOrders) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(PackColor(1.0f, 0.5f, 0.0f, 2.0f), 0xFFFF8000u);
  EXPECT_EQ(PackColor(-1.0f, nan, 0.0f, 0.0f), 0u);
  EXPECT_EQ(PackColor(0.2f, 0.4f, 0.6f, 0.8f), 0xCC336699u);
  const float v[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  EXPECT_EQ(PackColor(v), 0x000000FFu);
}

TEST(PixelConstants, WriteTheCombinerFactorsOfTheGivenRegisters) {
  State s;
  for (u32 r = 0; r < 16; r++) {
    s.ps_constants[r][0] = float(r) / 16.0f;  // R
    s.ps_constants[r][3] = 1.0f;              // A
  }
  // Without a pixel shader nothing is written.
  ApplyPixelConstants(s, 0, 16);
  for (u32 v : s.nv2a) ASSERT_EQ(v, 0u);

  auto ps = std::make_shared<PixelShader>();
  ps->def.c0_mapping = 0xFFFFF582;  // stage 0: c2, stage 1: bit 3 set (none), stage 2: c5
  ps->def.c1_mapping = 0xFFFFFF13;  // stage 0: c3, stage 1: c1
  ps->def.final_constants = 0x91;   // final 0: c1; final 1: bit 7 set (none)
  s.ps = ps;
  ApplyPixelConstants(s, 1, 2);  // registers 1 and 2
  auto packed = [&](u32 r) { return PackColor(s.ps_constants[r]); };
  EXPECT_EQ(s.nv2a[0xA60 >> 2], packed(2));
  EXPECT_EQ(s.nv2a[(0xA80 + 4) >> 2], packed(1));
  EXPECT_EQ(s.nv2a[0x1E20 >> 2], packed(1));
  u32 written = 0;
  for (u32 v : s.nv2a) written += v != 0;
  EXPECT_EQ(written, 3u);

  ApplyPixelConstants(s, 0, 16);
  EXPECT_EQ(s.nv2a[(0xA60 + 8) >> 2], packed(5));
  EXPECT_EQ(s.nv2a[0xA80 >> 2], packed(3));
  EXPECT_EQ(s.nv2a[0x1E24 >> 2], 0u);
  EXPECT_EQ(s.nv2a[(0xA60 + 4) >> 2], 0u);
}

}  // namespace
