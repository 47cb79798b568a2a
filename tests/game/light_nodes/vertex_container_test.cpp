// VertexContainer arrays on heap 49, the StreamBlock over a packed buffer, the format name; the
// BatchDrawObject and its vertex source; the resource tag table.
#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005D0B0);
GX_DECL(0005CAB0);
GX_DECL(0005CD20);
GX_DECL(0005D260);
GX_DECL(0005C9B0);
GX_DECL(0005C8E0);
GX_DECL(0005C790);
GX_DECL(0005C070);
GX_DECL(0005C040);
GX_DECL(0005C0E0);
GX_DECL(0005BFC0);
GX_DECL(0005C760);
GX_DECL(0005C750);

namespace light_test {
namespace {

constexpr va kHeap49 = 0x3640E8;

using VertexContainerTest = LightTest;

std::string read_str(va p) {
  std::string out;
  for (u8 ch; (ch = ld<u8>(p + static_cast<u32>(out.size()))) != 0;) out.push_back(static_cast<char>(ch));
  return out;
}

bool all_bytes(va p, u8 b, u32 n) {
  for (u32 i = 0; i < n; i++)
    if (ld<u8>(p + i) != b) return false;
  return true;
}

TEST_F(VertexContainerTest, PositionsOnlyGivesOneZeroFilledArray) {
  va c = alloc(84);
  fill(c, 0xEE, 84);
  EXPECT_EQ(call_this(sub_0005D0B0, c, 5u, 0u, 0u, 0u, 0u, 0u, 0u, 0u), c);
  EXPECT_EQ(ld<u32>(c), 0x2CDB28u);
  EXPECT_EQ(ld<u32>(c + 4), 1u);
  const va pos = ld<u32>(c + 40);
  ASSERT_EQ(blocks.count(pos), 1u);
  EXPECT_EQ(blocks[pos].size, 60u);
  EXPECT_EQ(blocks[pos].heap, kHeap49);
  EXPECT_EQ(blocks[pos].tag, 8);
  EXPECT_TRUE(all_bytes(pos, 0, 60));
  EXPECT_EQ(blocks.size(), 1u);
  for (u32 off = 44; off <= 80; off += 4) EXPECT_EQ(ld<u32>(c + off), 0u) << off;
  EXPECT_EQ(ld<u32>(c + 36), 0u);
  for (u32 off = 20; off < 36; off += 4) EXPECT_EQ(ld<u32>(c + off), 0u) << off;
}

TEST_F(VertexContainerTest, EveryArrayWithItsSizeTagAndFill) {
  va c = alloc(84), counts = place_u32s(alloc(16), {3, 0, 7, 2});
  call_this(sub_0005D0B0, c, 4u, 6u, 2u, counts, 4u, 1u, 1u, 0x101u);  // only the low byte counts
  struct Want {
    u32 off, size;
    i32 tag;
    bool zero;
  };
  const Want want[] = {{40, 48, 8, true},  {44, 72, 13, true}, {48, 8, 14, false}, {52, 24, 15, false},
                       {60, 56, 15, false}, {64, 16, 15, false}, {68, 64, 10, false}, {72, 16, 9, false},
                       {76, 72, 11, true},  {80, 72, 12, true}};
  for (const Want& w : want) {
    const va p = ld<u32>(c + w.off);
    ASSERT_EQ(blocks.count(p), 1u) << w.off;
    EXPECT_EQ(blocks[p].size, w.size) << w.off;
    EXPECT_EQ(blocks[p].tag, w.tag) << w.off;
    EXPECT_EQ(blocks[p].heap, kHeap49) << w.off;
    EXPECT_TRUE(all_bytes(p, w.zero ? 0 : 0xCD, w.size)) << w.off;
  }
  EXPECT_EQ(ld<u32>(c + 56), 0u);  // set 1 has no entries
  EXPECT_EQ(blocks.size(), 10u);
  EXPECT_EQ(ld<u32>(c + 28), 7u);

  // Releasing frees every array once and clears it; a second release frees nothing.
  call_this(sub_0005CD20, c);
  EXPECT_EQ(frees.size(), 10u);
  for (u32 off = 40; off <= 80; off += 4) EXPECT_EQ(ld<u32>(c + off), 0u) << off;
  call_this(sub_0005CD20, c);
  EXPECT_EQ(frees.size(), 10u);
}

TEST_F(VertexContainerTest, MoreThanFourSetsAreStoredAsFourAndLaterCountsUnread) {
  va c = alloc(84), counts = place_u32s(alloc(24), {1, 1, 1, 1, 0xDEAD, 0xBEEF});
  call_this(sub_0005D0B0, c, 0u, 0u, 0u, counts, 6u, 0u, 0u, 0u);
  EXPECT_EQ(ld<u32>(c + 36), 4u);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(ld<u32>(c + 20 + 4 * i), 1u);
  EXPECT_EQ(blocks.size(), 4u);
  // No sets: the count pointer is not read (0 would fault).
  va d = alloc(84);
  call_this(sub_0005D0B0, d, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(blocks.size(), 4u);
}

TEST_F(VertexContainerTest, EmptyConstructionAndDeletingDestructors) {
  va c = alloc(84);
  fill(c, 0x55, 84);
  EXPECT_EQ(call_this(sub_0005CAB0, c), c);
  EXPECT_EQ(ld<u32>(c), 0x2CDB28u);
  EXPECT_EQ(ld<u32>(c + 4), 1u);
  EXPECT_TRUE(all_bytes(c + 8, 0, 76));

  // Deleting with flags 0 releases the arrays and keeps the object; with bit 0 it frees it too.
  va counts = place_u32s(alloc(4), {2});
  call_this(sub_0005D0B0, c, 2u, 0u, 0u, counts, 1u, 0u, 0u, 0u);
  EXPECT_EQ(call_this(sub_0005D260, c, 0u), c);
  EXPECT_EQ(ld<u32>(c), 0x2CDB20u);
  EXPECT_EQ(frees.size(), 2u);
  EXPECT_EQ(freed(c), 0u);
  EXPECT_EQ(call_this(sub_0005D260, c, 1u), c);
  EXPECT_EQ(freed(c), 1u);

  va root = alloc(8);
  EXPECT_EQ(call_this(sub_0005C9B0, root, 0u), root);
  EXPECT_EQ(ld<u32>(root), 0x2CDB20u);
  EXPECT_EQ(freed(root), 0u);
  call_this(sub_0005C9B0, root, 3u);
  EXPECT_EQ(freed(root), 1u);
}

TEST_F(VertexContainerTest, StreamBlockOverAPackedBuffer) {
  constexpr u32 B = 0x00400000;
  struct Case {
    u32 flags, v;
    std::vector<std::pair<u32, u32>> fields;  // offset, expected pointer
    u32 end;
  };
  const Case cases[] = {
      {0x0203, 10, {{0, B}, {4, B + 120}, {12, B + 240}, {16, B + 320}}, B + 400},
      {0x001C, 3, {{8, B}, {48, B + 12}, {52, B + 60}, {44, B + 72}}, B + 75},
      {0x0000, 9, {}, B},
  };
  for (const Case& k : cases) {
    va block = alloc(56), cursor = place_u32s(alloc(4), {B});
    fill(block, 0xAB, 56);
    call_this(sub_0005C8E0, block, cursor, k.v, k.flags);
    EXPECT_EQ(regs().eax & 0xFF, 1u);
    EXPECT_EQ(ld<u32>(cursor), k.end) << k.flags;
    std::vector<bool> set(14);
    for (auto [off, want] : k.fields) {
      EXPECT_EQ(ld<u32>(block + off), want) << k.flags << " +" << off;
      set[off / 4] = true;
    }
    for (u32 w = 0; w < 14; w++) {
      if (set[w]) continue;
      EXPECT_EQ(ld<u32>(block + 4 * w), 0xABABABABu) << k.flags << " word " << w;
    }
  }
}

TEST_F(VertexContainerTest, FormatNameJoinsTheBitTextsAndTheSetCount) {
  place_str(0x2CDB0C, "P");
  place_str(0x2CDB00, "N");
  place_str(0x2CDAF8, "C");
  place_str(0x2CDAEC, "W");
  place_str(0x2CDAE0, "B");
  place_str(0x2CDAD4, "T%d");
  fill(0x363FE8, 'x', 64);
  EXPECT_EQ(call_cdecl(sub_0005C790, 0u), 0x363FE8u);
  EXPECT_EQ(read_str(0x363FE8), "T0");
  call_cdecl(sub_0005C790, 0x31Du);  // bits 0, 2, 3, 4 and three sets
  EXPECT_EQ(read_str(0x363FE8), "PCWBT3");
  call_cdecl(sub_0005C790, 0x702u);
  EXPECT_EQ(read_str(0x363FE8), "NT7");
}

TEST_F(VertexContainerTest, NamesLongerThanTheBufferAreCut) {
  const std::string long_text(40, 'a');
  for (va at : {0x2CDB0C, 0x2CDB00, 0x2CDAF8, 0x2CDAEC, 0x2CDAE0}) place_str(at, long_text);
  place_str(0x2CDAD4, "%d");
  va guard = 0x363FE8 + 64;
  st<u8>(guard, 0x77);
  call_cdecl(sub_0005C790, 0x1Fu);
  EXPECT_EQ(read_str(0x363FE8), std::string(63, 'a'));
  EXPECT_EQ(ld<u8>(guard), 0x77u);
}

using BatchDrawObjectTest = LightTest;

TEST_F(BatchDrawObjectTest, CreationInitialisationAndDestruction) {
  Fake& heap = fake(0x41530, 0, 2);
  heap.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), 0x30F000);
    st<i32>(c.arg(0) + 4, static_cast<i32>(c.arg(1)));
    regs().eax = c.arg(0);
  };
  const va obj = call_cdecl(sub_0005C070);
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(blocks[obj].size, 44u);
  EXPECT_EQ(blocks[obj].tag, 18);
  EXPECT_EQ(ld<u32>(obj), 0x2CD940u);

  // The source's slot 0 is its release.
  va source_vt = alloc(4), source = alloc(8);
  Fake& release = fake(0x00700000, 0);
  st<u32>(source_vt, 0x00700000);
  st<u32>(source, source_vt);
  va rec = place_u32s(alloc(12), {11, 22, 33});
  call_this(sub_0005C040, obj, source, rec, 0x12345u);
  EXPECT_EQ(ld<u32>(obj + 36), source);
  EXPECT_EQ(ld<u32>(obj + 4), 11u);
  EXPECT_EQ(ld<u32>(obj + 8), 22u);
  EXPECT_EQ(ld<u32>(obj + 12), 33u);

  EXPECT_EQ(call_this(sub_0005C0E0, obj, 1u), obj);
  ASSERT_EQ(release.count(), 1u);
  EXPECT_EQ(release.calls[0].ecx, source);
  EXPECT_EQ(ld<u32>(obj + 36), 0u);
  EXPECT_EQ(ld<u32>(obj), 0x2CD340u);
  EXPECT_EQ(freed(obj), 1u);
}

TEST_F(BatchDrawObjectTest, RefusedAllocationAndNoSource) {
  fake(0x41530, 0, 2);
  Fake& base = fake(0x52920, 0);
  refuse = 1;
  EXPECT_EQ(call_cdecl(sub_0005C070), 0u);
  EXPECT_EQ(base.count(), 0u);

  va obj = alloc(44);
  st<u32>(obj, 0x2CD940);
  EXPECT_EQ(call_this(sub_0005C0E0, obj, 0u), obj);  // +36 is 0: nothing called, object kept
  EXPECT_EQ(ld<u32>(obj), 0x2CD340u);
  EXPECT_TRUE(frees.empty());

  va rec = alloc(12);
  fill(rec, 0x99, 12);
  EXPECT_EQ(call_this(sub_0005BFC0, rec), rec);
  EXPECT_EQ(ld<u32>(rec), 0x2CD920u);
  EXPECT_EQ(ld<u32>(rec + 4), 1u);
  EXPECT_EQ(ld<u32>(rec + 8), 0u);
}

using ResourceTagTest = LightTest;

TEST_F(ResourceTagTest, TagsToIndicesAndBack) {
  constexpr va kTable = 0x2CD978;
  for (u32 i = 0; i < 24; i++) st<u32>(kTable + 4 * i, 0x54410000 + i);
  st<u32>(kTable, 0x11111111);  // entry 0 is not read: "MBGN" is index 0 by itself
  st<u32>(kTable + 4 * 5, 0x4E47424D);
  st<u32>(kTable + 4 * 9, 0x54410007);  // a repeated tag: the first match wins
  EXPECT_EQ(call_cdecl(sub_0005C760, 0x4E47424Du), 0u);
  EXPECT_EQ(call_cdecl(sub_0005C760, 0x54410001u), 1u);
  EXPECT_EQ(call_cdecl(sub_0005C760, 0x54410007u), 7u);
  EXPECT_EQ(call_cdecl(sub_0005C760, 0x54410017u), 23u);
  EXPECT_EQ(call_cdecl(sub_0005C760, 0x99999999u), 23u);  // unknown: the same index as entry 23
  EXPECT_EQ(call_cdecl(sub_0005C760, 0x11111111u), 23u);
  EXPECT_EQ(call_cdecl(sub_0005C750, 0u), 0x11111111u);
  EXPECT_EQ(call_cdecl(sub_0005C750, 9u), 0x54410007u);
  EXPECT_EQ(call_cdecl(sub_0005C750, 23u), 0x54410017u);
}

}  // namespace
}  // namespace light_test
