// Swap, where a console frame ends: the library's copy of the back buffer into the front buffer,
// the present, the patches' per-frame hooks, pacing on emulated vertical blanks, and the frame
// statistics. Also the display queries that depend on the emulated display, and the accessors the
// game patches and the diagnostics read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/overlay_entries.h"
#include "app/settings.h"
#include "app/fb_window.h"
#include "gpu/d3d8.h"
#include "gpu/renderer.h"
#include "gpu/texture.h"
#include "host/sys.h"
#include "kernel/kernel_irql.h"

using namespace gx;
using d3d::Guard;
using d3d::Hooks;
using d3d::Lock;
using d3d::On;
namespace cw = d3d::cw;

namespace {

struct Saved {
  bool on = false;
  u32 target = 0, depth = 0, textures[4] = {};
};

struct SwapStats {
  Saved saved;
  std::atomic<u32> swap_n{0};
  std::atomic<u64> last_swap_ms{0};
  // [FRAME]
  bool frame_started = false;
  u64 freq = 0, t0 = 0, last = 0;
  u32 frames = 0, slow = 0;
  double worst = 0.0;
  // [HITCH]
  u64 hitch_freq = 0, hitch_exit = 0;
  u32 lines = 0;
  // timed capture
  bool cap_read = false;
  double cap_after = 0.0, cap_every = 0.0;
  int cap_left = 0;
  u64 first_swap_ms = 0;
  // pacing
  u32 pace_last = 0;
} g_sw;

double ms_between(u64 from, u64 to, u64 freq) { return double(i64(to - from)) * 1000.0 / double(freq); }

void timed_capture() {
  if (!g_sw.cap_read) {
    g_sw.cap_read = true;
    g_sw.first_swap_ms = Hooks().tick_ms();
    if (const char* e = getenv("RECOMP_CAPTURE_AFTER")) {
      double after = 0.0, every = 0.0;
      int n = 0;
      if (sscanf(e, "%lf:%lf:%d", &after, &every, &n) < 3) n = 0;
      g_sw.cap_after = after;
      g_sw.cap_every = every;
      g_sw.cap_left = after > 0.0 ? n + 1 : 0;
    }
  }
  if (g_sw.cap_left <= 0) return;
  if (double(Hooks().tick_ms() - g_sw.first_swap_ms) < g_sw.cap_after * 1000.0) return;
  g_sw.cap_after += g_sw.cap_every;
  g_sw.cap_left--;
  gpu::g_capture.exchange(1);
  d3d::g_hud_n.store(0);
  d3d::SetHud(true);
  fprintf(stderr, "[D3D] timed capture\n");
}

void frame_stats() {
  const u64 now = Hooks().counter();
  if (!g_sw.frame_started) {
    g_sw.frame_started = true;
    g_sw.freq = Hooks().frequency();
    g_sw.last = g_sw.t0 = now;
  }
  g_sw.frames++;
  const double dt = ms_between(g_sw.last, now, g_sw.freq);
  g_sw.last = now;
  if (dt > g_sw.worst) g_sw.worst = dt;
  if (dt > double(d3d::Dev().interval) * 25.0) g_sw.slow++;
  const double secs = double(now - g_sw.t0) / double(g_sw.freq);
  if (secs >= 5.0) {
    fprintf(stderr, "[FRAME] %.1f fps, slowest %.1f ms, %u frames late (tid %lu)\n", g_sw.frames / secs, g_sw.worst,
            g_sw.slow, kx::sys::thread_id());
    g_sw.frames = g_sw.slow = 0;
    g_sw.worst = 0.0;
    g_sw.t0 = now;
  }
}

void pace() {
  const d3d::Seams& h = Hooks();
  const u32 limit = h.frame_limit();
  if (limit == 1000) return;
  u32 n = d3d::Dev().interval > 1 ? d3d::Dev().interval : 1;
  if (limit == 30 && n < 2) n = 2;
  if (h.sneaking() && n < 2) n = 2;
  for (int i = 0; i < 200 && h.vblank_count() - g_sw.pace_last < n; i++) h.sleep_ms(1);
  g_sw.pace_last = h.vblank_count();
}

void hitch_frame(u64 t_start, u64 t_present, u64 t_window, u64 t_end) {
  const d3d::Seams& h = Hooks();
  if (!g_sw.hitch_freq) g_sw.hitch_freq = h.frequency();
  const u64 fq = g_sw.hitch_freq;
  const double total = ms_between(g_sw.hitch_exit, t_end, fq);
  const double work = ms_between(g_sw.hitch_exit, t_start, fq);
  double render[3] = {};
  h.hitch_render_stats(render);
  double file_ms = 0, other_ms = 0, worst_ms = 0, top_ms = 0;
  u32 file_calls = 0;
  char worst[96] = {}, top[48] = {};
  h.kernel_frame_stats(&file_ms, &other_ms, &file_calls, &worst_ms, worst, sizeof worst, &top_ms, top, sizeof top);
  const u32 iv = d3d::Dev().interval > 1 ? d3d::Dev().interval : 1;
  if (total > double(iv) * 25.0 && g_sw.lines < 3000) {
    double code = work - file_ms - other_ms - render[0];
    if (code < 0) code = 0;
    fprintf(stderr,
            "[HITCH] %.1f ms (work %.1f) | game thread: code %.1f, file calls %.1f (%u, slowest %.1f %s), other kernel "
            "%.1f (most %.1f %s), waits on render thread %.1f | render thread: exec %.1f, present %.1f | Swap: present "
            "%.1f, pacing %.1f | t=%llu\n",
            total, work, code, file_ms, file_calls, worst_ms, worst[0] ? worst : "-", other_ms, top_ms,
            top[0] ? top : "-", render[0], render[1], render[2], ms_between(t_start, t_present, fq),
            ms_between(t_window, t_end, fq), static_cast<unsigned long long>(h.tick_ms()));
    g_sw.lines++;
  }
}

void hle_0026A610(Fn& f) {
  const d3d::Seams& h = Hooks();
  const u64 t_start = h.counter();
  u32 flags = f.arg(0);
  if (flags == 0) flags = 5;
  const bool copy_step = flags & 1, finish = flags & 4;
  const u32 a = ld<u32>(cw::kBackBuffer), b = ld<u32>(cw::kFrontBuffer);
  if (flags & 3) {
    if (!g_sw.saved.on) {
      Guard g(Lock());
      g_sw.saved.target = ld<u32>(cw::kTarget);
      g_sw.saved.depth = ld<u32>(cw::kDepth);
      d3d::AddRef(g_sw.saved.target);
      d3d::AddRef(g_sw.saved.depth);
      for (u32 s = 0; s < 4; s++) {
        g_sw.saved.textures[s] = ld<u32>(cw::kTextures + 4 * s);
        d3d::AddRef(g_sw.saved.textures[s]);
      }
      copy(cw::kSavedViewport, cw::kViewport, 24);
      g_sw.saved.on = true;
    }
    d3d::CallGuest(0x00267720, {b, 0});
    d3d::CallGuest(0x00268400, {0, a});
    for (u32 s = 1; s < 4; s++) d3d::CallGuest(0x00268400, {s, 0});
    if (copy_step) {
      Guard g(Lock());
      if (gpu::Backend* r = d3d::Renderer()) r->Copy(d3d::SurfaceOf(a), d3d::SurfaceOf(b), 0, 0, 0);
    }
  }
  if (!finish) {
    f.ret(ld<u32>(cw::kPresentCount));
    return;
  }
  h.clock_on_swap();
  g_sw.last_swap_ms.store(h.tick_ms());
  g_sw.swap_n.fetch_add(1);
  if (d3d::HudOn()) {
    d3d::SetHud(false);
    fprintf(stderr, "[HUD] end\n");
  }
  timed_capture();
  frame_stats();
  {
    Guard g(Lock());
    if (gpu::Backend* r = d3d::Renderer()) r->Present(d3d::SurfaceOf(g_sw.saved.on ? b : a), false);
  }
  const u64 t_present = h.counter();
  if (g_sw.saved.on) {
    Saved s = g_sw.saved;
    g_sw.saved = Saved{};
    d3d::CallGuest(0x00267720, {s.target, s.depth});
    d3d::CallGuest(0x00267DB0, {cw::kSavedViewport});
    d3d::Release(s.target);
    d3d::Release(s.depth);
    for (u32 i = 0; i < 4; i++) {
      d3d::CallGuest(0x00268400, {i, s.textures[i]});
      d3d::Release(s.textures[i]);
    }
  }
  xbox_FramebufferWindowFlipped();
  xbox_FramebufferWindowFrameStats(0);
  const u64 t_window = h.counter();
  h.turning_tick();
  pace();
  const u64 t_end = h.counter();
  if (g_sw.hitch_exit) hitch_frame(t_start, t_present, t_window, t_end);
  g_sw.hitch_exit = t_end;
  const u32 count = ld<u32>(cw::kPresentCount) + 1;
  st<u32>(cw::kPresentCount, count);
  f.ret(count);
}

}  // namespace

namespace d3d {
void ResetSwap() {
  g_sw.saved = Saved{};
  g_sw.swap_n.store(0);
  g_sw.last_swap_ms.store(0);
  g_sw.frame_started = false;
  g_sw.freq = g_sw.t0 = g_sw.last = 0;
  g_sw.frames = g_sw.slow = 0;
  g_sw.worst = 0.0;
  g_sw.hitch_freq = g_sw.hitch_exit = 0;
  g_sw.lines = 0;
  g_sw.cap_read = false;
  g_sw.cap_after = g_sw.cap_every = 0.0;
  g_sw.cap_left = 0;
  g_sw.first_swap_ms = 0;
  g_sw.pace_last = 0;
}
}  // namespace d3d

GX_DECL_GEN(0026A610);
GX_FN(0026A610, 4) {
  if (!On()) return f.jump<sub_0026A610_gen>();
  hle_0026A610(f);
}

GX_DECL_GEN(00267470);
GX_FN(00267470, 0) {
  if (!On()) return f.jump<sub_00267470_gen>();
  f.ret(0);
  const d3d::Seams& h = Hooks();
  if (h.frame_limit() == 1000) return;
  const u32 start = h.vblank_count();
  for (int i = 0; i < 200 && h.vblank_count() == start; i++) h.sleep_ms(1);
}

GX_DECL_GEN(00267650);
GX_FN(00267650, 4) {
  if (!On()) return f.jump<sub_00267650_gen>();
  f.ret(0);
  const u32 out = f.arg(0);
  if (!d3d::GuestOk("GetDisplayMode", out, 20)) return;
  u32 w = 640, h = 480;
  if (u32 buf = d3d::Dev().buffers[1]) gpu::SurfaceSize(d3d::SurfaceOf(buf), w, h);
  st<u32>(out + 0, w);
  st<u32>(out + 4, h);
  st<u32>(out + 8, u32(xbox_VblankHz() + 0.5));
  st<u32>(out + 12, 0);
  st<u32>(out + 16, 30);
}

GX_DECL_GEN(002679F0);
GX_FN(002679F0, 4) {
  if (!On()) return f.jump<sub_002679F0_gen>();
  f.ret(0);
  const u32 out = f.arg(0);
  if (!d3d::GuestOk("GetRasterStatus", out, 8)) return;
  const double rate = xbox_VblankHz();
  const double e = double(Hooks().counter()) / double(Hooks().frequency()) * rate;
  const double phase = e - std::floor(e);
  const u32 total = rate < 55.0 ? 625 : 525, visible = rate < 55.0 ? 576 : 480;
  const u32 line = u32(phase * total);
  st<u32>(out + 0, line >= visible ? 1u : 0u);
  st<u32>(out + 4, line < visible ? line : 0u);
}

// ---- accessors --------------------------------------------------------------------------------------

extern "C" {

uint32_t kestr_SwapCount() { return g_sw.swap_n.load(); }

uint32_t kestr_MsSinceSwap() {
  const u64 last = g_sw.last_swap_ms.load();
  if (!g_sw.swap_n.load()) return 0xFFFFFFFFu;
  const u64 d = Hooks().tick_ms() - last;
  return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(d);
}

float kestr_Fps() { return app::g_fps.load(); }
void kestr_CaptureBurst(const char* name, int frames) { gpu::RequestCaptureBurst(name, frames); }
int kestr_CaptureBursts() { return gpu::g_capture_bursts.load(); }
void kestr_RequestCapture() { gpu::g_capture.exchange(1); }
int kestr_Widescreen() { return app::BootAspect() == app::AspectMode::k16x9 ? 1 : 0; }

void kestr_SetCutsceneBars(int on) {
  Guard g(Lock());
  d3d::St().cutscene_bars = on ? 1 : 0;
}

}  // extern "C"
