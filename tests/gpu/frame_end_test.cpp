// The frame end over the recording device with an injected clock, keys, display and settings:
// Present's debug keys, ramp, hold, display and size checks, settings and trim, the statistics;
// the final frame's picture rectangles, SMAA and overlay picture; the ambient occlusion passes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/overlay.h"
#include "app/overlay_entries.h"
#include "app/settings.h"
#include "gpu/draw_constants.h"
#include "gpu/present.h"
#include "gpu/renderer.h"
#include "guest/testing.h"
#include "tests/gpu/render_parts_fixture.h"

namespace frame_end_test {
namespace {

using namespace gpu;
using gx::va;
using render_parts_test::PartsFixture;
using gpu::testing::GpuControl;

constexpr u32 kLinearArgb = 0x12;
constexpr u32 kLinearDepth = 0x2E;
constexpr u64 kMs = 1000000;

// What the fake frame host answers; the test changes it between presents.
struct HostState {
  u32 brightness = 50, contrast = 50;
  bool debug_keys = false, smaa = false;
  float aspect = 16.0f / 9.0f;
  u64 now = 1000 * kMs;
  std::vector<u32> pressed;  // keys pressed since the last query
  void* monitor = nullptr;
  bool stale = false;
  std::map<void*, DisplayInfo> displays;  // others: the defaults
  int describes = 0;
  int polls = 0;
  XboxPresentInfo overlay{};
};

class FakeFrameHost final : public FrameHost {
 public:
  explicit FakeFrameHost(std::shared_ptr<HostState> s) : s_(std::move(s)) {}
  void Poll() override { s_->polls++; }
  u32 Brightness() override { return s_->brightness; }
  u32 Contrast() override { return s_->contrast; }
  bool DebugKeys() override { return s_->debug_keys; }
  bool Smaa() override { return s_->smaa; }
  float Aspect() override { return s_->aspect; }
  void SaveWhenIdle() override {}
  u64 NowNs() override { return s_->now; }
  void OverlayRead(void (*cb)(const XboxPresentInfo*, void*), void* ctx) override { cb(&s_->overlay, ctx); }

 private:
  std::shared_ptr<HostState> s_;
};

class FakeDisplayKeys final : public DisplayKeys {
 public:
  explicit FakeDisplayKeys(std::shared_ptr<HostState> s) : s_(std::move(s)) {}
  void* WindowDisplay(void*) override { return s_->monitor; }
  bool Stale() override { return s_->stale; }
  DisplayInfo Describe(void* display) override {
    s_->describes++;
    s_->stale = false;
    auto it = s_->displays.find(display);
    return it == s_->displays.end() ? DisplayInfo{} : it->second;
  }
  bool Pressed(u32 vk) override {
    for (size_t i = 0; i < s_->pressed.size(); i++)
      if (s_->pressed[i] == vk) {
        s_->pressed.erase(s_->pressed.begin() + long(i));
        return true;
      }
    return false;
  }

 private:
  std::shared_ptr<HostState> s_;
};

inline u32 g_win_w = 1920, g_win_h = 1080;
inline float g_scale = 2.0f;

class FrameEndTest : public gx::testing::GuestTest, public PartsFixture {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    SetUpParts();
    g_win_w = 1920;
    g_win_h = 1080;
    g_scale = 2.0f;
    hs_ = std::make_shared<HostState>();
    g_gs = GpuStats{};
    g_gs_t0 = hs_->now;
    saved_ = {g_dbg_logall, g_dbg_noatest, g_dbg_zalways};
  }
  void TearDown() override {
    TearDownParts();
    g_dbg_logall = std::get<0>(saved_);
    g_dbg_noatest = std::get<1>(saved_);
    g_dbg_zalways = std::get<2>(saved_);
    GuestTest::TearDown();
  }
  D3D12Backend& Start(u32 w = 640, u32 h = 480) {
    D3D12Backend& b = Ready(w, h);
    b.frame_host = std::make_unique<FakeFrameHost>(hs_);
    b.display_keys = std::make_unique<FakeDisplayKeys>(hs_);
    b.host.client_size = [](void*, u32& cw, u32& ch) {
      cw = g_win_w;
      ch = g_win_h;
      return true;
    };
    b.host.render_scale = [](u32) { return g_scale; };
    return b;
  }
  // A linear surface header: width x height at a pitch of align64(width x 4).
  Surface Linear(u32 data, u32 w, u32 h, u32 fmt = kLinearArgb) {
    u32 pitch = (w * 4 + 63) & ~63u;
    va hd = words({0x00050001, data, 0, fmt << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24});
    return Surface{hd, data, fmt << 8, 0};
  }
  // Presents with standard error captured; returns what was printed.
  std::string Present(D3D12Backend& b, const Surface& s = Surface{}, bool four_by_three = false) {
    ::testing::internal::CaptureStderr();
    b.Present(s, four_by_three);
    return ::testing::internal::GetCapturedStderr();
  }
  static size_t Lines(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  }
  std::shared_ptr<HostState> hs_;
  std::tuple<int, bool, bool> saved_;
};

// ---- Present ----

TEST_F(FrameEndTest, DebugKeysToggleOnlyWithTheSwitch) {
  D3D12Backend& b = Start();
  g_dbg_logall = -1;
  g_dbg_noatest = false;
  g_dbg_zalways = false;
  hs_->pressed = {0x77, 0x78, 0x76};
  std::string log = Present(b);
  EXPECT_EQ(log.find("debug:"), std::string::npos);
  EXPECT_EQ(g_dbg_logall, -1);
  EXPECT_FALSE(g_dbg_noatest);
  EXPECT_FALSE(g_dbg_zalways);

  hs_->debug_keys = true;
  hs_->pressed = {0x77};  // F8 before any draw
  EXPECT_NE(Present(b).find("[QRVT] debug: log depth for all draws on\n"), std::string::npos);
  EXPECT_EQ(g_dbg_logall, 1);
  hs_->pressed = {0x77};
  EXPECT_NE(Present(b).find("[QRVT] debug: log depth for all draws off\n"), std::string::npos);
  EXPECT_EQ(g_dbg_logall, 0);
  hs_->pressed = {0x78, 0x76};
  log = Present(b);
  EXPECT_NE(log.find("[QRVT] debug: alpha test off\n"), std::string::npos);
  EXPECT_NE(log.find("[QRVT] debug: depth test always passes\n"), std::string::npos);
  EXPECT_TRUE(g_dbg_noatest);
  EXPECT_TRUE(g_dbg_zalways);
  hs_->pressed = {0x78, 0x76};
  log = Present(b);
  EXPECT_NE(log.find("[QRVT] debug: alpha test on\n"), std::string::npos);
  EXPECT_NE(log.find("[QRVT] debug: depth test on\n"), std::string::npos);
  EXPECT_FALSE(g_dbg_noatest);
}

TEST_F(FrameEndTest, RampBakesTheIdentityAndBrightness) {
  u8 identity[768];
  for (u32 c = 0; c < 3; c++)
    for (u32 i = 0; i < 256; i++) identity[c * 256 + i] = u8(i);
  u8 t[1024];
  EXPECT_TRUE(BakeRampTexels(identity, 50, 50, t));
  for (u32 i = 0; i < 256; i++)
    ASSERT_TRUE(t[i * 4] == i && t[i * 4 + 1] == i && t[i * 4 + 2] == i && t[i * 4 + 3] == 255) << i;
  EXPECT_FALSE(BakeRampTexels(identity, 100, 50, t));
  // 255 x (128/255)^0.5 = 180.67
  EXPECT_EQ(t[128 * 4 + 0], 181);
  EXPECT_EQ(t[128 * 4 + 1], 181);
  EXPECT_EQ(t[128 * 4 + 2], 181);
  EXPECT_EQ(t[128 * 4 + 3], 255);
  // A console ramp that swaps red and blue lands in the right bytes.
  u8 ramp[768];
  std::memcpy(ramp, identity, sizeof ramp);
  ramp[0 * 256 + 10] = 200;  // red of entry 10
  EXPECT_FALSE(BakeRampTexels(ramp, 50, 50, t));
  EXPECT_EQ(t[10 * 4 + 2], 200);
  EXPECT_EQ(t[10 * 4 + 0], 10);
}

TEST_F(FrameEndTest, RampIsUploadedOnlyWhenItChanges) {
  D3D12Backend& b = Start();
  auto copies = [&] { return gpu_->Count("CopyBufferToImage " + std::to_string(b.ramp_texture()) + " "); };
  Present(b);
  EXPECT_EQ(copies(), 1u);  // the first bake
  EXPECT_FALSE(b.ramp_active);
  Present(b);
  EXPECT_EQ(copies(), 1u);
  hs_->brightness = 100;
  Present(b);
  EXPECT_EQ(copies(), 2u);
  EXPECT_TRUE(b.ramp_active);
  u8 r[768] = {};
  b.SetGamma(r);
  Present(b);
  EXPECT_EQ(copies(), 3u);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, AFrameWithASkippedDrawIsHeldFor50Ms) {
  D3D12Backend& b = Start();
  Present(b);
  EXPECT_EQ(gpu_->Count("PresentSwapChain"), 1u);
  u64 shown = hs_->now;
  b.pipeline_skipped = true;
  hs_->now = shown + 49999999;
  Present(b);
  EXPECT_EQ(gpu_->Count("PresentSwapChain"), 1u);  // held: the previous picture stays
  EXPECT_FALSE(b.pipeline_skipped.load());
  EXPECT_EQ(b.frame_serial(), 2u);
  b.pipeline_skipped = true;
  hs_->now = shown + 50 * kMs;
  Present(b);
  EXPECT_EQ(gpu_->Count("PresentSwapChain"), 2u);  // old enough: shown in any case
  hs_->now += kMs;
  Present(b);  // no skipped draw: always shown
  EXPECT_EQ(gpu_->Count("PresentSwapChain"), 3u);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, DisplayChangesPrintTheDisplayLine) {
  D3D12Backend& b = Start();
  int m1 = 0, m2 = 0, m3 = 0;
  hs_->monitor = &m1;
  std::string log = Present(b);  // the first present always checks
  EXPECT_EQ(Lines(log, "[QRVT] Display HDR: off, peak 1000 nits, SDR white 200 nits\n"), 1u);
  EXPECT_EQ(Lines(Present(b), "Display HDR"), 0u);
  EXPECT_EQ(hs_->describes, 1);

  hs_->displays[&m2] = DisplayInfo{true, 600.0f, 240.0f};
  hs_->monitor = &m2;  // the window moved
  EXPECT_EQ(Lines(Present(b), "[QRVT] Display HDR: on, peak 600 nits, SDR white 240 nits\n"), 1u);
  EXPECT_TRUE(b.display_hdr);
  EXPECT_EQ(b.peak_nits, 600.0f);
  EXPECT_EQ(b.sdr_white_nits, 240.0f);

  hs_->monitor = &m3;  // a display nothing describes
  EXPECT_EQ(Lines(Present(b), "Display HDR: off, peak 1000 nits, SDR white 200 nits\n"), 1u);
  EXPECT_FALSE(b.display_hdr);

  hs_->stale = true;  // the adapters changed: described again on the same display
  EXPECT_EQ(Lines(Present(b), "Display HDR"), 1u);
  EXPECT_EQ(Lines(Present(b), "Display HDR"), 0u);
  EXPECT_EQ(hs_->describes, 4);
}

TEST_F(FrameEndTest, AResizedWindowResizesTheSwapChainAfterWaiting) {
  D3D12Backend& b = Start();
  Present(b);
  size_t from = gpu_->Size();
  g_win_w = 800;
  g_win_h = 600;
  u64 flushes = g_gs.flushes;
  Present(b);
  EXPECT_EQ(b.window_width(), 800u);
  EXPECT_EQ(b.window_height(), 600u);
  EXPECT_EQ(g_gs.flushes, flushes + 1);
  long wait = gpu_->Find("WaitFence", from), resize = gpu_->Find("ResizeSwapChain 800x600", from);
  ASSERT_GE(wait, 0);
  ASSERT_GT(resize, wait);
  EXPECT_GT(gpu_->Find("BackBuffer 0", size_t(resize)), resize);  // views made again
  size_t resizes = gpu_->Count("ResizeSwapChain");
  Present(b);
  EXPECT_EQ(gpu_->Count("ResizeSwapChain"), resizes);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, SettingsDropTargetsOnlyWhenSamplesOrScaleChange) {
  render_parts_test::g_msaa = 8;
  D3D12Backend& b = Start();
  Surface s = Linear(0x80100000, 640, 480);
  Present(b, s);
  ASSERT_EQ(b.targets().size(), 1u);
  ASSERT_EQ(b.msaa_samples(), 8u);
  render_parts_test::g_msaa = 16;  // still 8 samples
  Present(b);
  EXPECT_EQ(b.targets().size(), 1u);
  EXPECT_EQ(b.msaa_asked(), 16u);
  g_scale = 2.00005f;
  Present(b);
  EXPECT_EQ(b.targets().size(), 1u);
  EXPECT_EQ(b.render_scale(), 2.0f);  // a change this small is not stored
  g_scale = 1.5f;
  Present(b);
  EXPECT_TRUE(b.targets().empty());
  EXPECT_EQ(b.render_scale(), 1.5f);
  Present(b, s);
  EXPECT_EQ(b.targets().size(), 1u);
  render_parts_test::g_msaa = 4;
  Present(b);
  EXPECT_TRUE(b.targets().empty());
  EXPECT_EQ(b.msaa_samples(), 4u);
  EXPECT_GT(hs_->polls, 0);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, StatisticsAtMostEveryTenSecondsAndNeverWithoutFrames) {
  D3D12Backend& b = Start();
  u64 t0 = hs_->now;
  g_gs_t0 = t0;
  hs_->now = t0 + 9999999999ull;
  EXPECT_EQ(Lines(Present(b), "[GPUSTAT]"), 0u);
  b.target_sizes[u64(1280) << 32 | u64(960) << 8 | 4] = 3;
  b.target_sizes[u64(256) << 32 | u64(256) << 8 | 1] = 1;
  hs_->now = t0 + 10000000000ull;
  std::string log = Present(b);
  EXPECT_NE(log.find("[GPUSTAT] per frame (2 frames): 0 draws, "), std::string::npos) << log;
  EXPECT_NE(log.find("[GPUSTAT] feedback copies per frame by size (w x h x samples: count): 256x256x1:0.5 "
                     "1280x960x4:1.5\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("[QRVT] [GPUSTAT]"), std::string::npos);
  EXPECT_TRUE(b.target_sizes.empty());
  EXPECT_EQ(g_gs_t0, hs_->now);
  EXPECT_EQ(g_gs.frames, 0u);
  hs_->now += 10000000000ull;
  g_gs.frames = 0;
  ::testing::internal::CaptureStderr();
  b.ReportStatistics(hs_->now);  // a period without frames
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Lines(Present(b), "feedback copies per frame by size (w x h x samples: count):\n"), 1u);
}

TEST_F(FrameEndTest, TheFrameRateIsMeasuredEveryHalfSecond) {
  D3D12Backend& b = Start();
  app::g_fps.store(0);
  for (int i = 0; i < 32; i++) {
    Present(b);
    hs_->now += 50 * kMs / 3;  // 60 frames a second
  }
  EXPECT_NEAR(app::g_fps.load(), 60.0f, 0.5f);
}

// ---- the final frame ----

TEST(PictureRect, FitsTheOutputAspectIntoTheWindow) {
  struct Case {
    float aspect;
    u32 w, h;
    bool four_by_three;
    float want[4];
  } cases[] = {
      {16.0f / 9.0f, 1920, 1080, false, {0, 0, 1920, 1080}},
      {4.0f / 3.0f, 1920, 1080, false, {240, 0, 1440, 1080}},   // pillarbox
      {16.0f / 9.0f, 1024, 768, false, {0, 96, 1024, 576}},     // letterbox
      {1920.0f / 1080.0f, 1920, 1080, false, {0, 0, 1920, 1080}},  // stretch
      {16.0f / 9.0f, 1920, 1080, true, {240, 0, 1440, 1080}},   // four-by-three inside 16:9
  };
  for (const Case& c : cases) {
    float r[4];
    D3D12Backend::PictureRect(c.aspect, c.w, c.h, c.four_by_three, r);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(r[i], c.want[i], 0.01f) << c.w << "x" << c.h << " " << i;
  }
}

TEST_F(FrameEndTest, TheFinalBlitFillsThePictureRectangle) {
  D3D12Backend& b = Start();
  Surface s = Linear(0x80100000, 640, 480);
  size_t from = gpu_->Size();
  Present(b, s);
  EXPECT_NE(gpu_->Find("SetViewport 0 0 1920 1080", from), -1);
  hs_->aspect = 4.0f / 3.0f;
  from = gpu_->Size();
  Present(b, s);
  long vp = gpu_->Find("SetViewport 240 0 1440 1080", from);
  ASSERT_NE(vp, -1);
  EXPECT_NE(gpu_->Find("Draw 3 1", size_t(vp)), -1);
  // Without a picture the window stays black: cleared, no blit.
  from = gpu_->Size();
  Present(b);
  long clear = gpu_->Find("ClearRtv", from);
  ASSERT_NE(clear, -1);
  EXPECT_NE(gpu_->log[size_t(clear)].find("colour 0,0,0,1"), std::string::npos);
  EXPECT_EQ(gpu_->Find("Draw 3 1", from), -1);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, SmaaPrintsOneLinePerSizeAndRunsThreePasses) {
  static const u8 area[160 * 560 * 2] = {};
  static const u8 search[64 * 16] = {};
  static const SmaaSource source{"// reference\n", {49, 160, 560, 2, area}, {61, 64, 16, 1, search}};
  D3D12Backend& b = Start();
  b.smaa_source = &source;
  hs_->smaa = true;
  Surface s = Linear(0x80100000, 640, 480);
  size_t from = gpu_->Size();
  std::string log = Present(b, s);
  EXPECT_EQ(Lines(log, "[QRVT] d3d12: SMAA 1280x960\n"), 1u);
  EXPECT_EQ(gpu_->Count("CreateImage 160x560 fmt=49"), 1u);
  EXPECT_EQ(gpu_->Count("CreateImage 64x16 fmt=61"), 1u);
  size_t draws = 0;
  for (size_t i = from; i < gpu_->Size(); i++) draws += gpu_->log[i].rfind("Draw 3 1", 0) == 0;
  EXPECT_EQ(draws, 4u);  // edges, weights, blend, then the blit
  EXPECT_EQ(Lines(Present(b, s), "SMAA"), 0u);
  g_scale = 1.5f;
  Present(b);  // the settings change drops the targets
  EXPECT_EQ(Lines(Present(b, s), "[QRVT] d3d12: SMAA 960x720\n"), 1u);
  EXPECT_EQ(gpu_->Count("CreateImage 160x560"), 1u);  // the tables stay
  hs_->smaa = false;
  from = gpu_->Size();
  Present(b, s);
  draws = 0;
  for (size_t i = from; i < gpu_->Size(); i++) draws += gpu_->log[i].rfind("Draw 3 1", 0) == 0;
  EXPECT_EQ(draws, 1u);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, AFailingSmaaStepShowsTheFrameWithoutIt) {
  static const u8 area[160 * 560 * 2] = {};
  static const u8 search[64 * 16] = {};
  static const SmaaSource source{"// reference\n", {49, 160, 560, 2, area}, {61, 64, 16, 1, search}};
  D3D12Backend& c = Start();
  c.smaa_source = &source;
  Surface s = Linear(0x80100000, 640, 480);
  Present(c, s);  // the target exists from here on
  hs_->smaa = true;
  gpu_->RefuseTimes("CreateImage", 1);  // the area table cannot be made
  size_t from = gpu_->Size();
  std::string log = Present(c, s);
  EXPECT_EQ(Lines(log, "SMAA"), 0u);
  size_t draws = 0;
  for (size_t i = from; i < gpu_->Size(); i++) draws += gpu_->log[i].rfind("Draw 3 1", 0) == 0;
  EXPECT_EQ(draws, 1u);  // the blit of the picture as it is
  // The next frame tries again and succeeds.
  from = gpu_->Size();
  EXPECT_EQ(Lines(Present(c, s), "d3d12: SMAA 1280x960"), 1u);
  draws = 0;
  for (size_t i = from; i < gpu_->Size(); i++) draws += gpu_->log[i].rfind("Draw 3 1", 0) == 0;
  EXPECT_EQ(draws, 4u);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(FrameEndTest, WithoutTheReferenceFilesSmaaIsLeftOut) {
  D3D12Backend& b = Start();
  b.smaa_source = nullptr;
  hs_->smaa = true;
  EXPECT_EQ(Lines(Present(b, Linear(0x80100000, 640, 480)), "SMAA"), 0u);
}

TEST_F(FrameEndTest, TheOverlayPictureFillsTheFourByThreeAreaAndIsDrawnOpaque) {
  D3D12Backend& b = Start();
  std::vector<u8> pixels(4 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = u8(i * 7);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;  // transparent
  XboxPresentInfo& o = hs_->overlay;
  o.frame_width = 640;
  o.frame_height = 480;
  o.overlay = 1;
  o.pixels = pixels.data();
  o.overlay_width = 4;
  o.overlay_height = 2;
  o.dest_width = 640;
  o.dest_height = 480;
  o.version = 5;
  size_t from = gpu_->Size();
  Present(b);
  EXPECT_NE(gpu_->Find("SetViewport 240 0 1440 1080", from), -1);
  auto uploads = gpu_->Calls("CopyBufferToImage " + std::to_string(b.overlay_texture) + " ");
  ASSERT_EQ(uploads.size(), 1u);
  // The rows as uploaded: the slice reserved last before the copy.
  long copy = gpu_->Find(uploads[0]);
  long reserve = -1;
  for (long i = copy; i >= 0 && reserve < 0; i--)
    if (gpu_->log[size_t(i)].rfind("Reserve ", 0) == 0) reserve = i;
  ASSERT_GE(reserve, 0);
  unsigned long buffer = 0, offset = 0, size = 0;
  ASSERT_EQ(sscanf(gpu_->log[size_t(reserve)].c_str(), "Reserve %lu %lu %lu", &buffer, &offset, &size), 3);
  EXPECT_EQ(size, 512u);  // two rows of 256
  const u8* up = b.device().Map(DevHandle(buffer)) + offset;
  for (u32 y = 0; y < 2; y++)
    for (u32 x = 0; x < 4; x++)
      for (u32 ch = 0; ch < 4; ch++)
        EXPECT_EQ(up[y * 256 + x * 4 + ch], ch == 3 ? 255 : pixels[(y * 4 + x) * 4 + ch]) << x << "," << y;

  Present(b);  // same serial: not uploaded again
  EXPECT_EQ(gpu_->Calls("CopyBufferToImage " + std::to_string(b.overlay_texture) + " ").size(), 1u);
  o.version = 6;
  Present(b);
  EXPECT_EQ(gpu_->Calls("CopyBufferToImage " + std::to_string(b.overlay_texture) + " ").size(), 2u);
  o.overlay_width = 2;
  o.overlay_height = 4;
  o.x = 320;
  o.dest_width = 320;
  o.dest_height = 240;
  from = gpu_->Size();
  Present(b);
  EXPECT_NE(gpu_->Find("CreateImage 2x4", from), -1);  // remade for the new size, filled at once
  EXPECT_EQ(gpu_->Calls("CopyBufferToImage " + std::to_string(b.overlay_texture) + " ").size(), 1u);
  EXPECT_NE(gpu_->Find("SetViewport 960 0 720 540", from), -1);
  o.overlay = 0;
  from = gpu_->Size();
  Present(b);
  EXPECT_FALSE(b.overlay_on);
  EXPECT_EQ(gpu_->Find("Draw 3 1", from), -1);
  EXPECT_TRUE(gpu_->Errors().empty());
}

// What the overlay library's back ends set up before a frame: the font atlas built, the window's
// size, the frame's time and the keys by virtual-key code, as the platform back end maps them.
void LikeTheBackEnds() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* px;
  int tw, th;
  io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60;
  const std::pair<ImGuiKey, int> keys[] = {{ImGuiKey_Tab, 0x09},       {ImGuiKey_LeftArrow, 0x25},
                                           {ImGuiKey_RightArrow, 0x27}, {ImGuiKey_UpArrow, 0x26},
                                           {ImGuiKey_DownArrow, 0x28},  {ImGuiKey_Space, 0x20},
                                           {ImGuiKey_Enter, 0x0D},      {ImGuiKey_Escape, 0x1B}};
  for (auto& k : keys) io.KeyMap[k.first] = k.second;
}

// The overlay library's back ends as a device would give them.
class FakePanel final : public PanelBackEnd {
 public:
  explicit FakePanel(GpuControl* gpu) : gpu_(gpu) {}
  void NewFrame() override {
    new_frames++;
    std::thread t([&] {
      if (app::UiLock().try_lock()) {
        app::UiLock().unlock();
      } else {
        locked_in_new_frame = true;
      }
    });
    t.join();
  }
  void Render(ImDrawData* data) override {
    renders++;
    got_data = data != nullptr;
    heaps_before_render = gpu_->log.back();
  }
  int new_frames = 0, renders = 0;
  bool locked_in_new_frame = false, got_data = false;
  std::string heaps_before_render;

 private:
  GpuControl* gpu_;
};

TEST_F(FrameEndTest, ThePanelIsRecordedUnderTheUiLockOnItsOwnHeap) {
  D3D12Backend& b = Start();
  auto owned = std::make_unique<FakePanel>(gpu_.get());
  FakePanel* panel = owned.get();
  b.panel = std::move(owned);
  app::InitUi();
  LikeTheBackEnds();
  b.Present(Surface{}, false);
  EXPECT_EQ(panel->new_frames, 1);
  EXPECT_EQ(panel->renders, 1);
  EXPECT_TRUE(panel->locked_in_new_frame);
  EXPECT_TRUE(panel->got_data);
  // The overlay heap is the one-descriptor heap made at start.
  std::string ui_heap;
  for (const std::string& c : gpu_->Calls("CreateDescriptorHeap 0 1 1 -> ")) ui_heap = c.substr(c.rfind(' ') + 1);
  EXPECT_EQ(panel->heaps_before_render, "SetDescriptorHeaps " + ui_heap + " 0");
  // The next frame context sets the renderer's heaps again.
  EXPECT_NE(gpu_->log.back().find("SetRootSignature"), std::string::npos);
  EXPECT_TRUE(gpu_->Errors().empty());
}

// What Init's start of the overlay saw: when each host hook ran (the device log's length then), and
// the device and heap the panel was made on.
struct PanelStart {
  GpuControl* gpu = nullptr;
  int ui_calls = 0, panel_calls = 0;
  long ui_at = -1, panel_at = -1;
  Device* device = nullptr;
  DevHandle heap = 0;
  DevHandle font = 0;  // made by the panel on the device when it starts
};
inline PanelStart g_panel_start;

// A panel that, like the library's renderer back end, makes an object on the device when it starts
// and releases it when it goes.
class DevicePanel final : public PanelBackEnd {
 public:
  DevicePanel(Device& device, DevHandle font) : device_(device), font_(font) {}
  ~DevicePanel() override { device_.Release(font_); }
  // An earlier test of this program may have started the overlay: the frame then runs.
  void NewFrame() override { LikeTheBackEnds(); }
  void Render(ImDrawData*) override {}

 private:
  Device& device_;
  DevHandle font_;
};

class PanelStartTest : public FrameEndTest {
 protected:
  void SetUp() override {
    FrameEndTest::SetUp();
    g_panel_start = PanelStart{};
    g_panel_start.gpu = gpu_.get();
    adjust_host = [](BackendHost& h) {
      h.init_ui = [] {
        g_panel_start.ui_calls++;
        g_panel_start.ui_at = long(g_panel_start.gpu->Size());
      };
      h.make_panel = [](Device& device, DevHandle heap) -> std::unique_ptr<PanelBackEnd> {
        g_panel_start.panel_calls++;
        g_panel_start.panel_at = long(g_panel_start.gpu->Size());
        g_panel_start.device = &device;
        g_panel_start.heap = heap;
        ImageDesc font;
        font.width = 512;
        font.height = 64;
        font.format = dxgi::kR8G8B8A8Unorm;
        g_panel_start.font = device.CreateImage(font);
        return std::make_unique<DevicePanel>(device, g_panel_start.font);
      };
    };
  }
  // The handle a creation line of the device log ends with ("... -> h"), of its first line with `prefix`.
  std::string Made(const std::string& prefix) {
    std::vector<std::string> calls = gpu_->Calls(prefix);
    return calls.empty() ? std::string() : calls[0].substr(calls[0].rfind(' ') + 1);
  }
  // Index of the log line that is exactly `line`; -1 when none.
  long Line(const std::string& line) {
    for (size_t i = 0; i < gpu_->log.size(); i++)
      if (gpu_->log[i] == line) return long(i);
    return -1;
  }
};

TEST_F(PanelStartTest, InitStartsTheOverlayThenMakesThePanelOnTheOverlayHeap) {
  D3D12Backend& b = Start();
  EXPECT_EQ(g_panel_start.ui_calls, 1);
  EXPECT_EQ(g_panel_start.panel_calls, 1);
  // After the gamma ramp's texture: the overlay, then the panel, then the renderer's heaps set on
  // the list.
  long ramp = gpu_->Find("CreateImage 256x1 ");
  ASSERT_GE(ramp, 0);
  EXPECT_GT(g_panel_start.ui_at, ramp);
  EXPECT_LE(g_panel_start.ui_at, g_panel_start.panel_at);
  long heaps = gpu_->Find("SetDescriptorHeaps", size_t(ramp));
  EXPECT_GT(heaps, g_panel_start.panel_at);
  // On this backend's device, with the one-descriptor shader-visible heap made at start.
  EXPECT_EQ(g_panel_start.device, &b.device());
  std::string ui_heap = Made("CreateDescriptorHeap 0 1 1 -> ");
  ASSERT_FALSE(ui_heap.empty());
  EXPECT_EQ(std::to_string(g_panel_start.heap), ui_heap);
  EXPECT_NE(b.panel, nullptr);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(PanelStartTest, ThePanelGoesBeforeTheRenderersOwnObjectsAndTheDevice) {
  D3D12Backend& b = Start();
  Present(b);  // a frame submitted before the backend goes
  std::string ramp = Made("CreateImage 256x1 ");
  ASSERT_FALSE(ramp.empty());
  Finish();  // the backend goes
  long font = Line("Release " + std::to_string(g_panel_start.font));
  long own = Line("Release " + ramp);
  ASSERT_GE(font, 0) << "the panel did not release its object on the device";
  EXPECT_LT(font, own);
  EXPECT_TRUE(gpu_->Errors().empty());
}

// ---- ambient occlusion ----

class OcclusionTest : public FrameEndTest {
 protected:
  // Colour and depth targets of the state, both made.
  State Scene(D3D12Backend& b, u32 w = 640, u32 h = 480) {
    State s;
    s.render_target = Linear(0x80100000, w, h);
    s.depth_stencil = Linear(0x80300000, w, h, kLinearDepth);
    s.viewport = {0, 0, w, h, 0.0f, 1.0f};
    EXPECT_NE(b.EnsureTarget(s.render_target, false), nullptr);
    EXPECT_NE(b.EnsureTarget(s.depth_stencil, true), nullptr);
    return s;
  }
  size_t Draws(size_t from) {
    size_t n = 0;
    for (size_t i = from; i < gpu_->Size(); i++) n += gpu_->log[i].rfind("Draw 3 1", 0) == 0;
    return n;
  }
  const float params_[10] = {0.5f, 0.25f, 0, 0, 1.5f, 1.0f, 0.01f, -0.5f, 1.0f, 0};
};

TEST_F(OcclusionTest, ThreePassesMultiplyIntoTheColourTargetAndLogOnce) {
  D3D12Backend& b = Start();
  State s = Scene(b);
  size_t from = gpu_->Size();
  ::testing::internal::CaptureStderr();
  b.Occlusion(s, params_);
  size_t made = gpu_->Pipelines().size();
  b.Occlusion(s, params_);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gpu_->Pipelines().size(), made);  // made once, reused by the second call
  EXPECT_EQ(Draws(from), 6u);
  EXPECT_EQ(Lines(log, "[QRVT] d3d12: ambient occlusion SSAO 1280x960, 1 samples, projection 2.0000 4.0000, "
                       "view z 1.500000 / (depth - 1.00000000)\n"),
            1u)
      << log;
  EXPECT_EQ(Lines(log, "ambient occlusion"), 1u);
  // Each viewport is the render size; the scissor the console viewport scaled.
  EXPECT_EQ(gpu_->Count("SetScissor 0 0 1280 960"), 6u);
  auto pipes = gpu_->Pipelines();
  ASSERT_GE(pipes.size(), 3u);
  const PipelineDesc& apply = pipes.back();
  EXPECT_TRUE(apply.blend[0].enable);
  EXPECT_EQ(apply.blend[0].src, 1u);  // zero
  EXPECT_EQ(apply.blend[0].dst, 3u);  // source colour
  EXPECT_EQ(apply.blend[0].src_alpha, 1u);
  EXPECT_EQ(apply.blend[0].dst_alpha, 2u);  // destination alpha kept
  EXPECT_EQ(apply.rt_formats[0], dxgi::kB8G8R8A8Unorm);
  EXPECT_EQ(pipes[pipes.size() - 3].rt_formats[0], 34u);  // R16G16_FLOAT
  EXPECT_FALSE(pipes[pipes.size() - 3].blend[0].enable);
  EXPECT_TRUE(b.FindTarget(s.render_target, false)->drawn);
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(OcclusionTest, ARunningCaptureRecordsTheOcclusion) {
  D3D12Backend& b = Start();
  State s = Scene(b);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  b.cap.file = f;
  b.cap.step = 7;
  b.cap.last = 0x80100000;  // the colour target was the capture's last step: nothing to save
  ::testing::internal::CaptureStderr();
  b.Occlusion(s, params_);
  ::testing::internal::GetCapturedStderr();
  b.cap.file = nullptr;
  std::rewind(f);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(line, "0007 occlusion rt 80100000 ds 80300000\n");
  EXPECT_EQ(b.cap.step, 8u);
}

TEST_F(OcclusionTest, NothingIsDrawnForAnEmptyViewportOrDepthRangeOrASmallTarget) {
  D3D12Backend& b = Start();
  State s = Scene(b);
  struct Case {
    const char* what;
    Viewport vp;
  } cases[] = {{"zero width", {0, 0, 0, 480, 0, 1}},
               {"zero height", {0, 0, 640, 0, 0, 1}},
               {"MaxZ = MinZ", {0, 0, 640, 480, 0.5f, 0.5f}},
               {"outside", {700, 0, 100, 480, 0, 1}}};
  for (const Case& c : cases) {
    State t = s;
    t.viewport = c.vp;
    size_t from = gpu_->Size();
    b.Occlusion(t, params_);
    EXPECT_EQ(Draws(from), 0u) << c.what;
  }
  State small = Scene(b, 256, 256);  // a render-to-texture pass
  size_t from = gpu_->Size();
  b.Occlusion(small, params_);
  EXPECT_EQ(Draws(from), 0u);
  State no_depth = s;
  no_depth.depth_stencil = Surface{};
  b.Occlusion(no_depth, params_);
  EXPECT_EQ(Draws(from), 0u);
}

TEST_F(OcclusionTest, GtaoAndMultisampledTargetsWriteEverySample) {
  render_parts_test::g_msaa = 4;
  D3D12Backend& b = Start();
  State s = Scene(b);
  float p[10];
  std::memcpy(p, params_, sizeof p);
  p[9] = 1;
  ::testing::internal::CaptureStderr();
  b.Occlusion(s, p);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ambient occlusion GTAO 1280x960, 4 samples"), std::string::npos) << log;
  auto pipes = gpu_->Pipelines();
  ASSERT_GE(pipes.size(), 3u);
  EXPECT_EQ(pipes[pipes.size() - 3].samples, 1u);
  EXPECT_EQ(pipes.back().samples, 4u);
  EXPECT_TRUE(pipes.back().multisample);
  // The first pass reads the multisampled depth: its shader text defines MS.
  std::string ps(pipes[pipes.size() - 3].ps.begin(), pipes[pipes.size() - 3].ps.end());
  EXPECT_NE(ps.find("#define MS 1\n#define NOSTENCIL 1\n"), std::string::npos);
  std::string blur(pipes[pipes.size() - 2].ps.begin(), pipes[pipes.size() - 2].ps.end());
  EXPECT_EQ(blur.find("#define MS 1"), std::string::npos);
  EXPECT_TRUE(gpu_->Errors().empty());
}

}  // namespace
}  // namespace frame_end_test
