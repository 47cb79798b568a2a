// GameApplication's run loop and the FrameHandlerList singleton.
#include "console/crt.h"
#include "guest/testing.h"
#include "tests/game/core/core_fixture.h"

GX_DECL(00116160);
GX_DECL(00116180);
GX_DECL(001161A0);
GX_DECL(001161D0);
GX_DECL(00116100);
GX_DECL(00116040);
GX_DECL(001160D0);

using namespace gx;
using namespace gx::testing;
using game_test::CoreTest;

namespace {

constexpr va kList = 0x37708C, kListGuard = 0x3770A8;
constexpr va kGameHeap = 0x377054, kGameHeapGuard = 0x377088;
constexpr va kReserved = 0x38BA08, kUsed = 0x38BA0C, kConstructed = 0x38BA14, kDestroyed = 0x38BA18,
             kFrees = 0x38BA20;

class ApplicationBaseTest : public CoreTest {
 protected:
  std::vector<u32> order_;
  std::vector<u32> sizes_;
  u32 fail_from_ = ~0u;  // allocations from this one on answer 0
  // The game core's 2 MB heap built for real over a small main arena.
  void real_game_heap() {
    main_arena(0x4000);
    place_str(0x2DA410, "Core");
    for (u32 i = 0; i < 17; i++) place_u32s(0x2DA388 + 8 * i, {0x2DA410, 0});
  }
  // The game heap as built already: its allocator (slot 0) hands out test memory.
  void game_heap() {
    st<u32>(kGameHeapGuard, 1);
    Fake& allocate = fake(0x00500300, 8, 2);
    allocate.body = [this](Fake&, FakeCall& c) {
      sizes_.push_back(c.arg(0));
      regs().eax = sizes_.size() > fail_from_ ? 0u : alloc(c.arg(0));
    };
    st<u32>(kGameHeap, vtable({0x00500300, 0x00500310}));
    fake(0x00500310, 8, 2);  // free
  }
};

TEST_F(ApplicationBaseTest, QuitFlagAlreadySetReturnsAtOnce) {
  Fake& update = fake(0x00500100);
  va app = object(vtable({0, 0, 0x00500100}), 8);
  st<u8>(app + 4, 1);
  r().eax = 0xFFFFFFFF;
  EXPECT_EQ(call_this(sub_001161A0, app), 0xFFFFFF00u);
  EXPECT_EQ(update.count(), 0u);
}

TEST_F(ApplicationBaseTest, LoopCallsUpdateThenHandlersUntilQuit) {
  // The list exists already: its getter only answers.
  st<u32>(kListGuard, 1);
  st<u32>(kList, vtable({0, 0x00500200}));
  va app = object(vtable({0, 0, 0x00500100}), 8);
  int passes = 0;
  fake(0x00500100).body = [&, app](Fake&, FakeCall& c) {
    order_.push_back(1);
    EXPECT_EQ(c.ecx, app);
    if (++passes == 3) st<u8>(app + 4, 1);  // set during the update: the handlers still run
  };
  fake(0x00500200).body = [&](Fake&, FakeCall& c) {
    order_.push_back(2);
    EXPECT_EQ(c.ecx, kList);
  };
  EXPECT_EQ(call_this(sub_001161A0, app) & 0xFF, 0u);
  EXPECT_EQ(order_, (std::vector<u32>{1, 2, 1, 2, 1, 2}));
  EXPECT_TRUE(crt::exit_list().empty());
}

TEST_F(ApplicationBaseTest, HandlerListIsBuiltOnceWithFifteenHandlers) {
  game_heap();
  const i32 constructed = ld<i32>(kConstructed);
  EXPECT_EQ(call_cdecl(sub_00116100), kList);
  EXPECT_EQ(call_cdecl(sub_00116100), kList);
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264680});
  EXPECT_EQ(ld<u32>(kList), 0x2DA458u);
  EXPECT_EQ(ld<u32>(kList + 8), 15u);
  EXPECT_GE(ld<u32>(kList + 12), 15u);
  EXPECT_EQ(ld<u32>(kList + 16), 0u);
  EXPECT_EQ(ld<u32>(kList + 20), kGameHeap);
  EXPECT_EQ(ld<u32>(kList + 24), 10u);
  EXPECT_EQ(ld<i32>(kConstructed), constructed + 1);
  va buffer = ld<u32>(kList + 4);
  ASSERT_NE(buffer, 0u);
  for (u32 k = 0; k < 15; k++) {
    va handler = ld<u32>(buffer + 4 * k);
    ASSERT_NE(handler, 0u) << k;
    EXPECT_EQ(ld<u32>(handler), 0x2DA41C + 4 * k) << k;
  }
  // Fifteen handlers of 4 bytes after the buffer.
  ASSERT_EQ(sizes_.size(), 16u);
  for (size_t i = 1; i < sizes_.size(); i++) EXPECT_EQ(sizes_[i], 4u);
}

TEST_F(ApplicationBaseTest, FailedHandlerAllocationLeavesItsElementZero) {
  game_heap();
  fail_from_ = 3;  // the buffer and two handlers, then nothing
  call_cdecl(sub_00116100);
  va buffer = ld<u32>(kList + 4);
  ASSERT_NE(buffer, 0u);
  for (u32 k = 0; k < 15; k++) EXPECT_EQ(ld<u32>(buffer + 4 * k) == 0, k >= 2) << k;
}

TEST_F(ApplicationBaseTest, HandlerListDestructionKeepsTheStatistics) {
  real_game_heap();
  call_cdecl(sub_00116100);
  ASSERT_NE(ld<u32>(kList + 4), 0u);
  const i32 reserved = ld<i32>(kReserved), used = ld<i32>(kUsed), frees = ld<i32>(kFrees),
            destroyed = ld<i32>(kDestroyed);
  const u32 capacity = ld<u32>(kList + 12);
  st<u32>(kList, 0);
  call_this(sub_001160D0, kList, 0u);
  EXPECT_EQ(ld<u32>(kList), 0x2DA458u);
  EXPECT_EQ(ld<i32>(kFrees), frees + 1);
  EXPECT_EQ(ld<i32>(kDestroyed), destroyed + 1);
  EXPECT_EQ(ld<i32>(kReserved), reserved - static_cast<i32>(4 * capacity));
  EXPECT_EQ(ld<i32>(kUsed), used - 60);
  // Without a buffer nothing is freed.
  st<u32>(kList + 4, 0);
  call_this(sub_00116040, kList);
  EXPECT_EQ(ld<i32>(kFrees), frees + 1);
}

TEST_F(ApplicationBaseTest, ConstructorAndDestructor) {
  Fake& pads = fake(0x001192A0);
  va app = alloc(8);
  fill(app, 0xCC, 8);
  EXPECT_EQ(call_this(sub_00116160, app), app);
  EXPECT_EQ(ld<u32>(app), 0x2DA460u);
  EXPECT_EQ(ld<u8>(app + 4), 0u);
  EXPECT_EQ(pads.count(), 1u);
  // The game core's record with its first byte 0: only the table is reset.
  st<u32>(app, 0x2DA37C);
  st<u32>(0x377038, 1);  // the record exists
  st<u8>(0x377034, 0);
  call_this(sub_00116180, app);
  EXPECT_EQ(ld<u32>(app), 0x2DA460u);
  st<u32>(app, 0x2DA37C);
  EXPECT_EQ(call_this(sub_001161D0, app, 0u), app);
  EXPECT_EQ(ld<u32>(app), 0x2DA460u);
}

}  // namespace
