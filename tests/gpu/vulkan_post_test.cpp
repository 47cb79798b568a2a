// The renderer's own SMAA and ambient-occlusion passes on the Vulkan device (lavapipe, validation
// layers on): pictures placed here go through D3D12Backend::SmaaPicture and ::Occlusion, and their
// pixels are read back and judged against the picture that went in.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12_backend.h"
#include "guest/testing.h"
#include "tests/gpu/vulkan_device.h"

namespace vulkan_post_test {
namespace {

using namespace gpu;
using gx::va;

constexpr u32 kLinearArgb = 0x12;
constexpr u32 kLinearDepth = 0x2E;
constexpr u32 kW = 640, kH = 480;

u32 g_msaa = 1;
u32 g_client_w = kW, g_client_h = kH;
int g_window = 0;

BackendHost Host() {
  BackendHost h;
  h.window = [] { return static_cast<void*>(&g_window); };
  h.client_size = [](void*, u32& w, u32& hh) {
    w = g_client_w;
    hh = g_client_h;
    return true;
  };
  h.msaa = [] { return g_msaa; };
  h.async_shaders = [] { return false; };
  h.vsync = [] { return true; };
  h.render_scale = [](u32) { return 1.0f; };
  return h;
}

// A full-screen triangle for the helper passes below.
const char kCover[] = R"(
float4 vs(uint id : SV_VertexID) : SV_Position {
  float2 t = float2(float((id << 1) & 2), float(id & 2));
  return float4(t * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
)";

// The depth of a room's corner seen from inside: two walls at 45 degrees to the view meet in a
// vertical crease at the centre of the picture, farthest from the eye (view z = zc there); the
// rows above `sky` see nothing (depth 1, the far plane). Depth from view z as the projection makes
// it: depth = p5 + p4 / z.
const char kCornerDepth[] = R"(
cbuffer S : register(b1) {
  float4 room;  // zc, wall slope, 1 / projection scale x, sky rows
  float4 lin;   // p4, p5, width, height
};
float ps(float4 pos : SV_Position) : SV_Depth {
  if (pos.y < room.w) return 1.0;
  float a = (pos.x / lin.z * 2.0 - 1.0) * room.z;
  float z = room.x / (1.0 + room.y * abs(a));
  return lin.y + lin.x / z;
}
)";

// One sample of a multisampled picture.
const char kSampleOf[] = R"(
cbuffer S : register(b1) {
  float4 which;
};
Texture2DMS<float4> src : register(t0);
float4 ps(float4 pos : SV_Position) : SV_Target {
  return src.Load(int2(pos.xy), int(which.x));
}
)";

class VulkanPost : public gx::testing::GuestTest {
 protected:
  void TearDown() override {
    Stop();
    g_client_w = kW;
    g_client_h = kH;
    GuestTest::TearDown();
  }

  D3D12Backend& Start(u32 msaa) {
    Stop();
    g_msaa = msaa;
    auto owned = vk::MakeVulkanDevice(true);
    device_ = owned.get();
    b_ = std::make_unique<D3D12Backend>(std::move(owned));
    b_->host = Host();
    ::testing::internal::CaptureStderr();
    bool ok = b_->Init(kW, kH);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << log;
    return *b_;
  }
  // Ends the backend; any validation message of its life fails the test.
  void Stop() {
    if (!b_) return;
    b_->Flush();
    for (const std::string& m : device_->TakeMessages()) ADD_FAILURE() << "validation: " << m;
    b_.reset();
    device_ = nullptr;
  }

  // A linear surface header: width x height at a pitch of align64(width x 4).
  Surface Linear(u32 data, u32 w, u32 h, u32 fmt) {
    u32 pitch = (w * 4 + 63) & ~63u;
    va hd = words({0x00050001, data, 0, fmt << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24});
    return Surface{hd, data, fmt << 8, 0};
  }

  // A B8G8R8A8 texture holding `pixels`, ready to be sampled (made as the renderer makes its
  // look-up tables).
  DevHandle Picture(u32 w, u32 h, const std::vector<u8>& pixels) {
    DevHandle image = 0;
    EXPECT_TRUE(b_->CreateLookupTexture(image, SmaaLookup{dxgi::kB8G8R8A8Unorm, w, h, 4, pixels.data()}));
    return image;
  }

  // The pixels of a single-sampled B8G8R8A8 image, which is left in `state`.
  std::vector<u8> Read(DevHandle image, ResState& state, u32 w, u32 h) {
    b_->Transition(image, state, ResState::CopySource);
    std::vector<u8> out;
    EXPECT_TRUE(b_->ReadBack(image, w, h, out));
    return out;
  }

  // A full-screen pass of `ps` (entry "ps") with 32 bytes of constants at b1 and the multisampled
  // texture `input` at t0; `ps` is compiled by the renderer's own compiler.
  void HelperPass(const char* ps, const PipelineDesc& shape, const float constants[8], DevHandle input = 0) {
    D3D12Backend& b = *b_;
    std::string text = std::string(kCover) + ps;
    const ShaderCode* vsc = b.Compile(text, "vs", "vs_5_0");
    const ShaderCode* psc = b.Compile(text, "ps", "ps_5_0");
    ASSERT_TRUE(vsc && psc);
    PipelineDesc d = shape;
    d.root_signature = b.root_signature();
    d.vs = vsc->bytes;
    d.ps = psc->bytes;
    DevHandle pipeline = b.device().CreatePipeline(d);
    ASSERT_NE(pipeline, 0u);
    u32 t = b.AllocSrvSlots(4);
    for (u32 i = 0; i < 4; i++) {
      ViewDesc v;
      v.format = dxgi::kB8G8R8A8Unorm;
      v.kind = i == 0 && input ? ViewDesc::kTexture2DMS : ViewDesc::kTexture2D;
      b.device().CreateSrv(b.srv_heap(), t + i, i == 0 ? input : 0, &v);
    }
    UploadSlice c = b.Upload(256, 256);
    ASSERT_TRUE(c);
    b.Fill(c, 0, constants, 32);
    b.device().SetViewport(0, 0, float(kW), float(kH), 0, 1);
    b.device().SetScissor(0, 0, i32(kW), i32(kH));
    b.DrawFullScreen(pipeline, c.gpu, t);
    b.bound_color = b.bound_depth = 0;
  }

  std::unique_ptr<D3D12Backend> b_;
  vk::VulkanDevice* device_ = nullptr;
};

// ---- SMAA ----

struct Bgra {
  u8 c[4];
};
constexpr Bgra kDark = {{150, 40, 20, 255}};
constexpr Bgra kLight = {{30, 210, 235, 255}};

// A 256 x 128 picture: dark above a stair-stepped edge that drops one row every eight columns,
// light below it.
constexpr u32 kPw = 256, kPh = 128;
bool LightAt(i32 x, i32 y) { return y >= 32 + x / 8; }
std::vector<u8> Staircase() {
  std::vector<u8> p(size_t(kPw) * kPh * 4);
  for (u32 y = 0; y < kPh; y++)
    for (u32 x = 0; x < kPw; x++) std::memcpy(&p[(size_t(y) * kPw + x) * 4], (LightAt(i32(x), i32(y)) ? kLight : kDark).c, 4);
  return p;
}
// Whether the 3 x 3 pixels around (x, y) (inside the picture) are of one colour.
bool Flat(i32 x, i32 y) {
  for (i32 dy = -1; dy <= 1; dy++)
    for (i32 dx = -1; dx <= 1; dx++) {
      i32 nx = std::clamp(x + dx, 0, i32(kPw) - 1), ny = std::clamp(y + dy, 0, i32(kPh) - 1);
      if (LightAt(nx, ny) != LightAt(x, y)) return false;
    }
  return true;
}

TEST_F(VulkanPost, SmaaChangesOnlyPixelsNextToAnEdgeAndBlendsThemBetweenItsSides) {
  D3D12Backend& b = Start(1);
  if (!b.smaa_source) GTEST_SKIP() << "this build has no SMAA reference files (scripts/setup.sh)";
  std::vector<u8> in = Staircase();
  DevHandle picture = Picture(kPw, kPh, in);
  ::testing::internal::CaptureStderr();
  DevHandle out = b.SmaaPicture(picture, kPw, kPh, dxgi::kB8G8R8A8Unorm);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(out, picture) << "SMAA fell back to the plain picture\n" << log;
  EXPECT_EQ(out, b.smaa_targets[2]);
  EXPECT_NE(log.find("[QRVT] d3d12: SMAA 256x128\n"), std::string::npos) << log;
  std::vector<u8> got = Read(out, b.smaa_states[2], kPw, kPh);
  ASSERT_EQ(got.size(), in.size());

  u32 changed = 0, flat_changed = 0, implausible = 0;
  std::vector<bool> column_changed(kPw, false);
  for (u32 y = 0; y < kPh; y++)
    for (u32 x = 0; x < kPw; x++) {
      const u8* g = &got[(size_t(y) * kPw + x) * 4];
      const u8* i = &in[(size_t(y) * kPw + x) * 4];
      if (std::memcmp(g, i, 4) == 0) continue;
      changed++;
      column_changed[x] = true;
      if (Flat(i32(x), i32(y))) {
        if (flat_changed++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " away from the edge changed: " << int(g[0]) << " " << int(g[1])
                        << " " << int(g[2]) << " " << int(g[3]);
        continue;
      }
      // A blend of the two sides: every colour channel the same fraction t of the way from dark
      // to light (within the rounding of 8-bit channels), alpha opaque.
      double lo = 1, hi = 0;
      for (int c = 0; c < 3; c++) {
        double t = (double(g[c]) - kDark.c[c]) / (double(kLight.c[c]) - kDark.c[c]);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
      bool ok = lo >= -0.01 && hi <= 1.01 && hi - lo <= 0.03 && g[3] == 255;
      if (!ok && implausible++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is no blend of the two sides: " << int(g[0]) << " "
                      << int(g[1]) << " " << int(g[2]) << " " << int(g[3]);
    }
  EXPECT_EQ(flat_changed, 0u);
  EXPECT_EQ(implausible, 0u);
  // The edge crosses every column; its steps are smoothed along the whole run.
  u32 columns = u32(std::count(column_changed.begin(), column_changed.end(), true));
  EXPECT_GE(columns, kPw / 2) << changed << " pixels changed";
  b.Retire(picture);
}

TEST_F(VulkanPost, SmaaLeavesAPictureWithoutEdgesUnchanged) {
  D3D12Backend& b = Start(1);
  if (!b.smaa_source) GTEST_SKIP() << "this build has no SMAA reference files (scripts/setup.sh)";
  // A gentle ramp: neighbours differ by far less than the edge threshold.
  std::vector<u8> in(size_t(kPw) * kPh * 4);
  for (u32 y = 0; y < kPh; y++)
    for (u32 x = 0; x < kPw; x++) {
      u8* p = &in[(size_t(y) * kPw + x) * 4];
      p[0] = u8(40 + x / 4);
      p[1] = u8(60 + y / 4);
      p[2] = 90;
      p[3] = 255;
    }
  DevHandle picture = Picture(kPw, kPh, in);
  ::testing::internal::CaptureStderr();
  DevHandle out = b.SmaaPicture(picture, kPw, kPh, dxgi::kB8G8R8A8Unorm);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(out, picture);
  std::vector<u8> got = Read(out, b.smaa_states[2], kPw, kPh);
  EXPECT_TRUE(got == in);
  b.Retire(picture);
}

// SMAA on, the output's aspect that of the window, no overlay picture.
class SmaaFrameHost final : public FrameHost {
 public:
  explicit SmaaFrameHost(float aspect) : aspect_(aspect) {}
  u32 Brightness() override { return 50; }
  u32 Contrast() override { return 50; }
  bool Smaa() override { return true; }
  float Aspect() override { return aspect_; }
  void OverlayRead(void (*)(const XboxPresentInfo*, void*), void*) override {}

 private:
  float aspect_;
};

TEST_F(VulkanPost, TheFinalFrameShowsTheSmaaPictureInTheWindow) {
  g_client_w = kPw;
  g_client_h = kPh;
  D3D12Backend& b = Start(1);
  if (!b.smaa_source) GTEST_SKIP() << "this build has no SMAA reference files (scripts/setup.sh)";
  b.frame_host = std::make_unique<SmaaFrameHost>(float(kPw) / float(kPh));
  // The presented target holds the staircase.
  D3D12Backend::Target* target = b.EnsureTarget(Linear(0x80100000, kPw, kPh, kLinearArgb), false);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->scaled_width, kPw);
  std::vector<u8> in = Staircase();
  DevHandle picture = Picture(kPw, kPh, in);
  ResState picture_state = ResState::PixelShaderResource;
  b.Transition(picture, picture_state, ResState::CopySource);
  b.Transition(target->resource, target->state, ResState::CopyDest);
  b.device().CopyImage(target->resource, 0, 0, 0, 0, picture, 0, nullptr);

  ::testing::internal::CaptureStderr();
  b.BakeRamp();  // neutral: the identity
  EXPECT_FALSE(b.ramp_active);
  b.DrawFrame(target, false, device_->CurrentBackBuffer());
  b.Submit(true);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(device_->PresentSwapChain(0, false), 0);
  u32 ww = 0, wh = 0;
  std::vector<u8> window = device_->Window(ww, wh);
  ASSERT_EQ(ww, kPw);
  ASSERT_EQ(wh, kPh);
  // The window shows SMAA's output as it is (the blit of a picture the window's size with no
  // finishing is an identity), and that is not the plain picture.
  std::vector<u8> smoothed = Read(b.smaa_targets[2], b.smaa_states[2], kPw, kPh);
  EXPECT_TRUE(window == smoothed);
  u32 differ = 0;
  for (size_t i = 0; i < in.size(); i += 4) differ += std::memcmp(&in[i], &window[i], 4) != 0;
  EXPECT_GT(differ, kPw / 2);
  b.Retire(picture);
}

// ---- ambient occlusion ----

// The scene: a 90-degree view across, near plane 1 and far plane 100000; the corner's crease is
// 400 units away, and the top 96 rows are empty.
constexpr float kNear = 1.0f, kFar = 100000.0f;
constexpr float kP0 = 4.0f / 3.0f, kP1 = 1.0f;
constexpr float kZc = 400.0f;
constexpr u32 kSkyRows = 96;
const float kP5 = kFar / (kFar - kNear), kP4 = -kFar * kNear / (kFar - kNear);

struct AoRun {
  std::vector<u8> before, after;
  std::vector<u8> resolved;  // a multisampled target's resolve after the occlusion
};

class VulkanOcclusion : public VulkanPost {
 protected:
  // The colour and depth targets of the state, the colour target cleared to a mid colour and the
  // depth target holding the corner.
  State Scene() {
    D3D12Backend& b = *b_;
    State s;
    s.render_target = Linear(0x80100000, kW, kH, kLinearArgb);
    s.depth_stencil = Linear(0x80300000, kW, kH, kLinearDepth);
    s.viewport = {0, 0, kW, kH, 0.0f, 1.0f};
    D3D12Backend::Target* color = b.EnsureTarget(s.render_target, false);
    D3D12Backend::Target* depth = b.EnsureTarget(s.depth_stencil, true);
    EXPECT_TRUE(color && depth);
    if (!color || !depth) return s;
    b.Transition(color->resource, color->state, ResState::RenderTarget);
    const float mid[4] = {0.8f, 0.6f, 0.4f, 0.5f};
    b.device().ClearRtv(b.rtv_heap(), color->slot, mid, 0, nullptr);

    b.Transition(depth->resource, depth->state, ResState::DepthWrite);
    b.device().SetRenderTargets(b.rtv_heap(), nullptr, 0, b.dsv_heap(), i32(depth->slot));
    PipelineDesc d;
    d.rt_count = 0;
    d.rt_formats[0] = dxgi::kUnknown;
    d.depth_enable = true;
    d.depth_write = true;
    d.depth_func = 8;  // always
    d.dsv_format = dxgi::kD24UnormS8Uint;
    d.samples = depth->samples;
    d.multisample = depth->samples > 1;
    const float k[8] = {kZc, 1.0f, kP0, float(kSkyRows), kP4, kP5, float(kW), float(kH)};
    HelperPass(kCornerDepth, d, k);
    return s;
  }

  // The colour target's pixels (sample `sample` of a multisampled one).
  std::vector<u8> Colour(const State& s, u32 sample = 0) {
    D3D12Backend& b = *b_;
    D3D12Backend::Target* color = b.FindTarget(s.render_target, false);
    EXPECT_NE(color, nullptr);
    if (!color) return {};
    if (color->samples <= 1) return Read(color->resource, color->state, kW, kH);
    DevHandle one = 0;
    ResState state = ResState::RenderTarget;
    u32 slot = 0;
    EXPECT_TRUE(b.TakeRtv(slot));
    ImageDesc id;
    id.width = kW;
    id.height = kH;
    id.format = dxgi::kB8G8R8A8Unorm;
    id.flags = ImageDesc::kRenderTarget;
    id.state = ResState::RenderTarget;
    one = b.device().CreateImage(id);
    b.device().CreateRtv(b.rtv_heap(), slot, one, nullptr);
    b.Transition(color->resource, color->state, ResState::PixelShaderResource);
    b.device().SetRenderTargets(b.rtv_heap(), &slot, 1, b.dsv_heap(), -1);
    PipelineDesc d;
    const float k[8] = {float(sample), 0, 0, 0, 0, 0, 0, 0};
    HelperPass(kSampleOf, d, k, color->resource);
    std::vector<u8> out = Read(one, state, kW, kH);
    b.Retire(one);
    b.GiveRtv(slot);
    return out;
  }

  // A fresh backend with the scene, its colour before and after Occlusion with `p` (and every
  // sample after it into `samples`).
  AoRun Run(u32 msaa, const float p[10], std::vector<std::vector<u8>>* samples = nullptr,
            const Viewport* viewport = nullptr) {
    Start(msaa);
    AoRun r;
    State s = Scene();
    if (viewport) s.viewport = *viewport;
    r.before = Colour(s);
    ::testing::internal::CaptureStderr();
    b_->Occlusion(s, p);
    log_ = ::testing::internal::GetCapturedStderr();
    r.after = Colour(s);
    if (samples)
      for (u32 i = 0; i < msaa; i++) samples->push_back(Colour(s, i));
    D3D12Backend::Target* color = b_->FindTarget(s.render_target, false);
    if (color && color->samples > 1) {
      auto [resource, state] = b_->ReadableResource(*color);
      if (resource) r.resolved = Read(resource, *state, kW, kH);
    }
    return r;
  }

  static const u8* At(const std::vector<u8>& p, u32 x, u32 y) { return &p[(size_t(y) * kW + x) * 4]; }
  // Pixels that no sample of the occlusion can reach from the crease: the empty rows, and the
  // walls more than 100 pixels to its side (the sampling radius is at most 15 % of 480 rows, the
  // blur two pixels more).
  static bool OutOfReach(u32 x, u32 y) { return y < kSkyRows || std::fabs(float(x) + 0.5f - kW / 2.0f) > 100.0f; }
  // Columns of the crease, rows well inside the walls.
  static bool InCrease(u32 x, u32 y) { return x >= kW / 2 - 2 && x < kW / 2 + 2 && y >= 160 && y < 440; }

  // Counts pixels of `where` that differ between the runs (and reports the first few).
  static u32 Changed(const AoRun& r, bool (*where)(u32, u32), const char* what) {
    u32 n = 0;
    for (u32 y = 0; y < kH; y++)
      for (u32 x = 0; x < kW; x++) {
        if (!where(x, y) || std::memcmp(At(r.before, x, y), At(r.after, x, y), 4) == 0) continue;
        if (n++ < 3)
          ADD_FAILURE() << what << " pixel " << x << "," << y << " changed: " << int(At(r.after, x, y)[0]) << " "
                        << int(At(r.after, x, y)[1]) << " " << int(At(r.after, x, y)[2]) << " "
                        << int(At(r.after, x, y)[3]);
      }
    return n;
  }
  // The smallest brightness left in the crease, as a fraction of the colour before (per channel,
  // the largest fraction over the crease's pixels and channels).
  static double CreaseFraction(const AoRun& r) {
    double worst = 0;
    for (u32 y = 0; y < kH; y++)
      for (u32 x = 0; x < kW; x++) {
        if (!InCrease(x, y)) continue;
        for (int c = 0; c < 3; c++) worst = std::max(worst, double(At(r.after, x, y)[c]) / At(r.before, x, y)[c]);
      }
    return worst;
  }

  float params_[10] = {kP0, kP1, 0, 0, kP4, kP5, 0, 0, 0, 0};
  std::string log_;
};

TEST_F(VulkanOcclusion, DarkensTheCreaseAndLeavesFarAndOpenPixels) {
  AoRun r = Run(1, params_);
  ASSERT_EQ(r.after.size(), size_t(kW) * kH * 4);
  EXPECT_NE(log_.find("[QRVT] d3d12: ambient occlusion SSAO 640x480, 1 samples"), std::string::npos) << log_;
  EXPECT_EQ(Changed(r, OutOfReach, "far or open"), 0u);
  double f = CreaseFraction(r);
  EXPECT_LT(f, 0.9) << "the crease is not darker";
  EXPECT_GT(f, 0.0);
  // Alpha is kept everywhere.
  u32 alpha = 0;
  for (size_t i = 3; i < r.after.size(); i += 4) alpha += r.after[i] != r.before[i];
  EXPECT_EQ(alpha, 0u);
}

TEST_F(VulkanOcclusion, OnlyTheConsoleViewportIsDarkened) {
  // The viewport ends 10 pixels right of the crease, where the walls are still darkened without it.
  const Viewport vp = {0, 0, kW / 2 + 10, kH, 0.0f, 1.0f};
  AoRun whole = Run(1, params_);
  AoRun part = Run(1, params_, nullptr, &vp);
  u32 outside_darkened = 0;
  for (u32 y = 0; y < kH; y++)
    for (u32 x = kW / 2 + 10; x < kW; x++)
      outside_darkened += std::memcmp(At(whole.before, x, y), At(whole.after, x, y), 4) != 0;
  ASSERT_GT(outside_darkened, 0u);
  EXPECT_EQ(Changed(part, [](u32 x, u32) { return x >= kW / 2 + 10; }, "outside the viewport"), 0u);
  EXPECT_LT(CreaseFraction(part), 0.9);
}

TEST_F(VulkanOcclusion, GtaoDarkensTheCreaseButNotTheSidesOfTheViewport) {
  float p[10];
  std::memcpy(p, params_, sizeof p);
  p[9] = 1;
  AoRun r = Run(1, p);
  EXPECT_NE(log_.find("ambient occlusion GTAO 640x480"), std::string::npos) << log_;
  u32 far = 0;
  for (u32 y = 0; y < kSkyRows; y++)
    for (u32 x = 0; x < kW; x++) far += std::memcmp(At(r.before, x, y), At(r.after, x, y), 4) != 0;
  EXPECT_EQ(far, 0u);
  EXPECT_LT(CreaseFraction(r), 0.9);
  // The outermost columns lie on the same flat walls as their neighbours a few pixels in: no
  // darker line along the viewport's sides.
  u32 lines = 0;
  for (u32 y = 160; y < 440; y++)
    for (u32 x : {0u, 1u, 2u, kW - 3, kW - 2, kW - 1}) {
      u32 inner = x < kW / 2 ? 6 : kW - 7;
      for (int c = 0; c < 3; c++)
        if (At(r.after, x, y)[c] + 2 < At(r.after, inner, y)[c] && lines++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(At(r.after, x, y)[c])
                        << ", " << int(At(r.after, inner, y)[c]) << " at column " << inner;
    }
  EXPECT_EQ(lines, 0u);
}

// View z of the corner at column x, from the scene's geometry.
double CornerZ(u32 x) {
  double a = ((x + 0.5) / (kW / 2.0) - 1.0) * kP0;
  return kZc / (1.0 + std::fabs(a));
}

TEST_F(VulkanOcclusion, FogFadesTheOcclusion) {
  AoRun open = Run(1, params_);
  struct Case {
    const char* what;
    float fog[3];  // p6, p7, p8
  } cases[] = {{"fog everywhere", {0.0f, 1.0f, 1.0f}},
               {"half the fog everywhere", {0.0f, 1.0f, 0.5f}},
               {"fog rising with depth, full from view z 397", {0.01f, -2.97f, 1.0f}}};
  for (const Case& c : cases) {
    float p[10];
    std::memcpy(p, params_, sizeof p);
    std::memcpy(p + 6, c.fog, sizeof c.fog);
    AoRun r = Run(1, p);
    // What is left of the darkening without fog: a fraction 1 - fogged of it.
    u32 off = 0, fogged_crease = 0;
    for (u32 y = kSkyRows; y < kH; y++)
      for (u32 x = 0; x < kW; x++) {
        double fogged = c.fog[2] * std::clamp(c.fog[0] * CornerZ(x) + c.fog[1], 0.0, 1.0);
        if (InCrease(x, y) && fogged == 1.0) fogged_crease++;
        for (int ch = 0; ch < 3; ch++) {
          double before = At(open.before, x, y)[ch], dark = At(open.after, x, y)[ch];
          double want = before - (1.0 - fogged) * (before - dark);
          if (std::fabs(At(r.after, x, y)[ch] - want) > 1.5 && off++ < 3)
            ADD_FAILURE() << c.what << ": pixel " << x << "," << y << " channel " << ch << ": "
                          << int(At(r.after, x, y)[ch]) << " want " << want;
        }
      }
    EXPECT_EQ(off, 0u) << c.what;
    if (c.fog[2] == 1.0f) EXPECT_GT(fogged_crease, 0u) << c.what;
    EXPECT_EQ(Changed(r, [](u32, u32 y) { return y < kSkyRows; }, c.what), 0u) << c.what;
  }
}

TEST_F(VulkanOcclusion, MultisampledTargetsGetTheOcclusionInEverySample) {
  AoRun one = Run(1, params_);
  std::vector<std::vector<u8>> samples;
  AoRun four = Run(4, params_, &samples);
  EXPECT_NE(log_.find("ambient occlusion SSAO 640x480, 4 samples"), std::string::npos) << log_;
  ASSERT_EQ(samples.size(), 4u);
  for (u32 i = 0; i < 4; i++) {
    u32 wrong = 0;
    for (size_t at = 0; at < one.after.size(); at++) {
      if (samples[i][at] == one.after[at]) continue;
      if (wrong++ < 3)
        ADD_FAILURE() << "sample " << i << " byte " << at << " (pixel " << at / 4 % kW << "," << at / 4 / kW
                      << "): " << int(samples[i][at]) << " want " << int(one.after[at]);
    }
    EXPECT_EQ(wrong, 0u) << "sample " << i;
  }
  EXPECT_TRUE(four.before == one.before);
  // The renderer's own resolve of the target agrees: no sample kept the colour from before.
  EXPECT_TRUE(four.resolved == one.after);
}

}  // namespace
}  // namespace vulkan_post_test
#endif
