// The frame end on the Vulkan device: the renderer's own clears, draw, final frame and present run
// on lavapipe (directly, multisampled, and through the render thread) and the window is read back;
// the picture rectangle with its black bars, the brightness ramp, the overlay picture, the neutral
// blit, grading and the supersampling taps are checked by pixel; a device that stops answering is
// reported once and the renderer then does nothing.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/overlay_entries.h"
#include "gpu/d3d12_backend.h"
#include "gpu/dirty.h"
#include "gpu/draw_path.h"
#include "gpu/present.h"
#include "gpu/renderer.h"
#include "guest/testing.h"
#include "host/sys.h"
#include "tests/gpu/draw_path_fixture.h"
#include "tests/gpu/render_parts_fixture.h"
#include "tests/gpu/vulkan_device.h"

namespace vulkan_frame_test {
namespace {

using namespace gpu;

constexpr u32 kLinearArgb = 0x12;
constexpr u32 kFvfXyzrhwTex1 = 0x104;
constexpr u32 kClearColour = 0xF0;
constexpr u32 kSurface = 0x80100000;

// What the frame host answers; a test changes it between presents.
struct HostState {
  u32 brightness = 50, contrast = 50;
  float aspect = 4.0f / 3.0f;
  u64 now = 1000000000;
  XboxPresentInfo overlay{};
};
HostState g_host;
u32 g_win_w = 640, g_win_h = 600, g_msaa = 0;

class FakeFrameHost final : public FrameHost {
 public:
  void Poll() override {}
  u32 Brightness() override { return g_host.brightness; }
  u32 Contrast() override { return g_host.contrast; }
  bool DebugKeys() override { return false; }
  bool Smaa() override { return false; }
  float Aspect() override { return g_host.aspect; }
  void SaveWhenIdle() override {}
  u64 NowNs() override { return g_host.now; }
  void OverlayRead(void (*cb)(const XboxPresentInfo*, void*), void* ctx) override { cb(&g_host.overlay, ctx); }
};

class FakeDisplayKeys final : public DisplayKeys {
 public:
  void* WindowDisplay(void*) override { return nullptr; }
  bool Stale() override { return false; }
  DisplayInfo Describe(void*) override { return DisplayInfo{}; }
  bool Pressed(u32) override { return false; }
};

int g_window = 0;
BackendHost::Finish g_finish;
int g_lost_calls = 0;
std::string g_lost_message;

// A picture of B, G, R, A bytes.
struct Picture {
  u32 width = 0, height = 0;
  std::vector<u8> bytes;
  const u8* At(u32 x, u32 y) const { return bytes.data() + (size_t(y) * width + x) * 4; }
  // The pixel as 0xAARRGGBB.
  u32 Argb(u32 x, u32 y) const {
    const u8* p = At(x, y);
    return u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
  }
};

class VulkanFrame : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    draw_testing::g_answers = draw_testing::Answers{};
    draw_testing::g_answers.aspect = 0;  // the game's own 4:3 picture: no widescreen fix-ups
    saved_draws_ = Draws();
    Draws() = draw_testing::TestDrawHost();
    g_host = HostState{};
    g_win_w = 640;
    g_win_h = 600;
    g_msaa = 0;
    g_finish = BackendHost::Finish{};
    g_draw_stats = DrawStats{};  // a fresh period: no report empties the counters under the test
    g_lost_calls = 0;
    g_lost_message.clear();
    SetLostDeviceHandler([](const char* message) {
      g_lost_calls++;
      g_lost_message = message;
    });
    namespace fs = std::filesystem;
    dir_ = (fs::temp_directory_path() / ("kestr_vkframe_" + std::to_string(kx::sys::process_id()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    Stop();
    SetLostDeviceHandler(nullptr);
    g_draw_stats = DrawStats{};
    Draws() = saved_draws_;
    std::filesystem::remove_all(dir_);
    GuestTest::TearDown();
  }

  // The renderer over a new Vulkan device, the console frame 640 x 480 at render scale 1.
  D3D12Backend& Start() {
    Stop();
    auto owned = vk::MakeVulkanDevice(true);
    device_ = owned.get();
    auto backend = std::make_unique<D3D12Backend>(std::move(owned));
    b_ = backend.get();
    owner_ = std::move(backend);
    api_ = b_;
    BackendHost h;
    h.window = [] { return static_cast<void*>(&g_window); };
    h.client_size = [](void*, u32& w, u32& hh) {
      w = g_win_w;
      hh = g_win_h;
      return true;
    };
    h.msaa = [] { return g_msaa; };
    h.async_shaders = [] { return false; };
    h.vsync = [] { return true; };
    h.render_scale = [](u32) { return 1.0f; };
    h.finish = [] { return g_finish; };
    b_->host = h;
    ::testing::internal::CaptureStderr();
    auto cache = std::make_unique<render_parts_test::TestCache>(dir_);
    cache_ = cache.get();
    b_->SetShaderCache(std::move(cache));
    b_->frame_host = std::make_unique<FakeFrameHost>();
    b_->display_keys = std::make_unique<FakeDisplayKeys>();
    bool ok = b_->Init(640, 480);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << log;
    return *b_;
  }

  // From here on the renderer is driven as the front end drives it: batches run on the render thread.
  void Threaded() {
    owner_ = CreateThreadedBackend(std::move(owner_));
    api_ = owner_.get();
    threaded_ = true;
  }
  // Waits for the recorded work, fails the test on every validation message, and ends the renderer.
  void Stop() {
    if (!owner_) return;
    api_->Flush();
    cache_->RunJobs();
    b_->DrainJobs();
    api_->Flush();
    for (const std::string& m : device_->TakeMessages()) ADD_FAILURE() << m;
    owner_.reset();
    b_ = nullptr;
    api_ = nullptr;
    threaded_ = false;
  }

  // A linear A8R8G8B8 surface header: width x height at a pitch of align64(width x 4).
  Surface Linear(u32 data, u32 w, u32 h) {
    u32 pitch = (w * 4 + 63) & ~63u;
    gx::va hd = words({0x00050001u, data, 0, kLinearArgb << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24});
    return Surface{hd, data, kLinearArgb << 8, 0};
  }
  // A state drawing into the 640 x 480 console surface, no depth.
  std::unique_ptr<State> Into(const Surface& s) {
    auto st = std::make_unique<State>();
    st->render_target = s;
    st->viewport = Viewport{0, 0, 640, 480, 0.0f, 1.0f};
    st->nv2a[Nv2aSlot(0x358)] = 0x01010101;  // colour writes: all four channels
    return st;
  }
  // Clears the surface's target, all of it or one rectangle, to an A8R8G8B8 colour.
  void Clear(const State& st, u32 argb, const Rect* rect = nullptr) {
    api_->Clear(st, rect ? 1 : 0, reinterpret_cast<const u8*>(rect), kClearColour, argb, 1.0f, 0);
  }
  // Draws a pre-transformed rectangle textured by a 16 x 16 texture of one A8R8G8B8 colour.
  void DrawRect(State& st, float x0, float y0, float x1, float y1, u32 argb) {
    std::vector<float> v;
    for (u32 i = 0; i < 4; i++) {
      float x = (i & 1) ? x1 : x0, y = (i & 2) ? y1 : y0;
      v.insert(v.end(), {x, y, 0.5f, 1.0f, (i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
    }
    gx::va data = alloc(u32(v.size() * 4), 64) + 0x80000000u;
    std::memcpy(gx::hp(data), v.data(), v.size() * 4);
    st.streams[0] = {words({0x1u, data, 0, 0, 0}), 24};
    st.vertex_shader = kFvfXyzrhwTex1;
    gx::va texels = alloc(16 * 16 * 4, 128) + 0x80000000u;
    for (u32 i = 0; i < 16 * 16; i++) std::memcpy(gx::hp(texels + i * 4), &argb, 4);
    st.textures[0] = words({0x40000u, texels, 0, draw_testing::FormatWord(6, 4, 4, 1), 0});
    st.stage_states[0][tss::kColorOp] = 2;  // select argument 1: the texture
    st.stage_states[0][tss::kColorArg1] = 2;
    st.stage_states[0][tss::kAlphaOp] = 2;
    st.stage_states[0][tss::kAlphaArg1] = 2;
    api_->Draw(st, kTriangleStrip, 0, 4, nullptr);
  }
  // Writes the console's own pixels into the surface's memory, as the game's CPU does.
  void WritePixels(const Surface& s, u32 w, u32 h, u32 (*pixel)(u32 x, u32 y)) {
    u32 pitch = (w * 4 + 63) & ~63u;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++) {
        u32 p = pixel(x, y);
        std::memcpy(gx::hp(s.data + y * pitch + x * 4), &p, 4);
      }
    MarkDirty(s.resource);
  }
  // Presents and returns the window's picture.
  Picture Present(const Surface& s, bool four_by_three = false) {
    ::testing::internal::CaptureStderr();
    api_->Present(s, four_by_three);
    if (threaded_) api_->Flush();  // the render thread has shown the frame
    log_ += ::testing::internal::GetCapturedStderr();
    Picture p;
    p.bytes = device_->Window(p.width, p.height);
    return p;
  }
  // Reads a texture back (B8G8R8A8), bringing it to COPY_SOURCE from `state`.
  Picture Read(DevHandle texture, ResState& state, u32 w, u32 h) {
    b_->Transition(texture, state, ResState::CopySource);
    Picture p;
    p.width = w;
    p.height = h;
    EXPECT_TRUE(b_->ReadBack(texture, w, h, p.bytes));
    return p;
  }

  vk::VulkanDevice* device_ = nullptr;
  std::unique_ptr<Backend> owner_;
  D3D12Backend* b_ = nullptr;  // the backend (behind the render thread once Threaded)
  Backend* api_ = nullptr;     // what the test drives
  bool threaded_ = false;
  render_parts_test::TestCache* cache_ = nullptr;
  DrawHost saved_draws_;
  std::string dir_;
  std::string log_;
};

// Every pixel of a rectangle has one value; `what` names the rectangle in the failure.
void ExpectArea(const Picture& p, u32 x0, u32 y0, u32 x1, u32 y1, u32 argb, const char* what) {
  u32 wrong = 0, first_x = 0, first_y = 0, first = 0;
  for (u32 y = y0; y < y1; y++)
    for (u32 x = x0; x < x1; x++)
      if (p.Argb(x, y) != argb && wrong++ == 0) {
        first_x = x;
        first_y = y;
        first = p.Argb(x, y);
      }
  EXPECT_EQ(wrong, 0u) << what << ": first at (" << first_x << ", " << first_y << ") is " << std::hex << first
                       << ", expected " << argb;
}

// ---- a recorded frame from Present to the window ----

// The picture rectangles below all map the 640 x 480 picture 1:1 into the window, so every pixel
// of the window is known exactly.
struct Layout {
  const char* name;
  u32 window_w, window_h;
  float aspect;
  bool four_by_three;
  u32 x, y;  // where the picture lands
};

// How the frame is made: directly on the backend or through the render thread, at 1 or 4 samples.
struct Way {
  const char* name;
  u32 msaa;
  bool threaded;
};

TEST_F(VulkanFrame, AFrameDrawnByTheRendererReachesTheWindowInItsPictureRectangle) {
  const Layout layouts[] = {
      {"4:3 output in a 640 x 600 window: letterbox", 640, 600, 4.0f / 3.0f, false, 0, 60},
      {"4:3 output in an 800 x 480 window: pillarbox", 800, 480, 4.0f / 3.0f, false, 80, 0},
      {"four-by-three frame in a 16:9 output, 854 x 480 window", 854, 480, 16.0f / 9.0f, true, 107, 0},
  };
  const Way ways[] = {{"one sample", 0, false}, {"4x multisampled, resolved for the window", 4, false},
                      {"through the render thread", 0, true}};
  for (const Way& run : ways) {
    SCOPED_TRACE(run.name);
    g_msaa = run.msaa;
    g_win_w = 640;
    g_win_h = 600;
    Start();
    if (run.threaded) Threaded();
    Surface s = Linear(kSurface, 640, 480);
    u32 presents = 0;
    for (const Layout& l : layouts) {
      SCOPED_TRACE(l.name);
      g_win_w = l.window_w;
      g_win_h = l.window_h;
      g_host.aspect = l.aspect;
      auto st = Into(s);
      Clear(*st, 0xFF204060);
      Rect r{40, 40, 200, 120};
      Clear(*st, 0xFFC08000, &r);
      u64 draws = g_draw_stats.draws;
      DrawRect(*st, 320, 240, 480, 400, 0xFF10E020);
      Picture w = Present(s, l.four_by_three);
      ASSERT_EQ(g_draw_stats.draws, draws + 1) << log_;
      if (!run.threaded) {
        D3D12Backend::Target* t = b_->FindTarget(s, false);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->samples, run.msaa ? 4u : 1u);
      }
      ASSERT_EQ(device_->Presents(), ++presents);
      ASSERT_EQ(w.width, l.window_w) << "the swap chain follows the window";
      ASSERT_EQ(w.height, l.window_h);
      u32 x = l.x, y = l.y;
      ExpectArea(w, 0, 0, w.width, y, 0xFF000000, "bar above");
      ExpectArea(w, 0, y + 480, w.width, w.height, 0xFF000000, "bar below");
      ExpectArea(w, 0, 0, x, w.height, 0xFF000000, "bar on the left");
      ExpectArea(w, x + 640, 0, w.width, w.height, 0xFF000000, "bar on the right");
      ExpectArea(w, x, y, x + 640, y + 40, 0xFF204060, "cleared picture");
      ExpectArea(w, x + 40, y + 40, x + 200, y + 120, 0xFFC08000, "cleared rectangle");
      ExpectArea(w, x + 39, y + 40, x + 40, y + 120, 0xFF204060, "left of the cleared rectangle");
      ExpectArea(w, x + 200, y + 40, x + 201, y + 120, 0xFF204060, "right of the cleared rectangle");
      // The draw path places a quad's edges by its own pixel convention: the edges are left out.
      ExpectArea(w, x + 322, y + 242, x + 478, y + 398, 0xFF10E020, "drawn rectangle");
      ExpectArea(w, x + 482, y + 240, x + 640, y + 400, 0xFF204060, "right of the drawn rectangle");
      ExpectArea(w, x + 320, y + 402, x + 480, y + 480, 0xFF204060, "below the drawn rectangle");
    }
    Stop();
  }
}

TEST_F(VulkanFrame, TheBrightnessRampAndTheOverlayPictureShowInTheWindow) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  auto st = Into(s);
  Clear(*st, 0xFF808080);
  Picture w = Present(s);
  ExpectArea(w, 0, 60, 640, 540, 0xFF808080, "brightness 50: the picture as drawn");
  // Brightness 100: 255 x (128/255)^0.5 = 180.67.
  g_host.brightness = 100;
  std::vector<u8> overlay(64 * 32 * 4);
  for (size_t i = 0; i < overlay.size(); i += 4) {
    overlay[i] = 0x30;      // blue
    overlay[i + 1] = 0x90;  // green
    overlay[i + 2] = 0xF0;  // red
    overlay[i + 3] = 0x00;  // fully transparent
  }
  g_host.overlay.overlay = 1;
  g_host.overlay.pixels = overlay.data();
  g_host.overlay.overlay_width = 64;
  g_host.overlay.overlay_height = 32;
  g_host.overlay.frame_width = 640;
  g_host.overlay.frame_height = 480;
  g_host.overlay.x = 100;
  g_host.overlay.y = 50;
  g_host.overlay.dest_width = 64;
  g_host.overlay.dest_height = 32;
  g_host.overlay.version = 7;
  Clear(*st, 0xFF808080);
  w = Present(s);
  EXPECT_TRUE(b_->ramp_active);
  EXPECT_EQ(w.Argb(320, 300), 0xFFB5B5B5u) << "181 in each channel";
  // The overlay picture sits in the window's 4:3 area (origin 0, 60), drawn opaque over the
  // picture and untouched by the ramp.
  ExpectArea(w, 100, 110, 164, 142, 0xFFF09030, "overlay picture");
  ExpectArea(w, 99, 110, 100, 142, 0xFFB5B5B5, "left of the overlay picture");
  ExpectArea(w, 164, 110, 165, 142, 0xFFB5B5B5, "right of the overlay picture");
  ExpectArea(w, 100, 109, 164, 110, 0xFFB5B5B5, "above the overlay picture");
  ExpectArea(w, 100, 142, 164, 143, 0xFFB5B5B5, "below the overlay picture");
  ExpectArea(w, 0, 0, 640, 60, 0xFF000000, "bar above");
  // The texture holds the picture's colours with every alpha made opaque.
  Picture t = Read(b_->overlay_texture, b_->overlay_state, 64, 32);
  ExpectArea(t, 0, 0, 64, 32, 0xFFF09030, "overlay texture");
}

TEST_F(VulkanFrame, AHeldFrameLeavesThePreviousPictureInTheWindowUntil50MsHavePassed) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  auto st = Into(s);
  Clear(*st, 0xFF204060);
  Picture shown = Present(s);
  ASSERT_EQ(device_->Presents(), 1u);
  // A draw was left out while its pipeline was made, right after a shown frame: held.
  Clear(*st, 0xFF608020);
  b_->pipeline_skipped = true;
  g_host.now += 49999999;
  Picture held = Present(s);
  EXPECT_EQ(device_->Presents(), 1u);
  EXPECT_TRUE(held.bytes == shown.bytes);
  // The same 50 ms after the last shown frame: shown whatever was left out.
  Clear(*st, 0xFF608020);
  b_->pipeline_skipped = true;
  g_host.now += 1;
  Picture late = Present(s);
  EXPECT_EQ(device_->Presents(), 2u);
  ExpectArea(late, 0, 60, 640, 540, 0xFF608020, "the new picture");
}

TEST_F(VulkanFrame, AChangedSampleCountRemakesTheTargetsAndTheNextFrameStillReachesTheWindow) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  auto st = Into(s);
  Clear(*st, 0xFF204060);
  Present(s);
  ASSERT_EQ(b_->FindTarget(s, false)->samples, 1u);
  g_msaa = 4;  // read at the end of the next Present: every target is dropped
  Clear(*st, 0xFF204060);
  Present(s);
  EXPECT_EQ(b_->msaa_samples(), 4u);
  EXPECT_EQ(b_->FindTarget(s, false), nullptr);
  Clear(*st, 0xFF608020);
  DrawRect(*st, 320, 240, 480, 400, 0xFF10E020);
  Picture w = Present(s);
  ASSERT_NE(b_->FindTarget(s, false), nullptr);
  EXPECT_EQ(b_->FindTarget(s, false)->samples, 4u);
  ExpectArea(w, 0, 60, 640, 100, 0xFF608020, "cleared picture");
  ExpectArea(w, 322, 302, 478, 458, 0xFF10E020, "drawn rectangle");
}

// Pixel (x, y) of a busy pattern: neighbouring pixels always differ.
u32 Pattern(u32 x, u32 y) {
  u32 b = (x * 5 + y) & 255, g = (y * 3 + x * 11) & 255, r = (x * y + 17 * x) & 255;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// What the ramp makes of a value at brightness 100 and contrast 50 (pc 1, pb 0.5): sqrt.
u8 Bright100(u32 v) { return u8(std::floor(std::sqrt(v / 255.0) * 255.0 + 0.5)); }

TEST_F(VulkanFrame, TheNeutralBlitShowsTheConsolePixelsUnchangedAndBrightnessGoesThroughTheRamp) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  Present(s);  // the target exists: what the console's CPU writes next is seen
  WritePixels(s, 640, 480, Pattern);
  Picture w = Present(s);
  ASSERT_EQ(w.height, 600u);
  // The picture is sampled at texel centres 1:1 and the values go from 8 bits to floats and back:
  // nothing can move, so the window holds the console's bytes exactly.
  u32 wrong = 0;
  for (u32 y = 0; y < 480; y++)
    for (u32 x = 0; x < 640; x++)
      if (w.Argb(x, y + 60) != Pattern(x, y) && wrong++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << w.Argb(x, y + 60) << " for " << Pattern(x, y);
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(b_->ramp_active);

  // Brightness 100: every channel through the ramp texture, entry by entry.
  g_host.brightness = 100;
  w = Present(s);
  EXPECT_TRUE(b_->ramp_active);
  wrong = 0;
  for (u32 y = 0; y < 480; y++)
    for (u32 x = 0; x < 640; x++) {
      u32 p = Pattern(x, y);
      u32 want = 0xFF000000u | u32(Bright100(p >> 16 & 255)) << 16 | u32(Bright100(p >> 8 & 255)) << 8 |
                 Bright100(p & 255);
      if (w.Argb(x, y + 60) != want && wrong++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << w.Argb(x, y + 60) << " for " << want;
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(Bright100(128), 181);
}

TEST_F(VulkanFrame, SaturationZeroLeavesEachPixelsLuma) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  Present(s);
  WritePixels(s, 640, 480, Pattern);
  g_finish.saturation = 0;
  Picture w = Present(s);
  u32 off = 0;
  for (u32 y = 0; y < 480; y++)
    for (u32 x = 0; x < 640; x++) {
      u32 p = Pattern(x, y);
      double luma = 0.2126 * (p >> 16 & 255) + 0.7152 * (p >> 8 & 255) + 0.0722 * (p & 255);
      const u8* q = w.At(x, y + 60);
      // The grey goes through the identity ramp by a point sample: one step of rounding.
      bool grey = q[0] == q[1] && q[1] == q[2] && q[3] == 255;
      if ((!grey || std::fabs(q[0] - luma) > 1.0) && off++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << w.Argb(x, y + 60) << " for luma " << std::dec
                      << luma;
    }
  EXPECT_EQ(off, 0u);
}

TEST_F(VulkanFrame, ZeroTapsSampleLikeOneTap) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  Present(s);
  WritePixels(s, 640, 480, Pattern);
  Present(s);
  D3D12Backend::Target* t = b_->FindTarget(s, false);
  ASSERT_NE(t, nullptr);
  auto shrink = [&](u32 taps) {
    D3D12Backend::ShrinkOptions o;
    o.taps = taps;
    DevHandle d = b_->Shrink(t->resource, t->state, dxgi::kB8G8R8A8Unorm, 320, 240, o);
    EXPECT_NE(d, 0u);
    ResState state = ResState::CopySource;
    Picture p = Read(d, state, 320, 240);
    b_->Retire(d);
    return p;
  };
  Picture one = shrink(1), zero = shrink(0);
  ASSERT_EQ(one.bytes.size(), zero.bytes.size());
  EXPECT_TRUE(one.bytes == zero.bytes) << "taps 0 samples as taps 1";
  // One linear tap at the corner of four texels: their mean, within the filter's rounding.
  u32 off = 0;
  for (u32 y = 0; y < 240; y++)
    for (u32 x = 0; x < 320; x++)
      for (u32 c = 0; c < 3; c++) {
        u32 sum = 0;
        for (u32 k = 0; k < 4; k++) sum += Pattern(2 * x + (k & 1), 2 * y + (k >> 1)) >> (8 * c) & 255;
        if (std::abs(int(one.At(x, y)[c]) - int(sum) / 4) > 1 && off++ < 4)
          ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << int(one.At(x, y)[c]) << " for "
                        << sum / 4.0;
      }
  EXPECT_EQ(off, 0u);
}

// ---- a device that stops answering ----

TEST_F(VulkanFrame, ADeviceLostAtASubmissionIsReportedOnceAndTheRendererThenDoesNothing) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  auto st = Into(s);
  Clear(*st, 0xFF406080);
  Picture before = Present(s);
  ASSERT_EQ(device_->Presents(), 1u);
  EXPECT_FALSE(device_->Lost());

  device_->AnswerLostAt(vk::VulkanDevice::Loss::kSubmit);
  Clear(*st, 0xFF102030);
  log_.clear();
  Picture after = Present(s);
  EXPECT_TRUE(device_->Lost()) << "the device reports the loss";
  EXPECT_TRUE(b_->lost());
  EXPECT_EQ(g_lost_calls, 1);
  EXPECT_NE(g_lost_message.find("executing the command list"), std::string::npos) << g_lost_message;
  EXPECT_NE(log_.find("[QRVT] error: d3d12: device lost (executing the command list)\n"), std::string::npos) << log_;
  EXPECT_EQ(device_->Presents(), 1u) << "the lost frame is not presented";
  EXPECT_TRUE(after.bytes == before.bytes) << "the window keeps the last picture";

  // Everything after the loss does nothing: no recording, no waits, no second report.
  log_.clear();
  Clear(*st, 0xFF000000);
  DrawRect(*st, 0, 0, 64, 64, 0xFFFFFFFF);
  b_->Flush();
  Present(s);
  EXPECT_EQ(device_->Presents(), 1u);
  EXPECT_EQ(g_lost_calls, 1);
  EXPECT_EQ(log_.find("device lost"), std::string::npos) << log_;
}

TEST_F(VulkanFrame, ADeviceLostWhileWaitingForTheGpuIsReportedOnce) {
  Start();
  Surface s = Linear(kSurface, 640, 480);
  auto st = Into(s);
  Clear(*st, 0xFF406080);
  device_->AnswerLostAt(vk::VulkanDevice::Loss::kWait);
  ::testing::internal::CaptureStderr();
  b_->Flush();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(device_->Lost());
  EXPECT_TRUE(b_->lost());
  EXPECT_EQ(g_lost_calls, 1);
  EXPECT_NE(g_lost_message.find("waiting for the GPU"), std::string::npos) << g_lost_message;
  EXPECT_NE(log.find("[QRVT] error: d3d12: device lost (waiting for the GPU)\n"), std::string::npos) << log;
  Present(s);
  EXPECT_EQ(device_->Presents(), 0u);
  EXPECT_EQ(g_lost_calls, 1);
}

}  // namespace
}  // namespace vulkan_frame_test
#endif
