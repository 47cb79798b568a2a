// Read-back and late delivery through the threaded backend over the recording device, whose fence
// the tests hold and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/renderer.h"
#include "gpu/threaded_backend.h"
#include "guest/testing.h"
#include "runtime/xbox_memory_layout.h"
#include "tests/gpu/render_parts_fixture.h"

namespace render_parts_test {
namespace {

using gx::va;

class LateTest : public gx::testing::GuestTest, public PartsFixture {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    SetUpParts();
  }
  void TearDown() override {
    renderer_.reset();
    TearDownParts();
    GuestTest::TearDown();
  }
  Surface Linear(u32 data, u32 w, u32 h) {
    u32 pitch = (w * 4 + 63) & ~63u;
    va hd = words({0x00050001, data, 0, 0x12u << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24});
    return Surface{hd, data, 0x12u << 8, 0};
  }
  static void Resize(const Surface& s, u32 w, u32 h) {
    u32 pitch = (w * 4 + 63) & ~63u;
    gx::st<u32>(s.resource + 16, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24);
  }
  static u8* Mem(u32 address) { return xbox_GetMemoryBase() + address; }
  // The ready backend wrapped by the threaded renderer.
  Backend& Threaded() {
    raw_ = &Ready();
    renderer_ = CreateThreadedBackend(std::move(backend_));
    return *renderer_;
  }
  void Draw(Backend& r, const Surface& s) {
    auto st = std::make_unique<State>();
    st->render_target = s;
    r.Clear(*st, 0, nullptr, 0xF0, 0, 1, 0);
  }
  std::unique_ptr<Backend> renderer_;
  D3D12Backend* raw_ = nullptr;
};

TEST_F(LateTest, TheFirstLocksReadBackAndLaterOnesDeliverWithoutWaiting) {
  Backend& r = Threaded();
  Surface s = Linear(0x80100000, 64, 32);
  Draw(r, s);
  gpu_->readback.assign(256 * 32, 0xA1);
  u64 reads = g_gs.read_backs;
  ::testing::internal::CaptureStderr();
  r.SyncLate(s.data);  // no copy yet: read back now, and record one
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[QRVT] render thread: no finished copy of 80100000 for a NOOVERWRITE lock, reading it back now\n"),
            std::string::npos);
  EXPECT_EQ(g_gs.read_backs, reads + 1);
  EXPECT_EQ(Mem(0x80100000)[0], 0xA1);
  EXPECT_EQ(Mem(0x80100000)[256 * 31 + 255], 0xA1);
  EXPECT_EQ(raw_->FindLate(s.data), nullptr);  // its late copy is queued, not recorded
  Draw(r, s);
  r.SyncLate(s.data);  // no finished copy yet: read back again, waiting for the render thread
  EXPECT_EQ(g_gs.read_backs, reads + 2);
  EXPECT_NE(raw_->FindLate(s.data), nullptr);
  gpu_->readback.assign(256 * 32, 0xB2);
  r.Flush();  // the second late copy runs on the GPU
  size_t waits = gpu_->Count("WaitFence");
  r.SyncLate(s.data);
  EXPECT_EQ(g_gs.read_backs, reads + 2);
  EXPECT_EQ(Mem(0x80100000)[0], 0xB2);  // the newest finished copy
  EXPECT_EQ(gpu_->Count("WaitFence"), waits);
  // The same finished copy is written only once.
  std::memset(Mem(0x80100000), 0, 256 * 32);
  EXPECT_TRUE(raw_->DeliverLate(s.data));
  EXPECT_EQ(Mem(0x80100000)[0], 0);
}

TEST_F(LateTest, ASizeChangeReadsBack) {
  Backend& r = Threaded();
  Surface s = Linear(0x80100000, 64, 32);
  Draw(r, s);
  r.SyncLate(s.data);
  r.SyncLate(s.data);
  r.Flush();
  u64 reads = g_gs.read_backs;
  r.SyncLate(s.data);
  EXPECT_EQ(g_gs.read_backs, reads);
  Resize(s, 32, 32);
  Draw(r, s);
  r.Flush();
  r.SyncLate(s.data);
  EXPECT_EQ(g_gs.read_backs, reads + 1);
}

TEST_F(LateTest, ALockOfASurfaceNothingDrewLeavesMemoryAlone) {
  Backend& r = Threaded();
  std::memset(Mem(0x80200000), 0x33, 64);
  u64 reads = g_gs.read_backs;
  r.Sync(0x80200000, 0);
  EXPECT_EQ(g_gs.read_backs, reads);
  EXPECT_EQ(Mem(0x80200000)[0], 0x33);
}

TEST_F(LateTest, TheNewestUsableSlotIsDelivered) {
  D3D12Backend& b = Ready();
  Surface s = Linear(0x80100000, 64, 32);
  auto st = std::make_unique<State>();
  st->render_target = s;
  b.Clear(*st, 0, nullptr, 0xF0, 0, 1, 0);
  for (int i = 0; i < 3; i++) {
    b.RecordLate(s.data);
    b.Flush();
  }
  D3D12Backend::Late* late = b.FindLate(s.data);
  ASSERT_NE(late, nullptr);
  for (u32 slot = 0; slot < 3; slot++) {
    ASSERT_NE(late->readback[slot], 0u);
    gpu_->readback.clear();
    std::memset(b.device().Map(late->readback[slot]), int(slot + 1), 256);
  }
  struct Case {
    u64 ready[3], recorded[3], completed, frame;
    int slot;  // -1: none usable
  } cases[] = {
      {{5, 7, 6}, {1, 1, 1}, 10, 1, 1},   // the largest ready value
      {{7, 7, 0}, {1, 1, 1}, 10, 1, 0},   // a tie: the lower slot
      {{5, 9, 6}, {1, 1, 1}, 8, 1, 2},    // slot 1 not finished yet
      {{3, 2, 1}, {5, 6, 6}, 10, 10, 1},  // slot 0 is five frames old
      {{3, 2, 1}, {1, 1, 1}, 10, 10, -1}, // all too old
      {{0, 0, 0}, {1, 1, 1}, 10, 1, -1},  // never recorded
  };
  for (const Case& c : cases) {
    std::memcpy(late->ready_at, c.ready, sizeof c.ready);
    std::memcpy(late->recorded, c.recorded, sizeof c.recorded);
    late->delivered = 0;
    {
      std::lock_guard<std::mutex> l(gpu_->m);
      gpu_->completed = c.completed;
    }
    b.frame_no = c.frame;
    std::memset(Mem(0x80100000), 0, 256);
    bool ok = b.DeliverLate(s.data);
    EXPECT_EQ(ok, c.slot >= 0) << c.slot;
    EXPECT_EQ(Mem(0x80100000)[0], c.slot >= 0 ? c.slot + 1 : 0) << c.slot;
  }
  std::lock_guard<std::mutex> l(gpu_->m);
  gpu_->completed = gpu_->signalled;
}

TEST_F(LateTest, ASlotStillInFlightRecordsNothing) {
  D3D12Backend& b = Ready();
  Surface s = Linear(0x80100000, 64, 32);
  auto st = std::make_unique<State>();
  st->render_target = s;
  b.Clear(*st, 0, nullptr, 0xF0, 0, 1, 0);
  gpu_->Hold(true);
  for (int i = 0; i < 3; i++) {
    b.RecordLate(s.data);
    if (i < 2) b.Present(Surface{}, false);  // a third present would wait for the held GPU
  }
  size_t copies = gpu_->Count("CopyImageToBuffer");
  b.RecordLate(s.data);  // slot 0's copy has not finished
  EXPECT_EQ(gpu_->Count("CopyImageToBuffer"), copies);
  EXPECT_EQ(b.FindLate(s.data)->next_slot, 0u);
  gpu_->Hold(false);
}

TEST_F(LateTest, FallbacksAfterTheSixteenthAreSilent) {
  Backend& r = Threaded();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 16; i++) r.SyncLate(0x80300000 + i * 0x1000);
  std::string first = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  r.SyncLate(0x80320000);
  r.SyncLate(0x80321000);
  std::string later = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = first.find("no finished copy"); at != std::string::npos; at = first.find("no finished copy", at + 1))
    lines++;
  EXPECT_LE(lines, 16u);
  EXPECT_NE(first.find("[QRVT] render thread: no finished copy of 80300000 for a NOOVERWRITE lock, reading it back now\n"),
            std::string::npos)
      << "(an earlier test of this process may have used the budget) " << first;
  EXPECT_EQ(later.find("no finished copy"), std::string::npos) << later;
}

}  // namespace
}  // namespace render_parts_test
