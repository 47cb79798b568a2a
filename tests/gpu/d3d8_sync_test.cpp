// Resource waits and read-backs, the texture lock, fences and flushes, push-buffer space, gamma,
// copies and the device's surfaces.
#include <string>
#include <vector>

#include "gpu/dirty.h"
#include "gpu/renderer.h"
#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

class Sync : public D3D {};

TEST_F(Sync, FencesBeforeAndAfterTheDevice) {
  EXPECT_EQ(dcall(0x00267550, 0, {}), 0u);
  EXPECT_EQ(dcall(0x0026C480, 4, {9}), 0u);
  dcall(0x00267460, 4, {3});
  dcall(0x0026C850, 0, {});
  device();
  log().calls.clear();
  EXPECT_EQ(dcall(0x00267550, 0, {}), 1u);
  EXPECT_EQ(dcall(0x0026C480, 4, {9}), 2u);
  dcall(0x00267460, 4, {2});
  dcall(0x0026C850, 0, {});
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kFence, Op::kFence, Op::kWaitFence, Op::kFlush}));
  EXPECT_EQ(log().calls[2].arg(0), 2u);
}

TEST_F(Sync, ResourceWaitsSyncOrWaitAndMarkDirty) {
  device();
  log().calls.clear();
  const va tex = resource(0x00040001, 0x00123000), vb = resource(0x00000001, 0x00230000);
  const va surf = resource(0x00050001, 0x00330000);
  const u64 e0 = gpu::DirtyEpoch(0x80123000);
  dcall(0x0026C870, 4, {tex});
  dcall(0x0026C870, 4, {vb});
  dcall(0x0026C870, 4, {surf});
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kSync, Op::kWaitResource, Op::kSync}));
  EXPECT_EQ(log().calls[0].args, (std::vector<u32>{0x80123000, 0}));
  EXPECT_EQ(log().calls[1].arg(0), vb);
  EXPECT_EQ(log().calls[2].arg(0), 0x80330000u);
  EXPECT_GT(gpu::DirtyEpoch(0x80123000), e0);
  EXPECT_GT(gpu::DirtyEpoch(0x80230000), 0u);

  log().calls.clear();
  const u64 e1 = gpu::DirtyEpoch(0x80230000);
  dcall(0x0026C8F0, 4, {vb});
  EXPECT_EQ(gpu::DirtyEpoch(0x80230000), e1) << "the second wait marks nothing";
  dcall(0x0026AA80, 4, {vb});
  EXPECT_GT(gpu::DirtyEpoch(0x80230000), e1);
  dcall(0x0026C8F0, 4, {0});
  dcall(0x0026AA80, 4, {0});
  dcall(0x0026C870, 4, {0});
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kWaitResource, Op::kWaitResource}));
  EXPECT_EQ(log().calls[1].arg(0), vb);
}

TEST_F(Sync, WaitsWithoutARendererStillMarkDirty) {
  const va tex = resource(0x00040001, 0x00127000);
  dcall(0x0026C870, 4, {tex});
  EXPECT_GT(gpu::DirtyEpoch(0x80127000), 0u);
  EXPECT_TRUE(log().calls.empty());
}

TEST_F(Sync, NoOverwriteLockReadsBackBeforeTheLibraryLocks) {
  device();
  log().calls.clear();
  // The library's own lock runs after the host's work; without the no-overwrite flag it waits on
  // the texture itself.
  g_recomp_override_hook = nullptr;
  const va tex = resource(0x00040001, 0x00123000);
  dcall(0x0026DA30, 24, {tex, 0, 0, 0, 0, 0x20});
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kSyncLate}));
  EXPECT_EQ(log().calls[0].arg(0), 0x80123000u);
  log().calls.clear();
  dcall(0x0026DA30, 24, {tex, 0, 0, 0, 0, 0});
  EXPECT_EQ(log().ops(), (std::vector<Op>{Op::kSync}));
  log().calls.clear();
  dcall(0x0026DA30, 24, {0, 0, 0, 0, 0, 0x20});
  EXPECT_TRUE(log().calls.empty());
}

TEST_F(Sync, PushBufferRequestsGetTheScratchArea) {
  device();
  const u32 scratch = d3d::Dev().scratch_push;
  ASSERT_NE(scratch, 0u);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 17; i++) {
    st<u32>(d3d::cw::kDevice, 0x1234);
    EXPECT_EQ(dcall(0x0026C7F0, 0, {}), scratch);
    EXPECT_EQ(ld<u32>(d3d::cw::kDevice), scratch);
  }
  EXPECT_EQ(dcall(0x0026C6B0, 8, {1, 2}), scratch);
  EXPECT_EQ(dcall(0x0026C800, 4, {1}), scratch);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "[QRVT] d3d: MakeSpace from 0BADC0DE, some caller still pushes hardware commands\n";
  int n = 0;
  for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) n++;
  EXPECT_EQ(n, 16);
  EXPECT_NE(err.find("[QRVT] d3d: MakeRequestedSpace from 0BADC0DE\n"), std::string::npos);
  EXPECT_NE(err.find("[QRVT] d3d: BeginStateBig from 0BADC0DE\n"), std::string::npos);
}

TEST_F(Sync, GammaAndCopies) {
  device();
  log().calls.clear();
  const va ramp = alloc(768);
  for (u32 i = 0; i < 768; i++) st<u8>(ramp + i, u8(i * 7));
  dcall(0x00267230, 8, {0, ramp});
  auto g = log().of(Op::kSetGamma);
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(g[0]->bytes.size(), 768u);
  EXPECT_EQ(g[0]->bytes[300], u8(300 * 7));

  const va src = surface(0x1E, 0x00400000), dst = surface(0x1E, 0x00500000);
  const va rects = words({0, 0, 10, 10}), points = words({5, 5});
  dcall(0x00267A60, 20, {src, rects, 1, dst, points});
  auto c = log().of(Op::kCopy);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]->src.resource, src);
  EXPECT_EQ(c[0]->src.data, 0x00400000u);
  EXPECT_EQ(c[0]->dst.resource, dst);
  EXPECT_EQ(c[0]->args, (std::vector<u32>{1, rects, points}));
}

TEST_F(Sync, DeviceSurfacesWithAPublicReference) {
  ASSERT_EQ(create(params(640, 480, 6, 2, 1, 0x2A, 1)), 0u);
  const d3d::Device& dev = d3d::Dev();
  struct Case {
    i32 index;
    u32 entry;
  } cases[] = {{-1, 0}, {0, 1}, {1, 2}, {7, 2}};
  for (const Case& c : cases) {
    const u32 s = dev.buffers[c.entry], before = ld<u32>(s);
    EXPECT_EQ(dcall(0x002679A0, 4, {u32(c.index)}), s) << c.index;
    EXPECT_EQ(ld<u32>(s), before + 1);
  }
  const u32 before = ld<u32>(dev.depth);
  EXPECT_EQ(dcall(0x00267D90, 0, {}), dev.depth);
  EXPECT_EQ(ld<u32>(dev.depth), before + 1);
  dcall(0x00267720, 8, {0, 0});
  EXPECT_EQ(dcall(0x00267D90, 0, {}), 0u);
}

}  // namespace
}  // namespace d3dtest

namespace d3dtest {
namespace {

TEST_F(Sync, MoreGuestRangesRefusedAndOnlyEightLines) {
  device();
  log().calls.clear();
  const va out = alloc(4);
  st<u32>(out, 0x99);
  ::testing::internal::CaptureStderr();
  dcall(0x00266A90, 16, {0x03FFFFFC + 0x10000000, 0, out, 0});  // declaration
  dcall(0x00269050, 24, {3, 0xFFFFFFF0, 0xF0, 0, 0, 0});         // clear rectangles
  dcall(0x00267A60, 20, {0, 0xFFFFFFF0, 2, 0, 0});                // copy rectangles
  dcall(0x00267230, 8, {0, 0xFFFFFF00});                          // gamma ramp
  for (int i = 0; i < 8; i++) dcall(0x002673E0, 4, {0xFFFFFFF0}); // material, again and again
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ld<u32>(out), 0x99u);
  EXPECT_TRUE(log().calls.empty());
  int n = 0;
  for (size_t at = err.find("outside guest memory"); at != std::string::npos; at = err.find("outside guest memory", at + 1))
    n++;
  EXPECT_EQ(n, 8);
  EXPECT_NE(err.find("CreateVertexShader declaration"), std::string::npos);
  EXPECT_NE(err.find("Clear rectangles"), std::string::npos);
}

TEST_F(Sync, AccessorsForThePatchesAndTheDiagnostics) {
  app::g_fps.store(42.5f);
  EXPECT_EQ(kestr_Fps(), 42.5f);
  app::g_fps.store(0.0f);
  gpu::g_capture_bursts.store(3);
  EXPECT_EQ(kestr_CaptureBursts(), 3);
  gpu::g_capture_bursts.store(0);
  gpu::g_capture.store(0);
  kestr_RequestCapture();
  EXPECT_EQ(gpu::g_capture.load(), 1u);
  gpu::g_capture.store(0);
}

TEST_F(Sync, TraceLinesOfTargetsAndBackBuffers) {
  device();
  d3d::SetHud(true);
  ::testing::internal::CaptureStderr();
  dcall(0x00267720, 8, {0, 0});
  dcall(0x002679A0, 4, {0xFFFFFFFF});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[HUD] SetRenderTarget 00000000 00000000 from 0BADC0DE\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[HUD] GetBackBuffer2 -1 from 0BADC0DE\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace d3dtest
