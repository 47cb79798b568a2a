// The console runtime library's sorting, random numbers, memory, stack probe, array iterators and
// exit path.
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "console/crt.h"
#include "guest/testing.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0013EC90);  // qsort
GX_DECL(00220542);  // bsearch
GX_DECL(0013F750);  // rand
GX_DECL(0013FF20);  // memmove
GX_DECL(0013E260);  // _chkstk
GX_DECL(0013E998);  // eh vector destructor iterator
GX_DECL(0013F0CE);  // eh vector constructor iterator
GX_DECL(0013D945);  // atexit
GX_DECL(001403BF);  // exit worker
GX_DECL(00140483);  // exit
GX_DECL(0014048F);  // _exit

extern "C" void bridge_RtlUnwind();

namespace {

constexpr va kCompare = 0x00500100;
constexpr va kCtor = 0x00500200;
constexpr va kDtor = 0x00500300;
constexpr va kCatchHandler = 0x00500400;
constexpr va kKernelExit = 0x00500500;

class CrtRuntime : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    xbox_HeapReset();
    crt::exit_list_reset();
    crt::rand_seed(1);
  }
  void TearDown() override {
    crt::exit_list_reset();
    GuestTest::TearDown();
  }
  // A guest comparison of two signed words by their values, counting its calls.
  Fake& int_compare() {
    Fake& fk = fake(kCompare, 0, 2);
    fk.body = [](Fake&, FakeCall& c) {
      i32 a = ld<i32>(c.arg(0)), b = ld<i32>(c.arg(1));
      regs().eax = static_cast<u32>((a > b) - (a < b));
    };
    return fk;
  }
};

TEST_F(CrtRuntime, QsortOrdersLikeTheHostSort) {
  int_compare();
  std::vector<std::vector<i32>> cases = {{}, {1}, {2, 1}, {5, -3, 9, 0, 0, -3, 7, 100, -100, 42, 1, 1},
                                         {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6, -7}};
  std::srand(7);
  std::vector<i32> big(300);
  for (i32& v : big) v = std::rand() % 50 - 25;
  cases.push_back(big);
  for (const auto& in : cases) {
    va a = alloc(static_cast<u32>(in.size()) * 4 + 4);
    for (size_t i = 0; i < in.size(); i++) st<i32>(a + 4 * static_cast<u32>(i), in[i]);
    st<u32>(a + 4 * static_cast<u32>(in.size()), 0xC0FFEEu);
    call_cdecl(sub_0013EC90, a, static_cast<u32>(in.size()), 4u, kCompare);
    std::vector<i32> want = in;
    std::sort(want.begin(), want.end());
    for (size_t i = 0; i < in.size(); i++) EXPECT_EQ(ld<i32>(a + 4 * static_cast<u32>(i)), want[i]) << i;
    EXPECT_EQ(ld<u32>(a + 4 * static_cast<u32>(in.size())), 0xC0FFEEu) << "nothing past the array";
  }
}

TEST_F(CrtRuntime, QsortKeepsEqualElementsInOrderAndMovesWholeRecords) {
  // 8-byte records compared by their first word only; the second word tells them apart.
  int_compare();
  const i32 keys[] = {3, 1, 3, 2, 1, 3};
  va a = alloc(48);
  for (u32 i = 0; i < 6; i++) {
    st<i32>(a + 8 * i, keys[i]);
    st<u32>(a + 8 * i + 4, i);
  }
  call_cdecl(sub_0013EC90, a, 6u, 8u, kCompare);
  const u32 order[] = {1, 4, 3, 0, 2, 5};
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(ld<u32>(a + 8 * i + 4), order[i]) << i;
}

TEST_F(CrtRuntime, BsearchFindsEveryKeyAndMissesTheOthers) {
  Fake& cmp = int_compare();
  const i32 sorted[] = {-5, 0, 3, 8, 13, 21, 34};
  va a = alloc(sizeof sorted);
  place(a, sorted, sizeof sorted);
  va key = alloc(4);
  for (i32 k = -7; k <= 36; k++) {
    st<i32>(key, k);
    const i32* host = static_cast<const i32*>(std::bsearch(&k, sorted, 7, 4, [](const void* x, const void* y) {
      i32 p = *static_cast<const i32*>(x), q = *static_cast<const i32*>(y);
      return (p > q) - (p < q);
    }));
    u32 want = host ? a + 4 * static_cast<u32>(host - sorted) : 0u;
    EXPECT_EQ(call_cdecl(sub_00220542, key, a, 7u, 4u, kCompare), want) << k;
  }
  EXPECT_EQ(cmp.calls.back().arg(0), key) << "the key comes first";
  EXPECT_EQ(call_cdecl(sub_00220542, key, a, 0u, 4u, kCompare), 0u);
}

TEST_F(CrtRuntime, RandFromSeedOneAndPerThread) {
  // seed = seed * 214013 + 2531011, result bits 16 to 30: computed here from seed 1.
  u32 seed = 1;
  for (int i = 0; i < 8; i++) {
    seed = seed * 214013u + 2531011u;
    EXPECT_EQ(call_cdecl(sub_0013F750), (seed >> 16) & 0x7FFF) << i;
  }
  crt::rand_seed(1);
  EXPECT_EQ(call_cdecl(sub_0013F750), 41u);  // the first value from seed 1
  EXPECT_EQ(call_cdecl(sub_0013F750), 18467u);
  // Another guest thread starts from seed 1 whatever this one did.
  u32 other[2] = {};
  std::thread t([&other] {
    regs().esp = 0x00E00000;
    for (u32& v : other) {
      gx::push(kReturnSentinel);
      sub_0013F750();
      v = regs().eax;
    }
  });
  t.join();
  EXPECT_EQ(other[0], 41u);
  EXPECT_EQ(other[1], 18467u);
  EXPECT_EQ(call_cdecl(sub_0013F750), 6334u) << "this thread's sequence goes on";
}

TEST_F(CrtRuntime, MemmoveCopiesOverlappingRanges) {
  va a = alloc(16);
  ststr(a, "0123456789");
  EXPECT_EQ(call_cdecl(sub_0013FF20, a + 2, a, 6u), a + 2);
  EXPECT_EQ(ldstr(a), "0101234589");
  EXPECT_EQ(call_cdecl(sub_0013FF20, a, a + 3, 5u), a);
  EXPECT_EQ(ldstr(a), "1234534589");
}

TEST_F(CrtRuntime, StackProbeLowersEspByEax) {
  for (u32 n : {0u, 4u, 8324u, 0x10000u}) {
    r().eax = n;
    checked(sub_0013E260, false, 0, 0u - n, 0);
    EXPECT_EQ(r().eax, n);
  }
}

TEST_F(CrtRuntime, DestructorIteratorRunsLastToFirst) {
  std::vector<u32> seen;
  fake(kDtor).body = [&](Fake&, FakeCall& c) { seen.push_back(c.ecx); };
  va a = alloc(60);
  u32 head = ld<u32>(r().fs_base);
  call_std(sub_0013E998, a, 12u, 5u, kDtor);
  EXPECT_EQ(seen, (std::vector<u32>{a + 48, a + 36, a + 24, a + 12, a}));
  EXPECT_EQ(ld<u32>(r().fs_base), head) << "its exception record is gone";
  seen.clear();
  call_std(sub_0013E998, a, 12u, 0u, kDtor);
  EXPECT_TRUE(seen.empty());
}

TEST_F(CrtRuntime, ConstructorIteratorBuildsInOrder) {
  std::vector<u32> built;
  fake(kCtor).body = [&](Fake&, FakeCall& c) { built.push_back(c.ecx); };
  Fake& dtor = fake(kDtor);
  va a = alloc(32);
  u32 head = ld<u32>(r().fs_base);
  call_std(sub_0013F0CE, a, 8u, 4u, kCtor, kDtor);
  EXPECT_EQ(built, (std::vector<u32>{a, a + 8, a + 16, a + 24}));
  EXPECT_EQ(dtor.count(), 0u);
  EXPECT_EQ(ld<u32>(r().fs_base), head);
}

// A catch frame outside the iterator; the third constructor raises and the exception is caught
// there: the unwind passes the iterator, which destroys the two elements it built, last first.
TEST_F(CrtRuntime, ConstructorIteratorDestroysWhatItBuiltWhenTheThirdRaises) {
  Fake& outer = fake(kCatchHandler, 0, 4);
  r().esp -= 16;
  va catch_rec = r().esp;
  place_u32s(catch_rec, {ld<u32>(r().fs_base), kCatchHandler, 0, 0});
  st<u32>(r().fs_base, catch_rec);
  std::vector<u32> built, destroyed;
  fake(kCtor).body = [&](Fake&, FakeCall& c) {
    built.push_back(c.ecx);
    if (built.size() == 3) {
      u32 esp = regs().esp;
      gx::push(0u);
      gx::push(0u);
      gx::push(0u);
      gx::push(catch_rec);  // RtlUnwind (target frame, target ip, record, value)
      bridge_RtlUnwind();
      regs().esp = esp;
    }
  };
  fake(kDtor).body = [&](Fake&, FakeCall& c) { destroyed.push_back(c.ecx); };
  va a = alloc(64);
  call_std(sub_0013F0CE, a, 16u, 4u, kCtor, kDtor);
  EXPECT_EQ(built, (std::vector<u32>{a, a + 16, a + 32})) << "nothing is built after the raise";
  EXPECT_EQ(destroyed, (std::vector<u32>{a + 16, a}));
  EXPECT_EQ(ld<u32>(r().fs_base), catch_rec);
  EXPECT_EQ(outer.count(), 0u) << "the target frame itself is not unwound";
}

TEST_F(CrtRuntime, DestructorIteratorFinishesTheRestWhenOneRaises) {
  r().esp -= 16;
  va catch_rec = r().esp;
  place_u32s(catch_rec, {ld<u32>(r().fs_base), kCatchHandler, 0, 0});
  st<u32>(r().fs_base, catch_rec);
  fake(kCatchHandler, 0, 4);
  std::vector<u32> seen;
  va a = alloc(16);
  fake(kDtor).body = [&](Fake&, FakeCall& c) {
    seen.push_back(c.ecx);
    if (c.ecx == a + 8) {
      u32 esp = regs().esp;
      for (u32 w : {0u, 0u, 0u, catch_rec}) gx::push(w);
      bridge_RtlUnwind();
      regs().esp = esp;
    }
  };
  call_std(sub_0013E998, a, 4u, 4u, kDtor);
  EXPECT_EQ(seen, (std::vector<u32>{a + 12, a + 8, a + 4, a}));
}

TEST_F(CrtRuntime, AtexitFillsTheConsoleTableAndGrowsIt) {
  EXPECT_EQ(ld<u32>(0x3CBA74), 0u);
  for (u32 i = 0; i < 40; i++) EXPECT_EQ(call_cdecl(sub_0013D945, 0x00600000u + 16 * i), 0u) << i;
  va begin = ld<u32>(0x3CBA74);
  ASSERT_NE(begin, 0u);
  EXPECT_EQ(ld<u32>(0x3CBA70), begin + 160) << "next free entry after 40";
  EXPECT_GE(xbox_HeapBlockAt(begin), 160u);
  for (u32 i = 0; i < 40; i++) EXPECT_EQ(ld<u32>(begin + 4 * i), 0x00600000u + 16 * i) << i;
  EXPECT_EQ(crt::exit_list().size(), 40u);
}

TEST_F(CrtRuntime, AtexitTakesThirtyTwoEntriesFirst) {
  call_cdecl(sub_0013D945, 0x00600000u);
  va first = ld<u32>(0x3CBA74);
  EXPECT_GE(xbox_HeapBlockAt(first), 128u);
  for (u32 i = 1; i < 32; i++) call_cdecl(sub_0013D945, 0x00600000u + i);
  EXPECT_EQ(ld<u32>(0x3CBA74), first) << "32 entries fit the first table";
  call_cdecl(sub_0013D945, 0x00700000u);
  EXPECT_NE(ld<u32>(0x3CBA74), first) << "the 33rd moves the table";
  EXPECT_EQ(ld<u32>(ld<u32>(0x3CBA74) + 4 * 31), 0x0060001Fu);
}

TEST_F(CrtRuntime, ExitWalksTheTableLastToFirstThenLeavesThroughTheKernel) {
  std::vector<u32> order;
  for (u32 fn : {0x00600010u, 0x00600020u, 0x00600030u})
    fake(fn).body = [&order, fn](Fake&, FakeCall&) { order.push_back(fn); };
  Fake& leave = fake(kKernelExit, 4, 1);
  leave.body = [&order](Fake&, FakeCall&) { order.push_back(kKernelExit); };
  st<u32>(0x2C7900, kKernelExit);
  call_cdecl(sub_0013D945, 0x00600010u);
  call_cdecl(sub_0013D945, 0x00600020u);
  call_cdecl(sub_0013D945, 0x00600030u);
  st<u32>(ld<u32>(0x3CBA74) + 4, 0);  // a cleared entry is skipped
  call_cdecl(sub_00140483, 3u);
  EXPECT_EQ(order, (std::vector<u32>{0x00600030u, 0x00600010u, kKernelExit}));
  order.clear();
  call_cdecl(sub_0014048F, 3u);
  EXPECT_EQ(order, (std::vector<u32>{kKernelExit})) << "_exit skips the table";
  order.clear();
  call_cdecl(sub_001403BF, 0u, 0u, 1u);
  EXPECT_EQ(order, (std::vector<u32>{0x00600030u, 0x00600010u})) << "asked to return, it does not leave";
}

TEST_F(CrtRuntime, FunctionsRegisteredDuringTheExitWalkAreNotRun) {
  std::vector<u32> order;
  fake(0x00600099u).body = [&order](Fake&, FakeCall&) { order.push_back(0x00600099u); };
  fake(0x00600020u).body = [&order](Fake&, FakeCall&) { order.push_back(0x00600020u); };
  // The last entry registers 40 more, which moves the table to a bigger block.
  fake(0x00600010u).body = [&order](Fake&, FakeCall&) {
    order.push_back(0x00600010u);
    for (int i = 0; i < 40; i++) {
      gx::push(0x00600099u);
      gx::push(kReturnSentinel);
      sub_0013D945();
      regs().esp += 4;
    }
  };
  fake(kKernelExit, 4, 1);
  st<u32>(0x2C7900, kKernelExit);
  call_cdecl(sub_0013D945, 0x00600020u);
  call_cdecl(sub_0013D945, 0x00600010u);
  va first = ld<u32>(0x3CBA74);
  call_cdecl(sub_00140483, 0u);
  EXPECT_EQ(order, (std::vector<u32>{0x00600010u, 0x00600020u}));
  EXPECT_NE(ld<u32>(0x3CBA74), first);
  EXPECT_EQ(crt::exit_list().size(), 42u);
}

TEST_F(CrtRuntime, ExitListRunEmptiesTheTable) {
  std::vector<u32> order;
  for (u32 fn : {0x00600010u, 0x00600020u}) fake(fn).body = [&order, fn](Fake&, FakeCall&) { order.push_back(fn); };
  call_cdecl(sub_0013D945, 0x00600010u);
  call_cdecl(sub_0013D945, 0x00600020u);
  EXPECT_EQ(crt::exit_list(), (std::vector<u32>{0x00600010u, 0x00600020u}));
  crt::exit_list_run();
  EXPECT_EQ(order, (std::vector<u32>{0x00600020u, 0x00600010u}));
  EXPECT_TRUE(crt::exit_list().empty());
}

}  // namespace
