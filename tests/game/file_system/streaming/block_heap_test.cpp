// The library's block heaps: exact headers, free-list order, allocation with alignment, the high
// end and the largest block, release with merging, resizing in place, destruction.
#include <vector>

#include "tests/game/file_system/streaming/platform_fixture.h"

using namespace streaming_test;
using namespace game::streaming;
using namespace game::streaming::heap;

GX_DECL(002234A0);
GX_DECL(00222D00);
GX_DECL(00223170);
GX_DECL(00223480);
GX_DECL(00222DA0);
GX_DECL(00222FB0);
GX_DECL(00223660);
GX_DECL(00222D30);
GX_DECL(00223150);
GX_DECL(002236C0);
GX_DECL(002236B0);
GX_DECL(00223200);

namespace {
constexpr u32 kSlot = 3;

class BlockHeap : public StreamingTest {
 protected:
  // A heap in slot 3 over `size` bytes at a 256-aligned base: granularity 16, large alignment 128.
  va make(u32 size, u32 trailer = 0, bool lock = false) {
    base_ = alloc(size, 256);
    rec_ = base_ + 16;
    first_ = ((base_ + trailer + 176 + 127) & ~127u) - 16;
    span_ = call_cdecl(sub_002234A0, kSlot, str("blocks-heap"), base_, size, 16u, 128u, trailer, 0u, 0u,
                       lock ? 1u : 0u);
    end_ = base_ + size - trailer - 48;
    return base_;
  }
  va alloc_block(u32 size, u32 align = 0, u32 offset = 0, u32 sel = kSlot) {
    return call_cdecl(sub_00223170, size, align, offset, sel);
  }
  bool release(va p) { return call_cdecl(sub_00222DA0, p) & 0xFF; }
  // The free list from the sentinel forwards (and checked backwards).
  std::vector<va> free_list() {
    std::vector<va> v;
    va sent = rec_ + kSentinel;
    for (va c = ld<u32>(sent + kFreeNext); c != sent && v.size() < 64; c = ld<u32>(c + kFreeNext)) v.push_back(c);
    std::vector<va> back;
    for (va c = ld<u32>(sent + kFreePrev); c != sent && back.size() < 64; c = ld<u32>(c + kFreePrev)) back.push_back(c);
    EXPECT_EQ(std::vector<va>(back.rbegin(), back.rend()), v) << "free list links disagree";
    return v;
  }
  // The headers in address order from the heap record block's.
  std::vector<va> chain() {
    std::vector<va> v;
    for (va h = base_; h && v.size() < 64; h = ld<u32>(h + kNext)) {
      if (!v.empty()) EXPECT_EQ(ld<u32>(h + kPrev), v.back()) << "previous link of " << h;
      v.push_back(h);
    }
    return v;
  }
  u16 marker(va h) { return ld<u16>(h + kMarker); }
  va base_ = 0, rec_ = 0, first_ = 0, end_ = 0;
  u32 span_ = 0;
};
}  // namespace

TEST_F(BlockHeap, CreationLaysOutTheRecordTheFirstFreeBlockAndTheEnd) {
  make(4096);
  EXPECT_EQ(span_, end_ - first_);
  EXPECT_EQ(first_, base_ + 240);
  EXPECT_EQ(ld<u32>(kTable + 4 * kSlot), rec_);
  // Heap record block: "SB", flags 0x8000 | id, size 112, next the first block.
  EXPECT_EQ(marker(base_), kRecordOrEnd);
  EXPECT_EQ(ld<u16>(base_ + kFlags), 0x8000u | kSlot);
  EXPECT_EQ(ld<u32>(base_ + kSize), 112u);
  EXPECT_EQ(ld<u32>(base_ + kNext), first_);
  EXPECT_EQ(ld<u32>(base_ + kPrev), 0u);
  // The first block is free: "FB", its span, on the list.
  EXPECT_EQ(marker(first_), kFree);
  EXPECT_EQ(ld<u16>(first_ + kFlags), 0x4000u | kSlot);
  EXPECT_EQ(ld<u32>(first_ + kSize), end_ - first_);
  EXPECT_EQ(ld<u32>(first_ + kNext), end_);
  EXPECT_EQ(ld<u32>(first_ + kPrev), base_);
  // The end: "SB", flags 0x8100 | id, size 0.
  EXPECT_EQ(marker(end_), kRecordOrEnd);
  EXPECT_EQ(ld<u16>(end_ + kFlags), 0x8100u | kSlot);
  EXPECT_EQ(ld<u32>(end_ + kSize), 0u);
  EXPECT_EQ(ld<u32>(end_ + kNext), 0u);
  EXPECT_EQ(ld<u32>(end_ + kPrev), first_);
  // The record: the name's first 7 characters, the sentinel, the parameters.
  EXPECT_EQ(ldstr(rec_ + kName), "blocks-");
  EXPECT_EQ(ld<u32>(rec_ + kBase), base_);
  EXPECT_EQ(ld<u32>(rec_ + kEnd), end_);
  EXPECT_EQ(ld<u16>(rec_ + kSentinel), kRecordOrEnd);
  EXPECT_EQ(ld<u32>(rec_ + kSentinel + kSize), 0x7FFFFFFFu);
  EXPECT_EQ(free_list(), std::vector<va>{first_});
  EXPECT_EQ(ld<u32>(rec_ + kGranularity), 16u);
  EXPECT_EQ(ld<u32>(rec_ + kLargeAlign), 128u);
  EXPECT_EQ(ld<u32>(rec_ + kHeapFlags), kSlot);
  EXPECT_EQ(ld<u8>(rec_ + kUsesLock), 0u);
  EXPECT_EQ(chain(), (std::vector<va>{base_, first_, end_}));
  EXPECT_EQ(call_cdecl(sub_00223150, 0u, kSlot), 0u);  // no trailer
}

TEST_F(BlockHeap, SmallAllocationsTakeTheirRoundedSizes) {
  make(4096);
  struct Case {
    u32 size, taken;
  } cases[] = {{1, 32}, {8, 32}, {16, 32}, {17, 48}, {0, 32}, {100, 128}};
  va expect = first_ + 16;
  for (const Case& c : cases) {
    va p = alloc_block(c.size);
    EXPECT_EQ(p, expect) << c.size;
    // Its header: "MB", the selector's low 16 bits, the size asked for.
    EXPECT_EQ(marker(p - 16), kAllocated);
    EXPECT_EQ(ld<u16>(p - 16 + kFlags), kSlot);
    EXPECT_EQ(ld<u32>(p - 16 + kSize), c.size);
    EXPECT_EQ(ld<u32>(p - 16 + kNext), p - 16 + c.taken);
    expect += c.taken;
  }
  // What is left is one free block up to the end.
  EXPECT_EQ(free_list(), std::vector<va>{expect - 16});
  EXPECT_EQ(ld<u32>(expect - 16 + kSize), end_ - (expect - 16));
  EXPECT_EQ(alloc_block(0x80000000u), 0u);  // negative size
  EXPECT_EQ(alloc_block(8, 0, 0, 9), 0u);   // empty slot
  EXPECT_EQ(alloc_block(8000), 0u);         // nothing large enough
}

TEST_F(BlockHeap, AFreeBlockIsSplitOnlyWhenMoreThanSixtyThreeBytesWouldBeLeft) {
  // 8 bytes need 8 + 15 + 16 = 39; the heap's first block spans size - 288.
  for (u32 left : {63u, 64u}) {
    make(288 + 39 + left);
    va p = alloc_block(8);
    ASSERT_EQ(p, first_ + 16);
    if (left == 63) {
      EXPECT_EQ(ld<u32>(p - 16 + kNext), end_);
      EXPECT_TRUE(free_list().empty());
    } else {
      EXPECT_EQ(ld<u32>(p - 16 + kNext), first_ + 32);
      EXPECT_EQ(free_list(), std::vector<va>{first_ + 32});
      EXPECT_EQ(ld<u16>(first_ + 32 + kFlags), 0x4000u);  // a split-off header's slot bits are 0
    }
  }
}

TEST_F(BlockHeap, AlignmentWithAnOffsetAndTheLargeAlignment) {
  make(8192);
  va a = alloc_block(10);
  va p = alloc_block(40, 128, 4);
  EXPECT_EQ((p + 4) % 128, 0u);
  EXPECT_EQ(ld<u32>(p - 16 + kPrev), a - 16);
  EXPECT_EQ(ld<u32>(a - 16 + kNext), p - 16);  // the slack below belongs to the block before
  va q = alloc_block(8, 0, 0, kSlot | kUseLargeAlign);
  EXPECT_EQ(q % 128, 0u);
  EXPECT_EQ(ld<u16>(q - 16 + kFlags), kSlot | kUseLargeAlign);
  chain();
  // Releasing the aligned block gives its slack back: the free header moves down to the end of the
  // block before it.
  EXPECT_TRUE(release(p));
  va h = ld<u32>(a - 16 + kNext);
  EXPECT_EQ(h, a - 16 + 32);
  EXPECT_EQ(marker(h), kFree);
  chain();
}

TEST_F(BlockHeap, FreeingMergesWithBothNeighboursInAnyOrder) {
  make(4096);
  va a = alloc_block(16), b = alloc_block(16), c = alloc_block(16), d = alloc_block(16);
  va rest = d - 16 + 32;
  EXPECT_TRUE(release(a));
  EXPECT_EQ(free_list(), (std::vector<va>{a - 16, rest}));
  EXPECT_TRUE(release(c));
  EXPECT_EQ(free_list(), (std::vector<va>{a - 16, c - 16, rest}));
  EXPECT_TRUE(release(b));
  // One free block spanning the three, up to d; the free block merged away says "OB" (the released
  // block's own header is simply left behind, unlinked).
  EXPECT_EQ(free_list(), (std::vector<va>{a - 16, rest}));
  EXPECT_EQ(ld<u32>(a - 16 + kSize), 96u);
  EXPECT_EQ(ld<u32>(a - 16 + kNext), d - 16);
  EXPECT_EQ(ld<u32>(d - 16 + kPrev), a - 16);
  EXPECT_EQ(marker(c - 16), kMerged);
  EXPECT_EQ(chain(), (std::vector<va>{base_, a - 16, d - 16, rest, end_}));
  // Freeing d joins everything back into the first block.
  EXPECT_TRUE(release(d));
  EXPECT_EQ(free_list(), std::vector<va>{first_});
  EXPECT_EQ(ld<u32>(first_ + kSize), span_);
  EXPECT_EQ(chain(), (std::vector<va>{base_, first_, end_}));
  // Release of 0 answers 1; a block whose slot holds no heap answers 0 and changes nothing.
  EXPECT_TRUE(release(0));
  va e = alloc_block(16);
  st<u8>(e - 14, 9);
  EXPECT_FALSE(release(e));
  EXPECT_EQ(marker(e - 16), kAllocated);
}

TEST_F(BlockHeap, TheFreeListStaysInAddressOrderFromEitherEnd) {
  make(8192);
  std::vector<va> blocks;
  for (u32 i = 0; i < 12; i++) blocks.push_back(alloc_block(16));
  // Free every other block, from the top down and then from the bottom up.
  for (int i = 10; i >= 0; i -= 4) release(blocks[static_cast<size_t>(i)]);
  for (int i = 0; i < 12; i += 4) release(blocks[static_cast<size_t>(i)]);
  std::vector<va> fl = free_list();
  ASSERT_EQ(fl.size(), 7u);  // six freed blocks and the rest
  for (size_t i = 1; i < fl.size(); i++) EXPECT_LT(fl[i - 1], fl[i]);
}

TEST_F(BlockHeap, HighEndAndLargestBlockSelectors) {
  make(8192);
  va low = alloc_block(16);
  va mid = alloc_block(600);
  va sep = alloc_block(16);
  release(mid);  // free: a 624-byte hole below the big rest
  // From the high end: the top of the highest fitting free block.
  va top = alloc_block(16, 0, 0, kSlot | kHighEnd);
  EXPECT_EQ(top - 16 + 32, end_);
  EXPECT_EQ(ld<u32>(top - 16 + kNext), end_);
  EXPECT_EQ(marker(ld<u32>(top - 16 + kPrev)), kFree);
  // The largest block: the rest above `sep`, not the hole, though the hole comes first.
  va big = alloc_block(64, 0, 0, kSlot | kLargest);
  EXPECT_EQ(big, sep + 32);
  // First fit takes the hole.
  EXPECT_EQ(alloc_block(64), mid);
  (void)low;
  chain();
}

TEST_F(BlockHeap, ResizeGrowsIntoTheFollowingFreeBlockAndKeepsSmallSpare) {
  make(4096);
  va p = alloc_block(100);
  va next_free = ld<u32>(p - 16 + kNext);
  // -1: as large as possible, up to the end header.
  EXPECT_EQ(call_cdecl(sub_00222FB0, p, 0xFFFFFFFFu), end_ - p);
  EXPECT_EQ(ld<u32>(p - 16 + kNext), end_);
  EXPECT_EQ(marker(next_free), kMerged);
  EXPECT_TRUE(free_list().empty());
  // Shrinking to 3000 bytes leaves the tail attached while at most 768 bytes would be spare...
  u32 room = end_ - p;
  u32 n = room - 768;
  EXPECT_EQ(call_cdecl(sub_00222FB0, p, n), n);
  EXPECT_EQ(ld<u32>(p - 16 + kNext), end_);
  // ...and splits it off beyond that.
  EXPECT_EQ(call_cdecl(sub_00222FB0, p, 0u), 8u);
  va rest = p + 16;
  EXPECT_EQ(ld<u32>(p - 16 + kNext), rest);
  EXPECT_EQ(free_list(), std::vector<va>{rest});
  EXPECT_EQ(ld<u32>(rest + kSize), end_ - rest);
  chain();
}

TEST_F(BlockHeap, ResizeMovesTheTrailer) {
  make(4096, 8);
  EXPECT_EQ(call_cdecl(sub_00223150, 0u, kSlot), 8u);
  va p = alloc_block(24);
  for (u32 i = 0; i < 8; i++) st<u8>(p + 24 + i, static_cast<u8>(0xA0 + i));
  EXPECT_EQ(call_cdecl(sub_00222FB0, p, 40u), 40u);
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(ld<u8>(p + 40 + i), 0xA0 + i);
}

TEST_F(BlockHeap, DestroyAndDestroyAll) {
  platform_threads();
  make(4096, 0, true);
  EXPECT_EQ(ld<u8>(rec_ + kUsesLock), 1u);
  EXPECT_EQ(ld<u8>(rec_ + kLock + 4), 1u);  // the critical section is initialised
  va p = alloc_block(16);
  EXPECT_TRUE(release(p));
  EXPECT_EQ(call_cdecl(sub_00223660, kSlot) & 0xFF, 1u);
  for (u32 i = 0; i < 112; i += 4) EXPECT_EQ(ld<u32>(rec_ + i), 0u) << i;  // the record zeroed
  EXPECT_EQ(ld<u32>(kTable + 4 * kSlot), 0u);
  EXPECT_EQ(call_cdecl(sub_00223660, kSlot) & 0xFF, 0u);
  // Destroy all: a repeated entry is cleared first, each region's physical block freed once, and
  // slot 63 is left alone.
  Fake& xfree = fake(0x00195208, 4);
  va r1 = alloc(112), r2 = alloc(112), r63 = alloc(112);
  st<u32>(r1 + kPhysical, 0x123000);
  st<u32>(kTable + 4 * 1, r1);
  st<u32>(kTable + 4 * 7, r1);
  st<u32>(kTable + 4 * 5, r2);
  st<u32>(kTable + 4 * 63, r63);
  call_cdecl(sub_00222D30);
  for (u32 i = 0; i < 63; i++) EXPECT_EQ(ld<u32>(kTable + 4 * i), 0u) << i;
  EXPECT_EQ(ld<u32>(kTable + 4 * 63), r63);
  ASSERT_EQ(xfree.count(), 1u);
  EXPECT_EQ(xfree.calls[0].arg(0), 0x123000u);
}

TEST_F(BlockHeap, TheGamesHeapAndTheSmallEntries) {
  va base = alloc(20480, 256);
  EXPECT_EQ(call_cdecl(sub_00222D00, base, 20480u), (base + 20480 - 48) - (base + 240));
  va rec = base + 16;
  EXPECT_EQ(ld<u32>(kTable), rec);
  EXPECT_EQ(ld<u8>(rec + kUsesLock), 1u);
  st<u32>(kDefaultSelector, 0);
  // The allocation callback ignores its first argument; selector 0 means the default word (slot 0).
  va p = call_cdecl(sub_00223480, 0x55u, 24u, 0u);
  EXPECT_EQ(p, base + 256);
  EXPECT_EQ(call_cdecl(sub_002236C0, alloc(16), 0u, 40u, 0u, 0x1234u, 1u, 2u), 56u);
  EXPECT_EQ(call_cdecl(sub_002236B0), 0u);
  call_cdecl(sub_00223200);
}
