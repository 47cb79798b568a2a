// Vertex streams and index buffers, draws, clears and the immediate mode. Vertices the game hands
// over in the call (user-vertex draws, immediate batches) are copied into a fenced ring in console
// memory and drawn as stream 0, so the renderer reads every vertex from guest memory the same way.
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/d3d8.h"
#include "gpu/dirty.h"
#include "gpu/guest_range.h"
#include "runtime/guest_heap.h"

using namespace gx;
using d3d::Guard;
using d3d::Lock;
using d3d::On;
using d3d::St;
namespace cw = d3d::cw;

namespace {

constexpr u32 kRingBytes = 0x400000;
constexpr u32 kRingCut = 0x200000;
constexpr u32 kStagingBytes = 0x80000;

struct Ring {
  u32 ring = 0, header = 0, pos = 0;
  u32 fence[2] = {};
} g_up;

struct ImmState {
  u32 primitive = 0;
  bool inside = false;
  float registers[16][4] = {};
  std::vector<std::array<float, 64>> vertices;
  u32 staging = 0;
} g_imm;

gpu::LogBudget g_prog_imm_lines{4};
gpu::LogBudget g_imm_lines{8};
gpu::LogBudget g_long_lines{8};

// Copies the deferred render states and texture-stage words the library keeps in console memory.
void prepare() {
  gpu::State& s = St();
  std::memcpy(&s.render_states[92], hp(cw::kRenderStates + 4 * 92), 4 * 44);
  for (u32 stage = 0; stage < 4; stage++) std::memcpy(s.stage_states[stage], hp(cw::kStageStates + 128 * stage), 4 * 22);
}

u32 half(u32 end) { return (end - 1) >> 21; }

// Copies `length` bytes (at most 2 MB) of vertices into the ring; returns the header that stands for
// them as stream 0's vertex buffer, or 0 when the ring cannot be made.
u32 UpVertices(u32 src, u32 length) {
  gpu::Backend* b = d3d::Renderer();
  if (!g_up.ring) {
    g_up.ring = xbox_ContiguousAlloc(kRingBytes, 0x1000);
    g_up.header = g_up.ring ? xbox_HeapAlloc(20, 16) : 0;
    if (!g_up.header) {
      if (g_up.ring) xbox_ContiguousFree(g_up.ring);
      g_up.ring = 0;
      gpu::LogLimited(g_long_lines, "d3d: no console memory for the user-vertex ring, draw skipped");
      return 0;
    }
    fill(g_up.header, 0, 20);
    st<u32>(g_up.header + d3d::kCommon, 1);
  }
  const u32 n = length < kRingCut ? length : kRingCut;
  const u32 size = (n + 63) & ~63u;
  const u32 start = g_up.pos + size > kRingBytes ? 0 : g_up.pos;
  u32 leaving, entering;
  if (start == 0) {
    leaving = g_up.pos == 0 ? 1 : half(g_up.pos);
    entering = half(size);
  } else {
    leaving = half(g_up.pos);
    entering = half(start + size);
  }
  if (leaving != entering) {
    g_up.fence[leaving & 1] = b->Fence();
    b->WaitFence(g_up.fence[entering & 1]);
  }
  copy(g_up.ring + start, src, n);
  g_up.pos = start + size;
  st<u32>(g_up.header + d3d::kData, d3d::Physical(g_up.ring + start));
  return g_up.header;
}

// Draws with stream 0 standing for vertices copied into the ring.
void draw_from_ring(u32 src, u64 length, u32 stride, u32 prim, u32 count, const u8* indices) {
  if (length > kRingCut) {
    gpu::LogLimited(g_long_lines, "d3d: user vertices of %llu bytes exceed the 2 MB ring window, draw skipped",
                    static_cast<unsigned long long>(length));
    return;
  }
  if (!d3d::GuestOk("user vertices", src, length)) return;
  prepare();
  gpu::State& s = St();
  const gpu::Stream saved = s.streams[0];
  const u32 header = UpVertices(src, u32(length));
  if (!header) return;
  s.streams[0] = gpu::Stream{header, stride};
  d3d::Renderer()->Draw(s, prim, 0, count, indices);
  s.streams[0] = saved;
}

// The bounding box and callers of a small draw without depth test, while the HUD trace is on.
void HudTrace(Fn& f, u32 prim, u32 count, u32 address, u32 stride) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  if (stride > 7 && address && count) {
    for (u32 i = 0; i < count; i++) {
      u64 a = u64(address) + u64(i) * stride;
      if (!gpu::GuestRangeOk(a, 8)) break;
      float x = ldf(u32(a)), y = ldf(u32(a) + 4);
      x0 = x < x0 ? x : x0;
      y0 = y < y0 ? y : y0;
      x1 = x > x1 ? x : x1;
      y1 = y > y1 ? y : y1;
    }
  }
  const gpu::State& s = St();
  const u32 n = d3d::g_hud_n.fetch_add(1);
  fprintf(stderr, "[HUD] %04u prim %u count %u vs %08X tex %08X rect %.1f %.1f %.1f %.1f rets", n, prim, count,
          s.vertex_shader, s.textures[0], double(x0), double(y0), double(x1), double(y1));
  if (stride >= 20 && address && gpu::GuestRangeOk(u64(address) + 8, 12))
    fprintf(stderr, " v0 %08X %08X %08X", ld<u32>(address + 8), ld<u32>(address + 12), ld<u32>(address + 16));
  fprintf(stderr, " tss0 cop %u aop %u", s.stage_states[0][gpu::tss::kColorOp], s.stage_states[0][gpu::tss::kAlphaOp]);
  int found = 0;
  for (u32 i = 0; i < 256 && found < 10; i++) {
    const u64 at = u64(f.r.esp) + 4ull * i;
    if (!gpu::GuestRangeOk(at, 4)) break;
    const u32 w = ld<u32>(u32(at));
    if (w < 0x00011005 || w > 0x00264C63) continue;
    const bool call = ld<u8>(w - 5) == 0xE8 || ld<u8>(w - 2) == 0xFF || ld<u8>(w - 3) == 0xFF || ld<u8>(w - 6) == 0xFF;
    if (!call) continue;
    fprintf(stderr, " %08X", w);
    found++;
  }
  fputc('\n', stderr);
}

bool hud_wanted(u32 count) { return d3d::HudOn() && count <= 32 && St().render_states[gpu::rs::kZEnable] == 0; }

// The old binding's reference is dropped after the new one is taken (binding the bound buffer again
// keeps it alive).
void rebind(va console_slot, u32 buffer) {
  const u32 old = ld<u32>(console_slot);
  if (buffer) d3d::AddRef(buffer);
  st<u32>(console_slot, buffer);
  d3d::Release(old);
}

}  // namespace

namespace d3d {
void ResetDraws() {
  g_up = Ring{};
  g_imm = ImmState{};
  g_prog_imm_lines.left.store(4);
  g_imm_lines.left.store(8);
  g_long_lines.left.store(8);
}
ImmediateView Immediate() { return {g_imm.primitive, g_imm.inside, g_imm.vertices.size(), g_imm.registers}; }
u32 UpRing() { return g_up.ring; }
u32 UpHeader() { return g_up.header; }
u32 UpPos() { return g_up.pos; }
}  // namespace d3d

// ---- bindings -------------------------------------------------------------------------------------------

GX_DECL_GEN(00266CB0);
GX_FN(00266CB0, 12) {
  if (!On()) return f.jump<sub_00266CB0_gen>();
  const u32 s = f.arg(0) & 15, buffer = f.arg(1), stride = f.arg(2);
  Guard g(Lock());
  st<u32>(cw::kStreamStride + 12 * s, stride);
  rebind(cw::kStreamBuffer + 12 * s, buffer);
  St().streams[s] = gpu::Stream{buffer, stride};
  f.ret(0);
}

GX_DECL_GEN(00268640);
GX_FN(00268640, 8) {
  if (!On()) return f.jump<sub_00268640_gen>();
  f.ret(0);
  const u32 buffer = f.arg(0), base = f.arg(1);
  if (buffer && !d3d::GuestOk("SetIndices", buffer, 8)) return;
  Guard g(Lock());
  const u32 data = buffer ? ld<u32>(buffer + d3d::kData) : 0;
  rebind(cw::kIndexBuffer, buffer);
  st<u32>(cw::kIndexData, data);
  st<u32>(cw::kBaseVertex, base);
  gpu::State& s = St();
  s.index_buffer = buffer;
  s.index_buffer_data = data;
  s.base_vertex_index = base;
}

// ---- draws ----------------------------------------------------------------------------------------------

GX_DECL_GEN(00269780);
GX_FN(00269780, 12) {
  if (!On()) return f.jump<sub_00269780_gen>();
  f.ret(0);
  const u32 prim = f.arg(0), start = f.arg(1), count = f.arg(2);
  if (hud_wanted(count)) {
    const gpu::Stream s0 = St().streams[0];
    u32 address = 0;
    if (s0.buffer && s0.stride && gpu::GuestRangeOk(s0.buffer, 8))
      address = d3d::DataAddress(ld<u32>(s0.buffer + d3d::kData)) + s0.stride * start;
    HudTrace(f, prim, count, address, s0.stride);
  }
  Guard g(Lock());
  prepare();
  if (gpu::Backend* b = d3d::Renderer()) b->Draw(St(), prim, start, count, nullptr);
}

GX_DECL_GEN(00269820);
GX_FN(00269820, 12) {
  if (!On()) return f.jump<sub_00269820_gen>();
  f.ret(0);
  const u32 prim = f.arg(0), count = f.arg(1), indices = f.arg(2);
  if (indices && !d3d::GuestOk("DrawIndexedVertices indices", indices, 2ull * count)) return;
  Guard g(Lock());
  prepare();
  if (gpu::Backend* b = d3d::Renderer()) b->Draw(St(), prim, 0, count, indices ? hp(indices) : nullptr);
}

GX_DECL_GEN(002694D0);
GX_FN(002694D0, 16) {
  if (!On()) return f.jump<sub_002694D0_gen>();
  f.ret(0);
  const u32 prim = f.arg(0), count = f.arg(1), data = f.arg(2), stride = f.arg(3);
  if (hud_wanted(count)) HudTrace(f, prim, count, data, stride);
  Guard g(Lock());
  if (!d3d::Renderer() || !count || !stride) return;
  draw_from_ring(data, u64(count) * stride, stride, prim, count, nullptr);
}

GX_DECL_GEN(00269640);
GX_FN(00269640, 20) {
  if (!On()) return f.jump<sub_00269640_gen>();
  f.ret(0);
  const u32 prim = f.arg(0), count = f.arg(1), indices = f.arg(2), data = f.arg(3), stride = f.arg(4);
  Guard g(Lock());
  if (!d3d::Renderer() || !count || !stride || !indices) return;
  if (!d3d::GuestOk("DrawIndexedVerticesUP indices", indices, 2ull * count)) return;
  u32 m = 0;
  for (u32 i = 0; i < count; i++) {
    const u32 v = ld<u16>(indices + 2 * i);
    m = v > m ? v : m;
  }
  draw_from_ring(data, u64(stride) * (u64(m) + 1), stride, prim, count, hp(indices));
}

GX_DECL_GEN(00269050);
GX_FN(00269050, 24) {
  if (!On()) return f.jump<sub_00269050_gen>();
  f.ret(0);
  const u32 count = f.arg(0), rects = f.arg(1), flags = f.arg(2), stencil = f.arg(5);
  u32 colour = f.arg(3);
  const float z = f.argf(4);
  const bool with_rects = count && rects;
  if (with_rects && !d3d::GuestOk("Clear rectangles", rects, 16ull * count)) return;
  if (f.ret_va() == 0x00031505) colour = 0xFF000000u;
  Guard g(Lock());
  if (gpu::Backend* b = d3d::Renderer()) b->Clear(St(), count, with_rects ? hp(rects) : nullptr, flags, colour, z, stencil);
}

// ---- immediate mode -------------------------------------------------------------------------------------

namespace {

void vertex_data(u32 reg, float x, float y, float z, float w) {
  if (reg == 0xFFFFFFFFu) reg = 0;
  if (reg > 15) return;
  float* r = g_imm.registers[reg];
  r[0] = x;
  r[1] = y;
  r[2] = z;
  r[3] = w;
  if (reg == 0 && g_imm.inside && g_imm.vertices.size() <= 4095) {
    std::array<float, 64> snap;
    std::memcpy(snap.data(), g_imm.registers, sizeof g_imm.registers);
    g_imm.vertices.push_back(snap);
  }
}

void push_float(std::vector<u32>& out, float v) { out.push_back(fbits(v)); }

}  // namespace

GX_DECL_GEN(00269A80);
GX_FN(00269A80, 12) {
  if (!On()) return f.jump<sub_00269A80_gen>();
  Guard g(Lock());
  vertex_data(f.arg(0), f.argf(1), f.argf(2), 0.0f, 1.0f);
  f.ret(0);
}

GX_DECL_GEN(00269AC0);
GX_FN(00269AC0, 20) {
  if (!On()) return f.jump<sub_00269AC0_gen>();
  Guard g(Lock());
  vertex_data(f.arg(0), f.argf(1), f.argf(2), f.argf(3), f.argf(4));
  f.ret(0);
}

GX_DECL_GEN(00269B20);
GX_FN(00269B20, 4) {
  if (!On()) return f.jump<sub_00269B20_gen>();
  Guard g(Lock());
  g_imm.inside = true;
  g_imm.primitive = f.arg(0);
  g_imm.vertices.clear();
  f.ret(0);
}

namespace {

void hle_00269B60(Fn& f) {
  Guard g(Lock());
  g_imm.inside = false;
  const u32 v = u32(g_imm.vertices.size());
  gpu::Backend* b = d3d::Renderer();
  if (!b || v == 0) return;
  gpu::State& s = St();
  const u32 h = s.vertex_shader;
  if (h & 1) {
    gpu::LogLimited(g_prog_imm_lines, "d3d: immediate mode with vertex shader %08X is not drawn (from %08X)", h,
                    f.ret_va());
    return;
  }
  std::vector<u32> out;
  const u32 p = h & 0xE;
  const u32 sets = ((h >> 8) & 0xF) < 4 ? (h >> 8) & 0xF : 4;
  for (const auto& rec : g_imm.vertices) {
    const float(*reg)[4] = reinterpret_cast<const float(*)[4]>(rec.data());
    for (int i = 0; i < 3; i++) push_float(out, reg[0][i]);
    if (p == 4) push_float(out, reg[0][3]);
    if (p > 5) {
      const u32 k = p >> 1;
      for (u32 i = 0; i < k - 2; i++) push_float(out, rec[4 + i]);
    }
    if (h & 0x10)
      for (int i = 0; i < 3; i++) push_float(out, reg[2][i]);
    if (h & 0x20) push_float(out, 1.0f);
    if (h & 0x40) out.push_back(gpu::PackColor(reg[3]));
    if (h & 0x80) out.push_back(gpu::PackColor(reg[4]));
    for (u32 t = 0; t < sets; t++) {
      static const u32 kFloats[4] = {2, 3, 4, 1};
      const u32 code = (h >> (16 + 2 * t)) & 3;
      for (u32 i = 0; i < kFloats[code]; i++) push_float(out, reg[9 + t][i]);
    }
  }
  const u32 length = u32(out.size() * 4);
  const u32 stride = length / v;
  {
    const float(*r0)[4] = reinterpret_cast<const float(*)[4]>(g_imm.vertices[0].data());
    gpu::LogLimited(g_imm_lines,
                    "d3d: immediate prim %u, %u vertices, fvf %X, t0 %08X, from %08X; v0 pos %g %g %g %g diffuse %08X uv %g %g",
                    g_imm.primitive, v, h, s.textures[0], f.ret_va(), double(r0[0][0]), double(r0[0][1]),
                    double(r0[0][2]), double(r0[0][3]), gpu::PackColor(r0[3]), double(r0[9][0]), double(r0[9][1]));
  }
  if (!g_imm.staging) g_imm.staging = xbox_HeapAlloc(kStagingBytes, 16);
  if (!g_imm.staging || length > kStagingBytes) return;
  std::memcpy(hp(g_imm.staging), out.data(), length);
  draw_from_ring(g_imm.staging, length, stride, g_imm.primitive, v, nullptr);
}

}  // namespace

GX_DECL_GEN(00269B60);
GX_FN(00269B60, 0) {
  if (!On()) return f.jump<sub_00269B60_gen>();
  f.ret(0);
  hle_00269B60(f);
}
