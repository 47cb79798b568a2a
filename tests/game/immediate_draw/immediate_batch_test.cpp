// The immediate-draw batch over the screen's dynamic vertex buffer: ranges within capacity, the
// restart at vertex 0, a batch larger than the buffer, and the draw record of what was written.
#include "guest/testing.h"

GX_DECL(00053000);
GX_DECL(00053080);
GX_DECL(000530F0);

namespace {
using namespace gx;
using namespace gx::testing;

constexpr va kBufferData = 0x00300000;  // the vertex buffer's data (console address the lock hands out)

class ImmediateBatchTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    lock = &fake(0x268E10, 8, 2);
    lock->body = [](Fake&, FakeCall& c) {
      EXPECT_EQ(c.arg(0), 0x00EB0000u);
      regs().eax = kBufferData | 0x80000000u;
    };
    view = alloc(0x3000);
    st<u32>(0x30F948, view);
    buf = alloc(24);
    place_u32s(buf, {0x00EB0000, 10000, 0, 0x00000100, 100, 6});  // restart set, as created
    st<u32>(view + 0x2E20, buf);
  }
  u32 next() { return ld<u32>(buf + 8); }
  u8 begin(u32 n) { return static_cast<u8>(call_cdecl(sub_00053080, n) & 0xFF); }
  Fake* lock = nullptr;
  va view = 0, buf = 0;
};

TEST_F(ImmediateBatchTest, RangesAppendWithoutWaitingAndRestartAtTheEnd) {
  EXPECT_EQ(begin(10), 1u);
  ASSERT_EQ(lock->count(), 1u);
  EXPECT_EQ(lock->calls[0].arg(1), 0u) << "the first lock after creation waits";
  EXPECT_EQ(ld<u32>(0x363FD0), 0u);
  EXPECT_EQ(ld<u8>(buf + 13), 0u);
  EXPECT_EQ(ld<u8>(buf + 12), 1u);
  EXPECT_EQ(begin(10), 1u);
  EXPECT_EQ(lock->calls[1].arg(1), 0x20u);
  EXPECT_EQ(ld<u32>(0x363FD0), 20u);
  EXPECT_EQ(ld<u32>(0x363FC4), (kBufferData | 0x80000000u) + 20 * 24);
  EXPECT_EQ(ld<u32>(0x363FC8), ld<u32>(0x363FC4));
  EXPECT_EQ(next(), 40u);
  // 9990 + 10 reaches the end: restart.
  st<u32>(buf + 8, 9990);
  EXPECT_EQ(begin(5), 1u);
  EXPECT_EQ(lock->calls.back().arg(1), 0u);
  EXPECT_EQ(ld<u32>(0x363FD0), 0u);
  EXPECT_EQ(next(), 10u);
  // The whole buffer in one range after a restart; the next range restarts again.
  EXPECT_EQ(begin(5000), 1u);
  EXPECT_EQ(ld<u32>(0x363FD0), 0u);
  EXPECT_EQ(next(), 10000u);
  EXPECT_EQ(begin(1), 1u);
  EXPECT_EQ(lock->calls.back().arg(1), 0u);
  EXPECT_EQ(next(), 2u);
}

TEST_F(ImmediateBatchTest, ABatchLargerThanTheBufferGivesNothingThenARecordOfCountZero) {
  begin(1);
  size_t locks = lock->count();
  st<u32>(0x363FCC, 3);
  r().eax = 0x12345678;
  EXPECT_EQ(begin(5001), 0u);
  EXPECT_EQ(lock->count(), locks);
  EXPECT_EQ(ld<u32>(0x363FC4), 0u);
  EXPECT_EQ(ld<u32>(0x363FC8), 0u);
  EXPECT_EQ(ld<u32>(0x363FCC), 0u);
  EXPECT_EQ(ld<u32>(0x363FD0), 0u);
  EXPECT_EQ(next(), 2u) << "the buffer is unchanged";
  va rec = alloc(20);
  EXPECT_EQ(call_cdecl(sub_000530F0, rec), rec);
  EXPECT_EQ(ld<u32>(rec + 12), 0u);
  // A record without a vertex buffer refuses as well, its start vertex 0.
  st<u32>(buf, 0);
  va count = alloc(4), start = alloc(4);
  st<u32>(count, 4);
  st<u32>(start, 77);
  EXPECT_EQ(call_this(sub_00053000, buf, count, start), 0u);
  EXPECT_EQ(ld<u32>(start), 0u);
}

TEST_F(ImmediateBatchTest, EndRecordsTheVerticesWrittenAndClearsTheLock) {
  ASSERT_EQ(begin(10), 1u);
  for (int i = 0; i < 7; i++) {
    st<u32>(0x363FC4, ld<u32>(0x363FC4) + ld<u32>(0x363FD8));
    st<u32>(0x363FCC, ld<u32>(0x363FCC) + 1);
  }
  va rec = alloc(20);
  call_cdecl(sub_000530F0, rec);
  EXPECT_EQ(ld<u32>(rec), 0u);
  EXPECT_EQ(ld<u32>(rec + 4), 0x00EB0000u);
  EXPECT_EQ(ld<u32>(rec + 8), 24u);
  EXPECT_EQ(ld<u32>(rec + 12), 7u);
  EXPECT_EQ(ld<u32>(rec + 16), 0x142u);
  EXPECT_EQ(ld<u8>(buf + 12), 0u);
  EXPECT_EQ(next(), 20u) << "the unwritten rest of the range stays used";
  ASSERT_EQ(begin(1), 1u);
  EXPECT_EQ(ld<u8>(buf + 12), 1u);
  EXPECT_EQ(ld<u32>(0x363FD0), 20u);
}

}  // namespace
