// Guest heap, contiguous arena, thread stacks and thread blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guest/testing.h"
#include "runtime/guest_heap.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {

class Heap : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    unsetenv("RECOMP_HEAP_RECLAIM");
    GuestTest::SetUp();
    xbox_HeapReset();
  }
  void TearDown() override {
    unsetenv("RECOMP_HEAP_RECLAIM");
    GuestTest::TearDown();
    xbox_HeapReset();
  }
  void reuse_off() {
    setenv("RECOMP_HEAP_RECLAIM", "0", 1);
    xbox_HeapReset();
  }
  static bool zeroed(va a, u32 n) {
    for (u32 i = 0; i < n; i++)
      if (ld<u8>(a + i)) return false;
    return true;
  }
};

TEST_F(Heap, SmallestBlockIsSixteenBytesAndIsReused) {
  va a = xbox_HeapAlloc(1, 1);
  va b = xbox_HeapAlloc(1, 1);
  EXPECT_EQ(a, xbox_layout::kHeapStart);
  EXPECT_EQ(b, a + 16);
  EXPECT_EQ(xbox_HeapBlockSize(a), 16u);
  EXPECT_EQ(xbox_HeapBlockSize(a + 5), 11u);
  xbox_HeapFree(a);
  EXPECT_EQ(xbox_HeapBlockSize(a), 0u);
  EXPECT_EQ(xbox_HeapAlloc(8, 4), a);
}

TEST_F(Heap, AdjacentFreesMergeIntoOneBlock) {
  va a = xbox_HeapAlloc(64, 16), b = xbox_HeapAlloc(64, 16), c = xbox_HeapAlloc(64, 16);
  va guard = xbox_HeapAlloc(64, 16);
  ASSERT_EQ(c, a + 128);
  xbox_HeapFree(a);
  xbox_HeapFree(c);
  xbox_HeapFree(b);
  // One free record of 192 bytes serves a 192-byte request at the first address.
  EXPECT_EQ(xbox_HeapAlloc(192, 16), a);
  EXPECT_EQ(xbox_HeapBlockSize(a), 192u);
  EXPECT_EQ(xbox_HeapBlockSize(guard), 64u);
}

TEST_F(Heap, AlignmentAndZeroFillTable) {
  struct Case {
    u32 size, align;
  } cases[] = {{3, 4}, {40, 16}, {100, 256}, {5000, 4096}, {24, 65536}, {7, 3}};
  for (const Case& c : cases) {
    va a = xbox_HeapAlloc(c.size, c.align);
    ASSERT_NE(a, 0u) << c.size;
    const u32 eff = c.align < 4 ? 4 : c.align;  // at least 4
    EXPECT_EQ(a % eff, 0u) << "align " << c.align;
    EXPECT_TRUE(zeroed(a, c.size));
    fill(a, 0xCC, c.size);
    xbox_HeapFree(a);
    va again = xbox_HeapAlloc(c.size, c.align);
    EXPECT_EQ(again % eff, 0u);
    EXPECT_TRUE(zeroed(again, c.size)) << "reused block not zeroed";
    xbox_HeapFree(again);
  }
}

TEST_F(Heap, ReuseSplitsAFreedBlock) {
  va big = xbox_HeapAlloc(4096, 4096);
  xbox_HeapAlloc(16, 16);  // keeps the freed block from being the last one
  xbox_HeapFree(big);
  va a = xbox_HeapAlloc(100, 16);
  va b = xbox_HeapAlloc(100, 16);
  EXPECT_EQ(a, big);
  EXPECT_EQ(b, big + 112);  // 100 rounded up to 16
  // An aligned request from the rest leaves a free head in front of it.
  va c = xbox_HeapAlloc(256, 1024);
  EXPECT_EQ(c, big + 1024);
  EXPECT_EQ(xbox_HeapAlloc(32, 16), big + 224);
}

TEST_F(Heap, ReuseOffHandsOutAFreedBlockWhole) {
  reuse_off();
  EXPECT_FALSE(xbox_HeapReclaimEnabled());
  va big = xbox_HeapAlloc(4096, 4096);
  va after = xbox_HeapAlloc(16, 16);
  xbox_HeapFree(big);
  EXPECT_EQ(xbox_HeapAlloc(100, 16), big);
  EXPECT_EQ(xbox_HeapBlockSize(big), 4096u);
  // The rest of that block is not split off: the next request goes past the last block.
  EXPECT_GT(xbox_HeapAlloc(100, 16), after);
}

TEST_F(Heap, HugeRequestsFailInsteadOfWrapping) {
  for (u32 size : {0xFFFFFFFFu, 0xFFFFFFF1u, 0xFFFFF001u, 0x80000000u}) {
    for (u32 align : {4u, 4096u}) {
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(xbox_HeapAlloc(size, align), 0u) << std::hex << size;
      std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("xbox_HeapAlloc: out of memory"), std::string::npos);
    }
  }
  EXPECT_EQ(xbox_AllocThreadStackSized(0xFFFFF800u), 0u);
  EXPECT_EQ(xbox_HeapAlloc(16, 16), xbox_layout::kHeapStart);
}

TEST_F(Heap, ExhaustionReportsLiveBlocksOnce) {
  const u32 heap = static_cast<u32>(xbox_GetMappedSize()) - xbox_layout::kHeapStart;
  for (int i = 0; i < 3; i++) ASSERT_NE(xbox_HeapAlloc(0x200000, 16), 0u);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xbox_HeapAlloc(heap, 16), 0u);
  std::string first = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("xbox_HeapAlloc: out of memory (requested " + std::to_string(heap) + ", used 6291456/" +
                       std::to_string(heap) + ")"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("  [HEAP] 3 live blocks of 2097152 bytes (6144 KB)"), std::string::npos) << first;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xbox_HeapAlloc(heap, 16), 0u);
  std::string second = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(second.find("live blocks"), std::string::npos);
  // What is left still serves requests that fit.
  EXPECT_NE(xbox_HeapAlloc(heap - 0x600000, 16), 0u);
}

TEST_F(Heap, ContiguousSmallestBlockAndAlignment) {
  va a = xbox_ContiguousAlloc(0, 0);
  EXPECT_GE(a, 0x80001000u);
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_EQ(xbox_ContiguousBlockSize(a), 4096u);
  va b = xbox_ContiguousAlloc(100, 0x10000);
  EXPECT_EQ(b % 0x10000, 0u);
  EXPECT_EQ(xbox_ContiguousBlockSize(b), 4096u);
  u32 start = 0, size = 0;
  EXPECT_EQ(xbox_ContiguousBlockOf(b + 50, &start, &size), 1);
  EXPECT_EQ(start, b);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(xbox_ContiguousBlockOf(0x83000000, &start, &size), 0);
  EXPECT_EQ(xbox_ContiguousAllocatedBytes(), b + 4096 - 0x80000000u);
  // The gap left by the alignment is reused.
  EXPECT_EQ(xbox_ContiguousAlloc(4096, 4096), a + 4096);
}

TEST_F(Heap, ContiguousNeverHandsOutTheKernelHeaderPage) {
  st<u32>(xbox_layout::kKernelHeader + 0x3C, 0x80);
  std::vector<va> got;
  for (int i = 0; i < 40; i++) {
    va a = xbox_ContiguousAlloc(0x1800, 4096);  // two pages each
    ASSERT_NE(a, 0u);
    EXPECT_TRUE(a + 0x2000 <= xbox_layout::kKernelHeader || a >= xbox_layout::kKernelHeader + 0x1000) << std::hex << a;
    got.push_back(a);
  }
  EXPECT_EQ(ld<u32>(xbox_layout::kKernelHeader + 0x3C), 0x80u);
  // The page below the header that a two-page block could not use is still handed out.
  EXPECT_EQ(xbox_ContiguousAlloc(4096, 4096), 0x8000F000u);
}

TEST_F(Heap, ContiguousExhaustionStopsBelowTheReservedTop) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xbox_ContiguousAlloc(0xFFFFF001u, 4096), 0u);
  EXPECT_EQ(xbox_ContiguousAlloc(0x03FE0000, 4096), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("  [CONTIG] arena exhausted (66977792 requested, 4096 of 67108864 used)"), std::string::npos)
      << err;
  va a = xbox_ContiguousAlloc(0x03F00000, 4096);  // above the header page
  ASSERT_NE(a, 0u);
  EXPECT_EQ(a, 0x80011000u);
  va end = a + 0x03F00000;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xbox_ContiguousAlloc(0x83FE0000 - end + 4096, 4096), 0u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(xbox_ContiguousAlloc(0x83FE0000 - end, 4096), end);
}

TEST_F(Heap, ContiguousFreeMergesAndAllocAtRespectsUse) {
  va a = xbox_ContiguousAlloc(4096, 4096), b = xbox_ContiguousAlloc(4096, 4096), c = xbox_ContiguousAlloc(4096, 4096);
  EXPECT_EQ(xbox_ContiguousFree(a), 1);
  EXPECT_EQ(xbox_ContiguousFree(a), 0);
  EXPECT_EQ(xbox_ContiguousFree(c), 1);
  EXPECT_EQ(xbox_ContiguousFree(b), 1);
  EXPECT_EQ(xbox_ContiguousAlloc(3 * 4096, 4096), a);
  // A pinned address in use is refused; a free one (and one above the bump pointer) is taken.
  EXPECT_EQ(xbox_ContiguousAllocAt(b, 4096), 0u);
  EXPECT_EQ(xbox_ContiguousFree(a), 1);
  fill(b, 0x5A, 16);
  EXPECT_EQ(xbox_ContiguousAllocAt(b, 4096), b);
  EXPECT_EQ(ld<u32>(b), 0u);
  EXPECT_EQ(xbox_ContiguousAlloc(4096, 4096), a);
  EXPECT_EQ(xbox_ContiguousAllocAt(0x80100000, 8192), 0x80100000u);
  EXPECT_EQ(xbox_ContiguousBlockSize(0x80100000), 8192u);
  EXPECT_EQ(xbox_ContiguousAllocAt(0x80101000, 4096), 0u);
  EXPECT_EQ(xbox_ContiguousAllocAt(xbox_layout::kKernelHeader, 4096), 0u);
  EXPECT_EQ(xbox_ContiguousAllocAt(0x83FDF000, 0x2000), 0u);
}

TEST_F(Heap, ContiguousReuseOff) {
  reuse_off();
  va a = xbox_ContiguousAlloc(100, 4096);
  va b = xbox_ContiguousAlloc(100, 4096);
  EXPECT_EQ(b, a + 4096);
  EXPECT_EQ(xbox_ContiguousFree(a), 0);
  EXPECT_EQ(xbox_ContiguousBlockSize(a), 0u);
  EXPECT_EQ(xbox_ContiguousAllocatedBytes(), b + 100 - 0x80000000u);
}

TEST_F(Heap, ThreadStacks) {
  va top = xbox_AllocThreadStack();
  ASSERT_NE(top, 0u);
  va base = top + 16 - 0x80000;
  EXPECT_EQ(base % 4096, 0u);
  EXPECT_EQ(xbox_HeapBlockSize(base), 0x80000u);
  va small = xbox_AllocThreadStackSized(1000);  // never below 512 KB
  EXPECT_EQ(xbox_HeapBlockSize(small + 16 - 0x80000), 0x80000u);
  va big = xbox_AllocThreadStackSized(0x100000 - 100);
  va big_base = big + 16 - 0x100000;
  EXPECT_EQ(xbox_HeapBlockSize(big_base), 0x100000u);
  EXPECT_EQ(xbox_ThreadStackCount(), 3);
  xbox_FreeThreadStack(big);
  EXPECT_EQ(xbox_HeapBlockSize(big_base), 0u);
  EXPECT_EQ(xbox_HeapAlloc(0x100000, 4096), big_base);
  xbox_FreeThreadStack(top);
  xbox_FreeThreadStack(0);
  EXPECT_EQ(xbox_HeapBlockSize(base), 0u);
  EXPECT_EQ(xbox_ThreadStackCount(), 1);
}

TEST_F(Heap, ThreadBlockCopiesTheMainBlockAndTls) {
  EXPECT_EQ(xbox_AllocThreadTibId(300), 0u) << "no TLS in the image";
  // A TLS template of 32 bytes (28 + 4) at 0x770000 with recognisable contents.
  for (u32 i = 0; i < 32; i += 4) st<u32>(0x770000 + i, 0xA0000000 + i);
  g_tls_template_va = 0x770000;
  g_tls_total = 32;
  st<u32>(0x4000 + 0x3C, 0x1234ABCD);
  for (u32 i = 0; i < 512; i += 4) st<u32>(xbox_layout::kThreadObject + i, 0x0B000000 + i);
  va t = xbox_AllocThreadTib();
  ASSERT_NE(t, 0u);
  EXPECT_EQ(t % 16, 0u);
  EXPECT_EQ(xbox_HeapBlockSize(t), 32u + 128u);
  EXPECT_EQ(ld<u32>(t + 0x00), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(t + 0x08), xbox_layout::kStackLow);
  EXPECT_EQ(ld<u32>(t + 0x3C), 0x1234ABCDu);
  const va tail = t + 0x40 + 32;
  EXPECT_EQ(ld<u32>(t + 0x04), tail);
  EXPECT_EQ(ld<u32>(t + 0x40), tail);
  for (u32 i = 4; i < 32; i += 4) EXPECT_EQ(ld<u32>(t + 0x40 + i), 0xA0000000 + i);
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(ld<u8>(tail + i), 0u);
  va obj = ld<u32>(t + 0x28);
  ASSERT_NE(obj, xbox_layout::kThreadObject);
  EXPECT_EQ(ld<u32>(obj + 0x12C), 260u);  // the first guest thread
  EXPECT_EQ(xbox_NextThreadId(), 264u);
  EXPECT_EQ(ld<u32>(obj + 0x28), 0x0B000028u);
  EXPECT_EQ(ld<u32>(obj + 0x1FC), 0x0B0001FCu);
  // An explicit identifier; a main block without a thread object keeps the copied word.
  EXPECT_EQ(ld<u32>(ld<u32>(xbox_AllocThreadTibId(777) + 0x28) + 0x12C), 777u);
  st<u32>(0x4000 + 0x28, 0);
  EXPECT_EQ(ld<u32>(xbox_AllocThreadTibId(778) + 0x28), 0u);
  g_tls_total = 0;
  g_tls_template_va = 0;
}

}  // namespace
