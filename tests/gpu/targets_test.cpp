// Render targets, clears, copies and read-back over console surfaces in the fixture's guest space,
// and the full-screen passes and the blit they draw with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/dirty.h"
#include "gpu/pipelines.h"
#include "guest/testing.h"
#include "runtime/xbox_memory_layout.h"
#include "tests/gpu/render_parts_fixture.h"

namespace render_parts_test {
namespace {

using gx::va;

constexpr u32 kLinearArgb = 0x12;  // linear A8R8G8B8
constexpr u32 kLinearDepth = 0x2E; // linear D24S8
constexpr u32 kZEnable = 143;

class TargetsTest : public gx::testing::GuestTest, public PartsFixture {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    SetUpParts();
  }
  void TearDown() override {
    TearDownParts();
    GuestTest::TearDown();
  }
  // A linear surface header: width x height at a pitch of align64(width x 4).
  Surface Linear(u32 data, u32 w, u32 h, u32 fmt = kLinearArgb) {
    u32 pitch = (w * 4 + 63) & ~63u;
    va hd = words({0x00050001, data, 0, fmt << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24});
    return Surface{hd, data, fmt << 8, 0};
  }
  static void Resize(const Surface& s, u32 w, u32 h) {
    u32 pitch = (w * 4 + 63) & ~63u;
    gx::st<u32>(s.resource + 16, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24);
  }
  static u8* Mem(u32 address) { return xbox_GetMemoryBase() + address; }
  std::string Last(const std::string& prefix) {
    auto c = gpu_->Calls(prefix);
    return c.empty() ? std::string() : c.back();
  }
};

// ---- targets ----

TEST_F(TargetsTest, PhysicalAndWindowAddressNameOneTargetColourAndDepthTwo) {
  D3D12Backend& b = Ready();
  Surface phys = Linear(0x00100000, 64, 32), window = Linear(0x80100000, 64, 32);
  D3D12Backend::Target* a = b.EnsureTarget(phys, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b.EnsureTarget(window, false), a);
  EXPECT_EQ(a->address, 0x80100000u);
  EXPECT_EQ(a->scaled_width, 128u);
  EXPECT_EQ(a->bytes, 256u * 32);
  D3D12Backend::Target* d = b.EnsureTarget(window, true);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d, a);
  EXPECT_EQ(d->bytes, 64u * 32 * 4);
  EXPECT_EQ(b.targets().size(), 2u);
  EXPECT_EQ(b.EnsureTarget(Surface{}, false), nullptr);
}

TEST_F(TargetsTest, OnlyAFrameSizedSurfaceIsMultisampled) {
  g_msaa = 4;
  D3D12Backend& b = Ready(640, 480);
  ASSERT_EQ(b.msaa_samples(), 4u);
  EXPECT_EQ(b.EnsureTarget(Linear(0x80100000, 640, 480), false)->samples, 4u);
  EXPECT_EQ(b.EnsureTarget(Linear(0x80100000, 640, 480), true)->samples, 4u);
  EXPECT_EQ(b.EnsureTarget(Linear(0x80400000, 256, 256), false)->samples, 1u);
}

TEST_F(TargetsTest, AMismatchedOrDisabledDepthTargetIsNotBound) {
  D3D12Backend& b = Ready();
  auto s = std::make_unique<State>();
  s->render_target = Linear(0x80100000, 64, 32);
  s->depth_stencil = Linear(0x80200000, 32, 32, kLinearDepth);
  s->render_states[kZEnable] = 1;
  ASSERT_TRUE(b.BindTargets(*s));
  EXPECT_EQ(Last("SetRenderTargets"), "SetRenderTargets 1 dsv=-1");
  // ZENABLE and stencil off: no depth target even with a depth surface of the right size.
  s->depth_stencil = Linear(0x80300000, 64, 32, kLinearDepth);
  s->render_states[kZEnable] = 0;
  size_t made = b.targets().size();
  ASSERT_TRUE(b.BindTargets(*s));
  EXPECT_EQ(b.targets().size(), made);
  s->render_states[kZEnable] = 1;
  ASSERT_TRUE(b.BindTargets(*s));
  D3D12Backend::Target* depth = b.FindTarget(s->depth_stencil, true);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(Last("SetRenderTargets"), "SetRenderTargets 1 dsv=" + std::to_string(depth->slot));
  EXPECT_TRUE(depth->drawn);
  // The same pair again records nothing.
  size_t binds = gpu_->Count("SetRenderTargets");
  ASSERT_TRUE(b.BindTargets(*s));
  EXPECT_EQ(gpu_->Count("SetRenderTargets"), binds);
}

TEST_F(TargetsTest, RecreationReturnsTheSlotAndClearsTheBoundPair) {
  D3D12Backend& b = Ready();
  auto s = std::make_unique<State>();
  s->render_target = Linear(0x80100000, 64, 32);
  ASSERT_TRUE(b.BindTargets(*s));
  D3D12Backend::Target* t = b.FindTarget(s->render_target, false);
  u32 slot = t->slot;
  DevHandle old = t->resource;
  EXPECT_NE(b.bound_color, 0u);
  Resize(s->render_target, 32, 32);
  EXPECT_EQ(b.FindTarget(s->render_target, false), nullptr);
  D3D12Backend::Target* n = b.EnsureTarget(s->render_target, false);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(b.bound_color, 0u);
  EXPECT_EQ(b.bound_depth, 0u);
  EXPECT_EQ(n->slot, slot);  // the returned slot is the top of the stack again
  EXPECT_NE(n->resource, old);
  EXPECT_EQ(b.targets().size(), 1u);
}

TEST_F(TargetsTest, CpuWritesAreFoundByEpochFingerprintAndRowCompare) {
  D3D12Backend& b = Ready();
  // 640 x 480: fingerprinted by samples only.
  Surface s = Linear(0x80100000, 640, 480);
  D3D12Backend::Target* t = b.EnsureTarget(s, false);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(b.LatchCpuWrite(*t));  // no epoch moved
  // A byte outside every sampled 64-byte block.
  u64 size = t->bytes;
  std::vector<bool> sampled(size, false);
  for (u64 i = 0; i < 64; i++)
    for (u64 k = 0; k < 64; k++) sampled[i * (size - 64) / 63 + k] = true;
  u64 hidden = 0;
  while (sampled[hidden]) hidden++;
  // Read back and not drawn since: the row compare finds it.
  t->pixels.assign(size_t(640) * 480 * 4, 0);
  t->drawn = false;
  Mem(0x80100000)[hidden] = 0x5A;
  MarkDirty(s.resource);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(b.LatchCpuWrite(*t));
  ::testing::internal::GetCapturedStderr();
  // Drawn since: not looked for.
  Mem(0x80100000)[hidden] = 0x5B;
  MarkDirty(s.resource);
  t->drawn = true;
  EXPECT_FALSE(b.LatchCpuWrite(*t));
  // A sampled byte changes the fingerprint.
  Mem(0x80100000)[0] = 1;
  MarkDirty(s.resource);
  EXPECT_TRUE(b.LatchCpuWrite(*t));
  EXPECT_FALSE(b.LatchCpuWrite(*t));  // the epoch is taken
}

TEST_F(TargetsTest, CpuWritesOverAReadBackTargetAreDrawnAsAnOverlayOfChangedPixels) {
  D3D12Backend& b = Ready();
  Surface s = Linear(0x80100000, 16, 4);
  D3D12Backend::Target* t = b.EnsureTarget(s, false);
  t->pixels.assign(16 * 4 * 4, 0);
  t->drawn = false;
  u32 pixel = 0x11223344;
  std::memcpy(Mem(0x80100000) + 64 * 2 + 4 * 3, &pixel, 4);  // row 2, column 3
  ::testing::internal::CaptureStderr();
  b.UploadTarget(*t, s);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] d3d12: CPU pixels drawn over target 80100000\n"), std::string::npos) << err;
  u32 kept;
  std::memcpy(&kept, t->pixels.data() + (2 * 16 + 3) * 4, 4);
  EXPECT_EQ(kept, pixel);
  // Blended over the picture: ONE, INV_SRC_ALPHA for colour, the target's alpha kept.
  auto descs = gpu_->Pipelines();
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_TRUE(descs[0].blend[0].enable);
  EXPECT_EQ(descs[0].blend[0].src, 2u);
  EXPECT_EQ(descs[0].blend[0].dst, 6u);
  EXPECT_EQ(descs[0].blend[0].src_alpha, 1u);
  EXPECT_EQ(descs[0].blend[0].dst_alpha, 2u);
  EXPECT_EQ(Last("SetViewport"), "SetViewport 0 0 32 8");
  EXPECT_EQ(gpu_->Count("Draw 3 1"), 1u);
}

// ---- clears ----

TEST_F(TargetsTest, ClearFlagsChooseTheTargets) {
  D3D12Backend& b = Ready();
  auto s = std::make_unique<State>();
  s->render_target = Linear(0x80100000, 64, 32);
  s->depth_stencil = Linear(0x80200000, 64, 32, kLinearDepth);
  size_t rtv = gpu_->Count("ClearRtv"), dsv = gpu_->Count("ClearDsv");
  b.Clear(*s, 0, nullptr, 0xF0, 0, 1.0f, 0);
  // Creating the colour target cleared it once; the console clear is the second.
  EXPECT_EQ(gpu_->Count("ClearRtv"), rtv + 2);
  EXPECT_EQ(gpu_->Count("ClearDsv"), dsv);
  EXPECT_TRUE(b.FindTarget(s->render_target, false)->drawn);
  rtv = gpu_->Count("ClearRtv");
  b.Clear(*s, 0, nullptr, 2, 0, 0.5f, 0x1FF);
  EXPECT_EQ(gpu_->Count("ClearRtv"), rtv);
  EXPECT_NE(Last("ClearDsv").find(" flags 2 depth 0.5 stencil 255"), std::string::npos) << Last("ClearDsv");
}

TEST_F(TargetsTest, ClearRectanglesAreScaledAndClampedAndTheColourUnpacked) {
  D3D12Backend& b = Ready();
  auto s = std::make_unique<State>();
  s->render_target = Linear(0x80100000, 64, 32);  // 128 x 64 on the host
  s->viewport = Viewport{10, 20, 0xFFFFFFF0u, 8, 0, 1};
  b.Clear(*s, 0, nullptr, 0x10, 0x80FF4000, 1.0f, 0);
  EXPECT_NE(Last("ClearRtv").find(" colour 1,0.25098,0,0.501961 [20,40,128,56]"), std::string::npos)
      << Last("ClearRtv");
  i32 rects[8] = {-5, 3, 100000, 7, 1, 2, 3, 4};
  b.Clear(*s, 2, reinterpret_cast<const u8*>(rects), 0x10, 0, 1.0f, 0);
  EXPECT_NE(Last("ClearRtv").find("[0,6,128,14] [2,4,6,8]"), std::string::npos) << Last("ClearRtv");
  s->depth_stencil = Linear(0x80200000, 64, 32, kLinearDepth);
  b.Clear(*s, 0, nullptr, 1, 0, 7.0f, 0);
  EXPECT_NE(Last("ClearDsv").find(" flags 1 depth 1 stencil 0 [20,40,128,56]"), std::string::npos) << Last("ClearDsv");
}

// ---- copies ----

TEST_F(TargetsTest, ACopyFromConsoleMemoryUploadsTheDestination) {
  D3D12Backend& b = Ready();
  Surface src = Linear(0x80100000, 16, 4), dst = Linear(0x80200000, 16, 4);
  for (u32 i = 0; i < 64 * 4; i++) Mem(0x80100000)[i] = u8(i * 7);
  ASSERT_NE(b.EnsureTarget(dst, false), nullptr);
  size_t uploads = gpu_->Count("CopyBufferToImage");
  b.Copy(src, dst, 0, 0, 0);
  EXPECT_EQ(std::memcmp(Mem(0x80100000), Mem(0x80200000), 64 * 4), 0);
  EXPECT_EQ(gpu_->Count("CopyBufferToImage"), uploads + 1);
  EXPECT_EQ(gpu_->Count("Draw 3 1"), 1u);
}

TEST_F(TargetsTest, ARegionCopySkipsADestinationPointOutsideTheTarget) {
  D3D12Backend& b = Ready();
  auto s = std::make_unique<State>();
  s->render_target = Linear(0x80100000, 64, 32);
  b.Clear(*s, 0, nullptr, 0xF0, 0, 1, 0);  // the source is drawn
  Surface dst = Linear(0x80200000, 64, 32);
  va rects = words({0, 0, 10, 10, 4, 4, 8, 8});
  va points = words({5, 5, 70, 1});
  u64 regions = g_gs.region_copies;
  b.Copy(s->render_target, dst, 2, rects, points);
  EXPECT_EQ(gpu_->Count("CopyImage"), 1u);
  EXPECT_NE(Last("CopyImage").find(" at 10,10 box 0,0,20,20"), std::string::npos) << Last("CopyImage");
  EXPECT_EQ(g_gs.region_copies, regions + 1);
  EXPECT_TRUE(b.FindTarget(dst, false)->drawn);
  EXPECT_EQ(b.bound_color, 0u);
  // A copy onto itself does nothing.
  b.Copy(s->render_target, s->render_target, 0, 0, 0);
  EXPECT_EQ(gpu_->Count("CopyImage"), 1u);
}

TEST_F(TargetsTest, ACopyIntoAMultisampledTargetIsDrawn) {
  g_msaa = 4;
  D3D12Backend& b = Ready(640, 480);
  auto s = std::make_unique<State>();
  s->render_target = Linear(0x80100000, 320, 240);
  b.Clear(*s, 0, nullptr, 0xF0, 0, 1, 0);
  Surface dst = Linear(0x80400000, 640, 480);
  va rects = words({0, 0, 100, 50});
  b.Copy(s->render_target, dst, 1, rects, 0);
  EXPECT_EQ(gpu_->Count("CopyImage"), 0u);
  EXPECT_EQ(gpu_->Count("Draw 3 1"), 1u);
  EXPECT_EQ(Last("SetViewport"), "SetViewport 0 0 200 100");
  EXPECT_EQ(Last("SetScissor"), "SetScissor 0 0 200 100");
  auto descs = gpu_->Pipelines();
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0].samples, 4u);
}

TEST_F(TargetsTest, ReadBackPacksRowsAtWidthTimesFour) {
  D3D12Backend& b = Ready();
  D3D12Backend::Target* t = b.EnsureTarget(Linear(0x80100000, 640, 480), false);
  gpu_->readback.assign(2560 * 480, 0);
  for (u32 y = 0; y < 480; y++) gpu_->readback[size_t(y) * 2560] = u8(y);
  std::vector<u8> out;
  ASSERT_TRUE(b.ReadBack(t->resource, 640, 480, out));
  EXPECT_EQ(out.size(), 1228800u);
  EXPECT_EQ(out[2560 * 7], 7);
  // A width whose rows are padded on the GPU: 100 x 4 bytes at a pitch of 512.
  gpu_->readback.assign(512 * 3, 0);
  for (u32 y = 0; y < 3; y++) gpu_->readback[size_t(y) * 512 + 396] = u8(0xA0 + y);
  ASSERT_TRUE(b.ReadBack(t->resource, 100, 3, out));
  ASSERT_EQ(out.size(), 1200u);
  EXPECT_EQ(out[396], 0xA0);
  EXPECT_EQ(out[400 + 396], 0xA1);
  EXPECT_EQ(out[800 + 396], 0xA2);
  gpu_->Refuse("CreateBuffer");
  EXPECT_FALSE(b.ReadBack(t->resource, 4, 4, out));
  EXPECT_EQ(out.size(), 1200u);  // unchanged
}

TEST_F(TargetsTest, SyncWritesNoRowPastTheSurfacesOwnMemory) {
  D3D12Backend& b = Ready();
  auto s = std::make_unique<State>();
  // A 16-bit surface of 64 x 4: 128 bytes a row, 512 bytes in all.
  u32 pitch = 128;
  va hd = words({0x00050001, 0x80100000, 0, 0x11u << 8, 63u | 3u << 12 | (pitch / 64 - 1) << 24});
  s->render_target = Surface{hd, 0x80100000, 0x11u << 8, 0};
  b.Clear(*s, 0, nullptr, 0xF0, 0, 1, 0);
  gpu_->readback.assign(256 * 4, 0xEE);
  std::memset(Mem(0x80100000), 0, 2048);
  ::testing::internal::CaptureStderr();
  b.Sync(0x00100000, 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Rows of 256 bytes: rows 0 and 1 fit the 512 bytes, rows 2 and 3 do not.
  EXPECT_EQ(Mem(0x80100000)[511], 0xEE);
  EXPECT_EQ(Mem(0x80100000)[512], 0);
  EXPECT_FALSE(b.FindTarget(s->render_target, false)->drawn);
}

// ---- full-screen passes and the blit ----

TEST_F(TargetsTest, BlitConstantsForNeutralSettings) {
  D3D12Backend& b = Ready();
  const float uv[4] = {0.25f, 0.5f, 0.5f, 0.25f};
  D3D12Backend::BlitOptions o;
  o.finish = true;
  o.keep_alpha = true;
  o.taps = 3;
  o.scale = 0.5f;
  D3D12Backend::BlitConstants k = b.BlitConstantsFor(uv, o);
  EXPECT_EQ(std::vector<float>(k.uvrect, k.uvrect + 4), std::vector<float>(uv, uv + 4));
  EXPECT_EQ(std::vector<float>(k.opts, k.opts + 4), (std::vector<float>{1, 1, 3, 0.5f}));
  const float* rest = k.cb0;
  for (int i = 0; i < 19; i++) EXPECT_EQ(rest[i], 0.0f) << i;  // cb0 .. sharp.z
  EXPECT_EQ(k.sharp[3], float(b.frame_serial() % 997));
  o.finish = false;
  EXPECT_EQ(b.BlitConstantsFor(uv, o).opts[0], 0.0f);
}

TEST_F(TargetsTest, BlitSettingsAreClampedBeforeUse) {
  D3D12Backend& b = Ready();
  g_finish.saturation = 250;
  g_finish.vibrance = 150;
  g_finish.warmth = 200;
  g_finish.sharpen = 300;
  g_finish.vignette = 101;
  g_finish.grain = 1000;
  g_finish.colorblind = 2;
  g_finish.colorblind_strength = 0;
  const float uv[4] = {0, 0, 1, 1};
  D3D12Backend::BlitOptions o;
  o.finish = true;
  D3D12Backend::BlitConstants k = b.BlitConstantsFor(uv, o);
  EXPECT_EQ(std::vector<float>(k.grade, k.grade + 4), (std::vector<float>{2, 1, 1, 1}));
  EXPECT_EQ(std::vector<float>(k.sharp, k.sharp + 3), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(k.cb0[3], 0.0f);  // strength 0: no correction
}

TEST_F(TargetsTest, TheColourBlindCorrectionMatrix) {
  D3D12Backend& b = Ready();
  g_finish.colorblind = 2;  // deuteranopia
  g_finish.colorblind_strength = 150;  // clamped to 100
  const double S[3][3] = {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}};
  const double E[3][3] = {{0, 0, 0}, {0.7, 1, 0}, {0.7, 0, 1}};
  const float uv[4] = {0, 0, 1, 1};
  D3D12Backend::BlitOptions o;
  o.finish = true;
  D3D12Backend::BlitConstants k = b.BlitConstantsFor(uv, o);
  const float* rows[3] = {k.cb0, k.cb1, k.cb2};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      double m = r == c ? 1 : 0;
      for (int j = 0; j < 3; j++) m += E[r][j] * ((j == c ? 1 : 0) - S[j][c]);
      EXPECT_NEAR(rows[r][c], m, 1e-5) << r << "," << c;
    }
  EXPECT_EQ(k.cb0[3], 1.0f);
  EXPECT_EQ(k.cb1[3], 0.0f);
  // Half strength halves the change from identity.
  g_finish.colorblind_strength = 50;
  k = b.BlitConstantsFor(uv, o);
  double m10 = 0.5 * (0.7 * (1 - S[0][0]) + 1 * (0 - S[1][0]));
  EXPECT_NEAR(k.cb1[0], m10, 1e-5);
}

TEST_F(TargetsTest, TwoFormatsAndBlendOverMakeThreeBlitPipelines) {
  D3D12Backend& b = Ready();
  const float uv[4] = {0, 0, 1, 1};
  D3D12Backend::BlitOptions o;
  b.Blit(b.ramp_texture(), 87, uv, o);
  o.format = dxgi::kR16G16B16A16Float;
  b.Blit(b.ramp_texture(), 87, uv, o);
  o.format = 87;
  o.blend_over = true;
  b.Blit(b.ramp_texture(), 87, uv, o);
  b.Blit(b.ramp_texture(), 87, uv, o);
  EXPECT_EQ(b.post_pipeline_count(), 3u);
  EXPECT_EQ(gpu_->Pipelines().size(), 3u);
  EXPECT_EQ(gpu_->Count("Draw 3 1"), 4u);
  // A pipeline the device refuses is tried again at the next blit.
  gpu_->RefuseTimes("CreatePipeline", 1);
  o.samples = 4;
  b.Blit(b.ramp_texture(), 87, uv, o);
  EXPECT_EQ(gpu_->Count("Draw 3 1"), 4u);
  b.Blit(b.ramp_texture(), 87, uv, o);
  EXPECT_EQ(b.post_pipeline_count(), 4u);
}

TEST_F(TargetsTest, BlitSamplersAreMadeAgainAfterTheRingRestarts) {
  D3D12Backend& b = Ready();
  u32 first = b.EnsureBlitSamplers();
  size_t made = gpu_->Count("CreateSampler");
  EXPECT_EQ(made, 4u);
  EXPECT_EQ(b.EnsureBlitSamplers(), first);
  EXPECT_EQ(gpu_->Count("CreateSampler"), made);
  SamplerDesc d[4];
  for (u64 key = 1; key < 600; key++) b.SamplerSet(key, d);  // passes the end of the ring
  size_t before = gpu_->Count("CreateSampler");
  b.EnsureBlitSamplers();
  EXPECT_EQ(gpu_->Count("CreateSampler"), before + 4);
}

TEST_F(TargetsTest, ShrinkWithoutAFreeViewSlotGivesNothing) {
  D3D12Backend& b = Ready();
  u32 slot;
  while (b.TakeRtv(slot)) {
  }
  size_t images = gpu_->Count("CreateImage");
  ResState st = ResState::RenderTarget;
  EXPECT_EQ(b.Shrink(b.ramp_texture(), st, 87, 16, 16, D3D12Backend::ShrinkOptions{}), 0u);
  EXPECT_EQ(gpu_->Count("CreateImage"), images);
}

TEST_F(TargetsTest, APostPassBindsItsInputsAndBlendFactor) {
  D3D12Backend& b = Ready();
  DevHandle res = 0;
  ResState st = ResState::Common;
  ASSERT_TRUE(b.CreatePostTarget(res, st, 87, 64, 64, 2));
  EXPECT_EQ(st, ResState::RenderTarget);
  D3D12Backend::PostTarget t;
  t.rtv = D3D12Backend::kPostRtvBase + 2;
  t.width = t.height = 64;
  D3D12Backend::PostInputs in;
  in.resources[0] = b.ramp_texture();
  in.formats[0] = 87;
  D3D12Backend::PostOptions o;
  o.blend = 0.5f;
  o.hlsl = "// pass";
  o.vs_entry = "vsfull";
  float params[8] = {};
  size_t srvs = gpu_->Count("CreateSrv");
  EXPECT_TRUE(b.DrawPostPass("edges", t, in, params, o));
  EXPECT_EQ(gpu_->Count("CreateSrv"), srvs + 4);
  EXPECT_EQ(gpu_->Count("SetBlendFactor"), 1u);
  EXPECT_EQ(gpu_->Pipelines().back().blend[0].src, 14u);
  EXPECT_TRUE(b.DrawPostPass("edges", t, in, params, o));
  EXPECT_EQ(b.post_pipeline_count(), 1u);
  o.hlsl = "FAIL";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(b.DrawPostPass("broken", t, in, params, o));
  ::testing::internal::GetCapturedStderr();
  b.Retire(res);
}

#ifndef _WIN32
TEST_F(TargetsTest, ThePlatformCompilerTranslatesTheBlit) {
  auto c = CreatePlatformShaderCompiler();
  std::vector<u8> code;
  std::string error;
  EXPECT_TRUE(c->Compile(BlitHlslText(), "vs", "vs_5_0", code, error)) << error;
  EXPECT_FALSE(code.empty());
  EXPECT_TRUE(c->Compile(BlitHlslText(), "psmain", "ps_5_0", code, error)) << error;
  u8 a[16], b2[16];
  c->Checksum(code, a);
  code[8] ^= 1;
  c->Checksum(code, b2);
  EXPECT_NE(std::memcmp(a, b2, 16), 0);
  EXPECT_FALSE(c->Compile("float4 main() : SV_Target { return undefined_thing; }", "main", "ps_5_0", code, error));
  EXPECT_FALSE(error.empty());
}
#endif

}  // namespace
}  // namespace render_parts_test
