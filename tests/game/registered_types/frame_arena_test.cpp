// The frame arena installer: built once, one exit routine, the pointer rewritten every call.
#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00040040);

namespace {
class FrameArenaTest : public GuestTest {};

TEST_F(FrameArenaTest, BuiltOnce) {
  Fake& heap = fake(0x41530, 0, 2);
  heap.body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
  Fake& alloc_ = fake(0x1A4F0, 0, 2);
  alloc_.result = 0x02000000;
  Fake& at_exit = fake(0x13D945, 0, 1);
  call_cdecl(sub_00040040);
  EXPECT_EQ(ld<u32>(0x311854), 0x311858u);
  EXPECT_EQ(ld<u32>(0x311858), 0x02000000u);
  EXPECT_EQ(ld<u32>(0x31185C), 0x02000000u);
  EXPECT_EQ(ld<u32>(0x311860), 0x3C000u);
  ASSERT_EQ(alloc_.count(), 1u);
  EXPECT_EQ(alloc_.calls[0].arg(0), 0x3C000u);
  EXPECT_EQ(heap.calls[0].arg(1), 123u);
  EXPECT_EQ(alloc_.calls[0].arg(1), heap.calls[0].arg(0));
  ASSERT_EQ(at_exit.count(), 1u);
  EXPECT_EQ(at_exit.calls[0].arg(0), 0x2642E0u);
  // A frame's use moves the cursor; a second call changes nothing but the pointer.
  st<u32>(0x31185C, 0x02000100);
  st<u32>(0x311854, 0);
  call_cdecl(sub_00040040);
  EXPECT_EQ(ld<u32>(0x311854), 0x311858u);
  EXPECT_EQ(ld<u32>(0x31185C), 0x02000100u);
  EXPECT_EQ(alloc_.count(), 1u);
  EXPECT_EQ(at_exit.count(), 1u);
}

TEST_F(FrameArenaTest, FailedAllocationLeavesZeroBase) {
  fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
  fake(0x1A4F0, 0, 2).result = 0;
  fake(0x13D945, 0, 1);
  fill(0x311858, 0xEE, 8);
  call_cdecl(sub_00040040);
  EXPECT_EQ(ld<u32>(0x311858), 0u);
  EXPECT_EQ(ld<u32>(0x31185C), 0u);
}
}  // namespace
