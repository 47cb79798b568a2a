// SmallString on heap 49 and the DataCursor with its string reader and the loaded file.
#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005C190);
GX_DECL(0005C110);
GX_DECL(0005C1D0);
GX_DECL(0005C1B0);
GX_DECL(0005D290);
GX_DECL(0005C240);
GX_DECL(0005C1F0);
GX_DECL(0005C260);
GX_DECL(0005C270);
GX_DECL(0005C2C0);

namespace light_test {
namespace {

constexpr va kHeap49 = 0x3640E8;

using SmallStringTest = LightTest;

TEST_F(SmallStringTest, EmptyTextsOwnNothing) {
  va s = alloc(4);
  st<u32>(s, 0x1234);  // not constructed: the constructor clears the word without freeing it
  EXPECT_EQ(call_this(sub_0005C190, s, 0u), s);
  EXPECT_EQ(ld<u32>(s), 0u);
  EXPECT_EQ(call_this(sub_0005C190, s, str("")), s);
  EXPECT_EQ(ld<u32>(s), 0u);
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(frees.empty());
}

TEST_F(SmallStringTest, AssignmentFreesTheOldCopyBeforeMakingAnExactNewOne) {
  va s = alloc(4);
  call_this(sub_0005C190, s, str("door"));
  va first = ld<u32>(s);
  ASSERT_EQ(blocks.count(first), 1u);
  EXPECT_EQ(blocks[first].size, 5u);
  EXPECT_EQ(blocks[first].heap, kHeap49);
  EXPECT_EQ(blocks[first].tag, 3);
  events.clear();
  EXPECT_EQ(call_this(sub_0005C1D0, s, str("window")), s);
  EXPECT_EQ(events, (std::vector<std::string>{"delete", "new 7"}));
  EXPECT_EQ(freed(first), 1u);
  EXPECT_EQ(text(s), "window");
  call_this(sub_0005C110, s, 0u);
  EXPECT_EQ(ld<u32>(s), 0u);
  // Heap 49 was built once, with its name, size, flags and id, and registered for exit.
  ASSERT_EQ(heap_ctor->count(), 1u);
  EXPECT_EQ(heap_ctor->calls[0].ecx, kHeap49);
  EXPECT_EQ(heap_ctor->calls[0].args, (std::vector<u32>{0x2CDCB8, 204800, 5, 0x2CDB30, 49}));
  ASSERT_EQ(at_exit->count(), 1u);
  EXPECT_EQ(at_exit->calls[0].arg(0), 0x264370u);
}

TEST_F(SmallStringTest, AssignFromAnotherCopiesOrEmpties) {
  va a = alloc(4), b = alloc(4), empty = alloc(4);
  call_this(sub_0005C190, a, str("lamp"));
  call_this(sub_0005C190, b, str("x"));
  EXPECT_EQ(call_this(sub_0005C1B0, b, a), b);
  EXPECT_EQ(text(b), "lamp");
  EXPECT_NE(ld<u32>(b), ld<u32>(a));
  call_this(sub_0005C1B0, b, empty);
  EXPECT_EQ(ld<u32>(b), 0u);
  // A string assigned its own text keeps it (nothing freed, nothing read from a freed block).
  va own = ld<u32>(a);
  call_this(sub_0005C1B0, a, a);
  EXPECT_EQ(ld<u32>(a), own);
  EXPECT_EQ(text(a), "lamp");
  EXPECT_EQ(freed(own), 0u);
}

TEST_F(SmallStringTest, ARefusedAllocationLeavesTheStringEmpty) {
  va s = alloc(4);
  refuse = 1;
  call_this(sub_0005C190, s, str("torch"));
  EXPECT_EQ(ld<u32>(s), 0u);
}

TEST_F(SmallStringTest, TheHeapArgumentNamesHeap49AndTheTag) {
  va out = alloc(8);
  EXPECT_EQ(call_cdecl(sub_0005D290, out, 17u), out);
  EXPECT_EQ(ld<u32>(out), kHeap49);
  EXPECT_EQ(ld<u32>(out + 4), 17u);
  call_cdecl(sub_0005D290, out, 4u);
  EXPECT_EQ(heap_ctor->count(), 1u);
}

// ---- DataCursor --------------------------------------------------------------------------------

using DataCursorTest = LightTest;

TEST_F(DataCursorTest, StringsArePaddedToFourBytes) {
  struct Case {
    const char* s;
    u32 advance;
  };
  const Case cases[] = {{"", 4}, {"A", 4}, {"ABC", 4}, {"ABCD", 8}, {"ABCDEFG", 8}};
  for (const Case& c : cases) {
    const u32 len = static_cast<u32>(std::string(c.s).size());
    va data = alloc(32);
    fill(data, 0x5A, 32);
    place(data, c.s, len + 1);
    va cur = alloc(8), dest = alloc(64);
    fill(dest, 0x77, 64);
    EXPECT_EQ(call_this(sub_0005C240, cur, data, 32u), cur);
    EXPECT_EQ(ld<u32>(cur + 4), data + 32);
    EXPECT_EQ(call_this(sub_0005C1F0, cur, dest, 64u) & 0xFF, 1u);
    EXPECT_EQ(ld<u32>(cur) - data, c.advance) << c.s;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(dest))), c.s);
    EXPECT_EQ(ld<u8>(dest + len + 1), 0x77) << "nothing beyond the NUL is written";
  }
}

TEST_F(DataCursorTest, AStringRunningToTheEndStopsThere) {
  va data = alloc(16);
  place(data, "ABCDEF", 6);  // no NUL before the end
  fill(data + 6, 0x41, 10);
  va cur = alloc(8), dest = alloc(32);
  call_this(sub_0005C240, cur, data, 6u);
  fill(dest, 0x77, 32);
  call_this(sub_0005C260, cur, dest, 32u);
  EXPECT_EQ(ld<u32>(cur), data + 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(dest))), "ABCDEF");
  // At the end: an empty text, the position stays.
  fill(dest, 0x77, 32);
  call_this(sub_0005C260, cur, dest, 32u);
  EXPECT_EQ(ld<u32>(cur), data + 6);
  EXPECT_EQ(ld<u8>(dest), 0);
  EXPECT_EQ(ld<u8>(dest + 1), 0x77);
}

TEST_F(DataCursorTest, TheDestinationSizeBoundsTheCopy) {
  va data = alloc(16);
  place(data, "LONGNAME", 9);
  va cur = alloc(8), dest = alloc(16);
  fill(dest, 0x77, 16);
  call_this(sub_0005C240, cur, data, 16u);
  call_this(sub_0005C1F0, cur, dest, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(dest))), "LON");
  EXPECT_EQ(ld<u8>(dest + 4), 0x77);
  EXPECT_EQ(ld<u32>(cur), data + 12);  // the position still passes the whole string
}

TEST_F(DataCursorTest, ALoadedFileLaysACursorOverItsBlock) {
  va block = alloc(40);
  Fake& load = fake(0x13A060, 0, 6);
  load.body = [&](Fake&, FakeCall& c) {
    st<u32>(c.arg(2), block);
    st<u32>(c.arg(3), 40);
    regs().eax = 0;
  };
  va lf = alloc(12), name = str("scene.dat"), ref = words({0x311A58, 5});
  EXPECT_EQ(call_this(sub_0005C270, lf, name, ref), lf);
  ASSERT_EQ(load.count(), 1u);
  EXPECT_EQ(load.calls[0].arg(0), name);
  EXPECT_EQ(load.calls[0].arg(1), ref);
  EXPECT_EQ(load.calls[0].arg(2), lf + 8);
  EXPECT_EQ(ld<u32>(lf), block);
  EXPECT_EQ(ld<u32>(lf + 4), block + 40);
  call_this(sub_0005C2C0, lf);
  EXPECT_EQ(freed(block), 1u);
  EXPECT_EQ(ld<u32>(lf + 8), block);  // the word is left as it is
}

TEST_F(DataCursorTest, AMissingFileGivesAnEmptyCursorAndFreesNothing) {
  Fake& load = fake(0x13A060, 0, 6);
  load.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(2), 0x1234);  // whatever a failed load leaves
    regs().eax = 0xFFFFFFFF;
  };
  va lf = alloc(12);
  fill(lf, 0x33, 12);
  call_this(sub_0005C270, lf, str("missing"), words({0, 0}));
  EXPECT_EQ(ld<u32>(lf), 0u);
  EXPECT_EQ(ld<u32>(lf + 4), 0u);
  st<u32>(lf + 8, 0);
  call_this(sub_0005C2C0, lf);
  EXPECT_TRUE(frees.empty());
}

}  // namespace
}  // namespace light_test
