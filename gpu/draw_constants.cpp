// Filling and uploading the per-draw constant block.
#include "gpu/draw_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/d3d12_backend.h"

namespace gpu {
namespace {

float Bits(u32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// An A8R8G8B8 word as red, green, blue, alpha in [0, 1].
void Colour(u32 argb, float out[4]) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

void Transpose(const float m[16], float out[16]) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out[c * 4 + r] = m[r * 4 + c];
}

u32 Nv2a(const State& s, u32 method) { return s.nv2a[Nv2aSlot(method)]; }

// Console texture-stage-state numbers read here.
constexpr u32 kBumpEnvMat00 = 22, kBumpEnvLScale = 26, kBumpEnvLOffset = 27, kBorderColour = 29;
// Console render-state numbers read here.
constexpr u32 kFogEnable = 92, kFogTableMode = 93, kFogStart = 94, kFogEnd = 95, kFogDensity = 96,
              kAmbient = 115, kFogColour = 138, kTextureFactor = 148, kShadowFunc = 156;

// A perspective projection already narrowed for 16:9 gets its near plane moved to `s` times its
// distance (element (r, c), 1-based, at [(r - 1) * 4 + c - 1]).
void WidenNear(float p[16], float s) {
  if (s == 1.0f) return;
  if (p[11] != 1.0f || p[15] != 0.0f || !(p[5] > 0.0f) || !(p[10] > 1.0f) || !(p[14] < 0.0f)) return;
  if (std::fabs(p[0] / p[5] - 0.5625f) > 0.01f) return;
  double p33 = p[10], p43 = p[14];
  double n = -p43 / p33, f = p33 * n / (p33 - 1.0), sn = static_cast<double>(s) * n;
  double q33 = f / (f - sn);
  p[10] = static_cast<float>(q33);
  p[14] = static_cast<float>(-sn * q33);
}

}  // namespace

bool g_dbg_noatest = false;

void MatMul(const float a[16], const float b[16], float out[16]) {
  float t[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      float v = 0.0f;
      for (int k = 0; k < 4; k++) v += a[r * 4 + k] * b[k * 4 + c];
      t[r * 4 + c] = v;
    }
  std::memcpy(out, t, sizeof t);
}

void InverseTranspose3x3(const float m[16], float out[12]) {
  auto e = [&](int r, int c) { return m[r * 4 + c]; };
  float cof[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1);
    }
  float det = e(0, 0) * cof[0][0] + e(0, 1) * cof[0][1] + e(0, 2) * cof[0][2];
  std::memset(out, 0, 12 * sizeof(float));
  if (det == 0.0f) return;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r * 4 + c] = cof[r][c] / det;
}

void LightToView(const Light& l, const float v[16], float out[7][4]) {
  std::memcpy(out[0], l.diffuse, 16);
  std::memcpy(out[1], l.specular, 16);
  std::memcpy(out[2], l.ambient, 16);
  const float* p = l.position;
  const float* d = l.direction;
  for (int c = 0; c < 3; c++) {
    out[3][c] = p[0] * v[c] + p[1] * v[4 + c] + p[2] * v[8 + c] + v[12 + c];
    out[4][c] = d[0] * v[c] + d[1] * v[4 + c] + d[2] * v[8 + c];
  }
  out[3][3] = l.range;
  out[4][3] = l.falloff;
  out[5][0] = l.attenuation0;
  out[5][1] = l.attenuation1;
  out[5][2] = l.attenuation2;
  out[5][3] = 0.0f;
  out[6][0] = std::cos(l.theta / 2.0f);
  out[6][1] = std::cos(l.phi / 2.0f);
  out[6][2] = 0.0f;
  out[6][3] = 0.0f;
}

float ParseWideNear(const char* text) {
  if (!text || !*text) return 0.75f;
  float s = std::strtof(text, nullptr);
  return s > 0.0f && s <= 1.0f ? s : 1.0f;
}

float WideNearScale() {
  static const float scale = ParseWideNear(std::getenv("RECOMP_WIDE_NEAR"));
  return scale;
}

void FillDrawConstants(const State& s, const ConstantInputs& in, DrawConstants& dc) {
  const float gw = static_cast<float>(in.guest_width), gh = static_cast<float>(in.guest_height);
  dc.surf[0] = gw;
  dc.surf[1] = gh;
  dc.surf[2] = 1.0f / s.z_scale;
  dc.surf[3] = 0.0f;

  if (s.render_states[kFogEnable]) {
    dc.fogp[0] = Bits(s.render_states[kFogStart]);
    dc.fogp[1] = Bits(s.render_states[kFogEnd]);
    dc.fogp[2] = Bits(s.render_states[kFogDensity]);
    dc.fogp[3] = static_cast<float>(s.render_states[kFogTableMode]);
  } else {
    std::fill(std::begin(dc.fogp), std::end(dc.fogp), 0.0f);
  }
  Colour(s.render_states[kFogColour], dc.fogcolor);

  dc.misc[0] = static_cast<float>(Nv2a(s, 0x340));
  u32 alpha_func = std::min<u32>(Nv2a(s, 0x33C) - 0x200, 7);
  if (!Nv2a(s, 0x300) || g_dbg_noatest) alpha_func = 7;
  dc.misc[1] = static_cast<float>(alpha_func);
  dc.misc[2] = static_cast<float>(std::min<u32>(s.render_states[kShadowFunc] - 0x200, 7));
  dc.misc[3] = s.render_states[rs::kSpecular] ? 1.0f : 0.0f;

  for (u32 i = 0; i < 8; i++) {
    Colour(Nv2a(s, 0xA60 + 4 * i), dc.pc[2 * i]);
    Colour(Nv2a(s, 0xA80 + 4 * i), dc.pc[2 * i + 1]);
  }
  Colour(Nv2a(s, 0x1E20), dc.pc[16]);
  Colour(Nv2a(s, 0x1E24), dc.pc[17]);
  Colour(s.render_states[kTextureFactor], dc.tfactor);

  if (in.log_depth) {
    dc.wbuf[0] = 1.0f;
    if (Nv2a(s, 0x338)) {
      dc.wbuf[1] = Bits(Nv2a(s, 0x388)) / s.z_scale;
      float slope = Bits(Nv2a(s, 0x384));
      if (in.depth_bound && in.guest_width)
        slope *= static_cast<float>(in.depth_host_width) / gw;
      dc.wbuf[2] = slope;
    }
  }
  dc.hdr[0] = in.bloom_scale;
  dc.hdr[1] = 8.0f;

  for (u32 st = 0; st < 4; st++) {
    const StageTexture& t = in.stages[st];
    if (t.described && t.width && t.height) {
      float w = static_cast<float>(t.width), h = static_cast<float>(t.height);
      dc.texsize[st][0] = w;
      dc.texsize[st][1] = h;
      if (t.render_target) {
        dc.texsize[st][2] = -0.5f / w;
        dc.texsize[st][3] = -0.5f / h;
        if (t.stretch > 0.0f) {
          float k = std::ceil(1.5f * t.stretch);
          dc.spread[st][0] = 3.0f / (w * k);
          dc.spread[st][1] = 3.0f / (h * k);
          dc.spread[st][2] = k;
          dc.spread[st][3] = 0.0f;
        }
      }
    }
    const u32* ss = s.stage_states[st];
    for (u32 k = 0; k < 4; k++) dc.bumpmat[st][k] = Bits(ss[kBumpEnvMat00 + k]);
    dc.bumplum[st][0] = Bits(ss[kBumpEnvLScale]);
    dc.bumplum[st][1] = Bits(ss[kBumpEnvLOffset]);
    Colour(ss[kBorderColour], dc.border[st]);
  }

  if (!in.transform) return;
  float p[16];
  std::memcpy(p, s.transforms[3], sizeof p);
  WidenNear(p, in.wide_near);
  if (in.hud_view)
    for (int r = 0; r < 4; r++) p[r * 4] *= 4.0f / 3.0f;
  const Viewport& vp = s.viewport;
  float v[16] = {};
  v[0] = static_cast<float>(vp.width) / gw;
  v[5] = static_cast<float>(vp.height) / gh;
  v[10] = vp.max_z - vp.min_z;
  v[12] = (2.0f * static_cast<float>(vp.x) + static_cast<float>(vp.width)) / gw - 1.0f;
  v[13] = 1.0f - (2.0f * static_cast<float>(vp.y) + static_cast<float>(vp.height)) / gh;
  v[14] = vp.min_z;
  v[15] = 1.0f;
  float wv[16], wvp[16];
  MatMul(s.transforms[256], s.transforms[2], wv);
  MatMul(wv, p, wvp);
  MatMul(wvp, v, wvp);
  Transpose(wvp, dc.wvp);
  Transpose(wv, dc.wv);
  float it[12], n[16] = {};
  InverseTranspose3x3(wv, it);
  for (int r = 0; r < 3; r++) std::memcpy(&n[r * 4], &it[r * 4], 3 * sizeof(float));
  Transpose(n, dc.wvn);
  for (int i = 0; i < 4; i++) Transpose(s.transforms[16 + i], dc.tm[i]);

  std::memcpy(dc.mat[0], s.material.diffuse, 16);
  std::memcpy(dc.mat[1], s.material.ambient, 16);
  std::memcpy(dc.mat[2], s.material.specular, 16);
  std::memcpy(dc.mat[3], s.material.emissive, 16);
  dc.mat[4][0] = s.material.power;
  Colour(s.render_states[kAmbient], dc.amb);
  for (u32 i = 0; i < 8; i++) {
    if ((in.lights >> (2 * i)) & 3u)
      LightToView(s.lights[i], s.transforms[2], reinterpret_cast<float(*)[4]>(dc.lt[7 * i]));
  }
}

bool UploadConstants(D3D12Backend& b, const State& s, const DrawConstants& dc) {
  UploadSlice vc = b.Upload(kVertexConstantBytes, 256);
  UploadSlice block = vc ? b.Upload(sizeof(DrawConstants), 256) : UploadSlice{};
  if (!vc || !block) return false;
  b.Fill(vc, 0, s.vs_constants, kVertexConstantBytes);
  b.Fill(block, 0, &dc, sizeof(DrawConstants));
  b.device().SetRootCbv(0, vc.gpu);
  b.device().SetRootCbv(1, block.gpu);
  return true;
}

}  // namespace gpu
