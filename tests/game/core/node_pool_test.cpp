// Node pools, the slot word table, the id dispenser and the text routines.
#include "game/core/node_pool.h"
#include "tests/game/core/data_fixture.h"

using namespace game_test;
namespace pool = game::pool;

GX_DECL(0001AA00);
GX_DECL(0001AAA0);
GX_DECL(0001AAE0);
GX_DECL(001149F0);
GX_DECL(00114A10);
GX_DECL(001A75E0);
GX_DECL(001A75C0);
GX_DECL(001A69D0);
GX_DECL(001A7A50);

namespace {
class PoolTest : public DataTest {
 protected:
  va make(i32 size, i32 initial, u32 growth) {
    va p = alloc(pool::kSizeof);
    va ref = place_u32s(alloc(8), {kGeneralHeap, 3});
    EXPECT_EQ(call_this(sub_001A7BD0, p, static_cast<u32>(size), static_cast<u32>(initial), growth, ref), p);
    return p;
  }
  va get(va p) { return call_this(sub_001A7AF0, p); }
};
}  // namespace

TEST_F(PoolTest, StrideRoundsUpToFourBytes) {
  struct Row {
    i32 size;
    u32 stride;
  } rows[] = {{0, 4}, {3, 4}, {4, 4}, {5, 8}, {244, 244}, {-7, 4}};
  for (const Row& row : rows) {
    va p = make(row.size, 0, 1);
    EXPECT_EQ(ld<u32>(p + pool::kStride), row.stride) << row.size;
    EXPECT_EQ(ld<i32>(p + pool::kSize), row.size);
    EXPECT_EQ(ld<u32>(p + pool::kHeapRef + 4), 3u);
  }
}

TEST_F(PoolTest, FixedPoolRunsOutAndRecyclesNewestFirst) {
  va p = make(12, 40, 0);
  std::vector<va> nodes;
  for (int i = 0; i < 40; i++) nodes.push_back(get(p));
  for (int i = 1; i < 40; i++) EXPECT_EQ(nodes[i], nodes[i - 1] + 12);
  EXPECT_EQ(get(p), 0u);
  call_this(sub_001A7B40, p, nodes[3]);
  call_this(sub_001A7B40, p, nodes[7]);
  EXPECT_EQ(get(p), nodes[7]);
  EXPECT_EQ(get(p), nodes[3]);
  EXPECT_EQ(get(p), 0u);
  // Put(0) empties the free list.
  call_this(sub_001A7B40, p, nodes[1]);
  call_this(sub_001A7B40, p, 0u);
  EXPECT_EQ(get(p), 0u);
  // Pool operator new / delete.
  call_cdecl(sub_001A7BB0, nodes[5], p);
  EXPECT_EQ(call_cdecl(sub_001A7B60, 999u, p), nodes[5]);
}

TEST_F(PoolTest, GrowingPoolChainsBlocksAndReleasesThemAll) {
  va p = make(8, 2, 3);
  va a = get(p), b = get(p);
  va first_block = ld<u32>(p + pool::kBlocks);
  EXPECT_EQ(a, first_block + 4);
  va c = get(p);  // a new block of 3
  va second_block = ld<u32>(p + pool::kBlocks);
  EXPECT_NE(second_block, first_block);
  EXPECT_EQ(ld<u32>(second_block), first_block);
  EXPECT_EQ(c, second_block + 4);
  EXPECT_EQ(ld<u32>(p + pool::kLeft), 2u);
  (void)b;
  call_this(sub_001A7A90, p);
  // Both blocks went back to the arena: allocating them again gives the same addresses.
  va p2 = make(8, 2, 0);
  EXPECT_TRUE(ld<u32>(p2 + pool::kBlocks) == first_block || ld<u32>(p2 + pool::kBlocks) == second_block);
}

TEST_F(PoolTest, SlotWordTableAndIdDispenser) {
  Fake& ref = fake(0x0006AA30, 0, 2);
  ref.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), kGeneralHeap);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  va table = alloc(8);
  call_this(sub_0001AA00, table, 3u);
  EXPECT_EQ(ld<u32>(table + 4), 3u);
  va r2 = ld<u32>(table) + 32;
  u16 want[6] = {0, 0, 0, 0xFFFF, 0xFFFF, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(ld<u16>(r2 + 2 * i), want[i]) << i;
  EXPECT_EQ(ld<u32>(r2 + 12), 0u);
  EXPECT_EQ(ref.calls[0].arg(1), 62u);
  call_this(sub_0001AAA0, table, 2u, 0x12345u);
  EXPECT_EQ(ld<u16>(r2 + 2), 0x2345u);
  call_this(sub_0001AAE0, table, 1u, 7u);
  EXPECT_EQ(ld<u16>(ld<u32>(table) + 16 + 6), 7u);
  // Ids 42 apart from the image's counter.
  st<u32>(0x300E38, 1000);
  va o1 = alloc(4), o2 = alloc(4);
  EXPECT_EQ(call_this(sub_001149F0, o1), 1042u);
  EXPECT_EQ(call_this(sub_001149F0, o2), 1084u);
  EXPECT_EQ(ld<u32>(o2) - ld<u32>(o1), 42u);
  r().eax = 0x777;
  EXPECT_EQ(call_std(sub_00114A10, 1u, 2u, 3u, 4u), 0x777u);
}

TEST_F(PoolTest, TextRoutines) {
  va dst = alloc(16);
  fill(dst, 0x7F, 16);
  EXPECT_EQ(call_cdecl(sub_001A75E0, str("abcdef"), dst, dst + 4), dst + 3);
  EXPECT_EQ(ldstr(dst), "abc");
  EXPECT_EQ(call_cdecl(sub_001A75E0, str(""), dst, dst + 4), dst);
  EXPECT_EQ(ld<u8>(dst), 0u);
  st<u8>(dst, 0x41);
  EXPECT_EQ(call_cdecl(sub_001A75E0, str("x"), dst, dst), dst);
  EXPECT_EQ(ld<u8>(dst), 0x41u);  // no room for a terminator: nothing written
  EXPECT_EQ(call_cdecl(sub_001A75C0, words({0})), 0u);
  EXPECT_EQ(call_cdecl(sub_001A75C0, place_u32s(alloc(8), {0x00620061, 0x00000063})), 3u);
  // Formatting through the scratch buffer cuts at 255 characters.
  va out = alloc(600);
  std::string big(400, 'q');
  EXPECT_EQ(call_cdecl(sub_001A69D0, out, str("%s!"), str(big)), out);
  EXPECT_EQ(ldstr(out, 600), big.substr(0, 255));
  call_cdecl(sub_001A69D0, out, str("%d-%s"), 12u, str("ab"));
  EXPECT_EQ(ldstr(out), "12-ab");
  va v = floats({1, 2, 3}), w = alloc(12);
  EXPECT_EQ(call_cdecl(sub_001A7A50, w, v), w);
  EXPECT_EQ(ldf(w + 8), 3.0f);
}
