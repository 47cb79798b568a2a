// Bringing the device back to a saved render-state record (the pop and its comparing restore),
// re-sending record 0 whole, the texture-stage defaults, and the light sets that travel with every
// record.
#include "game/renderer_core/renderer_core.h"

using namespace gx;
using namespace rc;

GX_DECL(00264EE0);  // SetRenderState (state, value)
GX_DECL(00265920);  // SetTextureStageState (stage, type, value)
GX_DECL(00265720);  // SetTextureState_TexCoordIndex (stage, value)
GX_DECL(00265830);  // SetTextureState_BumpEnv (stage, type, value)
GX_DECL(002658A0);  // SetTextureState_BorderColor (stage, value)
GX_DECL(002658E0);  // SetTextureState_ColorKeyColor (stage, value)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(002685B0);  // SetPalette (stage, palette)
GX_DECL(002672C0);  // SetTransform (type, matrix)
GX_DECL(00267090);  // SetVertexShader (handle)
GX_DECL(002682A0);  // LightEnable (index, enable)
GX_DECL(00267FE0);  // SetLight (index, light)
GX_DECL(002673E0);  // SetMaterial (material)
GX_DECL(0004BEC0);  // effects: shared material colour: cdecl (alpha bits, rgba or 0)
GX_DECL(0002D200);  // cached SetRenderState
GX_DECL(0002D130);  // cached SetTextureStageState
GX_DECL(0002E500);  // restore of a popped record (below)
GX_DECL(00032BF0);  // LightSet copy assignment (below)
GX_DECL(00033440);  // make a LightSet current (below)
GX_DECL(0002F2F0);  // viewport from screen units

namespace {
constexpr va kLastMaterialColour = 0x2FA6F0, kColourScale = 0x2CA8A8, kIdentity = 0x3771A8;

// Method words of the simple render states 57..72 the restore sends itself.
constexpr u32 kRestoreMethods[16] = {0x00040354, 0x0004033C, 0x00040304, 0x00040300, 0x00040340, 0x00040344,
                                     0x00040348, 0x0004035C, 0x00040310, 0x0004037C, 0x00040358, 0x00040374,
                                     0x00040378, 0x00040364, 0x00040368, 0x0004036C};

// The restore from its hand-over of render state 111 to the cached setter on, with the record in
// `rec` (EDI) and the view object in `view` (ESI).
void restore_from_111(Fn& f, va view, va rec, u32 v111) {
  auto cached = [&](u32 n) { f.thiscall<sub_0002D200>(view, n, ld<u32>(rec + rRs(n))); };
  f.thiscall<sub_0002D200>(view, 111u, v111);
  for (u32 n = 112; n <= 125; n++) cached(n);
  for (u32 n = 137; n <= 143; n++) cached(n);
  for (u32 n = 144; n <= 146; n++) {
    u32 v = ld<u32>(rec + rRs(n));
    if (v != rs(view, n)) {
      st<u32>(view + vRs(n), v);
      set_complex(f, n, v);
    }
  }
  for (u32 n = 147; n <= 153; n++) cached(n);
  for (u32 n = 155; n <= 165; n++) cached(n);
  for (u32 s = 0; s < 4; s++) {
    auto v = [&](u32 t) { return ld<u32>(rec + rTss(s, t)); };
    for (u32 t = 0; t <= 11; t++) f.thiscall<sub_0002D130>(view, s, t, v(t));
    for (u32 t = 12; t <= 16; t++) deferred_tss(view, s, t, v(t), 0x800);
    for (u32 t = 17; t <= 21; t++) f.thiscall<sub_0002D130>(view, s, t, v(t));
    for (u32 t = 22; t <= 27; t++) {
      if (v(t) == tss(view, s, t)) continue;
      st<u32>(view + vTss(s, t), v(t));
      f.stdcall<sub_00265830>(s, t, v(t));
    }
    static constexpr fn_t kSetters[3] = {sub_00265720, sub_002658A0, sub_002658E0};
    for (u32 t = 28; t <= 30; t++) {
      if (v(t) == tss(view, s, t)) continue;
      st<u32>(view + vTss(s, t), v(t));
      push(v(t));
      push(s);
      push(f.addr);
      kSetters[t - 28]();
    }
    f.stdcall<sub_00268400>(s, ld<u32>(rec + rTex(s)));
    f.stdcall<sub_002685B0>(s, ld<u32>(rec + rPal(s)));
  }
}
}  // namespace

// Restore (record): render and texture-stage states sent where they differ from record 0; textures
// and palettes always.
GX_FN(0002E500, 4) {
  va view = f.self(), rec = f.arg(0);
  resumable_frame(f, 0);
  for (u32 n = 57; n <= 72; n++) simple_rs(f, view, n, kRestoreMethods[n - 57], ld<u32>(rec + rRs(n)));
  for (u32 n = 73; n <= 83; n++) f.thiscall<sub_0002D200>(view, n, ld<u32>(rec + rRs(n)));
  for (u32 n = 92; n <= 110; n++) f.thiscall<sub_0002D200>(view, n, ld<u32>(rec + rRs(n)));
  f.r.esi = view;
  f.r.edi = rec;
  restore_from_111(f, view, rec, ld<u32>(rec + rRs(111)));
  resumable_epilogue(f);
}

// Second entry at the hand-over of state 111, its value on the stack top; ESI the view object, EDI
// the record, EBP the restore's frame.
GX_FN(0002E955, 0) {
  u32 v111 = ld<u32>(f.esp0);
  f.r.esp = f.esp0 + 4;
  restore_from_111(f, f.r.esi, f.r.edi, v111);
  resume_return(f, 4);
}

// Pop: record 0 and the device back to the top saved record.
GX_FN(00033E80, 0) {
  va view = f.self();
  va p = stack_pop(view);
  if (!p) return;
  f.thiscall<sub_0002E500>(view, p);
  for (u32 t = 0; t < 10; t++) {
    copy(view + vTransform(t), p + rTransform(t), 64);
    f.stdcall<sub_002672C0>(t, view + vTransform(t));
  }
  if (ld<u32>(view + vVS) != ld<u32>(p + rVS)) {
    st<u32>(view + vVS, ld<u32>(p + rVS));
    f.stdcall<sub_00267090>(ld<u32>(p + rVS));
  }
  for (u32 s = 0; s < 4; s++) {
    if (ld<u32>(view + vTex(s)) != ld<u32>(p + rTex(s))) {
      st<u32>(view + vTex(s), ld<u32>(p + rTex(s)));
      f.stdcall<sub_00268400>(s, ld<u32>(p + rTex(s)));
    }
    if (ld<u32>(view + vPal(s)) != ld<u32>(p + rPal(s))) {
      st<u32>(view + vPal(s), ld<u32>(p + rPal(s)));
      f.stdcall<sub_002685B0>(s, ld<u32>(p + rPal(s)));
    }
  }
  for (u32 i = 0; i < 3; i++) {
    u8 on = ld<u8>(p + rLightOn(i));
    if (ld<u8>(view + vLightOn(i)) != on) {
      f.stdcall<sub_002682A0>(i, static_cast<u32>(on));
      st<u8>(view + vLightOn(i), on);
    }
  }
  f.thiscall<sub_00033440>(view, p + rLightSet);
  va vp = p + rViewport;
  float x = static_cast<float>(fild_unsigned(ld<u32>(vp)));
  float y = static_cast<float>(fild_unsigned(ld<u32>(vp + 4)));
  float w = static_cast<float>(fild_unsigned(ld<u32>(vp + 8)));
  float h = static_cast<float>(fild_unsigned(ld<u32>(vp + 12)));
  f.thiscall<sub_0002F2F0>(view, x, y, w, h, ld<u32>(vp + 16), ld<u32>(vp + 20));
}

// ---- re-sending record 0 and the texture-stage defaults ---------------------------------------------

// Record 0's render states, stage states, textures and palettes to the device, uncompared.
GX_FN(0002DE10, 0) {
  va view = f.self();
  static constexpr u32 ranges[4][2] = {{57, 83}, {92, 125}, {137, 153}, {155, 165}};
  for (auto& rg : ranges)
    for (u32 n = rg[0]; n <= rg[1]; n++) f.stdcall<sub_00264EE0>(n, rs(view, n));
  for (u32 s = 0; s < 4; s++) {
    for (u32 t = 0; t <= 30; t++) f.stdcall<sub_00265920>(s, t, tss(view, s, t));
    f.stdcall<sub_00268400>(s, ld<u32>(view + vTex(s)));
    f.stdcall<sub_002685B0>(s, ld<u32>(view + vPal(s)));
  }
}

// Texture defaults: nothing bound, stage combiners and filters at the renderer's defaults.
GX_FN(0002EF30, 0) {
  va view = f.self();
  st<u32>(view + vVS, 0);
  for (u32 s = 0; s < 4; s++) {
    st<u32>(view + vTex(s), 0);
    st<u32>(view + vPal(s), 0);
    f.stdcall<sub_00268400>(s, 0u);
    f.stdcall<sub_002685B0>(s, 0u);
  }
  bool cap = ld<u8>(view + kCapTexOp) != 0;
  u32 m = cap ? 5 : 4;
  st<u8>(view + kStage0Mod2x, cap ? 1 : 0);
  static constexpr u32 rows[11][3] = {{0, 12, 0}, {0, 16, 0}, {0, 14, 2}, {0, 15, 1}, {0, 18, 2}, {0, 19, 1},
                                      {1, 16, 3}, {1, 14, 2}, {1, 15, 1}, {1, 18, 2}, {1, 19, 1}};
  for (auto& row : rows) deferred_tss(view, row[0], row[1], row[2] ? row[2] : m, 0x800);
  for (u32 s = 0; s < 4; s++) {
    deferred_tss(view, s, 3, 2, 1u << s);
    deferred_tss(view, s, 4, 2, 1u << s);
    deferred_tss(view, s, 5, 1, 1u << s);
  }
}

// ---- light sets ---------------------------------------------------------------------------------------

// LightSet copy assignment (source); the table pointer stays.
GX_FN(00032BF0, 4) {
  va d = f.self(), s = f.arg(0);
  st<u8>(d + lPoints, ld<u8>(s + lPoints));
  st<u8>(d + lDirs, ld<u8>(s + lDirs));
  st<u16>(d + lFlags, ld<u16>(s + lFlags));
  st<u32>(d + lAmbient, ld<u32>(s + lAmbient));
  copy(d + lLights, s + lLights, 3 * kLightSize);
  st<u32>(d + lMaterial, ld<u32>(s + lMaterial));
  f.ret(d);
}

// Makes a LightSet current: lighting on or off, ambient, the lights in use and the material colour.
GX_FN(00033440, 4) {
  va view = f.self(), L = f.arg(0);
  f.thiscall<sub_00032BF0>(view + vLightSet, L);
  if ((ld<u16>(L + lFlags) & 1) || (ld<u8>(view + kLightingOff) & 3)) {
    deferred_rs(view, 102, 0, 0x1200);
    return;
  }
  deferred_rs(view, 102, 1, 0x1200);
  deferred_rs(view, 115, ld<u32>(L + lAmbient), 0x1000);
  u32 i = 0;
  for (va p = L + lLights; i < static_cast<u32>(ld<u8>(L + lPoints)) + ld<u8>(L + lDirs); i++, p += kLightSize) {
    if (ld<u8>(view + vLightOn(i)) != 1) {
      f.stdcall<sub_002682A0>(i, 1u);
      st<u8>(view + vLightOn(i), 1);
    }
    f.stdcall<sub_00267FE0>(i, p);
  }
  for (; i <= 2; i++) {
    if (ld<u8>(view + vLightOn(i)) != 0) {
      f.stdcall<sub_002682A0>(i, 0u);
      st<u8>(view + vLightOn(i), 0);
    }
  }
  u32 c = ld<u32>(L + lMaterial);
  if (c == ld<u32>(kLastMaterialColour)) return;
  st<u32>(kLastMaterialColour, c);
  va rgba = f.local(16);
  double k = ldf(kColourScale);
  stf(rgba, static_cast<float>(x87::mul(fild_i32((c >> 16) & 0xFF), k)));
  stf(rgba + 4, static_cast<float>(x87::mul(fild_i32((c >> 8) & 0xFF), k)));
  stf(rgba + 8, static_cast<float>(x87::mul(fild_i32(c & 0xFF), k)));
  stf(rgba + 12, 0.0f);
  f.call<sub_0004BEC0>(0u, rgba);
}

// World transform (matrix or 0 for the identity) together with a LightSet; three words unused.
GX_FN(00033610, 20) {
  va view = f.self();
  va m = f.arg(0) ? f.arg(0) : kIdentity;
  copy(view + vTransform(6), m, 64);
  f.stdcall<sub_002672C0>(6u, view + vTransform(6));
  f.thiscall<sub_00033440>(view, f.arg(1));
}

// Lighting defaults of a new device: a white material, the lighting states and three lights on.
GX_FN(0002D8F0, 0) {
  va view = f.self();
  va mat = f.local(68);
  fill(mat, 0, 68);
  for (u32 i = 0; i < 8; i++) stf(mat + 4 * i, 1.0f);
  f.stdcall<sub_002673E0>(mat);
  static constexpr u32 rows[6][2] = {{104, 1}, {105, 1}, {111, 1}, {112, 0}, {110, 0}, {113, 1}};
  for (auto& row : rows) deferred_rs(view, row[0], row[1], 0x1000);
  for (u32 i = 0; i < 3; i++) {
    f.stdcall<sub_002682A0>(i, 1u);
    st<u8>(view + vLightOn(i), 1);
  }
}
