// The light list, the line reader of light descriptions, and pointer blocks with their iterator.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(00044DA0);
GX_DECL(00044E30);
GX_DECL(00045290);
GX_DECL(00044DC0);
GX_DECL(00044E70);
GX_DECL(000454E0);
GX_DECL(00045500);
GX_DECL(00045516);
GX_DECL(00045580);
GX_DECL(00045600);
GX_DECL(000455A0);
GX_DECL(000455C0);
GX_DECL(000455E0);

namespace scene_test {
namespace {

class SceneListTest : public SceneTest {};

TEST_F(SceneListTest, LightsArePushedNewestFirstRegisteredAndDeletedWithTheList) {
  va list = alloc(12);
  fill(list, 0xEE, 12);
  EXPECT_EQ(call_this(sub_00044DA0, list), list);
  EXPECT_EQ(ld<u32>(list), 0u);
  EXPECT_EQ(ld<u32>(list + 4), 0u);
  EXPECT_EQ(ld<u32>(list + 8), 0u);
  Fake& del = fake(0x00D00000, 4, 1);
  std::vector<va> deleted;
  del.body = [&](Fake&, FakeCall& c) {
    EXPECT_EQ(c.arg(0), 1u);
    deleted.push_back(c.ecx);
    st<u32>(c.ecx + 144, 0xDEAD);  // the light is gone: its link must have been read before
  };
  va vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00D00000});
  va l1 = object(vt, 148), l2 = object(vt, 148), l3 = object(vt, 148);
  for (va l : {l1, l2, l3}) call_this(sub_00044E30, list, l);
  EXPECT_EQ(ld<u32>(list), 3u);
  EXPECT_EQ(ld<u32>(list + 4), l3);
  EXPECT_EQ(ld<u32>(l3 + 144), l2);
  EXPECT_EQ(ld<u32>(l2 + 144), l1);
  EXPECT_EQ(ld<u32>(l1 + 144), 0u);

  Fake& add = fake(0x3D680, 4, 1);
  add.result = 0xFFFFFFFF;  // a full active list does not stop the registration
  st<u32>(0x311598, 0x00ACE000);
  call_this(sub_00045290, list);
  ASSERT_EQ(add.count(), 3u);
  EXPECT_EQ(add.calls[0].ecx, 0x00ACE000u);
  EXPECT_EQ(add.calls[0].arg(0), l3);
  EXPECT_EQ(add.calls[2].arg(0), l1);

  set_text(list + 8, str("lights"));
  va text = ld<u32>(list + 8);
  call_this(sub_00044DC0, list);
  EXPECT_EQ(deleted, (std::vector<va>{l3, l2, l1}));
  EXPECT_EQ(freed(text), 1u);
  EXPECT_EQ(ld<u32>(list), 3u) << "count and first are not reset";
}

TEST_F(SceneListTest, LineReaderCutsLinesInPlaceAndNeverReadsTheEndByte) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"letter newline letter", "a\nb", {"a", ""}},
      {"two newlines", "\n\n", {"", ""}},
      {"one line ended", "light 1 2 3\n", {"light 1 2 3"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    va buf = alloc(64);
    place(buf, c.text.data(), c.text.size());
    const va end = buf + static_cast<u32>(c.text.size());
    st<u8>(end, 'Z');
    va cursor = alloc(4);
    st<u32>(cursor, buf);
    std::vector<std::string> got;
    for (int i = 0; i < 8; i++) {
      va line = call_cdecl(sub_00044E70, cursor, end);
      if (!line) break;
      got.push_back(ldstr(line));
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(ld<u32>(cursor), end);
    EXPECT_EQ(ld<u8>(end), 'Z') << "nothing at or past the end is written";
  }
  // "a\nb": the second line is empty because its terminator overwrites the last byte.
  va buf = str("a\nb");
  va cursor = alloc(4);
  st<u32>(cursor, buf);
  EXPECT_EQ(call_cdecl(sub_00044E70, cursor, buf + 3), buf);
  EXPECT_EQ(ld<u32>(cursor), buf + 2);
  EXPECT_EQ(call_cdecl(sub_00044E70, cursor, buf + 3), buf + 2);
  EXPECT_EQ(ld<u8>(buf + 2), 0u);
  EXPECT_EQ(call_cdecl(sub_00044E70, cursor, buf + 3), 0u);
}

TEST_F(SceneListTest, PointerBlocksAllocateReleaseAndIterate) {
  va b1 = alloc(16), b2 = alloc(16);
  fill(b1, 0xEE, 16);
  EXPECT_EQ(call_this(sub_000454E0, b1), b1);
  EXPECT_EQ(ld<u32>(b1) | ld<u16>(b1 + 4) | ld<u32>(b1 + 8) | ld<u32>(b1 + 12), 0u);
  call_this(sub_000454E0, b2);
  call_this(sub_00045500, b1, 0x10002u, 1u);  // the count is the low 16 bits
  EXPECT_EQ(ld<u16>(b1 + 4), 2u);
  va items = ld<u32>(b1);
  ASSERT_NE(items, 0u);
  EXPECT_EQ(blocks[items].size, 8u);
  EXPECT_EQ(blocks[items].tag, 0x60);
  EXPECT_EQ(ld<u32>(items) | ld<u32>(items + 4), 0u) << "zero-filled";
  call_this(sub_00045500, b2, 1u, 0u);
  EXPECT_EQ(blocks[ld<u32>(b2)].tag, 6);
  st<u32>(b1 + 8, b2);
  // Count 0 leaves the array alone.
  va b3 = alloc(16);
  st<u32>(b3, 0x4321);
  call_this(sub_00045500, b3, 0u, 0u);
  EXPECT_EQ(ld<u32>(b3), 0x4321u);
  // A refused array leaves an empty block.
  refuse = 1;
  va b4 = alloc(16);
  call_this(sub_00045500, b4, 3u, 0u);
  EXPECT_EQ(ld<u32>(b4), 0u);
  EXPECT_EQ(ld<u16>(b4 + 4), 0u);

  va it = alloc(12);
  EXPECT_EQ(call_this(sub_000455A0, it, b1), it);
  std::vector<std::pair<va, u16>> visits;
  for (va blk = ld<u32>(it + 4); blk; blk = call_this(sub_000455E0, it)) visits.push_back({blk, ld<u16>(it + 8)});
  EXPECT_EQ(visits, (std::vector<std::pair<va, u16>>{{b1, 0}, {b1, 1}, {b2, 0}}));
  EXPECT_EQ(call_this(sub_000455C0, it, 0u), b1);
  EXPECT_EQ(call_this(sub_000455C0, it, b2), b2);
  EXPECT_EQ(ld<u16>(it + 8), 0u);

  // Deleting release: every non-zero entry through slot 14 with 1, then the array.
  Fake& del = fake(0x00D10000, 4, 1);
  va vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00D10000});
  va obj = object(vt, 8);
  st<u32>(items + 4, obj);
  call_this(sub_00045600, b1);
  ASSERT_EQ(del.count(), 1u);
  EXPECT_EQ(del.calls[0].ecx, obj);
  EXPECT_EQ(freed(items), 1u);
  EXPECT_EQ(ld<u32>(b1), 0u);
  EXPECT_EQ(ld<u16>(b1 + 4), 0u);
  EXPECT_EQ(ld<u32>(b1 + 8), b2) << "the link stays";
  va items2 = ld<u32>(b2);
  call_this(sub_00045580, b2);
  EXPECT_EQ(freed(items2), 1u);
  EXPECT_EQ(ld<u32>(b2), 0u);

  // The second entry at the flag test: the frame of the allocation with ESI = the block.
  va b5 = alloc(16);
  st<u16>(b5 + 4, 3);
  ResumedFrame fr = resumed_frame({3u, 1u}, 12);
  st<u32>(fr.base - 12, 0x51515151);  // the caller's ESI
  r().esi = b5;
  sub_00045516();
  expect_left(fr);
  EXPECT_EQ(r().esi, 0x51515151u);
  ASSERT_NE(ld<u32>(b5), 0u);
  EXPECT_EQ(blocks[ld<u32>(b5)].size, 12u);
  EXPECT_EQ(blocks[ld<u32>(b5)].tag, 0x60);
}

}  // namespace
}  // namespace scene_test
