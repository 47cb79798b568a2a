// The frame every Direct3D 8 replacement shares (the switch, the lock, calls back into the console
// library, resource references, guest ranges), device creation, and the library's internal routines
// that have nothing to do on the host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/overlay_entries.h"
#include "app/settings.h"
#include "gpu/d3d8.h"
#include "gpu/guest_range.h"
#include "gpu/patch_hooks.h"
#include "gpu/renderer.h"
#include "gpu/texture.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_thunks.h"
#include "runtime/guest_heap.h"
#include "runtime/hle_diag.h"
#include "runtime/nv2a_ack.h"

using namespace gx;

namespace d3d {

namespace {

std::atomic<int> g_on{-1};
std::unique_ptr<gpu::Backend> g_backend;
gpu::State g_state;
Device g_dev;
gpu::LogBudget g_missing_budget{8};
gpu::LogBudget g_range_budget{8};
std::atomic<bool> g_ref_over_told{false}, g_ref_under_told{false};
std::atomic<bool> g_hud{false};

std::unique_ptr<gpu::Backend> default_factory() { return gpu::CreateBackend(); }
BackendFactory g_factory = default_factory;

u64 steady_ns() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}
u64 default_frequency() { return 1000000000ull; }
u64 default_tick_ms() { return steady_ns() / 1000000ull; }
void default_sleep(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
u32 default_frame_rate() { return app::Get().frame_rate; }
bool default_start_menu() { return app::Get().start_menu; }
u32 default_frame_limit() { return app::Get().frame_limit; }
void default_hitch_stats(double out[3]) { kestr_HitchRenderStats(out); }
void default_kernel_stats(double* file_ms, double* other_ms, u32* file_calls, double* worst_ms, char* worst,
                          size_t worst_size, double* top_ms, char* top, size_t top_size) {
  xbox_kernel_frame_stats(file_ms, other_ms, file_calls, worst_ms, worst, worst_size, top_ms, top, top_size);
}

constexpr Seams kDefaultSeams{
    xbox_Nv2aVblankCount, steady_ns,         default_frequency, default_tick_ms,    default_sleep,
    app::Window,          default_frame_rate, default_start_menu, default_frame_limit, app::OpenStartMenu,
    app::StartMenuOpen,   kestr_ClockOnSwap,  kestr_TurningTick, kestr_Sneaking,     default_hitch_stats,
    default_kernel_stats,
};
Seams g_seams = kDefaultSeams;

// The presenter installed on the game window: the renderer presents through its own swap chain, so
// the window must not draw its frame-buffer copy over it.
int presenter(void*, const XboxPresentInfo*) { return 1; }

u32 diag_frame_rate() { return kestr_FrameRate(); }

void install_diag_sources() {
  DiagSources s;
  s.swap_count = kestr_SwapCount;
  s.ms_since_swap = kestr_MsSinceSwap;
  s.fps = kestr_Fps;
  s.capture_bursts = kestr_CaptureBursts;
  s.capture_burst = kestr_CaptureBurst;
  s.frame_rate = diag_frame_rate;
  kestr_DiagSetSources(s);
}

}  // namespace

bool On() {
  int v = g_on.load();
  if (v >= 0) return v != 0;
  const char* e = getenv("RECOMP_HLE_D3D");
  int decided = e && e[0] == '0' ? 0 : 1;
  if (g_on.compare_exchange_strong(v, decided)) {
    fprintf(stderr, "[D3D] %s\n", decided ? "host D3D12 renderer (HLE, QRVT's)" : "XDK Direct3D on the emulated NV2A");
    return decided != 0;
  }
  return v != 0;
}

std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

gpu::State& St() { return g_state; }
gpu::Backend* Renderer() { return g_backend.get(); }
Device& Dev() { return g_dev; }
Seams& Hooks() { return g_seams; }
void ResetSeams() { g_seams = kDefaultSeams; }
void SetBackendFactory(BackendFactory factory) { g_factory = factory ? factory : default_factory; }

bool HudOn() { return g_hud.load(); }
void SetHud(bool on) { g_hud.store(on); }
std::atomic<u32> g_hud_n{0};

void CallGuest(va address, std::initializer_list<u32> args) {
  GuestRegisterFile& r = regs();
  const u32 esp = r.esp, ebx = r.ebx, esi = r.esi, edi = r.edi;
  for (auto it = args.end(); it != args.begin();) push(*--it);
  push(0);
  if (recomp_fn fn = recomp_resolve(address)) {
    fn();
  } else {
    gpu::LogLimited(g_missing_budget, "d3d: no recompiled function at %08X", address);
  }
  r.esp = esp;
  r.ebx = ebx;
  r.esi = esi;
  r.edi = edi;
}

bool GuestOk(const char* what, u64 address, u64 size) {
  if (gpu::GuestRangeOk(address, size)) return true;
  gpu::LogLimited(g_range_budget, "d3d: %s: %llu bytes at %08llX lie outside guest memory, call ignored", what,
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(address));
  return false;
}

void AddRef(va resource) {
  if (!resource || !GuestOk("resource reference", resource, 4)) return;
  u32 common = ld<u32>(resource + kCommon);
  if (((common >> 19) & 15) == 15) {
    if (!g_ref_over_told.exchange(true))
      fprintf(stderr, "[QRVT] d3d: resource %08X already holds 15 internal references; no more taken\n", resource);
    return;
  }
  st<u32>(resource + kCommon, common + kInternalRef);
}

void Release(va resource) {
  if (!resource || !GuestOk("resource release", resource, 4)) return;
  u32 common = ld<u32>(resource + kCommon);
  if (((common >> 19) & 15) == 0) {
    if (!g_ref_under_told.exchange(true))
      fprintf(stderr, "[QRVT] d3d: resource %08X released with no internal reference left; ignored\n", resource);
    return;
  }
  common -= kInternalRef;
  st<u32>(resource + kCommon, common);
  if ((common & 0x0078FFFFu) == 0) CallGuest(kDestroy, {resource});
}

gpu::Surface SurfaceOf(va resource) {
  gpu::Surface s;
  if (!resource || !GuestOk("surface", resource, 20)) return s;
  s.resource = resource;
  s.data = ld<u32>(resource + kData);
  s.format = ld<u32>(resource + kFormat);
  s.size = ld<u32>(resource + kSize);
  return s;
}

void UpdateViewportConstants() {
  gpu::State& s = g_state;
  u32 fmt = (s.depth_stencil.format >> 8) & 0xFF;
  float z = s.depth_stencil.resource && (fmt == 0x2C || fmt == 0x30) ? 65535.0f : 16777215.0f;
  s.z_scale = z;
  float x = float(s.viewport.x), y = float(s.viewport.y), w = float(s.viewport.width), h = float(s.viewport.height);
  float* c58 = s.vs_constants[58];
  float* c59 = s.vs_constants[59];
  c58[0] = w * 0.5f;
  c58[1] = -(h * 0.5f);
  c58[2] = (s.viewport.max_z - s.viewport.min_z) * z;
  c58[3] = 0.0f;
  c59[0] = x + s.screen_offset[0] + w * 0.5f;
  c59[1] = y + s.screen_offset[1] + h * 0.5f;
  c59[2] = s.viewport.min_z * z;
  c59[3] = 0.0f;
}

void ResetForTests() {
  Guard g(Lock());
  g_on.store(-1);
  g_backend.reset();
  g_state = gpu::State{};
  g_dev = Device{};
  g_missing_budget.left.store(8);
  g_range_budget.left.store(8);
  g_ref_over_told.store(false);
  g_ref_under_told.store(false);
  g_hud.store(false);
  g_hud_n.store(0);
  ResetDraws();
  ResetShaders();
  ResetSwap();
  ResetSync();
}

// ---- device creation --------------------------------------------------------------------------------

namespace {

constexpr u32 kInvalidCall = 0x8876086Cu;  // D3DERR_INVALIDCALL
constexpr u32 kOutOfMemory = 0x8007000Eu;  // E_OUTOFMEMORY

struct NewSurface {
  u32 memory = 0, header = 0;
};

// Memory and header of one device surface; false (nothing kept) when either allocation fails.
bool make_surface(u32 width, u32 height, u32 bytes_per_pixel, u32 format, NewSurface& out) {
  u32 pitch = (width * bytes_per_pixel + 63) & ~63u;
  u32 memory = xbox_ContiguousAlloc(height * pitch, 0x1000);
  u32 header = memory ? xbox_HeapAlloc(24, 16) : 0;
  if (!header) {
    if (memory) xbox_ContiguousFree(memory);
    return false;
  }
  st<u32>(header + kCommon, 0x000D0001u);
  st<u32>(header + kData, Physical(memory));
  st<u32>(header + kLock, 0);
  st<u32>(header + kFormat, format << 8 | 0x00010021u);
  st<u32>(header + kSize, (width - 1) | (height - 1) << 12 | (pitch / 64 - 1) << 24);
  st<u32>(header + kParent, 0);
  out = {memory, header};
  return true;
}

void free_surface(const NewSurface& s) {
  if (s.header) xbox_HeapFree(s.header);
  if (s.memory) xbox_ContiguousFree(s.memory);
}

void hle_00264DD0(Fn& f) {
  Guard g(Lock());
  const u32 pp = f.arg(4), out = f.arg(5);
  if (!GuestOk("CreateDevice present parameters", pp, 52) || (out && !GuestOk("CreateDevice device out", out, 4))) {
    f.ret(kInvalidCall);
    return;
  }
  u32 width = ld<u32>(pp + 0), height = ld<u32>(pp + 4);
  if (!width) width = 640;
  if (!height) height = 480;
  const u32 format = ld<u32>(pp + 8);
  u32 count = ld<u32>(pp + 12);
  if (!count) count = 1;
  const u32 depth_flag = ld<u32>(pp + 32), depth_format = ld<u32>(pp + 36), flags = ld<u32>(pp + 40);
  const u32 refresh = ld<u32>(pp + 44), interval = ld<u32>(pp + 48);
  fprintf(stderr, "[QRVT] d3d: CreateDevice %ux%u format %X buffers %u depth %u format %X interval %X flags %X refresh %u\n",
          width, height, format, count, depth_flag, depth_format, interval, flags, refresh);
  // A surface's Size word keeps width - 1 and height - 1 in 12 bits each.
  if (width > 4096 || height > 4096) {
    fprintf(stderr, "[QRVT] error: d3d: CreateDevice %ux%u is larger than 4096x4096, no device made\n", width,
            height);
    f.ret(kInvalidCall);
    return;
  }

  // Everything the device needs is allocated before anything changes.
  const u32 colour = gpu::LinearColorFormat(format);
  const u32 nbuf = count + 1 < 3 ? count + 1 : 3;
  NewSurface bufs[3], depth;
  u32 scratch = xbox_ContiguousAlloc(0x10000, 0x1000);
  bool ok = scratch != 0;
  for (u32 i = 0; ok && i < nbuf; i++) ok = make_surface(width, height, 4, colour, bufs[i]);
  if (ok && depth_flag) {
    u32 dfmt = gpu::LinearDepthFormat(depth_format);
    ok = make_surface(width, height, dfmt == 0x30 || dfmt == 0x31 ? 2 : 4, dfmt, depth);
  }
  if (!ok) {
    for (const NewSurface& s : bufs) free_surface(s);
    free_surface(depth);
    if (scratch) xbox_ContiguousFree(scratch);
    fprintf(stderr, "[QRVT] error: d3d: CreateDevice %ux%u: out of console memory for its surfaces\n", width, height);
    f.ret(kOutOfMemory);
    return;
  }

  if (refresh == 50) xbox_SetVblankHz(50.0);
  u32 iv = interval & 0x7FFFFFFFu;
  g_dev.interval = iv >= 2 && iv <= 4 ? iv : 1;
  if (g_seams.frame_rate() >= 60) g_dev.interval = 1;

  fill(cw::kDevice, 0, cw::kDeviceBytes);
  st<u32>(cw::kDevicePtr, cw::kDevice);
  g_dev.scratch_push = scratch;
  st<u32>(cw::kDevice, scratch);
  st<u32>(cw::kDevice + 4, scratch + 0xF000);
  g_dev.buffer_count = nbuf;
  for (u32 i = 0; i < 3; i++) g_dev.buffers[i] = bufs[i].header;
  g_dev.depth = depth.header;

  if (!g_backend) {
    std::unique_ptr<gpu::Backend> b = g_factory();
    bool working = b->Init(width, height);
    if (!working) fprintf(stderr, "[QRVT] error: d3d: renderer init failed\n");
    // The platform's renderer runs on the render thread; one a test installed answers on this one.
    g_backend = g_factory == default_factory ? gpu::CreateThreadedBackend(std::move(b)) : std::move(b);
    xbox_FramebufferWindowSetPresenter(presenter);
    install_diag_sources();
    // The start page needs a window to be closed in and a renderer to be drawn by.
    if (g_seams.start_menu() && working && g_seams.window()) {
      g_seams.open_start_menu();
      fprintf(stderr, "[QRVT] d3d: start menu up, the title waits for Start\n");
      while (g_seams.start_menu_open()) {
        {
          Guard again(Lock());
          g_backend->Present(SurfaceOf(g_dev.buffers[1]), false);
        }
        g_seams.sleep_ms(16);
      }
    }
  }

  g_state = gpu::State{};
  g_state.viewport = gpu::Viewport{0, 0, width, height, 0.0f, 1.0f};
  g_state.render_target = SurfaceOf(g_dev.buffers[1]);
  g_state.depth_stencil = SurfaceOf(g_dev.depth);

  st<u32>(cw::kDeviceDepth, g_dev.depth);
  st<u32>(cw::kTarget, g_dev.buffers[1]);
  st<u32>(cw::kDepth, g_dev.depth);
  st<u32>(cw::kBackBuffer, g_dev.buffers[1]);
  st<u32>(cw::kFrontBuffer, g_dev.buffers[0]);
  u32 dnum = g_dev.depth ? (ld<u32>(g_dev.depth + kFormat) >> 8) & 0xFF : 0;
  stf(cw::kZMax, dnum == 0x30 ? 65535.0f : 16777215.0f);
  stf(cw::kOne0, 1.0f);
  stf(cw::kOne1, 1.0f);
  UpdateViewportConstants();
  CallGuest(kStateInit);
  if (out) st<u32>(out, cw::kDevice);
  f.ret(0);
}

}  // namespace

}  // namespace d3d

using d3d::On;

GX_DECL_GEN(00264DD0);
GX_FN(00264DD0, 24) {
  if (!On()) return f.jump<sub_00264DD0_gen>();
  d3d::hle_00264DD0(f);
}

// Internal routines of the library reached only from its own push-buffer, state-initialisation and
// swap code: nothing to do on the host.
#define D3D_NOTHING(hex, pops)                          \
  GX_DECL_GEN(hex);                                     \
  GX_FN(hex, pops) {                                    \
    if (!On()) return f.jump<sub_##hex##_gen>();        \
    f.ret(0);                                           \
  }
D3D_NOTHING(00266E40, 4)
D3D_NOTHING(002674A0, 4)
D3D_NOTHING(002674F0, 4)
D3D_NOTHING(002686D0, 0)
D3D_NOTHING(00268700, 8)
D3D_NOTHING(0026C360, 0)
D3D_NOTHING(0026C540, 8)
