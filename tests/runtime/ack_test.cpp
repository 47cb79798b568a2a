// The acknowledge thread and the display counters.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "guest/testing.h"
#include "runtime/nv2a_ack.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {

constexpr va kNv2a = 0xFD000000;

std::vector<std::pair<u32, u32>> s_scans;
void record_scan(u32 from, u32 to) { s_scans.push_back({from, to}); }

class AckTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    xbox_Nv2aAckResetForTests();
  }
  void TearDown() override {
    xbox_Nv2aSetScanner(nullptr, nullptr);
    xbox_Nv2aAckResetForTests();
    GuestTest::TearDown();
  }
  u8* ap() { return xbox_GetNv2aAperture(); }
  // Waits (bounded) until the condition holds under the running thread.
  bool eventually(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
};

}  // namespace

// The layout starts the thread on its aperture: busy bits written by the game are cleared.
TEST_F(AckTest, RunningThreadClearsBusyBitsAndReportsFifoEmpty) {
  ASSERT_NE(ap(), nullptr);
  for (u32 off : {0x002100u, 0x001100u, 0x400100u, 0x008100u}) gx::st<u32>(kNv2a + off, 1);
  gx::st<u32>(kNv2a + 0x100410, 0x00010001);
  gx::st<u32>(kNv2a + 0x008700, 0xFF);
  EXPECT_TRUE(eventually([] {
    return ld<u32>(kNv2a + 0x002100) == 0 && ld<u32>(kNv2a + 0x001100) == 0 && ld<u32>(kNv2a + 0x400100) == 0 &&
           ld<u32>(kNv2a + 0x008100) == 0 && ld<u32>(kNv2a + 0x100410) == 1 && ld<u32>(kNv2a + 0x008700) == 0xEE;
  }));
  EXPECT_TRUE(eventually([] { return (ld<u32>(kNv2a + 0x002400) & 0x10) && (ld<u32>(kNv2a + 0x003214) & 0x10); }));
  // The kernel's millisecond tick in the data page is refreshed.
  gx::st<u32>(0x00740020, 0);
  EXPECT_TRUE(eventually([] { return ld<u32>(0x00740020) != 0; }));
}

TEST_F(AckTest, VblankBitHeldUntilTheGameAcknowledges) {
  xbox_Nv2aAckStop();  // passes run by hand below
  gx::st<u32>(kNv2a + 0x000100, 1u << 24);
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(kNv2a + 0x000100), 0u);  // not owned: cleared like every bit
  xbox_Nv2aRaiseVblank();
  gx::st<u32>(kNv2a + 0x000100, ld<u32>(kNv2a + 0x000100) | 0x3);
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(kNv2a + 0x000100), 1u << 24);
  gx::st<u32>(kNv2a + 0x600100, 1);
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(kNv2a + 0x600100), 0u);
  EXPECT_EQ(ld<u32>(kNv2a + 0x000100), 0u);
}

TEST_F(AckTest, PushBufferGetFollowsPutAndScansNewCommands) {
  xbox_Nv2aAckStop();
  xbox_Nv2aSetScanner(record_scan, nullptr);
  s_scans.clear();
  gx::st<u32>(kNv2a + 0x800040, 0x00123000);
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(kNv2a + 0x800044), 0x00123000u);
  EXPECT_TRUE(s_scans.empty());  // no previous PUT yet
  gx::st<u32>(kNv2a + 0x800040, 0x00123040);
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(kNv2a + 0x800044), 0x00123040u);
  ASSERT_EQ(s_scans.size(), 1u);
  EXPECT_EQ(s_scans[0], std::make_pair(0x80123000u, 0x80123040u));
  // A wrap scans to the highest PUT seen, then from the lowest.
  gx::st<u32>(kNv2a + 0x800040, 0x00123010);
  nv2a_ack_pass(ap());
  ASSERT_EQ(s_scans.size(), 2u);
  EXPECT_EQ(s_scans[1], std::make_pair(0x80123000u, 0x80123010u));
}

TEST_F(AckTest, FenceMirrorRegistrationsAndCopy) {
  xbox_Nv2aAckStop();
  ::testing::internal::CaptureStdout();
  va dev = alloc(0x40), slot = words({dev}), target = alloc(4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(xbox_Nv2aMirrorFence(slot, 0x2C, 0x30), 0);
  EXPECT_EQ(xbox_Nv2aMirrorFence(slot, 0x2C, 0x30), -1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  NV2A fence mirror: device at 0x"), std::string::npos);
  gx::st<u32>(dev + 0x30, target);
  gx::st<u32>(dev + 0x2C, 0x1234);
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(target), 0x1234u);
  // Counter mirror and frame counter.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(xbox_Nv2aMirrorCounter(slot, 0x10, 0x14), 0);
  EXPECT_EQ(xbox_Nv2aFrameCounter(slot, 0x18), 0);
  ::testing::internal::GetCapturedStdout();
  gx::st<u32>(dev + 0x10, 77);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(dev + 0x14), 77u);
  EXPECT_EQ(ld<u32>(dev + 0x18), 1u);  // no flip yet: counted by the thread
  xbox_Nv2aFrameCounterFlip();
  EXPECT_EQ(ld<u32>(dev + 0x18), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  nv2a_ack_pass(ap());
  EXPECT_EQ(ld<u32>(dev + 0x18), 2u);  // a recent flip holds the thread back
}

TEST_F(AckTest, VblankCounterAndFramebuffer) {
  u32 n = xbox_Nv2aVblankCount();
  xbox_Nv2aCountVblank();
  xbox_Nv2aCountVblank();
  EXPECT_EQ(xbox_Nv2aVblankCount(), n + 2);
  xbox_SetDisplayFramebuffer(0x80F00000, 2560);
  u32 pitch = 0;
  EXPECT_EQ(xbox_GetDisplayFramebuffer(&pitch), 0x80F00000u);
  EXPECT_EQ(pitch, 2560u);
  EXPECT_EQ(xbox_GetDisplayFramebuffer(nullptr), 0x80F00000u);
}
