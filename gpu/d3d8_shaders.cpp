// Vertex shaders made by the game (kept by a handle of our own), their selection and constants; the
// pixel-shader and program-memory entry points the host does not support.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gpu/d3d8.h"
#include "gpu/guest_range.h"
#include "gpu/vertex.h"
#include "runtime/guest_heap.h"

using namespace gx;
using d3d::Guard;
using d3d::Lock;
using d3d::On;
using d3d::St;

namespace {

struct ShaderMap {
  ShaderMap() { map.max_load_factor(1.0f); }
  std::unordered_map<u32, std::shared_ptr<gpu::VertexShader>> map;
};
ShaderMap g_vs;

gpu::LogBudget g_create_lines{64};
gpu::LogBudget g_unknown_vs{8};
gpu::LogBudget g_unknown_ps{8};
gpu::LogBudget g_load_lines{4};
gpu::LogBudget g_select_lines{4};

// The slot RECOMP_VSC_TRACE follows (-1: none) and the last value written for it.
int vsc_slot() {
  static const int v = [] {
    const char* e = getenv("RECOMP_VSC_TRACE");
    return e && *e ? atoi(e) : -1;
  }();
  return v;
}
float g_vsc_last[4] = {};

}  // namespace

namespace d3d {
void ResetShaders() {
  g_vs.map.clear();
  for (gpu::LogBudget* b : {&g_unknown_vs, &g_unknown_ps}) b->left.store(8);
  g_create_lines.left.store(64);
  g_load_lines.left.store(4);
  g_select_lines.left.store(4);
  std::memset(g_vsc_last, 0, sizeof g_vsc_last);
}
}  // namespace d3d

GX_DECL_GEN(00266A90);
GX_FN(00266A90, 16) {
  if (!On()) return f.jump<sub_00266A90_gen>();
  f.ret(0);
  const u32 decl = f.arg(0), program = f.arg(1), out = f.arg(2);
  if (!d3d::GuestOk("CreateVertexShader handle out", out, 4)) return;
  Guard g(Lock());
  auto vs = std::make_shared<gpu::VertexShader>();
  if (decl) {
    for (u32 i = 0; i < 1024; i++) {
      if (!d3d::GuestOk("CreateVertexShader declaration", decl + 4ull * i, 4)) return;
      u32 token = ld<u32>(decl + 4 * i);
      vs->declaration.push_back(token);
      if (token == 0xFFFFFFFFu) break;
    }
  }
  if (program) {
    if (!d3d::GuestOk("CreateVertexShader program", program, 4)) return;
    const u32 h = ld<u32>(program);
    vs->program_type = h & 0xFFFF;
    if (h > 0xFFFF) {
      const u32 words = (h >> 16) * 4;
      if (!d3d::GuestOk("CreateVertexShader program", program + 4ull, 4ull * words)) return;
      vs->program.resize(words);
      std::memcpy(vs->program.data(), hp(program + 4), 4ull * words);
    }
  }
  gpu::ParseDeclaration(*vs);
  const u32 block = xbox_HeapAlloc(16, 16);
  if (!block) {
    fprintf(stderr, "[QRVT] error: d3d: CreateVertexShader: no guest memory for a handle\n");
    f.ret(0x8007000Eu);
    return;
  }
  vs->handle = block | 1;
  g_vs.map[vs->handle] = vs;
  st<u32>(out, vs->handle);
  gpu::LogLimited(g_create_lines, "d3d: vertex shader %08X, %u decl tokens, %u instructions, type %X", vs->handle,
                  u32(vs->declaration.size()), u32(vs->program.size() / 4), vs->program_type);
}

GX_DECL_GEN(00267090);
GX_FN(00267090, 4) {
  if (!On()) return f.jump<sub_00267090_gen>();
  const u32 handle = f.arg(0);
  Guard g(Lock());
  gpu::State& s = St();
  s.vs.reset();
  s.vertex_shader = handle;
  st<u32>(d3d::cw::kVertexShader, handle);
  if (handle & 1) {
    auto it = g_vs.map.find(handle);
    if (it != g_vs.map.end()) {
      s.vs = it->second;
      for (const gpu::DeclConstant& c : s.vs->constants)
        if (c.reg <= 191) std::memcpy(s.vs_constants[c.reg], c.words, 16);
    } else {
      gpu::LogLimited(g_unknown_vs, "d3d: SetVertexShader with unknown handle %08X", handle);
    }
  }
  f.ret(0);
}

// Slot in ECX, data in EDX, word count on the stack.
GX_DECL_GEN(00266BD0);
GX_FN(00266BD0, 4) {
  const u32 r = f.self(), d = f.r.edx;
  if (!On()) return f.jump<sub_00266BD0_gen>();
  f.ret(0);
  const u32 c = f.arg(0);
  const u32 n = c / 4;
  if (r >= 192 || n == 0) return;
  const u32 todo = n < 192 - r ? n : 192 - r;
  if (!d3d::GuestOk("SetVertexShaderConstant", d, 16ull * todo)) return;
  std::memcpy(St().vs_constants[r], hp(d), 16ull * todo);
  const int t = vsc_slot();
  if (t >= 0 && u32(t) >= r && u64(t) < u64(r) + n && u32(t) < 192) {
    const float* v = St().vs_constants[t];
    if (v[0] != g_vsc_last[0] || v[1] != g_vsc_last[1]) {
      std::memcpy(g_vsc_last, v, 16);
      const va sp = f.esp0;
      fprintf(stderr, "[VSC] c%d = %g %g %g %g from %08X (stack %08X %08X %08X %08X)\n", t, double(v[0]),
              double(v[1]), double(v[2]), double(v[3]), f.ret_va(), ld<u32>(sp + 4), ld<u32>(sp + 8),
              ld<u32>(sp + 12), ld<u32>(sp + 16));
    }
  }
}

GX_DECL_GEN(00266D40);
GX_FN(00266D40, 8) {
  if (!On()) return f.jump<sub_00266D40_gen>();
  gpu::LogLimited(g_load_lines, "d3d: LoadVertexShader %08X at %u is not supported", f.arg(0), f.arg(1));
  f.ret(0);
}

GX_DECL_GEN(00266DA0);
GX_FN(00266DA0, 8) {
  if (!On()) return f.jump<sub_00266DA0_gen>();
  gpu::LogLimited(g_select_lines, "d3d: SelectVertexShader %08X at %u is not supported", f.arg(0), f.arg(1));
  f.ret(0);
}

GX_DECL_GEN(00270D00);
GX_FN(00270D00, 4) {
  if (!On()) return f.jump<sub_00270D00_gen>();
  const u32 handle = f.arg(0);
  Guard g(Lock());
  St().ps.reset();
  if (handle) gpu::LogLimited(g_unknown_ps, "d3d: SetPixelShader with unknown handle %08X", handle);
  f.ret(0);
}
