// Screen-layout fix-ups for a 16:9 picture. The game draws its 2D screens for 4:3; the whole picture
// is stretched to 16:9 and each 2D element is squeezed back by 0.75 about a centre chosen here.
#include "gpu/screen_layout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gpu/d3d12_backend.h"
#include "gpu/draw_host.h"
#include "gpu/guest_range.h"
#include "gpu/shader_gen.h"
#include "guest/gx.h"

namespace gpu {

namespace {

struct ZoomBase {
  u64 frame = 0;
  float pos[4] = {};
  float uv[4] = {};
};

struct LayoutMemory {
  u64 dialog_frame = ~0ull;
  float block[4] = {};
  u64 block_frame = ~0ull;
  float map[4] = {};
  u64 map_frame = ~0ull;
  std::unordered_map<u64, ZoomBase> zoom_bases;
  bool zoom_reported = false;
  float zoom_last = 0.0f;
  std::unordered_map<u64, CopiedRegisters> known;
  LogBudget copied_budget{{16}};
};
LayoutMemory& Mem() {
  static LayoutMemory m;
  return m;
}

// Letterbox stamps (0: never), the last alpha reported (-1: none) and the bars' state.
std::atomic<u64> g_bar_top_ms{0}, g_bar_bottom_ms{0};
std::atomic<int> g_bar_alpha{-1};
std::atomic<bool> g_letterbox{false};

bool Fmt2Float(u32 f) { return f == 16 || f == 6 || f == 2; }

void SetSqueeze(DrawConstants& dc, float scale, float centre) {
  dc.squeeze[0] = scale;
  dc.squeeze[1] = centre;
}

bool Inside(const float r[4], const float in[4]) {
  return r[0] >= in[0] && r[1] >= in[1] && r[2] <= in[2] && r[3] <= in[3];
}

}  // namespace

bool RegisterRect(const Assembled& as, u32 reg, float rect[4]) {
  if (reg > 15 || !(as.used & (1u << reg)) || as.vertex_count == 0) return false;
  const Attribute& a = as.attributes[reg];
  if (!Fmt2Float(a.format) || a.buffer >= 16) return false;
  const VertexBuffer& b = as.buffers[a.buffer];
  if (!b.data || b.stride == 0 || u64(b.size) < u64(as.vertex_count) * b.stride || u64(a.offset) + 8 > b.stride)
    return false;
  float r[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (u32 v = 0; v < as.vertex_count; v++) {
    float xy[2];
    std::memcpy(xy, b.data + size_t(v) * b.stride + a.offset, 8);
    if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) return false;
    r[0] = std::min(r[0], xy[0]);
    r[1] = std::min(r[1], xy[1]);
    r[2] = std::max(r[2], xy[0]);
    r[3] = std::max(r[3], xy[1]);
  }
  if (!(r[2] > r[0]) || !(r[3] > r[1])) return false;
  std::memcpy(rect, r, sizeof r);
  return true;
}

bool PlainRectangle(const Assembled& as, u32 reg, float x0, float x1) {
  float r[4];
  if (!RegisterRect(as, reg, r)) return false;
  const Attribute& a = as.attributes[reg];
  const VertexBuffer& b = as.buffers[a.buffer];
  for (u32 v = 0; v < as.vertex_count; v++) {
    float x;
    std::memcpy(&x, b.data + size_t(v) * b.stride + a.offset, 4);
    if (std::fabs(x - x0) > 0.01f && std::fabs(x - x1) > 0.01f) return false;
  }
  return true;
}

CopiedRegisters ParseCopiedRegisters(const std::string& hlsl) {
  CopiedRegisters out{-1, -1, -1, -1, -1};
  int mr = -1;
  size_t at = 0;
  while (at < hlsl.size()) {
    size_t end = hlsl.find('\n', at);
    if (end == std::string::npos) end = hlsl.size();
    std::string line = hlsl.substr(at, end - at);
    at = end + 1;
    size_t p = line.find("precise float4 mr = ");
    if (p != std::string::npos) {
      int reg = -1, used = 0;
      char swz[16] = {};
      if (std::sscanf(line.c_str() + p, "precise float4 mr = ((i.v%d).%15[^)]%n", &reg, swz, &used) == 2 && used &&
          line.compare(p + size_t(used), std::string::npos, ");") == 0)
        mr = reg;
      else
        mr = -1;
      continue;
    }
    if (line.find('{') != std::string::npos) mr = -1;
    const char* rest = nullptr;
    int slot = -1;
    if (line.rfind("        oT", 0) == 0 && line.size() > 11 && line[10] >= '0' && line[10] <= '3' && line[11] == '.') {
      slot = line[10] - '0';
      rest = line.c_str() + 12;
    } else if (line.rfind("        oPos.", 0) == 0) {
      slot = 4;
      rest = line.c_str() + 13;
    }
    if (slot >= 0 && mr >= 0 && std::strcmp(rest, "xyzw = mr.xyzw;") == 0) out[size_t(slot)] = mr;
  }
  return out;
}

CopiedRegisters CopiedTexcoords(const State& state, const Assembled& as, const DrawShaders& shaders) {
  LayoutMemory& m = Mem();
  auto it = m.known.find(shaders.vs_key);
  if (it != m.known.end()) return it->second;
  std::string text = shaders.program && state.vs
                         ? VertexProgramHlsl(state.vs->program, as.used, as.fixups)
                         : FixedVertexHlsl(as.used, as.pretransformed != 0, as.fixups, shaders.fixed_key);
  CopiedRegisters r = ParseCopiedRegisters(text);
  m.known[shaders.vs_key] = r;
  LogLimited(m.copied_budget, "d3d12: quad program %016llX copies texcoords from v%d v%d v%d v%d, position from v%d",
             (unsigned long long)shaders.vs_key, r[0], r[1], r[2], r[3], r[4]);
  return r;
}

bool HudView(const State& state, u32 width) {
  const DrawHost& h = Draws();
  if (h.boot_aspect() != 1 || !h.in_game()) return false;
  const Viewport& vp = state.viewport;
  if (u64(width) < 2ull * vp.width || 3ull * width < 8ull * vp.height) return false;
  const float* p = state.transforms[3];
  if (p[3] != 0.0f || p[7] != 0.0f || p[11] != 0.0f || p[15] != 1.0f || p[5] == 0.0f) return false;
  return std::fabs(std::fabs(p[0] / p[5]) - 0.5625f) < 0.01f;
}

void NoteLetterbox(const Assembled& as, u32 width) {
  if (!as.pretransformed) return;
  float r[4];
  float W = float(width);
  if (!RegisterRect(as, 0, r) || r[0] > 0.5f || r[2] < W - 1.0f) return;
  float H = 0.75f * W, h = r[3] - r[1];
  if (h < H / 16.0f || h > H / 3.0f) return;
  u32 alpha = 255;
  const Attribute& a = as.attributes[3];
  if ((as.used & 8) && (a.format == dxgi::kB8G8R8A8Unorm || a.format == dxgi::kR8G8B8A8Unorm) && a.buffer < 16) {
    const VertexBuffer& b = as.buffers[a.buffer];
    if (b.data && b.stride && u64(b.size) >= u64(as.vertex_count) * b.stride && u64(a.offset) + 4 <= b.stride) {
      alpha = 0;
      for (u32 v = 0; v < as.vertex_count; v++) alpha = std::max<u32>(alpha, b.data[size_t(v) * b.stride + a.offset + 3]);
    }
  }
  if (g_bar_alpha.exchange(int(alpha)) != int(alpha))
    LogQrvt("[BARS] letterbox alpha %u%s", alpha, alpha > 15 ? "" : " (not shown)");
  if (alpha <= 15) return;
  u64 now = Draws().ticks_ms();
  if (r[1] <= 0.5f) g_bar_top_ms.exchange(now);
  else if (r[3] >= H - 1.0f) g_bar_bottom_ms.exchange(now);
}

void SqueezeCos(const State& state, const Assembled& as, const DrawShaders& shaders, u32 width, bool tex0_target,
                u64 frame, bool scene_drawn, DrawConstants& dc) {
  NoteLetterbox(as, width);
  const DrawHost& host = Draws();
  if (host.boot_aspect() != 1) return;
  LayoutMemory& m = Mem();
  const float W = float(width), Q = W / 2, R = W / 3, S = 2 * W / 3, U = 0.75f * W;
  const bool fixed = !shaders.program;
  // 1. The HUD's own view.
  if (fixed && !as.pretransformed && HudView(state, width)) {
    SetSqueeze(dc, 0.75f, Q);
    float x0 = float(state.viewport.x), x1 = float(state.viewport.x + state.viewport.width);
    if (x0 < R && x1 <= S) dc.squeeze[1] = 0.0f;
    else if (x0 >= R && x1 > S) dc.squeeze[1] = W;
    return;
  }
  // 2. The element's rectangle on screen.
  float r[4];
  bool have = false;
  int pos_reg = -1;  // the register the rectangle was read from directly
  if (shaders.program) {
    int reg = CopiedTexcoords(state, as, shaders)[4];
    if (reg >= 0 && (have = RegisterRect(as, u32(reg), r))) pos_reg = reg;
  } else if (as.pretransformed) {
    if ((have = RegisterRect(as, 0, r))) pos_reg = 0;
  } else {
    float wv[16], m4[16];
    MatMul(state.transforms[256], state.transforms[2], wv);
    MatMul(wv, state.transforms[3], m4);
    float q[4];
    if (std::fabs(m4[3]) <= 1e-6f && std::fabs(m4[7]) <= 1e-6f && std::fabs(m4[11]) <= 1e-6f && m4[15] > 0.0f &&
        RegisterRect(as, 0, q)) {
      const Viewport& vp = state.viewport;
      r[0] = r[1] = INFINITY;
      r[2] = r[3] = -INFINITY;
      for (int c = 0; c < 4; c++) {
        float x = q[c & 1 ? 2 : 0], y = q[c & 2 ? 3 : 1];
        float sx = ((x * m4[0] + y * m4[4] + m4[12]) / m4[15] + 1.0f) * 0.5f * float(vp.width) + float(vp.x);
        float sy = (1.0f - (x * m4[1] + y * m4[5] + m4[13]) / m4[15]) * 0.5f * float(vp.height) + float(vp.y);
        r[0] = std::min(r[0], sx);
        r[1] = std::min(r[1], sy);
        r[2] = std::max(r[2], sx);
        r[3] = std::max(r[3], sy);
      }
      have = true;
    }
  }
  // 3, 4. Menu movie and legal screen, other screens.
  if (host.menu_movie() || host.legal_screen()) {
    if (!tex0_target) {
      SetSqueeze(dc, 0.75f, Q);
      return;
    }
  }
  if (!have) return;
  const float w = r[2] - r[0], h = r[3] - r[1], cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
  // 5. Dialog panels and what is drawn over them.
  if (r[1] <= 8 && r[3] >= U - 8 && w >= 0.6f * W && w <= 0.95f * W && std::fabs(cx - Q) <= 8) {
    m.dialog_frame = frame;
    if (r[1] > -0.5f && r[1] < r[3]) {
      dc.squeeze[2] = (r[3] + 0.5f) / (r[3] - r[1]);
      dc.squeeze[3] = r[3];
    }
  } else if (!tex0_target && m.dialog_frame == frame && h < 0.25f * U) {
    SetSqueeze(dc, 0.75f, Q);
    return;
  }
  // 6. Width rule.
  if ((r[0] <= 1 && r[2] >= W - 1) || w >= W - 1) return;
  SetSqueeze(dc, 0.75f, Q);
  if (host.map_screen()) {
    if (as.pretransformed && w >= W / 2 && h >= U / 2 && r[0] >= 0.1f * W && r[2] <= 0.9f * W && r[1] >= 0.15f * U &&
        r[3] <= 0.9f * U) {
      std::memcpy(m.map, r, sizeof r);
      m.map_frame = frame;
      dc.squeeze[0] = 0.0f;
      return;
    }
    if (m.map_frame == frame && cx >= m.map[0] && cx <= m.map[2] && cy >= m.map[1] && cy <= m.map[3]) {
      if (!as.pretransformed && w >= 64) dc.squeeze[0] = 0.0f;
      else dc.squeeze[1] = cx;
      return;
    }
  }
  if (!host.in_game() && pos_reg >= 0 && PlainRectangle(as, u32(pos_reg), r[0], r[2])) {
    if (std::fabs(r[0] + 0.5f) <= 0.5f && r[2] <= Q) dc.squeeze[1] = 0.0f;
    else if (std::fabs(r[2] - (W - 0.5f)) <= 0.5f && r[0] >= Q) dc.squeeze[1] = W;
  }
  if (host.game_screen() && scene_drawn) {
    TextureDesc t0;
    if (host.cutscene_screen() && Describe(state.textures[0], t0) && t0.format == 11) return;
    if (m.block_frame == frame && Inside(r, m.block)) return;
    if (std::fabs(cx - Q) > 16) {
      if (r[0] >= R && r[2] > S) dc.squeeze[1] = W;
      else if (r[0] < R && r[2] <= S) dc.squeeze[1] = 0.0f;
    }
    if (w >= 64 && dc.squeeze[1] == Q) {
      std::memcpy(m.block, r, sizeof r);
      m.block_frame = frame;
    }
    return;
  }
  if (!scene_drawn && dc.squeeze[1] == Q && r[2] <= R && r[3] <= U / 3 && std::fabs(w - 64) <= 1 &&
      std::fabs(h - 64) <= 1) {
    TextureDesc t0;
    if (Describe(state.textures[0], t0) && t0.width == 64 && t0.height == 64) dc.squeeze[1] = 0.0f;
  }
  // The paused rule.
  if (host.paused() && !host.inventory() && dc.squeeze[1] == Q && r[0] < R && cy < 0.75f * U && std::fabs(cx - Q) > 4)
    dc.squeeze[1] = 0.0f;
}

void CentreZoomCopy(const State& state, const Assembled& as, const DrawShaders& shaders, u64 frame, DrawConstants& dc) {
  const DrawHost& host = Draws();
  if (host.boot_aspect() != 1 || (host.in_game() && !host.paused())) return;
  u32 n = as.vertex_count;
  if ((n != 3 && n != 4 && n != 6) || !state.textures[0]) return;
  int pos_reg, uv_reg;
  if (shaders.program) {
    CopiedRegisters c = CopiedTexcoords(state, as, shaders);
    pos_reg = c[4];
    uv_reg = c[0];
  } else if (as.pretransformed) {
    pos_reg = 0;
    uv_reg = 9;
  } else {
    return;
  }
  float pos[4], uv[4];
  if (pos_reg < 0 || uv_reg < 0 || !RegisterRect(as, u32(pos_reg), pos) || !RegisterRect(as, u32(uv_reg), uv)) return;
  TextureDesc t;
  if (!Describe(state.textures[0], t)) return;
  u64 key = t.address;
  if (t.format == 0x0B && state.palettes[0] && GuestRangeOk(state.palettes[0], 8))
    key |= u64(gx::ld<u32>(state.palettes[0] + 4)) << 32;
  LayoutMemory& m = Mem();
  auto it = m.zoom_bases.find(key);
  if (it == m.zoom_bases.end() || it->second.frame != frame) {
    if (it == m.zoom_bases.end() && m.zoom_bases.size() > 4096) m.zoom_bases.clear();
    ZoomBase& b = m.zoom_bases[key];
    b.frame = frame;
    std::memcpy(b.pos, pos, sizeof pos);
    std::memcpy(b.uv, uv, sizeof uv);
    return;
  }
  const ZoomBase& b = it->second;
  float bw = b.pos[2] - b.pos[0], bh = b.pos[3] - b.pos[1];
  if (bw < 8 || bh < 4) return;
  float E = (pos[2] - pos[0]) / bw, hs = (pos[3] - pos[1]) / bh;
  if (E < 1.03f || E > 4.0f || std::fabs(hs - E) > 0.03f * E) return;
  for (int i = 0; i < 4; i++)
    if (std::fabs(uv[i] - b.uv[i]) > 0.001f) return;
  if (pos[0] > b.pos[2] || b.pos[0] > pos[2] || pos[1] > b.pos[3] || b.pos[1] > pos[3]) return;
  float s = dc.squeeze[0];
  if (!(s > 0.0f && s < 1.0f)) return;
  // The text's middle: the columns of the picture that hold a visible pixel.
  const FormatInfo& f = Format(t.format);
  if (t.cube || t.depth > 1 || f.compressed || f.depth) return;
  u32 size = LevelSize(t, 0);
  if (!GuestRangeOk(t.address, size)) return;
  const u32* pal = nullptr;
  if (t.format == 0x0B) {
    if (!state.palettes[0] || !GuestRangeOk(state.palettes[0], 8)) return;
    u32 pd = gx::ld<u32>(state.palettes[0] + 4);
    pd = pd < 0x04000000u ? pd + 0x80000000u : pd;
    if (!GuestRangeOk(pd, 1024)) return;
    pal = reinterpret_cast<const u32*>(gx::hp(pd));
  }
  std::vector<u8> px;
  u32 pitch = 0;
  if (!DecodeLevel(t, 0, 0, gx::hp(t.address), size, pal, px, pitch) || !pitch) return;
  int a = -1, bcol = -1;
  u32 rows = u32(px.size() / pitch);
  for (u32 y = 0; y < rows; y++)
    for (u32 x = 0; x < t.width && x * 4 + 3 < pitch; x++)
      if (px[size_t(y) * pitch + x * 4 + 3] > 63) {
        if (a < 0 || int(x) < a) a = int(x);
        if (int(x) > bcol) bcol = int(x);
      }
  if (a < 0) return;
  float tm = float(a + bcol + 1) / 2.0f / float(t.width);
  float X0 = b.pos[0], Wr = bw, u0 = b.uv[0], u1 = b.uv[2];
  float tx = X0 + (tm - u0) / (u1 - u0) * Wr;
  float L = (X0 - tx) * E + tx - pos[0];
  dc.squeeze[1] = dc.squeeze[1] - s * L / (1.0f - s);
  if (!m.zoom_reported || std::fabs(L - m.zoom_last) > 4.0f) {
    m.zoom_reported = true;
    m.zoom_last = L;
    LogQrvt("[ZOOM] a menu item's copy at %.1fx moved %.1f to grow about its text's middle", E, L);
  }
}

void ResetScreenLayout() {
  LayoutMemory& m = Mem();
  m.dialog_frame = m.block_frame = m.map_frame = ~0ull;
  m.zoom_bases.clear();
  m.zoom_reported = false;
  m.known.clear();
  g_bar_top_ms = 0;
  g_bar_bottom_ms = 0;
  g_bar_alpha = -1;
  g_letterbox = false;
}

}  // namespace gpu

extern "C" int kestr_Letterbox() {
  using namespace gpu;
  u64 now = Draws().ticks_ms();
  u64 top = g_bar_top_ms.load(), bottom = g_bar_bottom_ms.load();
  auto age = [&](u64 stamp) { return stamp && now >= stamp ? now - stamp : ~0ull; };
  bool on = (age(top) < 100 && age(bottom) < 100) || (g_letterbox.load() && age(top) < 1000 && age(bottom) < 1000);
  g_letterbox.exchange(on);
  return on ? 1 : 0;
}
