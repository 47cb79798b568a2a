// The threaded renderer: batches, state deltas, header snapshots, the render thread and the waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "gpu/renderer.h"
#include "gpu/threaded_backend.h"
#include "guest/testing.h"
#include "runtime/guest_heap.h"
#include "tests/gpu/backend_probe.h"

using namespace gpu;
using gpu::testing::ProbeBackend;
using gpu::testing::ProbeLog;
using gx::va;

namespace {

struct Record {
  u32 offset, size;
  std::vector<u8> bytes;
};

// The records of a state-delta command.
std::vector<Record> Records(const Batch& b, const Command& c) {
  std::vector<Record> out;
  const u8* p = b.payload.data() + c.payload_offset;
  for (u32 at = 0; at < c.payload_size;) {
    Record r;
    std::memcpy(&r.offset, p + at, 4);
    std::memcpy(&r.size, p + at + 4, 4);
    r.bytes.assign(p + at + 8, p + at + 8 + r.size);
    out.push_back(r);
    at += 8 + r.size;
  }
  return out;
}

size_t OffsetIn(const State& s, const void* member) {
  return size_t(static_cast<const u8*>(member) - reinterpret_cast<const u8*>(&s));
}

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class ThreadedTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    log = std::make_shared<ProbeLog>();
    auto probe = std::make_unique<ProbeBackend>(log);
    probe_ = probe.get();
    tb = std::make_unique<Threaded>(std::move(probe));
    state = std::make_unique<State>();
  }
  void TearDown() override {
    log->Open();
    tb.reset();
    GuestTest::TearDown();
  }
  // A texture header of the 20-byte kind (texture resource kind 0x40000), unique by `data`.
  // Test data comes from the guest heap, like the header ring, so the two never overlap.
  va galloc(u32 size) {
    va a = xbox_HeapAlloc(size, 16);
    EXPECT_NE(a, 0u);
    return a;
  }
  va gwords(std::initializer_list<u32> w) {
    va a = galloc(u32(w.size()) * 4), at = a;
    for (u32 v : w) gx::st<u32>(at, v), at += 4;
    return a;
  }
  va texture(u32 data) { return gwords({0x00040001, data, 0, 0x00012345, 0}); }
  void Drain() { tb->WaitFence(tb->Fence()); }

  std::shared_ptr<ProbeLog> log;
  ProbeBackend* probe_ = nullptr;
  std::unique_ptr<Threaded> tb;
  std::unique_ptr<State> state;
};

// ---- deltas ----

TEST_F(ThreadedTest, IdenticalStateSendsNoSecondDelta) {
  state->render_states[7] = 1;
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Draw(*state, 5, 3, 3, nullptr);
  const Batch& b = tb->current_batch();
  ASSERT_EQ(b.commands.size(), 3u);
  EXPECT_EQ(b.commands[0].op, Command::kState);
  EXPECT_EQ(b.commands[1].op, Command::kDraw);
  EXPECT_EQ(b.commands[2].op, Command::kDraw);
  EXPECT_EQ(b.commands[2].arg[1], 3u);
  Drain();
  auto draws = log->Calls("Draw");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].state->render_states[7], 1u);
  EXPECT_TRUE(draws[0].null_pointer);
}

TEST_F(ThreadedTest, OneVertexConstantSendsOneChunk) {
  tb->Draw(*state, 5, 0, 3, nullptr);
  size_t before = tb->current_batch().commands.size();
  state->vs_constants[100][1] = 2.5f;
  tb->Draw(*state, 5, 0, 3, nullptr);
  const Batch& b = tb->current_batch();
  ASSERT_EQ(b.commands.size(), before + 2);
  const Command& delta = b.commands[before];
  ASSERT_EQ(delta.op, Command::kState);
  auto recs = Records(b, delta);
  ASSERT_EQ(recs.size(), 1u);
  // Constant 100 starts a 64-byte chunk of the constants (16 bytes per constant).
  EXPECT_EQ(recs[0].offset, OffsetIn(*state, state->vs_constants[100]));
  EXPECT_EQ(recs[0].size, 64u);
  float got;
  std::memcpy(&got, recs[0].bytes.data() + 4, 4);
  EXPECT_EQ(got, 2.5f);
  EXPECT_EQ(delta.vs_index, -1);
  Drain();
  EXPECT_EQ(log->Calls("Draw").back().state->vs_constants[100][1], 2.5f);
}

TEST_F(ThreadedTest, TransformsOutsideTheSentSetStayZero) {
  state->transforms[256][0] = 1.0f;
  state->transforms[5][0] = 7.0f;  // not a transform the renderer uses
  state->cutscene_bars = 1;
  tb->Draw(*state, 5, 0, 3, nullptr);
  Drain();
  auto d = log->Calls("Draw").back();
  EXPECT_EQ(d.state->transforms[256][0], 1.0f);
  EXPECT_EQ(d.state->transforms[5][0], 0.0f);
  EXPECT_EQ(d.state->cutscene_bars, 1u);
}

TEST_F(ThreadedTest, ShaderRecordsTravelByReferenceOnlyWhenChanged) {
  auto vs = std::make_shared<VertexShader>();
  vs->handle = 0x41;
  state->vs = vs;
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_EQ(tb->current_batch().vs_refs.size(), 1u);
  EXPECT_EQ(tb->current_batch().commands[0].vs_index, 0);
  EXPECT_EQ(tb->current_batch().commands[0].ps_index, -1);
  Drain();
  EXPECT_EQ(log->Calls("Draw").back().state->vs.get(), vs.get());
}

TEST_F(ThreadedTest, UnchangedHeaderKeepsItsSnapshotUntilTheRingAges) {
  va tex = texture(0x00200000);
  state->textures[0] = tex;
  tb->Draw(*state, 5, 0, 3, nullptr);
  auto first = Records(tb->current_batch(), tb->current_batch().commands[0]);
  size_t tex_off = OffsetIn(*state, state->textures);
  u32 snap = 0;
  for (const Record& r : first)
    if (r.offset == tex_off) std::memcpy(&snap, r.bytes.data(), 4);
  ASSERT_NE(snap, 0u);
  EXPECT_NE(snap, tex);
  EXPECT_GE(snap, tb->ring());
  EXPECT_LT(snap, tb->ring() + Threaded::kRingBytes);
  EXPECT_EQ(std::memcmp(gx::hp(snap), gx::hp(tex), 20), 0);
  // Same header content: no delta at all.
  size_t n = tb->current_batch().commands.size();
  tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_EQ(tb->current_batch().commands.size(), n + 1);
  // More than 512 KB of other ring writes (copy arrays of 8192 rectangles: 128 KB + 64 KB).
  va rects = galloc(8192 * 16), points = galloc(8192 * 8);
  for (int i = 0; i < 3; i++) tb->Copy(Surface{}, Surface{}, 8192, rects, points);
  ASSERT_GT(tb->ring_position(), 0x80000u);
  size_t before = tb->current_batch().commands.size();
  tb->Draw(*state, 5, 0, 3, nullptr);
  const Batch& b = tb->current_batch();
  ASSERT_EQ(b.commands[before].op, Command::kState);
  u32 fresh = 0;
  for (const Record& r : Records(b, b.commands[before]))
    if (r.offset == tex_off) std::memcpy(&fresh, r.bytes.data(), 4);
  EXPECT_NE(fresh, 0u);
  EXPECT_NE(fresh, snap);
}

TEST_F(ThreadedTest, ChangedHeaderContentGetsANewSnapshot) {
  va tex = texture(0x00200000);
  state->textures[1] = tex;
  tb->Draw(*state, 5, 0, 3, nullptr);
  gx::st<u32>(tex + 4, 0x00300000);  // the game moved the texture's data
  size_t before = tb->current_batch().commands.size();
  tb->Draw(*state, 5, 0, 3, nullptr);
  ASSERT_EQ(tb->current_batch().commands[before].op, Command::kState);
  Drain();
  auto d = log->Calls("Draw").back();
  EXPECT_EQ(gx::ld<u32>(d.state->textures[1] + 4), 0x00300000u);
}

TEST_F(ThreadedTest, HeaderLengthFollowsTheResourceKind) {
  // A vertex buffer (kind 0) has a 12-byte header: the bytes after it are not part of the snapshot.
  va vb = gwords({0x00000001, 0x00400000, 0, 0xDEADBEEF, 0xDEADBEEF});
  state->streams[0] = {vb, 16};
  tb->Draw(*state, 5, 0, 3, nullptr);
  Drain();
  u32 snap = log->Calls("Draw").back().state->streams[0].buffer;
  EXPECT_EQ(log->Calls("Draw").back().state->streams[0].stride, 16u);
  EXPECT_EQ(gx::ld<u32>(snap + 4), 0x00400000u);
  EXPECT_EQ(gx::ld<u32>(snap + 12), 0u);
}

TEST_F(ThreadedTest, OnlyADrawEndsABatchAt64Commands) {
  u32 f = tb->Fence();
  for (int i = 0; i < 70; i++) tb->Clear(*state, 0, nullptr, 0xF0, 0, 1.0f, 0);
  EXPECT_EQ(tb->Fence(), f);  // 70 commands and no end
  float params[10] = {};
  tb->Occlusion(*state, params);
  EXPECT_EQ(tb->Fence(), f);
  tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_EQ(tb->Fence(), f + 1);
  // A fresh batch: one delta-free draw per command; the 64th command ends it.
  for (int i = 0; i < 63; i++) tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_EQ(tb->Fence(), f + 1);
  tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_EQ(tb->Fence(), f + 2);
}

TEST_F(ThreadedTest, ClearRectanglesAndIndicesAreCopiedAtCallTime) {
  i32 rect[4] = {1, 2, 3, 4};
  u16 idx[3] = {7, 8, 9};
  tb->Clear(*state, 0, nullptr, 0x01, 0x11223344, 0.5f, 3);
  tb->Clear(*state, 1, reinterpret_cast<const u8*>(rect), 0x10, 0, 1.0f, 0);
  tb->Draw(*state, 4, 0, 3, reinterpret_cast<const u8*>(idx));
  EXPECT_EQ(tb->current_batch().commands[0].payload_size, 0u);
  rect[0] = 99;
  idx[0] = 99;
  Drain();
  auto clears = log->Calls("Clear");
  ASSERT_EQ(clears.size(), 2u);
  EXPECT_TRUE(clears[0].null_pointer);
  EXPECT_EQ(clears[0].arg[2], 0x11223344u);
  EXPECT_EQ(clears[0].arg[3], 3u);
  float z;
  std::memcpy(&z, &clears[0].arg[4], 4);
  EXPECT_EQ(z, 0.5f);
  ASSERT_EQ(clears[1].bytes.size(), 16u);
  i32 got;
  std::memcpy(&got, clears[1].bytes.data(), 4);
  EXPECT_EQ(got, 1);
  auto d = log->Calls("Draw").back();
  ASSERT_EQ(d.bytes.size(), 6u);
  EXPECT_EQ(d.bytes[0], 7);
}

TEST_F(ThreadedTest, CopyArraysGoThroughTheRing) {
  va rects = gwords({1, 2, 3, 4}), points = gwords({5, 6});
  va hs = texture(0x00200000), hd = texture(0x00300000);
  tb->Copy(Surface{hs, 0x00200000, 0, 0}, Surface{hd, 0x00300000, 0, 0}, 1, rects, points);
  gx::st<u32>(rects, 77);  // later game writes do not reach the queued copy
  Drain();
  auto c = log->Calls("Copy").back();
  EXPECT_NE(c.arg[1], rects);
  EXPECT_EQ(gx::ld<u32>(c.arg[1]), 1u);
  EXPECT_EQ(gx::ld<u32>(c.arg[2] + 4), 6u);
  EXPECT_EQ(gx::ld<u32>(c.surface[1].resource + 4), 0x00300000u);
  EXPECT_TRUE(tb->Busy(hd) == false);
}

class ThreadedNoRing : public gx::testing::GuestTest {};

TEST_F(ThreadedNoRing, CommandsCarryTheGameAddresses) {
  std::vector<u32> blocks;
  while (u32 b = xbox_HeapAlloc(0x100000, 64)) blocks.push_back(b);
  auto log = std::make_shared<ProbeLog>();
  {
    Threaded tb(std::make_unique<ProbeBackend>(log));
    EXPECT_EQ(tb.ring(), 0u);
    auto s = std::make_unique<State>();
    u32 tex = 0x00012340;
    s->textures[0] = tex;
    tb.Draw(*s, 5, 0, 3, nullptr);
    tb.Copy(Surface{}, Surface{}, 1, 0x00012000, 0x00012100);
    tb.WaitFence(tb.Fence());
    EXPECT_EQ(log->Calls("Draw").back().state->textures[0], tex);
    EXPECT_EQ(log->Calls("Copy").back().arg[1], 0x00012000u);
    EXPECT_EQ(log->Calls("Copy").back().arg[2], 0x00012100u);
  }
  for (u32 b : blocks) xbox_HeapFree(b);
}

TEST_F(ThreadedTest, LargeCopyArraysTravelAsGameAddresses) {
  // 8193 rectangles are more than the ring takes for one copy.
  va rects = galloc(8193 * 16);
  tb->Copy(Surface{}, Surface{}, 8193, rects, 0);
  // A count whose byte size overflows 32 bits.
  tb->Copy(Surface{}, Surface{}, 0x10000001u, rects, 0);
  Drain();
  auto copies = log->Calls("Copy");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].arg[1], rects);
  EXPECT_EQ(copies[1].arg[1], rects);
}

// ---- waits ----

TEST_F(ThreadedTest, WaitFenceOfZeroOrAPassedFenceNeitherWaitsNorLogs) {
  Drain();
  u32 passed = tb->Fence() - 1;
  ASSERT_FALSE(tb->FencePending(passed));
  u32 logged = g_logged_waits.load();
  double stats[3];
  kestr_HitchRenderStats(stats);
  ::testing::internal::CaptureStderr();
  tb->WaitFence(0);
  tb->WaitFence(passed);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_logged_waits.load(), logged);
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_hitch_wait_ns.load(), 0u);
}

TEST_F(ThreadedTest, WaitFenceOnTheCurrentFenceEndsTheBatch) {
  u32 f = tb->Fence();
  tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_TRUE(tb->FencePending(f));
  tb->WaitFence(f);
  EXPECT_FALSE(tb->FencePending(f));
  EXPECT_EQ(tb->Fence(), f + 1);
  EXPECT_EQ(log->Calls("Draw").size(), 1u);
}

TEST_F(ThreadedTest, SyncOfAnUndrawnSurfaceReturnsAtOnce) {
  u32 f = tb->Fence();
  tb->Sync(0x00200000, 0);
  EXPECT_EQ(tb->Fence(), f);
  EXPECT_TRUE(tb->current_batch().commands.empty());
  // Drawn into (its physical address normalised): one read-back, then nothing until drawn again.
  va target = texture(0x00200000);
  state->render_target = Surface{target, 0x00200000, 0, 0};
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Sync(0x80200000, 0);
  auto syncs = log->Calls("Sync");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].arg[0], 0x80200000u);
  EXPECT_EQ(syncs[0].arg[1], 0u);
  f = tb->Fence();
  tb->Sync(0x80200000, 0);
  EXPECT_EQ(tb->Fence(), f);
}

TEST_F(ThreadedTest, WaitResourceWaitsForTheBatchThatUsesIt) {
  va tex = texture(0x00200000);
  EXPECT_FALSE(tb->Busy(tex));
  tb->WaitResource(tex);  // no entry: nothing queued
  state->textures[2] = tex;
  log->Close();
  tb->Draw(*state, 5, 0, 3, nullptr);
  EXPECT_TRUE(tb->Busy(tex));
  std::atomic<bool> back{false};
  std::thread title([&] {
    tb->WaitResource(tex);
    back = true;
  });
  ASSERT_TRUE(log->WaitEntered(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(back.load());
  log->Open();
  title.join();
  EXPECT_FALSE(tb->Busy(tex));
}

TEST_F(ThreadedTest, PresentWaitsFromTheSecondOnAndNeverLogs) {
  log->Close();
  va surf = texture(0x00200000);
  ::testing::internal::CaptureStderr();
  tb->Present(Surface{surf, 0x00200000, 0, 0}, true);  // the first never waits
  ASSERT_TRUE(log->WaitEntered(1));
  std::atomic<bool> back{false};
  std::thread title([&] {
    tb->Present(Surface{surf, 0x00200000, 0, 0}, false);
    back = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(back.load());
  log->Open();
  title.join();
  Drain();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(err, "for a present"), 0);
  auto presents = log->Calls("Present");
  ASSERT_EQ(presents.size(), 2u);
  EXPECT_EQ(presents[0].arg[0], 1u);
  EXPECT_NE(presents[0].surface[0].resource, surf);  // a snapshot of the header
  EXPECT_EQ(presents[0].surface[0].data, 0x00200000u);
}

TEST_F(ThreadedTest, OnlyTheFirst32WaitsOfTheRunAreLogged) {
  g_logged_waits = 0;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 40; i++) {
    tb->Draw(*state, 5, 0, 3, nullptr);
    tb->WaitFence(tb->Fence());
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(err, "[QRVT] render thread: the title waited "), 32);
  EXPECT_EQ(CountLines(err, "for a fence"), 32);
  EXPECT_EQ(g_logged_waits.load(), 40u);
}

TEST_F(ThreadedTest, FlushWaitsForTheWrappedFlush) {
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Flush();
  auto all = log->Calls("");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].op, "Flush");
  EXPECT_NE(all[1].thread, std::this_thread::get_id());
}

TEST_F(ThreadedTest, GammaAndLateCopiesReachTheWrappedBackend) {
  u8 ramp[768];
  for (int i = 0; i < 768; i++) ramp[i] = u8(255 - i % 256);
  tb->SetGamma(ramp);
  ramp[0] = 0;
  probe_->deliver_late = true;
  tb->SyncLate(0x80200000);  // a finished copy: no read-back
  probe_->deliver_late = false;
  tb->SyncLate(0x80300000);  // none: read back now
  Drain();
  auto g = log->Calls("SetGamma");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].bytes[0], 255);
  auto deliver = log->Calls("DeliverLate");
  ASSERT_EQ(deliver.size(), 2u);
  EXPECT_EQ(deliver[0].thread, std::this_thread::get_id());
  auto syncs = log->Calls("Sync");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].arg[0], 0x80300000u);
  EXPECT_EQ(log->Calls("RecordLate").size(), 2u);
}

TEST_F(ThreadedTest, QueuedBatchesRunAfterStop) {
  log->Close();
  tb->Present(Surface{}, false);
  for (int i = 0; i < 128; i++) tb->Draw(*state, 5, 0, 3, nullptr);
  ASSERT_TRUE(log->WaitEntered(1));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log->Open();
  });
  tb.reset();
  opener.join();
  EXPECT_EQ(log->Calls("Draw").size(), 128u);
  EXPECT_TRUE(log->destroyed);
}

TEST_F(ThreadedTest, HitchStatsTwiceGivesZeros) {
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Present(Surface{}, false);
  tb->WaitFence(tb->Fence());
  double a[3], b[3];
  kestr_HitchRenderStats(a);
  EXPECT_GT(a[0] + a[1] + a[2], 0.0);
  kestr_HitchRenderStats(b);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(b[1], 0.0);
  EXPECT_EQ(b[2], 0.0);
}

// ---- the ring and destruction ----

TEST_F(ThreadedTest, RingNeverOverwritesAQueuedBatchsSnapshot) {
  va tex = texture(0x00200000);
  u8 expected[20];
  std::memcpy(expected, gx::hp(tex), 20);
  std::vector<u8> seen;
  {
    std::lock_guard<std::mutex> l(log->m);
    log->on_draw = [&](const State& s) {
      if (seen.empty()) seen.assign(gx::hp(s.textures[0]), gx::hp(s.textures[0]) + 20);
    };
  }
  log->Close();
  state->textures[0] = tex;
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Present(Surface{}, false);
  ASSERT_TRUE(log->WaitEntered(1));  // the thread holds in the Draw that reads the snapshot
  va rects = galloc(8192 * 16), points = galloc(8192 * 8);
  gx::fill(rects, 0xEE, 8192 * 16);
  gx::fill(points, 0xEE, 8192 * 8);
  u64 waits = g_ring_waits.load();
  std::atomic<bool> done{false};
  std::thread title([&] {
    for (int i = 0; i < 8; i++) tb->Copy(Surface{}, Surface{}, 8192, rects, points);  // 1.5 MB
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load());  // the title waits instead of lapping the held batch
  log->Open();
  title.join();
  Drain();
  ASSERT_EQ(seen.size(), 20u);
  EXPECT_EQ(std::memcmp(seen.data(), expected, 20), 0);
  EXPECT_GT(g_ring_waits.load(), waits);
  EXPECT_EQ(log->Calls("Copy").size(), 8u);
}

TEST_F(ThreadedTest, DestructionWithAStuckBackendReturnsAfter500ms) {
  log->Close();
  tb->Draw(*state, 5, 0, 3, nullptr);
  tb->Present(Surface{}, false);
  ASSERT_TRUE(log->WaitEntered(1));
  std::shared_ptr<RenderQueue> q = tb->queue();
  auto t0 = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  tb.reset();
  std::string err = ::testing::internal::GetCapturedStderr();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 500);
  EXPECT_LT(ms, 3000);
  EXPECT_NE(err.find("render thread: still busy at shut-down"), std::string::npos);
  // The abandoned thread finishes its work on memory that stays valid, and the backend it used
  // is never destroyed under it.
  log->Open();
  {
    std::unique_lock<std::mutex> l(q->lock);
    ASSERT_TRUE(q->done.wait_for(l, std::chrono::seconds(5), [&] { return q->exited; }));
  }
  EXPECT_EQ(log->Calls("Present").size(), 1u);
  EXPECT_FALSE(log->destroyed);
}

TEST_F(ThreadedTest, InitRunsOnTheCallersThread) {
  EXPECT_TRUE(tb->Init(640, 480));
  auto init = log->Calls("Init");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].thread, std::this_thread::get_id());
  EXPECT_EQ(init[0].arg[0], 640u);
}

}  // namespace
