// Texture files: chunk offsets, the record walk, formats and bits per pixel, mip-level ends.
#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005BEA0);
GX_DECL(0005BEB0);
GX_DECL(0005BD30);
GX_DECL(0005BED0);
GX_DECL(0005BF10);
GX_DECL(0005BDE0);
GX_DECL(0005BE80);
GX_DECL(0005BF20);

namespace light_test {
namespace {

constexpr va kBpp = 0x2FADE0;
using TextureFileTest = LightTest;

u32 header(u32 code, i32 length) { return (static_cast<u32>(length) << 8) | code; }

TEST_F(TextureFileTest, ReaderGivesChunkStarts) {
  va file = alloc(64), reader = alloc(4);
  st<u32>(file + 20, 0x30);
  st<u32>(file + 28, 0x44);
  EXPECT_EQ(call_this(sub_0005BEA0, reader, file), reader);
  EXPECT_EQ(ld<u32>(reader), file);
  EXPECT_EQ(call_this(sub_0005BEB0, reader, 0u), file + 0x30);
  EXPECT_EQ(call_this(sub_0005BEB0, reader, 1u), file + 0x44);
}

TEST_F(TextureFileTest, WalkFindsTheFirstImageRecordAndStopsAtLengthZero) {
  va chunk = alloc(64);
  st<u32>(chunk, header(3, 8));          // class 0
  st<u32>(chunk + 8, header(0x85, 12));  // flag set: class 1
  st<u32>(chunk + 20, header(0x81, 0));  // class 1 again
  EXPECT_EQ(call_this(sub_0005BF10, chunk), chunk + 8);
  EXPECT_EQ(call_this(sub_0005BD30, chunk + 8), 1u);
  EXPECT_EQ(call_this(sub_0005BD30, chunk), 0u);
  // Wanted class 0 from the first record: found at once.
  EXPECT_EQ(call_this(sub_0005BED0, chunk, 0u), chunk);
  // A zero length ends the walk before a later image record.
  va c2 = alloc(32);
  st<u32>(c2, header(7, 0));
  st<u32>(c2 + 4, header(0x80, 4));
  EXPECT_EQ(call_this(sub_0005BF10, c2), 0u);
  EXPECT_EQ(call_this(sub_0005BED0, 0u, 1u), 0u);
}

TEST_F(TextureFileTest, NegativeLengthEndsTheWalk) {
  va chunk = alloc(32);
  st<u32>(chunk, 0x80);  // an image record before it, reachable only backwards
  st<u32>(chunk + 16, header(5, -16));
  EXPECT_EQ(call_this(sub_0005BF10, chunk + 16), 0u);
}

TEST_F(TextureFileTest, ClassesAndFormatsThroughPlacedTablesTakeTheIndirectJump) {
  // The bodies' labels are not known: a placed table entry goes to its target as an indirect jump,
  // here a stand-in body giving class 4 (and format 14).
  Fake& body = fake(0x00710000, 0);
  body.body = [](Fake&, FakeCall&) { regs().eax = 4; };
  st<u8>(0x5BD5E + 50, 3);
  st<u32>(0x5BD70 + 4 * 3, 0x00710000);
  va rec = place_u32s(alloc(4), {header(50, 4)});
  EXPECT_EQ(call_this(sub_0005BD30, rec), 4u);
  ASSERT_EQ(body.count(), 1u);
  EXPECT_EQ(body.calls[0].ecx, rec);

  Fake& fmt = fake(0x00720000, 0);
  fmt.body = [](Fake&, FakeCall&) { regs().eax = 14; };
  st<u8>(0x5BE00 + 100, 7);
  st<u32>(0x5BE38 + 4 * 7, 0x00720000);
  st<u32>(rec, header(100, 4));
  EXPECT_EQ(call_this(sub_0005BDE0, rec), 14u);
  EXPECT_EQ(fmt.count(), 1u);
  // Codes outside 96 to 126 give -1 without the table; bit 7 set puts the low byte above 126.
  for (u32 code : {0u, 95u, 127u, 0x80u | 100u, 0xFFu}) {
    st<u32>(rec, header(code, 4));
    EXPECT_EQ(call_this(sub_0005BDE0, rec), 0xFFFFFFFFu) << code;
  }
  EXPECT_EQ(fmt.count(), 1u);
}

TEST_F(TextureFileTest, BitsPerPixelAndLevelEnds) {
  st<u8>(kBpp + 9, 4);
  st<u8>(kBpp + 10, 15);
  st<u8>(kBpp + 11, 32);
  va rec = alloc(32);
  st<u32>(rec, header(0x80 | 9, 64));
  st<u16>(rec + 4, 4);
  st<u16>(rec + 6, 4);
  EXPECT_EQ(call_this(sub_0005BE80, rec), 4u);
  // 4 x 4 at 4 bits: levels of 8, 2 and 0 bytes; the first two padded to 16.
  EXPECT_EQ(call_this(sub_0005BF20, rec, 0u), rec + 16);
  EXPECT_EQ(call_this(sub_0005BF20, rec, static_cast<u32>(-2)), rec + 16);
  EXPECT_EQ(call_this(sub_0005BF20, rec, 1u), rec + 32);
  EXPECT_EQ(call_this(sub_0005BF20, rec, 3u), rec + 48);
  // 15 bits counts as 16: 8 x 2 then 4 x 1 pixels: 32 and 8 (padded to 16) bytes.
  st<u32>(rec, header(10, 64));
  st<u16>(rec + 4, 8);
  st<u16>(rec + 6, 2);
  EXPECT_EQ(call_this(sub_0005BE80, rec), 16u);
  EXPECT_EQ(call_this(sub_0005BF20, rec, 2u), rec + 16 + 32 + 16);
  // 32 bits, 3 x 3 then 1 x 1: 36 -> 48, then 4 -> 16.
  st<u32>(rec, header(11, 64));
  st<u16>(rec + 4, 3);
  st<u16>(rec + 6, 3);
  EXPECT_EQ(call_this(sub_0005BF20, rec, 2u), rec + 16 + 48 + 16);
}

}  // namespace
}  // namespace light_test
