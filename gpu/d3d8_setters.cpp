// Render states, texture-stage states, texture and palette bindings, transforms, material, lights,
// viewport, scissors, screen-space offset and render target: recorded into the captured state, and
// into the library's own copies in console memory where its translated code reads them back.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/d3d8.h"
#include "gpu/texture.h"

using namespace gx;
using d3d::Guard;
using d3d::Lock;
using d3d::On;
using d3d::St;
namespace cw = d3d::cw;

namespace {

void store_render_state(u32 state, u32 value) {
  St().render_states[state] = value;
  st<u32>(cw::kRenderStates + 4 * state, value);
}

// The NV2A register of a simple render state (0..91) through the library's table.
void store_simple(u32 state, u32 value) {
  u32 method = ld<u32>(cw::kStateMethods + 4 * state);
  St().nv2a[gpu::Nv2aSlot(method)] = value;
}

u32 tm_trace() {
  static const u32 v = [] {
    const char* e = getenv("RECOMP_TM_TRACE");
    return e ? u32(strtoul(e, nullptr, 16)) : 0u;
  }();
  return v;
}

// SetTexture and SetPalette: the new resource is referenced before the old one is released, so
// binding the bound one again keeps it alive.
void bind(va slot_base, u32 stage, u32 resource, u32* captured) {
  const u32 s = stage & 3;
  const va slot = slot_base + 4 * s;
  u32 old = ld<u32>(slot);
  if (resource) d3d::AddRef(resource);
  st<u32>(slot, resource);
  if (old) {
    if (d3d::GuestOk("unbound resource", old, 12)) st<u32>(old + d3d::kLock, ld<u32>(cw::kUnbindStamp));
    d3d::Release(old);
  }
  captured[s] = resource;
}

}  // namespace

// ---- render states ----------------------------------------------------------------------------------

GX_DECL_GEN(00264EB0);
GX_FN(00264EB0, 0) {
  const u32 method = f.self(), value = f.r.edx;
  if (!On()) return f.jump<sub_00264EB0_gen>();
  St().nv2a[gpu::Nv2aSlot(method)] = value;
  f.ret(0);
}

GX_DECL_GEN(00264EE0);
GX_FN(00264EE0, 8) {
  if (!On()) return f.jump<sub_00264EE0_gen>();
  const u32 state = f.arg(0), value = f.arg(1);
  if (state <= 91) {
    store_simple(state, value);
    st<u32>(cw::kRenderStates + 4 * state, value);
  } else if (state <= 135) {
    st<u32>(cw::kRenderStates + 4 * state, value);
  } else if (state <= 165) {
    store_render_state(state, value);
  }
  f.ret(0);
}

#define D3D_COMPLEX_STATE(hex, state)                \
  GX_DECL_GEN(hex);                                  \
  GX_FN(hex, 4) {                                    \
    if (!On()) return f.jump<sub_##hex##_gen>();     \
    store_render_state(state, f.arg(0));             \
    f.ret(0);                                        \
  }
D3D_COMPLEX_STATE(00264E80, 136)
D3D_COMPLEX_STATE(002656D0, 137)
D3D_COMPLEX_STATE(00265230, 138)
D3D_COMPLEX_STATE(002655A0, 139)
D3D_COMPLEX_STATE(002655F0, 140)
D3D_COMPLEX_STATE(00265650, 141)
D3D_COMPLEX_STATE(00265330, 142)
D3D_COMPLEX_STATE(00266100, 143)
D3D_COMPLEX_STATE(00266190, 144)
D3D_COMPLEX_STATE(00266230, 145)
D3D_COMPLEX_STATE(002652F0, 146)
D3D_COMPLEX_STATE(00265280, 147)
D3D_COMPLEX_STATE(00265370, 148)
D3D_COMPLEX_STATE(00265540, 150)
D3D_COMPLEX_STATE(002651B0, 151)
D3D_COMPLEX_STATE(00266470, 152)
D3D_COMPLEX_STATE(002664F0, 153)
D3D_COMPLEX_STATE(00266410, 154)
D3D_COMPLEX_STATE(00266440, 155)
D3D_COMPLEX_STATE(002651F0, 156)
D3D_COMPLEX_STATE(002653D0, 157)
D3D_COMPLEX_STATE(00266540, 158)
D3D_COMPLEX_STATE(00265440, 159)
D3D_COMPLEX_STATE(002662A0, 160)
D3D_COMPLEX_STATE(002662D0, 161)
D3D_COMPLEX_STATE(00266340, 162)
D3D_COMPLEX_STATE(002663B0, 163)
D3D_COMPLEX_STATE(002663D0, 164)
D3D_COMPLEX_STATE(002663F0, 165)

// Depth bias (state 149): also the polygon-offset states 77..81 it implies.
GX_DECL_GEN(002654C0);
GX_FN(002654C0, 4) {
  if (!On()) return f.jump<sub_002654C0_gen>();
  const u32 v = f.arg(0);
  const u32 e = v != 0 ? 1 : 0;
  const float fo = -float(v);
  const float s = 0.25f * fo;
  const u32 words[5] = {fbits(s), fbits(fo), e, e, e};  // states 77..81
  for (u32 i = 0; i < 5; i++) {
    st<u32>(cw::kRenderStates + 4 * (77 + i), words[i]);
    store_simple(77 + i, words[i]);
  }
  store_render_state(gpu::rs::kDepthBias, v);
  f.ret(0);
}

// ---- texture-stage states ---------------------------------------------------------------------------

GX_DECL_GEN(00265920);
GX_FN(00265920, 12) {
  if (!On()) return f.jump<sub_00265920_gen>();
  const u32 stage = f.arg(0) & 3, type = f.arg(1), value = f.arg(2);
  if (type <= 31) {
    St().stage_states[stage][type] = value;
    st<u32>(cw::kStageStates + 128 * stage + 4 * type, value);
  }
  f.ret(0);
}

GX_DECL_GEN(00265720);
GX_FN(00265720, 8) {
  if (!On()) return f.jump<sub_00265720_gen>();
  const u32 stage = f.arg(0) & 3, value = f.arg(1);
  St().stage_states[stage][gpu::tss::kTexCoordIndex] = value;
  st<u32>(cw::kStageStates + 128 * stage + 4 * gpu::tss::kTexCoordIndex, value);
  f.ret(0);
}

GX_DECL_GEN(00265830);
GX_FN(00265830, 12) {
  if (!On()) return f.jump<sub_00265830_gen>();
  const u32 stage = f.arg(0) & 3, type = f.arg(1);
  if (type >= 22 && type <= 27) St().stage_states[stage][type] = f.arg(2);
  f.ret(0);
}

GX_DECL_GEN(002658A0);
GX_FN(002658A0, 8) {
  if (!On()) return f.jump<sub_002658A0_gen>();
  St().stage_states[f.arg(0) & 3][29] = f.arg(1);
  f.ret(0);
}

GX_DECL_GEN(002658E0);
GX_FN(002658E0, 8) {
  if (!On()) return f.jump<sub_002658E0_gen>();
  St().stage_states[f.arg(0) & 3][30] = f.arg(1);
  f.ret(0);
}

// ---- bindings -----------------------------------------------------------------------------------------

GX_DECL_GEN(00268400);
GX_FN(00268400, 8) {
  if (!On()) return f.jump<sub_00268400_gen>();
  const u32 stage = f.arg(0), texture = f.arg(1);
  if (d3d::HudOn()) {
    bool readable = texture && d3d::GuestOk("SetTexture", texture, 16);
    fprintf(stderr, "[HUD] SetTexture %u %08X (data %08X fmt %08X) from %08X\n", stage, texture,
            readable ? ld<u32>(texture + d3d::kData) : 0u, readable ? ld<u32>(texture + d3d::kFormat) : 0u,
            f.ret_va());
  }
  Guard g(Lock());
  bind(cw::kTextures, stage, texture, St().textures);
  st<u32>(cw::kDirty, ld<u32>(cw::kDirty) | 0x4800u);
  f.ret(0);
}

GX_DECL_GEN(002685B0);
GX_FN(002685B0, 8) {
  if (!On()) return f.jump<sub_002685B0_gen>();
  Guard g(Lock());
  bind(cw::kPalettes, f.arg(0), f.arg(1), St().palettes);
  f.ret(0);
}

// ---- transforms, material, lights ---------------------------------------------------------------------

GX_DECL_GEN(002672C0);
GX_FN(002672C0, 8) {
  if (!On()) return f.jump<sub_002672C0_gen>();
  f.ret(0);
  const u32 type = f.arg(0), m = f.arg(1);
  if (type >= 10 || !d3d::GuestOk("SetTransform", m, 64)) return;
  if ((type == 2 || type == 3) && tm_trace() && f.ret_va() == tm_trace()) {
    fprintf(stderr, "[TM] type %u ret=%08x ", type, f.ret_va());
    for (u32 i = 0; i < 16; i++) fprintf(stderr, " %.5g", double(ldf(m + 4 * i)));
    fputc('\n', stderr);
  }
  const u32 slot = type < 2 ? type + 2 : type < 6 ? type + 14 : type + 250;
  copy(cw::kTransforms + 64 * type, m, 64);
  std::memcpy(St().transforms[slot], hp(m), 64);
}

GX_DECL_GEN(002673E0);
GX_FN(002673E0, 4) {
  if (!On()) return f.jump<sub_002673E0_gen>();
  f.ret(0);
  const u32 m = f.arg(0);
  if (!d3d::GuestOk("SetMaterial", m, sizeof(gpu::Material))) return;
  std::memcpy(&St().material, hp(m), sizeof(gpu::Material));
}

// SetLight and LightEnable capture for the host, then run the library's own bookkeeping.
GX_DECL_GEN(00267FE0);
GX_FN(00267FE0, 8) {
  const u32 index = f.arg(0), light = f.arg(1);
  if (On() && index <= 7 && light && d3d::GuestOk("SetLight", light, sizeof(gpu::Light))) {
    Guard g(Lock());
    std::memcpy(&St().lights[index], hp(light), sizeof(gpu::Light));
  }
  f.jump<sub_00267FE0_gen>();
}

GX_DECL_GEN(002682A0);
GX_FN(002682A0, 8) {
  const u32 index = f.arg(0), enable = f.arg(1);
  if (On() && index <= 7) {
    Guard g(Lock());
    if (enable) St().light_enable |= 1u << index;
    else St().light_enable &= ~(1u << index);
  }
  f.jump<sub_002682A0_gen>();
}

// ---- viewport, scissors, offset, render target ----------------------------------------------------------

GX_DECL_GEN(00267DB0);
GX_FN(00267DB0, 4) {
  if (!On()) return f.jump<sub_00267DB0_gen>();
  f.ret(0);
  const u32 v = f.arg(0);
  if (!d3d::GuestOk("SetViewport", v, sizeof(gpu::Viewport))) return;
  Guard g(Lock());
  std::memcpy(&St().viewport, hp(v), sizeof(gpu::Viewport));
  St().scissor_count = 0;
  copy(cw::kViewport, v, sizeof(gpu::Viewport));
  d3d::UpdateViewportConstants();
}

GX_DECL_GEN(002687E0);
GX_FN(002687E0, 12) {
  if (!On()) return f.jump<sub_002687E0_gen>();
  f.ret(0);
  const u32 count = f.arg(0), rects = f.arg(2);
  const u32 n = count < 8 ? count : 8;
  if (n && !d3d::GuestOk("SetScissors", rects, 16ull * n)) return;
  Guard g(Lock());
  St().scissor_count = n;
  if (n) std::memcpy(St().scissors, hp(rects), 16 * n);
}

GX_DECL_GEN(00268AE0);
GX_FN(00268AE0, 8) {
  if (!On()) return f.jump<sub_00268AE0_gen>();
  const float x = f.argf(0), y = f.argf(1);
  St().screen_offset[0] = x;
  St().screen_offset[1] = y;
  stf(cw::kOffsetX, x);
  stf(cw::kOffsetY, y);
  d3d::UpdateViewportConstants();
  f.ret(0);
}

GX_DECL_GEN(00267720);
GX_FN(00267720, 8) {
  if (!On()) return f.jump<sub_00267720_gen>();
  f.ret(0);
  u32 r = f.arg(0);
  const u32 z = f.arg(1);
  if (d3d::HudOn()) fprintf(stderr, "[HUD] SetRenderTarget %08X %08X from %08X\n", r, z, f.ret_va());
  Guard g(Lock());
  if (!r) r = ld<u32>(cw::kTarget);
  if ((r && !d3d::GuestOk("SetRenderTarget", r, 20)) || (z && !d3d::GuestOk("SetRenderTarget depth", z, 20))) return;
  if (r) d3d::AddRef(r);
  if (z) d3d::AddRef(z);
  const u32 old_r = ld<u32>(cw::kTarget), old_z = ld<u32>(cw::kDepth);
  st<u32>(cw::kTarget, r);
  st<u32>(cw::kDepth, z);
  d3d::Release(old_r);
  d3d::Release(old_z);
  gpu::State& s = St();
  s.render_target = d3d::SurfaceOf(r);
  s.depth_stencil = d3d::SurfaceOf(z);
  u32 w = 0, h = 0;
  gpu::SurfaceSize(s.render_target, w, h);
  s.viewport = gpu::Viewport{0, 0, w, h, 0.0f, 1.0f};
  const u32 zfmt = z ? (ld<u32>(z + d3d::kFormat) >> 8) & 0xFF : 0;
  stf(cw::kZMax, z && (zfmt == 0x2C || zfmt == 0x30) ? 65535.0f : 16777215.0f);
  d3d::UpdateViewportConstants();
}
