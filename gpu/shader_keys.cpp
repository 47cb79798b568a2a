// Shader keys derived from the captured state, and the 64-bit hash.
#include "gpu/shader_keys.h"

#include <cstring>

namespace gpu {

namespace {

constexpr u64 kGolden = 0x9E3779B97F4A7C15ull;
constexpr u64 kMix = 0xE7037ED1A0B428DBull;

// The full 128-bit product of a and b, its halves combined by exclusive or (schoolbook on 32-bit
// halves, so it needs no compiler extension).
u64 fold(u64 a, u64 b) {
  u64 al = a & 0xFFFFFFFFu, ah = a >> 32, bl = b & 0xFFFFFFFFu, bh = b >> 32;
  u64 ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  u64 mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  u64 lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  u64 hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return hi ^ lo;
}

u64 load64(const u8* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// Adjusts the pixel-shader texture mode of one stage to the texture bound there.
u32 adjust_mode(u32 mode, const TexStage& t) {
  if (t.kind != 0) {
    if (mode == 1 || mode == 2 || mode == 3) {
      if (t.kind == 3) return 3;
      if (t.kind == 2 || t.shadow != 0) return 2;
      return 1;
    }
    if (mode == 13 || mode == 14) return t.kind == 3 ? 14 : 13;
    return mode;
  }
  switch (mode) {
    case 0: case 4: case 5: case 10: case 17: return mode;
    default: return 0;
  }
}

bool has_program(const State& s) { return (s.vertex_shader & 1) && s.vs && !s.vs->program.empty(); }

// Components the vertex supplies for coordinate set `set`.
u32 coord_components(const State& s, u32 set) {
  if (!s.vs || !(s.vertex_shader & 1)) {
    static constexpr u32 kFvfCount[4] = {2, 3, 4, 1};
    return kFvfCount[(s.vertex_shader >> (16 + 2 * set)) & 3];
  }
  u32 type = s.vs->inputs[9 + set].type;
  if (type == 0x16 || type >= 0x50) return 3;
  if (type >= 0x10) return type >> 4;
  return 2;
}

}  // namespace

u64 Hash(const void* data, u64 length, u64 seed) {
  const u8* p = static_cast<const u8*>(data);
  u64 h = seed ^ kGolden;
  u64 o = 0;
  for (; o + 16 <= length; o += 16) {
    h ^= load64(p + o + 8);
    h = fold(h, load64(p + o) ^ kMix);
  }
  u64 r = length - o;
  if (r > 0) {
    u64 a = 0, b = 0;
    if (r >= 8) {
      a = load64(p + o);
      b = load64(p + length - 8);
    } else {
      for (u64 i = 0; i < r; i++) a |= u64(p[o + i]) << (8 * i);
    }
    h ^= r ^ b;
    h = fold(h, a ^ kMix);
  }
  h ^= kGolden;
  return fold(h, length ^ kMix);
}

bool PixelKey::operator==(const PixelKey& other) const { return std::memcmp(this, &other, sizeof(PixelKey)) == 0; }

bool WBuffered(const State& state) { return state.render_states[rs::kZEnable] == 2; }

PixelKey MakePixelKey(const State& state, const TexInfo* tex) {
  PixelKey k;
  std::memset(&k, 0, sizeof k);
  std::memcpy(&k.tex, tex, sizeof k.tex);
  k.wbuffer = WBuffered(state) ? 1 : 0;
  for (u32 n = 0; n < 4; n++)
    if (state.stage_states[n][tss::kAlphaKill] == 4) k.alpha_kill |= 1u << n;
  k.flat = state.nv2a[Nv2aSlot(0x37C)] == 0x1D00 ? 1 : 0;
  k.two_sided = state.render_states[rs::kTwoSided] != 0 ? 1 : 0;

  if (state.ps) {
    const PixelShaderDef& d = state.ps->def;
    k.combiners = 1;
    k.combiner_count = d.combiner_count;
    for (int i = 0; i < 8; i++) {
      k.rgb_inputs[i] = d.rgb_inputs[i];
      k.rgb_outputs[i] = d.rgb_outputs[i];
      k.alpha_inputs[i] = d.alpha_inputs[i];
      k.alpha_outputs[i] = d.alpha_outputs[i];
    }
    k.final_abcd = d.final_abcd;
    k.final_efg = d.final_efg;
    k.dot_mapping = d.dot_mapping;
    k.input_texture = d.input_texture;
    k.compare_mode = d.compare_mode;
    u32 modes = state.render_states[rs::kTextureModes];
    for (u32 n = 0; n < 4; n++) {
      u32 m = adjust_mode((modes >> (5 * n)) & 31, k.tex.stage[n]);
      k.texture_modes |= m << (5 * n);
    }
    return k;
  }

  const bool program = has_program(state);
  for (u32 n = 0; n < 4; n++) {
    const u32* t = state.stage_states[n];
    FixedStage& s = k.stages[n];
    s = {t[tss::kColorOp], t[tss::kColorArg1], t[tss::kColorArg2], t[tss::kColorArg0], t[tss::kAlphaOp],
         t[tss::kAlphaArg1], t[tss::kAlphaArg2], t[tss::kAlphaArg0], t[tss::kResultArg]};
    if (program || (t[tss::kTransformFlags] & 256)) k.projected |= 1u << n;
    if (s.color_op == 0 || s.color_op == 1) break;
  }
  return k;
}

FixedKey MakeFixedKey(const State& state) {
  FixedKey k;
  std::memset(&k, 0, sizeof k);
  const u32* r = state.render_states;
  if (r[rs::kLighting]) {
    k.lighting = 1;
    if (r[rs::kSpecular]) k.lighting |= 2;
    if (r[rs::kLocalViewer]) k.lighting |= 4;
    if (r[rs::kNormalize]) k.lighting |= 8;
    if (r[rs::kColorVertex]) {
      k.lighting |= (r[rs::kDiffuseSource] & 3) << 8;
      k.lighting |= (r[rs::kSpecularSource] & 3) << 10;
      k.lighting |= (r[rs::kAmbientSource] & 3) << 12;
      k.lighting |= (r[rs::kEmissiveSource] & 3) << 14;
    }
    for (u32 n = 0; n < 8; n++)
      if (state.light_enable & (1u << n)) k.lights |= (state.lights[n].type & 3) << (2 * n);
  }
  for (u32 n = 0; n < 4; n++) {
    u32 f = state.stage_states[n][tss::kTransformFlags];
    u32 i = state.stage_states[n][tss::kTexCoordIndex];
    k.texgen[n] = (i & 3) | ((i >> 16) & 7) << 4 | (f & 7) << 8 | ((f >> 8) & 1) << 11 |
                  coord_components(state, i & 3) << 12;
  }
  return k;
}

}  // namespace gpu
