// The library's waiting points mapped onto renderer waits and read-backs, fences and flushes, the
// gamma ramp, copies, the device's surfaces, and push-buffer space that is never executed.
#include <cstdio>
#include <cstring>

#include "gpu/d3d8.h"
#include "gpu/dirty.h"
#include "gpu/guest_range.h"

using namespace gx;
using d3d::Guard;
using d3d::Lock;
using d3d::On;
namespace cw = d3d::cw;

namespace {

gpu::LogBudget g_make_space{16}, g_requested_space{16}, g_state_big{16};

// Push-buffer requests all get the same scratch area: what is written there is overwritten by the
// next request and never reaches a graphics processor.
void scratch(Fn& f, gpu::LogBudget& budget, const char* what) {
  gpu::LogLimited(budget, what, f.ret_va());
  const u32 s = d3d::Dev().scratch_push;
  st<u32>(cw::kDevice, s);
  f.ret(s);
}

void raise_public(u32 resource) {
  if (resource && d3d::GuestOk("surface reference", resource, 4)) {
    st<u32>(resource, ld<u32>(resource) + 1);
  }
}

}  // namespace

namespace d3d {
void ResetSync() {
  for (gpu::LogBudget* b : {&g_make_space, &g_requested_space, &g_state_big}) b->left.store(16);
}
}  // namespace d3d

// ---- resource waits ------------------------------------------------------------------------------------

GX_DECL_GEN(0026C870);
GX_FN(0026C870, 4) {
  if (!On()) return f.jump<sub_0026C870_gen>();
  f.ret(0);
  const u32 r = f.arg(0);
  if (r && !d3d::GuestOk("resource wait", r, 8)) return;
  if (r) {
    Guard g(Lock());
    if (gpu::Backend* b = d3d::Renderer()) {
      if ((ld<u32>(r + d3d::kCommon) & 0x00060000u) == 0x00040000u) b->Sync(d3d::DataAddress(ld<u32>(r + d3d::kData)), 0);
      else b->WaitResource(r);
    }
  }
  gpu::MarkDirty(r);
}

GX_DECL_GEN(0026C8F0);
GX_FN(0026C8F0, 4) {
  if (!On()) return f.jump<sub_0026C8F0_gen>();
  f.ret(0);
  const u32 r = f.arg(0);
  if (!r) return;
  Guard g(Lock());
  if (gpu::Backend* b = d3d::Renderer()) b->WaitResource(r);
}

GX_DECL_GEN(0026AA80);
GX_FN(0026AA80, 4) {
  if (!On()) return f.jump<sub_0026AA80_gen>();
  f.ret(0);
  const u32 r = f.arg(0);
  if (r) {
    Guard g(Lock());
    if (gpu::Backend* b = d3d::Renderer()) b->WaitResource(r);
  }
  gpu::MarkDirty(r);
}

// The texture lock: a lock without overwrite reads back the renderer's newest pixels first; the
// library's own routine then runs in every case.
GX_DECL_GEN(0026DA30);
GX_FN(0026DA30, 24) {
  const u32 texture = f.arg(0), flags = f.arg(5);
  if (On() && (flags & 0x20) && texture && d3d::GuestOk("texture lock", texture, 8)) {
    Guard g(Lock());
    if (gpu::Backend* b = d3d::Renderer()) b->SyncLate(d3d::DataAddress(ld<u32>(texture + d3d::kData)));
  }
  f.jump<sub_0026DA30_gen>();
}

// ---- fences and flush ----------------------------------------------------------------------------------

GX_DECL_GEN(00267550);
GX_FN(00267550, 0) {
  if (!On()) return f.jump<sub_00267550_gen>();
  Guard g(Lock());
  gpu::Backend* b = d3d::Renderer();
  f.ret(b ? b->Fence() : 0);
}

GX_DECL_GEN(0026C480);
GX_FN(0026C480, 4) {
  if (!On()) return f.jump<sub_0026C480_gen>();
  Guard g(Lock());
  gpu::Backend* b = d3d::Renderer();
  f.ret(b ? b->Fence() : 0);
}

GX_DECL_GEN(00267460);
GX_FN(00267460, 4) {
  if (!On()) return f.jump<sub_00267460_gen>();
  Guard g(Lock());
  if (gpu::Backend* b = d3d::Renderer()) b->WaitFence(f.arg(0));
  f.ret(0);
}

GX_DECL_GEN(0026C850);
GX_FN(0026C850, 0) {
  if (!On()) return f.jump<sub_0026C850_gen>();
  Guard g(Lock());
  if (gpu::Backend* b = d3d::Renderer()) b->Flush();
  f.ret(0);
}

// ---- push-buffer space -------------------------------------------------------------------------------

GX_DECL_GEN(0026C7F0);
GX_FN(0026C7F0, 0) {
  if (!On()) return f.jump<sub_0026C7F0_gen>();
  scratch(f, g_make_space, "d3d: MakeSpace from %08X, some caller still pushes hardware commands");
}

GX_DECL_GEN(0026C6B0);
GX_FN(0026C6B0, 8) {
  if (!On()) return f.jump<sub_0026C6B0_gen>();
  scratch(f, g_requested_space, "d3d: MakeRequestedSpace from %08X");
}

GX_DECL_GEN(0026C800);
GX_FN(0026C800, 4) {
  if (!On()) return f.jump<sub_0026C800_gen>();
  scratch(f, g_state_big, "d3d: BeginStateBig from %08X");
}

// ---- gamma, copies, surfaces ---------------------------------------------------------------------------

GX_DECL_GEN(00267230);
GX_FN(00267230, 8) {
  if (!On()) return f.jump<sub_00267230_gen>();
  f.ret(0);
  const u32 ramp = f.arg(1);
  if (!d3d::GuestOk("SetGammaRamp", ramp, 768)) return;
  u8 host[768];
  std::memcpy(host, hp(ramp), sizeof host);
  Guard g(Lock());
  if (gpu::Backend* b = d3d::Renderer()) b->SetGamma(host);
}

GX_DECL_GEN(00267A60);
GX_FN(00267A60, 20) {
  if (!On()) return f.jump<sub_00267A60_gen>();
  f.ret(0);
  const u32 src = f.arg(0), rects = f.arg(1), count = f.arg(2), dst = f.arg(3), points = f.arg(4);
  if (count && rects && !d3d::GuestOk("CopyRects rectangles", rects, 16ull * count)) return;
  if (count && points && !d3d::GuestOk("CopyRects points", points, 8ull * count)) return;
  Guard g(Lock());
  if (gpu::Backend* b = d3d::Renderer()) b->Copy(d3d::SurfaceOf(src), d3d::SurfaceOf(dst), count, rects, points);
}

GX_DECL_GEN(002679A0);
GX_FN(002679A0, 4) {
  if (!On()) return f.jump<sub_002679A0_gen>();
  const i32 index = f.argi(0);
  if (d3d::HudOn()) fprintf(stderr, "[HUD] GetBackBuffer2 %d from %08X\n", index, f.ret_va());
  const d3d::Device& dev = d3d::Dev();
  const u32 last = dev.buffer_count ? dev.buffer_count - 1 : 0;
  const u32 i = index < 0 ? 0 : (u32(index) + 1 < last ? u32(index) + 1 : last);
  const u32 surface = dev.buffers[i < 3 ? i : 2];
  raise_public(surface);
  f.ret(surface);
}

GX_DECL_GEN(00267D90);
GX_FN(00267D90, 0) {
  if (!On()) return f.jump<sub_00267D90_gen>();
  const u32 surface = ld<u32>(cw::kDepth);
  raise_public(surface);
  f.ret(surface);
}
