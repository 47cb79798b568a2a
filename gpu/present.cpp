// The frame end: the debug keys, the window's display and size, the presented surface, the
// brightness and contrast ramp, the final frame and the swap chain's present, the GPU statistics,
// the frame turn with the texture trim, the frame rate and changed settings.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "gpu/d3d12_backend.h"
#include "gpu/draw_constants.h"
#include "gpu/renderer.h"

namespace gpu {

int g_dbg_logall = -1;
bool g_dbg_zalways = false;
u64 g_gs_t0 = u64(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count());

namespace {
constexpr u32 kVkF7 = 0x76, kVkF8 = 0x77, kVkF9 = 0x78;
constexpr u64 kHoldNs = 50000000;        // a held frame is shown once the last one is this old
constexpr u64 kStatsPeriodNs = 10000000000ull;
constexpr u64 kFpsPeriodNs = 500000000;
}  // namespace

bool BakeRampTexels(const u8* ramp, u32 brightness, u32 contrast, u8 out[1024]) {
  double pc = std::pow(2.0, (double(contrast) - 50.0) / 50.0);
  double pb = std::pow(2.0, (50.0 - double(brightness)) / 50.0);
  bool identity = true;
  for (u32 i = 0; i < 256; i++) {
    u8 v[3];
    for (u32 ch = 0; ch < 3; ch++) {
      double x = ramp[ch * 256 + i] / 255.0;
      double y = x < 0.5 ? 0.5 * std::pow(2.0 * x, pc) : 1.0 - 0.5 * std::pow(2.0 - 2.0 * x, pc);
      double z = std::pow(y, pb);
      if (!(z > 0)) z = 0;
      if (z > 1) z = 1;
      v[ch] = u8(std::lround(z * 255.0));
      if (v[ch] != i) identity = false;
    }
    out[i * 4 + 0] = v[2];  // blue, green, red, alpha
    out[i * 4 + 1] = v[1];
    out[i * 4 + 2] = v[0];
    out[i * 4 + 3] = 255;
  }
  return identity;
}

void D3D12Backend::Present(const Surface& surface, bool four_by_three) {
  if (!live()) return;
  FrameHost& fh = *frame_host;
  if (!prebuild_started) StartPrebuild();
  PollDebugKeys();
  CaptureAtPresent(surface);
  CheckDisplay();
  FollowWindowSize();
  if (!live()) return;

  Target* target = EnsureTarget(surface, false);
  if (target) {
    if (LatchCpuWrite(*target)) UploadTarget(*target, surface);
    if (target->scene_drawn == frame_serial_ && target->after_scene != frame_serial_)
      target->after_scene = frame_serial_;
  }
  BakeRamp();

  u64 now = fh.NowNs();
  bool hold = pipeline_skipped.load() && has_presented && now - last_present_time < kHoldNs;
  pipeline_skipped.store(false);
  u32 index = device_->CurrentBackBuffer() % kFrames;
  if (!hold) DrawFrame(target, four_by_three, index);

  g_gs.frames++;
  ReportStatistics(now);
  Submit(false);
  if (!live()) return;
  if (!hold) {
    if (host.vsync())
      device_->PresentSwapChain(1, false);
    else
      device_->PresentSwapChain(0, allow_tearing_);
    has_presented = true;
    last_present_time = now;
  }

  frame_serial_++;
  frame_no.exchange(frame_serial_);
  EvictTextures();
  FrameContext& c = current();
  if (c.frame_fence && device_->CompletedValue() < c.frame_fence && !WaitGpu(c.frame_fence)) return;
  Reopen();

  fps_frames++;
  if (!fps_start) {
    // The first frame opens the measuring period.
    fps_start = now;
    fps_frames = 0;
  }
  if (now - fps_start >= kFpsPeriodNs) {
    app::g_fps.exchange(float(double(fps_frames) / (double(now - fps_start) / 1e9)));
    fps_frames = 0;
    fps_start = now;
  }
  ApplySettings();
}

void D3D12Backend::PollDebugKeys() {
  if (!frame_host->DebugKeys()) return;
  DisplayKeys& keys = *display_keys;
  if (keys.Pressed(kVkF8)) {
    g_dbg_logall = g_dbg_logall == 1 ? 0 : 1;
    LogQrvt("debug: log depth for all draws %s", g_dbg_logall == 1 ? "on" : "off");
  }
  if (keys.Pressed(kVkF9)) {
    g_dbg_noatest = !g_dbg_noatest;
    LogQrvt("debug: alpha test %s", g_dbg_noatest ? "off" : "on");
  }
  if (keys.Pressed(kVkF7)) {
    g_dbg_zalways = !g_dbg_zalways;
    LogQrvt("debug: depth test %s", g_dbg_zalways ? "always passes" : "on");
  }
}

void D3D12Backend::CheckDisplay() {
  DisplayKeys& dk = *display_keys;
  void* display = dk.WindowDisplay(host.window());
  bool stale = dk.Stale();
  if (display_checked && display == monitor && !stale) return;
  display_checked = true;
  monitor = display;
  DisplayInfo info = dk.Describe(display);
  display_hdr = info.hdr;
  peak_nits = info.peak_nits;
  sdr_white_nits = info.sdr_white_nits;
  LogQrvt("Display HDR: %s, peak %.0f nits, SDR white %.0f nits", display_hdr ? "on" : "off", double(peak_nits),
          double(sdr_white_nits));
}

void D3D12Backend::FollowWindowSize() {
  u32 w = 0, h = 0;
  host.client_size(host.window(), w, h);
  w = w ? w : 1;
  h = h ? h : 1;
  if (w == window_width_ && h == window_height_) return;
  g_gs.flushes++;
  Submit(true);
  if (!live()) return;
  for (const FrameContext& c : frames_)
    if (c.frame_fence && device_->CompletedValue() < c.frame_fence && !WaitGpu(c.frame_fence)) return;
  for (DevHandle& b : back_buffers_) {
    if (b) device_->Release(b);
    b = 0;
  }
  if (device_->ResizeSwapChain(w, h, allow_tearing_) == 0) device_->SetSrgbColorSpace();
  CreateBackBufferViews();
  window_width_ = w;
  window_height_ = h;
}

void D3D12Backend::BakeRamp() {
  u32 b = frame_host->Brightness(), c = frame_host->Contrast();
  u32 key = b << 8 | c;
  if (gamma_dirty_ || key != ramp_key) {
    ramp_key = key;
    gamma_dirty_ = false;
    u8 texels[1024];
    bool identity = BakeRampTexels(gamma_ramp_, b, c, texels);
    ramp_active = !identity;
    UploadSlice s = Upload(1536, 512);
    if (s) {
      Fill(s, 0, texels, sizeof texels);
      Transition(ramp_texture_, ramp_state, ResState::CopyDest);
      Footprint f;
      f.offset = s.offset;
      f.format = dxgi::kB8G8R8A8Unorm;
      f.width = 256;
      f.row_pitch = 1024;
      device_->CopyBufferToImage(ramp_texture_, 0, 0, 0, 0, s.resource, f);
    }
  }
  Transition(ramp_texture_, ramp_state, ResState::PixelShaderResource);
}

void D3D12Backend::ReportStatistics(u64 now) {
  if (now - g_gs_t0 < kStatsPeriodNs || g_gs.frames == 0) return;
  g_gs_t0 = now;
  GpuStats& g = g_gs;
  double n = double(g.frames);
  fprintf(stderr,
          "[GPUSTAT] per frame (%llu frames): %.0f draws, %.1f submits, %.2f waits for GPU idle (%.2f ms), %.2f "
          "flushes, %.1f target resolves, %.1f target copies, %.1f region copies, %.1f post passes, %.2f "
          "read-backs; feedback copies %.1f MB, resolves %.1f MB\n",
          (unsigned long long)g.frames, g.draws / n, g.submits / n, g.idle_waits / n, g.idle_wait_ns / 1e6 / n,
          g.flushes / n, g.target_resolves / n, g.target_copies / n, g.region_copies / n, g.post_passes / n,
          g.read_backs / n, g.copy_bytes / 1048576.0 / n, g.resolve_bytes / 1048576.0 / n);
  std::map<u64, u64> sizes(target_sizes.begin(), target_sizes.end());
  std::string text;
  for (const auto& [key, count] : sizes) {
    char item[96];
    snprintf(item, sizeof item, " %ux%ux%u:%.1f", u32(key >> 32), u32(key >> 8) & 0xFFFFFF, u32(key & 0xFF),
             count / n);
    text += item;
  }
  fprintf(stderr, "[GPUSTAT] feedback copies per frame by size (w x h x samples: count):%s\n", text.c_str());
  g = GpuStats{};
  target_sizes.clear();
}

void D3D12Backend::ApplySettings() {
  frame_host->Poll();
  float scale = host.render_scale(guest_height_);
  async_pipelines = host.async_shaders();
  frame_host->SaveWhenIdle();
  u32 samples = msaa_samples_;
  u32 asked = host.msaa();
  if (asked != msaa_asked_) {
    msaa_asked_ = asked;
    samples = Samples(asked);
  }
  if (!(std::fabs(scale - render_scale_) > 0.0001f) && samples == msaa_samples_) return;
  msaa_samples_ = samples;
  g_gs.flushes++;
  Submit(true);
  DropTargets();
  render_scale_ = scale;
  bound_color = bound_depth = 0;
}

}  // namespace gpu
