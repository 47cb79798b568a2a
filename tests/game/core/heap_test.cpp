// Allocation entry points, GameHeap and the memory arena.
#include "runtime/guest_heap.h"
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(001A81A0);
GX_DECL(001A82A0);
GX_DECL(001A7ED0);
GX_DECL(001A7E70);
GX_DECL(001A6A90);
GX_DECL(0001A4F0);
GX_DECL(0001A510);
GX_DECL(0001A530);
GX_DECL(00016ED0);
GX_DECL(00016F30);
GX_DECL(001A6CB0);
GX_DECL(00011030);
GX_DECL(001A8520);
GX_DECL(001A7CB0);
GX_DECL(001A7F60);
GX_DECL(001A7FC0);
GX_DECL(001A8360);
GX_DECL(001A8470);
GX_DECL(001A8380);

namespace {

class ArenaTest : public CoreTest {
 protected:
  u32 alloc_block(u32 size, bool bottom, u32* granted_out = nullptr) {
    va granted = alloc(4);
    if (granted_out) st<u32>(granted, *granted_out);
    u32 b = call_this(sub_001A81A0, kMainArena, size, granted, bottom ? 1u : 0u, 0u);
    if (granted_out) *granted_out = ld<u32>(granted);
    return b;
  }
  u32 base() { return ld<u32>(kMainArena + 8); }
  // Free nodes in list order as (address, size).
  std::vector<std::pair<u32, u32>> nodes() {
    std::vector<std::pair<u32, u32>> v;
    for (va n = ld<u32>(base() + 4); n != base() && v.size() < 100; n = ld<u32>(n + 4)) v.push_back({n, ld<u32>(n)});
    return v;
  }
};

TEST_F(ArenaTest, FreshRegionHasOneNodeAfterTheSentinel) {
  main_arena(0x1000);
  EXPECT_EQ(base(), region_);
  EXPECT_EQ(ld<u32>(kMainArena + 16), region_ + 0x1000);
  EXPECT_EQ(ld<u32>(kMainArena + 48), region_);
  EXPECT_EQ(ld<u32>(kMainArena + 52), region_ + 0x1000);
  auto n = nodes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0], std::make_pair(region_ + 12, 0x1000u - 12));
  EXPECT_EQ(ld<u32>(region_), 0u);  // the sentinel's size
}

TEST_F(ArenaTest, RequestSizesAreRoundedToTheMinimumAndToFour) {
  main_arena(0x1000);
  struct Row {
    u32 request, granted;
  } rows[] = {{0, 12}, {11, 12}, {12, 12}, {13, 16}, {100, 100}};
  for (const Row& row : rows) {
    u32 g = 0;
    EXPECT_NE(alloc_block(row.request, true, &g), 0u);
    EXPECT_EQ(g, row.granted) << row.request;
  }
  EXPECT_EQ(ld<u32>(kMainArena + 20), 5u);               // allocations
  EXPECT_EQ(ld<u32>(kMainArena + 28), 12u * 3 + 16 + 100);  // bytes in use
}

TEST_F(ArenaTest, BottomSplitsFromTheStartAndTopFromTheEnd) {
  main_arena(0x1000);
  u32 b = alloc_block(64, true);
  EXPECT_EQ(b, region_ + 12);
  EXPECT_EQ(ld<u32>(kMainArena + 48), region_ + 12 + 64);  // bottom watermark
  u32 t = alloc_block(32, false);
  EXPECT_EQ(t, region_ + 0x1000 - 32);
  EXPECT_EQ(ld<u32>(kMainArena + 52), t);  // top watermark
  auto n = nodes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0], std::make_pair(region_ + 12 + 64, 0x1000u - 12 - 64 - 32));
}

TEST_F(ArenaTest, ANodeAtMost76BytesLargerIsGrantedWhole) {
  struct Row {
    u32 excess;
    bool whole;
  } rows[] = {{76, true}, {77 + 3, false}};  // sizes stay multiples of 4: 76 whole, 80 split
  for (const Row& row : rows) {
    main_arena(12 + 100 + row.excess);
    u32 g = 0;
    EXPECT_EQ(alloc_block(100, true, &g), region_ + 12);
    EXPECT_EQ(g, row.whole ? 100 + row.excess : 100u);
    EXPECT_EQ(nodes().size(), row.whole ? 0u : 1u);
  }
}

TEST_F(ArenaTest, FreeCoalescesWithBothNeighbours) {
  main_arena(0x1000);
  u32 a = alloc_block(32, true), b = alloc_block(32, true), c = alloc_block(32, true);
  alloc_block(32, true);
  call_this(sub_001A82A0, kMainArena, a, 32u);
  call_this(sub_001A82A0, kMainArena, c, 32u);
  EXPECT_EQ(nodes().size(), 3u);
  call_this(sub_001A82A0, kMainArena, b, 32u);
  auto n = nodes();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0], std::make_pair(a, 96u));
  EXPECT_EQ(ld<u32>(kMainArena + 24), 3u);  // frees
  EXPECT_EQ(ld<u32>(kMainArena + 28), 32u);
  EXPECT_EQ(ld<u32>(kMainArena + 32), 128u);  // peak stays
}

TEST_F(ArenaTest, FreeIntoAnArenaWithoutFreeNodesLinksTheOnlyNode) {
  Fake& rep = main_arena(12 + 64);
  st<u8>(kMainArena + 64, 1);  // checking on
  u32 b = alloc_block(64, true);
  EXPECT_TRUE(nodes().empty());
  call_this(sub_001A82A0, kMainArena, b, 64u);
  EXPECT_EQ(nodes(), (std::vector<std::pair<u32, u32>>{{b, 64u}}));
  EXPECT_EQ(rep.count(), 0u);
}

TEST_F(ArenaTest, ExhaustionReportsErrorZeroAndChangesNoStatistic) {
  Fake& rep = main_arena(12 + 64);
  u32 g = 0xAAAA;
  EXPECT_EQ(alloc_block(65, true, &g), 0u);
  EXPECT_EQ(g, 0xAAAAu);  // granted-size word untouched
  ASSERT_EQ(rep.count(), 1u);
  EXPECT_EQ(rep.calls[0].arg(0), 0u);
  EXPECT_EQ(rep.calls[0].arg(1), 68u);
  EXPECT_EQ(ld<u32>(kMainArena + 20), 0u);
}

TEST_F(ArenaTest, ChecksReportBrokenListsAndBadBlocks) {
  Fake& rep = main_arena(0x1000);
  call_this(sub_001A7ED0, kMainArena);
  EXPECT_EQ(rep.count(), 0u);
  call_this(sub_001A7E70, kMainArena, region_ + 12, 16u);
  EXPECT_EQ(rep.count(), 0u);
  struct Row {
    u32 block, size;
    std::vector<u32> codes;
  } rows[] = {{region_, 16, {4}}, {region_ + 13, 16, {5}}, {region_ + 12, 18, {8}}, {region_ + 0xFF0, 0x20, {4}},
              {region_ + 2, 3, {4, 5, 8}}};
  for (const Row& row : rows) {
    rep.calls.clear();
    call_this(sub_001A7E70, kMainArena, row.block, row.size);
    std::vector<u32> got;
    for (auto& c : rep.calls) got.push_back(c.arg(0));
    EXPECT_EQ(got, row.codes) << std::hex << row.block;
  }
  rep.calls.clear();
  st<u32>(region_ + 12, 0x1000 - 13);  // size not a multiple of 4
  call_this(sub_001A7ED0, kMainArena);
  ASSERT_EQ(rep.count(), 1u);
  EXPECT_EQ(rep.calls[0].arg(0), 7u);
  rep.calls.clear();
  st<u32>(region_ + 12, 0x1000 - 12);
  st<u32>(region_ + 8, region_ + 0x800);  // the sentinel's previous does not point back
  call_this(sub_001A7ED0, kMainArena);
  ASSERT_EQ(rep.count(), 1u);
  EXPECT_EQ(rep.calls[0].arg(0), 3u);
}

TEST_F(ArenaTest, ReportsAreFormattedUnlessTheHandlerDealtWithThem) {
  va msg = alloc(128);
  st<u32>(0x30BF30, msg);
  place_str(0x2E3254, "arena: %s (%d)");
  for (u32 code = 0; code < 9; code++) place_u32s(0x30BEB8 + 8 * code, {str("code" + std::to_string(code)), 0});
  EXPECT_EQ(call_this(sub_001A7CB0, kMainArena, 4u, 17u), 17u);
  EXPECT_EQ(ldstr(msg), "arena: code4 (17)");
  // an arena with a handler: slot 0 answers for out of memory, slot 1 hears of blocks outside
  va arena = alloc(72);
  call_this(sub_001A8360, arena, str("UiArenaLong"));
  EXPECT_EQ(ld<u32>(arena), 0x2E327Cu);
  EXPECT_EQ(ldstr(arena + 56), "UiArena");  // at most 7 characters
  Fake& oom = fake(0x00500C00, 4, 1);
  Fake& outside = fake(0x00500C10, 0);
  va handler = object(vtable({0x00500C00, 0x00500C10}), 8);
  EXPECT_EQ(call_this(sub_001A7FC0, arena, handler), handler);
  struct Row {
    u32 code, handled;
    bool formatted;
    size_t oom_calls, outside_calls;
  } rows[] = {{0, 1, false, 1, 0}, {0, 0, true, 1, 0}, {4, 1, true, 0, 1}, {6, 1, true, 0, 0}};
  for (const Row& row : rows) {
    oom.calls.clear();
    outside.calls.clear();
    oom.result = row.handled;
    ststr(msg, "");
    call_this(sub_001A7F60, arena, row.code, 64u);
    EXPECT_EQ(oom.count(), row.oom_calls) << row.code;
    EXPECT_EQ(outside.count(), row.outside_calls) << row.code;
    EXPECT_EQ(!ldstr(msg).empty(), row.formatted) << row.code;
    if (row.oom_calls) EXPECT_EQ(oom.calls[0].arg(0), 64u);
  }
}

TEST_F(ArenaTest, DestructorGivesAnOwnedRegionBack) {
  // The region is a block of the platform's physical allocator; the default XMemFree returns it there.
  va block = xbox_ContiguousAlloc(0x2000, 4096);
  ASSERT_NE(block, 0u);
  main_arena(0x1000);
  call_this(sub_001A8150, kMainArena, block, 0x2000u);
  call_this(sub_001A8470, kMainArena);
  EXPECT_NE(xbox_ContiguousBlockSize(block), 0u) << "a region the arena did not obtain is not given back";
  EXPECT_EQ(ld<u32>(kMainArena + 8), 0u);
  main_arena(0x1000);
  call_this(sub_001A8150, kMainArena, block, 0x2000u);
  st<u8>(kMainArena + 12, 1);
  call_this(sub_001A8470, kMainArena);
  EXPECT_EQ(xbox_ContiguousBlockSize(block), 0u) << "the owned region went back to the platform";
  EXPECT_EQ(ld<u8>(kMainArena + 12), 0u);
  EXPECT_EQ(ld<u32>(kMainArena + 16), 0u);
  EXPECT_EQ(ld<u32>(kMainArena), 0x2E3274u);
}

// ---- GameHeap and the entry points -------------------------------------------------------------

class HeapTest : public CoreTest {
 protected:
  // A heap built by the test with its own tag table: tag flags as given.
  va make_heap(u32 flags, std::initializer_list<u32> tag_flags) {
    va table = alloc(8 * static_cast<u32>(tag_flags.size()));
    u32 i = 0;
    for (u32 w : tag_flags) {
      st<u32>(table + 8 * i, str("tag"));
      st<u32>(table + 8 * i + 4, w);
      i++;
    }
    va h = alloc(52);
    call_this(sub_001A6A90, h, str("TestHeap"), 0x1000u, flags, table, static_cast<u32>(tag_flags.size()));
    return h;
  }
  va ref(va heap, u32 tag) { return words({heap, tag}); }
};

TEST_F(HeapTest, ConstructorDefaultsAlignmentAndTakesTagIdsFromTheCounter) {
  st<u32>(0x30BEA8, 500);
  struct Row {
    u32 flags, stored;
  } rows[] = {{0, 4}, {1, 5}, {0x10, 0x10}};
  u32 expect_base = 500;
  for (const Row& row : rows) {
    va h = make_heap(row.flags, {0, 0, 0});
    EXPECT_EQ(ld<u32>(h), 0x2E2E80u);
    EXPECT_EQ(ld<u32>(h + 8), row.stored);
    EXPECT_EQ(ld<u32>(h + 4), expect_base);
    EXPECT_EQ(ldstr(h + 20), "TestHeap");
    expect_base += 3;
  }
  EXPECT_EQ(ld<u32>(0x30BEA8), expect_base);
}

TEST_F(HeapTest, NewAppliesTheTagAlignmentAndDeleteReturnsTheWholeBlock) {
  main_arena(0x2000);
  // tag 0: heap default (4); tag 1: 16 from the bottom; tag 2: bit 3 only, no override
  va h = make_heap(0, {0, 0x11, 0x08});
  struct Row {
    u32 tag, size;
    u32 align;
    bool bottom;
  } rows[] = {{0, 10, 4, false}, {1, 10, 16, true}, {2, 10, 4, false}, {0, 0, 4, false}};
  for (const Row& row : rows) {
    u32 in_use = ld<u32>(kMainArena + 28);
    u32 user = call_cdecl(sub_0001A4F0, row.size, ref(h, row.tag));
    ASSERT_NE(user, 0u);
    EXPECT_EQ(user % row.align, 0u);
    u32 hdr = ld<u32>(user - 4);
    u32 block = (hdr & 0x80000000u) ? user - 4 - ld<u8>(user - 5) : user - 4;
    u32 granted = hdr & 0x7FFFFFFFu;
    EXPECT_EQ(ld<u32>(kMainArena + 28), in_use + granted);
    if (row.bottom) EXPECT_LT(block, region_ + 0x1000);
    else EXPECT_GT(block, region_ + 0x1000);
    if (row.align == 4) EXPECT_EQ(hdr & 0x80000000u, 0u);
    if (row.size == 0) EXPECT_EQ(granted, 12u);
    call_cdecl(sub_0001A510, user);
    EXPECT_EQ(ld<u32>(kMainArena + 28), in_use) << "delete gives back the whole arena block";
  }
  // the free list is one node again
  va s = ld<u32>(kMainArena + 8);
  EXPECT_EQ(ld<u32>(ld<u32>(s + 4) + 4), s);
}

TEST_F(HeapTest, SixteenAlignedBlockAtFourModSixteenGetsPadByteEight) {
  main_arena(0x1000);
  // Bottom allocation: the first block starts at region + 12, which is 12 mod 16; a 4-byte
  // allocation first moves the next one to region + 24 (8 mod 16) ... use one spacer of 12 bytes
  // so the block lands at region + 24 + 12 = region + 36 (4 mod 16).
  va h = make_heap(1, {0, 0x10});
  call_cdecl(sub_0001A4F0, 8u, ref(h, 0));   // block at region+12, 12 bytes
  call_cdecl(sub_0001A4F0, 8u, ref(h, 0));   // block at region+24, 12 bytes
  u32 user = call_cdecl(sub_0001A4F0, 4u, ref(h, 1));
  ASSERT_EQ((region_ + 36) % 16, 4u);
  EXPECT_EQ(user, region_ + 36 + 12);
  EXPECT_EQ(ld<u32>(user - 4), 0x80000000u | 20u);  // request ((4+15)&~3) + 4 = 20
  EXPECT_EQ(ld<u8>(user - 5), 8u);
}

TEST_F(HeapTest, ExhaustedArenaMakesNewReturnZero) {
  Fake& rep = main_arena(12 + 32);
  va h = make_heap(0, {0});
  EXPECT_EQ(call_cdecl(sub_0001A4F0, 64u, ref(h, 0)), 0u);
  EXPECT_EQ(rep.count(), 1u);
  EXPECT_NE(call_cdecl(sub_0001A4F0, 16u, ref(h, 0)), 0u);
}

TEST_F(HeapTest, WrappersAllocateAndFreeThroughTheHeapsSlots) {
  main_arena(0x1000);
  va h = make_heap(0, {0, 0});
  va r = ref(h, 1);
  u32 user = call_this(sub_00016ED0, r, 20u, 0u, 0u);
  ASSERT_NE(user, 0u);
  EXPECT_EQ(ld<u32>(kMainArena + 20), 1u);
  call_this(sub_00016F30, r, user);
  EXPECT_EQ(ld<u32>(kMainArena + 24), 1u);
  EXPECT_EQ(ld<u32>(kMainArena + 28), 0u);
}

TEST_F(HeapTest, DeleteOfZeroTouchesNothing) {
  main_arena(0x1000);
  call_cdecl(sub_0001A510, 0u);
  EXPECT_EQ(ld<u32>(kMainArena + 24), 0u);
}

TEST_F(HeapTest, DefaultHeapIsHeapElevenWithTagZeroBuiltOnce) {
  main_arena(0x1000);
  va table = 0x2E2E98;
  for (u32 i = 0; i < 11; i++) place_u32s(table + 8 * i, {0x2E2EF0, 0});
  place_str(0x2E2EF0, "Core");
  u32 user = call_cdecl(sub_0001A530, 40u);
  ASSERT_NE(user, 0u);
  EXPECT_EQ(ld<u32>(0x38BA24), 0x2E2E80u);
  EXPECT_EQ(ld<u32>(0x38BA24 + 8), 4u);
  EXPECT_EQ(ldstr(0x38BA24 + 20), "Core");
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264940});
  va out = alloc(8);
  EXPECT_EQ(call_cdecl(sub_001A6CB0, out, 7u), out);
  EXPECT_EQ(ld<u32>(out), 0x38BA24u);
  EXPECT_EQ(ld<u32>(out + 4), 7u);
  EXPECT_EQ(crt::exit_list().size(), 1u);  // not built again
}

TEST_F(HeapTest, ArenaDeletingDestructorFreesTheArenaOnlyWithBitZero) {
  main_arena(0x2000);
  va h = make_heap(0, {0});
  for (u32 flags : {0u, 1u, 2u, 3u}) {
    // A second arena, over a region of the test's, in a block of the heap.
    va arena = call_cdecl(sub_0001A4F0, 80u, ref(h, 0));
    ASSERT_NE(arena, 0u);
    call_this(sub_001A8150, arena, alloc(0x400, 16), 0x400u);
    u32 frees = ld<u32>(kMainArena + 24);
    EXPECT_EQ(call_this(sub_001A8380, arena, flags), arena);
    EXPECT_EQ(ld<u32>(arena), 0x2E3274u);
    EXPECT_EQ(ld<u32>(arena + 8), 0u) << "the region was let go";
    EXPECT_EQ(ld<u32>(kMainArena + 24) - frees, flags & 1) << flags;
  }
}

TEST_F(HeapTest, MainArenaTakesItsRegionFromThePlatformOnFirstUse) {
  st<u8>(0x38C304, 0);
  place_str(0x2E3284, "Main");
  u32 before = xbox_ContiguousAllocatedBytes();
  EXPECT_EQ(call_cdecl(sub_001A8520), kMainArena);
  // The default XMemAlloc gives the physical, 4 KB-aligned block the attributes 0xEC002000 ask for.
  u32 taken = xbox_ContiguousAllocatedBytes() - before;
  EXPECT_GE(taken, 0x1F3E800u);
  va region = ld<u32>(kMainArena + 48);
  EXPECT_GE(region, 0x80000000u);
  EXPECT_EQ(region % 4096, 0u);
  EXPECT_EQ(ld<u32>(kMainArena), 0x2E3274u);
  EXPECT_EQ(ldstr(kMainArena + 56), "Main");
  EXPECT_EQ(ld<u8>(kMainArena + 12), 1u);
  EXPECT_EQ(ld<u32>(region + 12), 0x1F3E800u - 12);
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264970});
  call_cdecl(sub_001A8520);
  EXPECT_EQ(xbox_ContiguousAllocatedBytes() - before, taken) << "taken once";
}

}  // namespace
